/*
 * Puts a buffer between the caller and an inner image device, so that transfers go through an
 * AligningBuffer working in blocks of the chosen alignment. Reads, writes and seeks go to that
 * AligningBuffer, which reaches the inner device through adapter_. allocate() finds the memory,
 * from conventional, large or heap memory, and builds the AligningBuffer over it; the constructor
 * and resize() both use it. Buffered bytes must be flushed before the buffer is replaced or the
 * inner device closed. When that flush fails during closeWithDataPassBack(), the bytes not stored
 * are handed back to the caller.
 */
#include "ComplexStream/AlignBufferedImageFileDevice.h"

#include "ComplexStream/XComplexStream.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <vector>

namespace Tovra::ComplexStream {

namespace {

constexpr const char* kClassName = "AlignBufferedImageFileDevice";
// Sizes up to and including 64 KiB may come from conventional memory; larger ones go to the
// large-memory factory or the heap.
constexpr std::uint64_t kSmallBufferMax = 65536;

bool conserveConventionalMemory()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings.getBool("ConventionalMemory::conserve", false);
}

[[noreturn]] void insufficientMemory()
{
    throw Core::XRuntime(TOVRA_HERE, std::make_shared<Core::ErrorString>("Insufficient memory for buffer"));
}

} // namespace

// Owns the memory that buffer_ points into. The block in use sits in one of the three members, and
// replacing this object frees it, so nothing may use buffer_ afterwards.
struct AlignBufferedImageFileDevice::Memory {
    std::unique_ptr<std::uint8_t[]> plain;
    std::shared_ptr<Hal::ConvMemoryAllocation> conventional;
    std::shared_ptr<Hal::LargeMemoryAllocation> large;
};

// adapter_ refers to *inner_, which works because inner_ is declared before it in the class and so
// is initialised first. Keep that order.
AlignBufferedImageFileDevice::AlignBufferedImageFileDevice(ImageFileDeviceRef inner, std::uint64_t bufferSize,
                                                           bool chunked, std::uint64_t alignment)
    : inner_(std::move(inner)), adapter_(*inner_), chunked_(chunked)
{
    allocate(bufferSize, alignment);
}

AlignBufferedImageFileDevice::~AlignBufferedImageFileDevice() = default;

void AlignBufferedImageFileDevice::allocate(std::uint64_t bufferSize, std::uint64_t alignment)
{
    Core::TraceScope scope(kClassName, "allocate");
    // The old AligningBuffer works inside the old memory, so it goes before that memory is
    // released. Unflushed bytes are lost here; resize() flushes beforehand.
    aligning_.reset();
    memory_ = std::make_unique<Memory>();
    if (alignment == 0)
        alignment = bufferSize;
    if (alignment == 0)
        insufficientMemory();
    if (bufferSize <= kSmallBufferMax) {
        // A buffer smaller than one block would round down to zero blocks below.
        if (bufferSize < alignment)
            insufficientMemory();
        // Conventional memory is only a preference: a thrown error or a null result falls through
        // to the heap, as does the setting that conserves it.
        if (!conserveConventionalMemory()) {
            try {
                memory_->conventional = Hal::allocateConvMemory(bufferSize, TOVRA_HERE);
                if (memory_->conventional)
                    buffer_ = static_cast<std::uint8_t*>(Hal::getConvMemoryBuffer(memory_->conventional));
            } catch (const Core::XRuntime&) {
                memory_->conventional.reset();
            }
        }
        if (!memory_->conventional) {
            memory_->plain = std::make_unique<std::uint8_t[]>(bufferSize);
            buffer_ = memory_->plain.get();
        }
        // Rounds down to whole blocks: 10000 bytes at an alignment of 4096 give 8192.
        bufferSize_ = bufferSize / alignment * alignment;
    } else {
        // The block's start is moved up to the alignment; the whole blocks
        // after it are the buffer.
        const std::uint64_t wanted = bufferSize + alignment;
        std::uint8_t* base = nullptr;
        std::uint64_t got = 0;
        // The factory is null when no such object is registered or it has another type; the heap
        // serves then.
        auto* factory = dynamic_cast<Hal::ManagedLargeMemoryAllocationFactory*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ManagedLargeMemoryAllocationFactory"));
        if (factory != nullptr) {
            memory_->large = factory->allocateLargeMemoryBuffer(static_cast<std::int64_t>(wanted),
                                                               static_cast<std::int64_t>(2 * alignment), TOVRA_HERE);
            if (!memory_->large)
                insufficientMemory();
            base = static_cast<std::uint8_t*>(memory_->large->getBuffer());
            // The size granted is used from here on, not the size asked for.
            got = memory_->large->getSize();
        } else {
            try {
                memory_->plain = std::make_unique<std::uint8_t[]>(wanted);
            } catch (const std::bad_alloc&) {
                insufficientMemory();
            }
            base = memory_->plain.get();
            got = wanted;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        // For an address ending in 0x200 and an alignment of 0x1000 the pad is 0xE00. The outer
        // remainder turns the pad of an address already aligned from a whole block into 0.
        const std::uint64_t pad = (alignment - address % alignment) % alignment;
        // Without this test got - pad could wrap to a huge size.
        if (got <= pad)
            insufficientMemory();
        buffer_ = base + pad;
        // For 131072 bytes at 4096, 135168 are asked for; a pad of 3584 leaves 131584, which holds
        // 32 whole blocks, the full 131072. The extra block in the request pays for the pad.
        bufferSize_ = std::min(bufferSize, (got - pad) / alignment * alignment);
    }
    if (bufferSize_ == 0)
        insufficientMemory();
    alignment_ = alignment;
    aligning_ = std::make_unique<Utilities::AligningBuffer>(buffer_, static_cast<std::size_t>(bufferSize_), adapter_,
                                                            chunked_, static_cast<std::size_t>(alignment_));
}

// The order matters: the position is held by the AligningBuffer that allocate() destroys, and its
// pending bytes must reach the inner device first. The new buffer is then set to the saved
// position.
void AlignBufferedImageFileDevice::resize(std::uint64_t bufferSize, std::uint64_t alignment)
{
    Core::TraceScope scope(kClassName, "resize");
    const std::uint64_t position = getPosition();
    aligning_->flush();
    allocate(bufferSize, alignment);
    setPosition(position);
}

std::uint64_t AlignBufferedImageFileDevice::read(void* buffer, std::uint64_t length, bool partial, bool endAllowed)
{
    std::uint64_t n = aligning_->read(buffer, static_cast<std::size_t>(length), partial);
    // A short count is an error only when the caller accepted neither a partial read nor the end
    // of the file.
    if (n < length && !partial && !endAllowed)
        throwComplexStream(TOVRA_HERE, "End of file reached unexpectedly", true);
    return n;
}

std::uint64_t AlignBufferedImageFileDevice::write(const void* buffer, std::uint64_t length, bool partial,
                                                  bool noThrow)
{
    try {
        return aligning_->write(buffer, static_cast<std::size_t>(length), partial);
    } catch (const Core::XRuntime&) {
        if (!noThrow)
            throw;
        return 0;
    }
}

void AlignBufferedImageFileDevice::setPosition(std::uint64_t position)
{
    aligning_->setPosition(position);
}

std::uint64_t AlignBufferedImageFileDevice::getPosition()
{
    return aligning_->getPosition();
}

std::uint64_t AlignBufferedImageFileDevice::getLength()
{
    return aligning_->getLength();
}

void AlignBufferedImageFileDevice::close()
{
    Core::TraceScope scope(kClassName, "close");
    // The flush writes through the inner device, so it has to come before that device is closed.
    aligning_->flush();
    inner_->close();
}

std::uint64_t AlignBufferedImageFileDevice::closeWithDataPassBack(std::uint64_t length, SharedBytes& buffer)
{
    Core::TraceScope scope(kClassName, "closeWithDataPassBack");
    try {
        aligning_->flush();
    } catch (const Core::XRuntime&) {
        // The file took no more: the bytes it refused go back to the caller,
        // the file keeping what reached it.
        const std::uint64_t stored = aligning_->getBufferedStart();
        // The bytes can be handed back only if the final length falls within the buffered range.
        // Otherwise the flush error goes on to the caller.
        if (length < stored || length > aligning_->getBufferedEnd())
            throw;
        // With a buffer covering 8192 to 12288 and a length of 10000, the inner device is closed
        // at 8192 and 1808 bytes are handed back from here.
        const auto untaken = static_cast<std::size_t>(length - stored);
        std::vector<std::uint8_t> held(aligning_->getBufferedSize());
        aligning_->getBufferContents(held.data());
        SharedBytes inner;
        const std::uint64_t innerCount = inner_->closeWithDataPassBack(stored, inner);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        // The inner device may hand back bytes of its own. They lie before the buffered ones in
        // the file, so they go first.
        if (inner && innerCount > 0)
            bytes->insert(bytes->end(), inner->begin(), inner->begin() + static_cast<std::ptrdiff_t>(innerCount));
        bytes->insert(bytes->end(), held.begin(), held.begin() + static_cast<std::ptrdiff_t>(untaken));
        buffer = bytes;
        return innerCount + untaken;
    }
    return inner_->closeWithDataPassBack(length, buffer);
}

} // namespace Tovra::ComplexStream
