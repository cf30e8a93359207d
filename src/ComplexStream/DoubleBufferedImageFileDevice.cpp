/*
 * Reads ahead and writes behind on an inner image device, using a ring of equal slots, each with
 * its own buffer and at most one request. The device is idle, reading or writing; the first read
 * or write after a change of direction or position stops the old transfers and starts afresh at
 * position_. current_ names the slot to use next, which in a full ring is also the oldest, and
 * nextTransfer_ is the file offset of the next request. stop() has to run before the inner device
 * is closed, so that no request is still using a slot.
 */
#include "ComplexStream/DoubleBufferedImageFileDevice.h"

#include "ComplexStream/XComplexStream.h"
#include "Core/Trace.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"

#include <algorithm>
#include <cstring>

namespace Tovra::ComplexStream {

namespace {

constexpr const char* kClassName = "DoubleBufferedImageFileDevice";
constexpr std::uint64_t kLentSplitMax = 0x100000;
// 512 KiB is 1 << 19, the shift chooseSlots() uses to count slots; the two must change together.
constexpr std::uint64_t kLargeSlotSize = 0x80000;

// The inner device's answer, or its synchronous transfer when it has no
// asynchronous one.
std::shared_ptr<Utilities::AsyncIo> completed(std::uint64_t count, std::shared_ptr<Core::GenericError> error)
{
    // The result is set before anyone waits, so waitFor() can treat a synchronous transfer like an
    // asynchronous one.
    auto io = std::make_shared<Utilities::AsyncIoComplete>();
    io->setResult(error, count);
    return io;
}

std::shared_ptr<Core::GenericError> errorOf(const Core::XRuntime& e)
{
    // The result must not be null, because waitFor() takes a null error for success.
    if (e.getError())
        return e.getError();
    return std::make_shared<Core::ErrorString>("Transfer failed");
}

} // namespace

void DoubleBufferedImageFileDevice::chooseSlots(std::uint64_t lentBytes, std::uint64_t preferredSize,
                                                std::uint64_t& bufferSize, std::size_t& slotCount)
{
    // Too little for two slots of the preferred size, or nothing lent at all: the preferred size
    // is used anyway.
    if (lentBytes < 2 * preferredSize) {
        bufferSize = preferredSize;
        slotCount = 2;
    } else if (lentBytes <= kLentSplitMax) {
        // Half the block, without the bits below those of half the size.
        std::uint64_t half = preferredSize / 2;
        // For a preferred size of 65536, half is 32768 and the mask becomes 0x7FFF. A lent size of
        // 200000 then gives 100000 with the low bits cleared, which is 98304.
        std::uint64_t mask = 0;
        while (half > 1) {
            mask = (mask << 1) | 1;
            half >>= 1;
        }
        bufferSize = (lentBytes >> 1) & ~mask;
        slotCount = 2;
    } else {
        bufferSize = kLargeSlotSize;
        // 3 MiB give 6 slots. More than 1 MiB was lent here, so the count is at least 2.
        slotCount = static_cast<std::size_t>(lentBytes >> 19);
    }
}

DoubleBufferedImageFileDevice::DoubleBufferedImageFileDevice(ImageFileDeviceRef inner,
                                                             std::shared_ptr<Hal::LargeMemoryAllocation> lent,
                                                             std::uint64_t preferredSize)
    : inner_(std::move(inner)), lent_(std::move(lent))
{
    // A null lent block counts as zero bytes and so leads to two slots of preferredSize.
    std::size_t count = 2;
    chooseSlots(lent_ ? lent_->getSize() : 0, preferredSize, bufferSize_, count);
    init(count);
}

DoubleBufferedImageFileDevice::DoubleBufferedImageFileDevice(ImageFileDeviceRef inner, std::uint64_t bufferSize,
                                                             std::size_t slotCount)
    : inner_(std::move(inner)), bufferSize_(bufferSize)
{
    init(slotCount);
}

// Only waits for requests already issued. Bytes gathered in a partly filled slot are written by
// stop(), so a writer has to call a close method or setPosition() to a new place first.
DoubleBufferedImageFileDevice::~DoubleBufferedImageFileDevice()
{
    // No slot's memory goes while a transfer into it is outstanding.
    for (Slot& slot : slots_)
        if (slot.request && (slot.state == ReadOutstanding || slot.state == WriteOutstanding))
            slot.request->waitForResult(nullptr);
}

void DoubleBufferedImageFileDevice::init(std::size_t slotCount)
{
    // With slots of zero bytes the loops in read() and write() would make no progress and never
    // end.
    if (bufferSize_ == 0)
        bufferSize_ = 1;
    slots_.resize(std::max<std::size_t>(slotCount, 2));
    for (Slot& slot : slots_)
        slot.buffer = std::make_unique<std::uint8_t[]>(bufferSize_);
    position_ = inner_->getPosition();
    length_ = inner_->getLength();
}

// Ends the slot's request and keeps its error. A failed transfer counts as 0 bytes, which read()
// sees as a short slot and write() as bytes not taken.
std::uint64_t DoubleBufferedImageFileDevice::waitFor(Slot& slot)
{
    std::uint64_t count = 0;
    slot.error = slot.request ? slot.request->waitForResult(&count) : nullptr;
    slot.request.reset();
    return slot.error ? 0 : count;
}

// Fills the current slot from nextTransfer_ and moves on round the ring. The offset advances by a
// whole slot even if fewer bytes arrive, since a short slot marks the end of the file.
void DoubleBufferedImageFileDevice::issueRead()
{
    Slot& slot = slots_[current_];
    std::shared_ptr<Utilities::AsyncIo> io;
    try {
        io = inner_->asyncRead(nextTransfer_, bufferSize_, slot.buffer.get());
        if (!io) {
            inner_->setPosition(nextTransfer_);
            io = completed(inner_->read(slot.buffer.get(), bufferSize_, false, true), nullptr);
        }
    } catch (const Core::XRuntime& e) {
        // The error is stored as a finished request, so it comes up when this slot's turn is
        // reached and not during an earlier slot's read.
        io = completed(0, errorOf(e));
    }
    slot.request = io;
    slot.state = ReadOutstanding;
    nextTransfer_ += bufferSize_;
    current_ = (current_ + 1) % slots_.size();
}

// Expects the slot at current_, as it advances current_ afterwards. The offset grows by
// slot.filled, because the last slot of a run may be only partly full.
void DoubleBufferedImageFileDevice::issueWrite(Slot& slot)
{
    std::shared_ptr<Utilities::AsyncIo> io;
    try {
        io = inner_->asyncWrite(nextTransfer_, slot.filled, slot.buffer.get());
        if (!io) {
            inner_->setPosition(nextTransfer_);
            // With noThrow true, a full medium can show as a short count, which write() and
            // closeWithDataPassBack() compare with slot.filled.
            io = completed(inner_->write(slot.buffer.get(), slot.filled, false, true), nullptr);
        }
    } catch (const Core::XRuntime& e) {
        io = completed(0, errorOf(e));
    }
    slot.request = io;
    slot.state = WriteOutstanding;
    nextTransfer_ += slot.filled;
    current_ = (current_ + 1) % slots_.size();
}

void DoubleBufferedImageFileDevice::enterReading()
{
    if (mode_ == Mode::Writing)
        stop();
    if (mode_ == Mode::Reading)
        return;
    mode_ = Mode::Reading;
    nextTransfer_ = position_;
    current_ = 0;
    // One request per slot: three slots of 65536 from position 0 read at 0, 65536 and 131072.
    // After the last one current_ is back at 0, the slot with the earliest bytes.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[current_].state = Free;
        issueRead();
    }
}

void DoubleBufferedImageFileDevice::enterWriting()
{
    if (mode_ == Mode::Reading)
        stop();
    if (mode_ == Mode::Writing)
        return;
    mode_ = Mode::Writing;
    nextTransfer_ = position_;
    current_ = 0;
    // Clears what reading left in the slots; otherwise its filled and done counts would be taken
    // for bytes to write.
    for (Slot& slot : slots_) {
        slot.state = Free;
        slot.filled = 0;
        slot.done = 0;
    }
}

std::uint64_t DoubleBufferedImageFileDevice::read(void* buffer, std::uint64_t length, bool partial,
                                                  bool endAllowed)
{
    enterReading();
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (total < length) {
        if (total > 0 && partial)
            break;
        Slot& slot = slots_[current_];
        if (slot.state == ReadOutstanding) {
            slot.filled = waitFor(slot);
            slot.done = 0;
            slot.state = ReadCompleted;
        }
        const std::uint64_t n = std::min(slot.filled - slot.done, length - total);
        std::memcpy(out + total, slot.buffer.get() + slot.done, n);
        position_ += n;
        slot.done += n;
        total += n;
        if (slot.done == slot.filled) {
            // With slots of 4096 and a file of 5000 bytes, a read of 6000 takes 4096, then 904
            // from the second slot; that slot is short, so the loop ends with 5000.
            const bool endOfFile = slot.filled < bufferSize_;
            slot.state = ReadAllTaken;
            // The emptied slot is sent ahead at once, and this call also moves current_ to the
            // next slot in file order.
            issueRead();
            if (endOfFile)
                break;
        }
    }
    if (total < length && !endAllowed)
        throwComplexStream(TOVRA_HERE, "End of file reached unexpectedly", true);
    return total;
}

std::uint64_t DoubleBufferedImageFileDevice::write(const void* buffer, std::uint64_t length, bool partial,
                                                   bool noThrow)
{
    enterWriting();
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (total < length) {
        Slot& slot = slots_[current_];
        // The ring has come round to a slot still being written; its buffer cannot be reused until
        // that request ends.
        if (slot.state == WriteOutstanding) {
            slot.done = waitFor(slot);
            slot.state = WriteCompleted;
        }
        if (slot.state == WriteCompleted) {
            // The file took fewer bytes than given: the medium is full.
            if (slot.done < slot.filled)
                break;
            // Reached only when the whole slot was stored. A slot that was not keeps its state and
            // counts, so later writes stop at it too and closeWithDataPassBack() can find the
            // rest.
            slot.state = Free;
            slot.filled = 0;
            slot.done = 0;
        }
        const std::uint64_t n = std::min(bufferSize_ - slot.filled, length - total);
        std::memcpy(slot.buffer.get() + slot.filled, in + total, n);
        position_ += n;
        slot.filled += n;
        total += n;
        length_ = std::max(length_, position_);
        // Only full slots are sent here. A partly filled one waits for more bytes or for
        // finishWrites().
        if (slot.filled == bufferSize_)
            issueWrite(slot);
        if (partial)
            break;
    }
    // Bytes copied before the loop stopped count as accepted, so a failure found midway is
    // reported by the following write.
    if (total > 0)
        return total;
    if (noThrow)
        return 0;
    const Slot& slot = slots_[current_];
    // An error kept by waitFor() is passed on; a short write without one is reported as a full
    // file.
    throw XComplexStream(TOVRA_HERE,
                         slot.error ? slot.error : std::make_shared<Core::ErrorString>("Image file is full"));
}

// Sends the partly filled slot, then waits for the outstanding ones starting from current_. The
// counts stay in the slots for closeWithDataPassBack() to compare.
void DoubleBufferedImageFileDevice::finishWrites()
{
    Slot& head = slots_[current_];
    if (head.state == Free && head.filled > 0)
        issueWrite(head);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[(current_ + i) % slots_.size()];
        if (slot.state == WriteOutstanding) {
            slot.done = waitFor(slot);
            slot.state = WriteCompleted;
        }
    }
}

// The bytes read ahead are not kept for later use: enterReading() requests them anew from
// position_.
void DoubleBufferedImageFileDevice::finishReads()
{
    for (Slot& slot : slots_)
        if (slot.state == ReadOutstanding) {
            slot.filled = waitFor(slot);
            slot.done = 0;
            slot.state = ReadCompleted;
        }
}

void DoubleBufferedImageFileDevice::stop()
{
    if (mode_ == Mode::Writing)
        finishWrites();
    else if (mode_ == Mode::Reading)
        finishReads();
    mode_ = Mode::Idle;
}

void DoubleBufferedImageFileDevice::setPosition(std::uint64_t position)
{
    // Seeking to the present position keeps the read-ahead, or the partly filled slot, intact.
    if (position == position_)
        return;
    stop();
    position_ = position;
}

void DoubleBufferedImageFileDevice::close()
{
    Core::TraceScope scope(kClassName, "close");
    stop();
    inner_->close();
}

std::uint64_t DoubleBufferedImageFileDevice::closeWithDataPassBack(std::uint64_t, SharedBytes& buffer)
{
    Core::TraceScope scope(kClassName, "closeWithDataPassBack");
    // The results of the last writes are known only after this, and the sum below depends on them.
    stop();
    std::uint64_t untaken = 0;
    for (const Slot& slot : slots_)
        if (slot.state == WriteCompleted)
            untaken += slot.filled - slot.done;
    SharedBytes inner;
    // With two full slots of 4096, of which the second stored 1000 bytes, untaken is 3096 and the
    // inner device is closed at 8192 - 3096 = 5096.
    const std::uint64_t innerCount = inner_->closeWithDataPassBack(length_ - untaken, inner);
    const std::uint64_t total = untaken + innerCount;
    if (total > 0) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        bytes->reserve(total);
        if (inner && innerCount > 0)
            bytes->insert(bytes->end(), inner->begin(), inner->begin() + static_cast<std::ptrdiff_t>(innerCount));
        // Going round from current_ visits the slots oldest first, so the bytes are handed back in
        // file order, after those of the inner device.
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& slot = slots_[(current_ + i) % slots_.size()];
            if (slot.state == WriteCompleted && slot.done < slot.filled)
                bytes->insert(bytes->end(), slot.buffer.get() + slot.done, slot.buffer.get() + slot.filled);
        }
        buffer = bytes;
    }
    return total;
}

} // namespace Tovra::ComplexStream
