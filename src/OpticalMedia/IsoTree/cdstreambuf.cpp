/*
 * Moves bytes between a stream and the sectors of a disc item through one buffer, used for either
 * reading or writing at a time. underflow fills it from the extent that holds the current offset;
 * overflow and sync lead to writePending, which appends runs of sectors to the last part of an
 * IsoComplexFile or starts a new part. mBufferPosition is the item offset of the buffer's first
 * byte, and mHandlePosition the offset where the next refill starts. The stream classes at the end
 * set up this buffer and turn the outcome of an open into stream state.
 */
#include "OpticalMedia/IsoTree/cdstreambuf.h"

#include "OpticalMedia/IsoTree/I_CdDrive.h"
#include "OpticalMedia/IsoTree/cdstream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Tovra {

namespace {

constexpr std::size_t kMemoryAlignment = 4096;
// Both the size of a read buffer, 32 * 2,048 = 65,536 bytes, and the most sectors one read command
// asks for.
constexpr std::uint32_t kReadSectors = 32;
constexpr std::uint32_t kWriteSectors = 16;
constexpr std::uint16_t kRunSectors = 16;

// Bytes from offset to the end of the extent that holds it.
std::uint64_t extentBytesLeft(IsoItem& item, std::uint64_t offset)
{
    // A directory works out its extent length from the children added so far, and while it is
    // being read these are incomplete, so the stored size is used.
    if (item.isDirectory())
        return item.size > offset ? item.size - offset : 0;
    for (std::uint16_t i = 0; i < item.extentCount; ++i) {
        const std::uint64_t length = item.getExtentLength(i);
        if (offset < length)
            return length - offset;
        offset -= length;
    }
    return 0;
}

}

cdstreambuf::~cdstreambuf()
{
    close();
}

int cdstreambuf::allocateSectors(std::uint32_t sectors)
{
    Iostream::BufferLock lock(this);
    // A buffer already there is kept whatever its size, so a writer that finds a reader's buffer
    // works with 32 sectors instead of 16.
    if (mBase != nullptr)
        return 1;
    const std::size_t bytes = std::size_t{sectors} * kIsoSector;
    auto* memory = static_cast<char*>(::operator new (bytes, std::align_val_t{kMemoryAlignment}, std::nothrow));
    if (memory == nullptr)
        return -1;
    mBase = memory;
    mEnd = memory + bytes;
    mOwnsMemory = true;
    return 1;
}

bool cdstreambuf::openForReading(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item)
{
    if (!drive || !item)
        return false;
    mDrive = std::move(drive);
    mItem = std::move(item);
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    mBufferPosition = 0;
    mHandlePosition = 0;
    mFinishing = false;
    mFull = false;
    return true;
}

bool cdstreambuf::openForWriting(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item)
{
    if (!drive || !item)
        return false;
    mDrive = std::move(drive);
    mItem = std::move(item);
    if (mGetBegin != nullptr) {
        setGet(nullptr, nullptr, nullptr);
        mBufferPosition = 0;
        mHandlePosition = 0;
    }
    mFinishing = false;
    mFull = false;
    return true;
}

void cdstreambuf::close()
{
    mDrive.reset();
    mItem.reset();
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
}

int cdstreambuf::underflow()
{
    if (!mItem)
        return Iostream::kEof;
    if (mBase == nullptr && allocateSectors(kReadSectors) != 1)
        return Iostream::kEof;
    setPut(nullptr, nullptr, nullptr);
    const std::int64_t position = mHandlePosition;
    // The drive reads whole sectors, so the buffer starts at the sector boundary below the
    // position: for 5,000 that is 4,096, and within is 904.
    mBufferPosition = position & ~static_cast<std::int64_t>(kIsoSector - 1);
    const auto within = static_cast<std::size_t>(position - mBufferPosition);
    // Goes in as the offset to look up and comes back as the bytes from there to the end of the
    // item.
    std::uint64_t left = static_cast<std::uint64_t>(mBufferPosition);
    const std::uint32_t sector = mItem->sectorForOffset(left);
    // A read stays in the extent: the next one may lie anywhere on the disc.
    const std::uint64_t available =
        sector == 0 ? 0 : std::min(left, extentBytesLeft(*mItem, static_cast<std::uint64_t>(mBufferPosition)));
    const auto capacity = static_cast<std::uint64_t>(mEnd - mBase);
    const std::uint64_t wanted =
        available >= capacity ? capacity / kIsoSector : (available + kIsoSector - 1) / kIsoSector;
    std::uint64_t done = 0;
    while (done < wanted) {
        const auto count = static_cast<std::uint16_t>(std::min<std::uint64_t>(kReadSectors, wanted - done));
        if (mDrive->readSectors(sector + static_cast<std::uint32_t>(done), count, mBase + done * kIsoSector) != Ok)
            break;
        done += count;
    }
    const std::uint64_t read = done * kIsoSector;
    // A failed command keeps the sectors read before it. The bytes of the last sector that lie
    // behind the extent's end are cut off, so 5,000 available bytes take 3 sectors but give 5,000,
    // not 6,144.
    const std::uint64_t end = std::min(read, available);
    setGet(mBase, mBase + std::min<std::uint64_t>(within, end), mBase + end);
    mHandlePosition = mBufferPosition + static_cast<std::int64_t>(end);
    // At the end of a 5,000-byte item the last sector is read once more, but the current pointer
    // lands on the end of its 904 bytes, which gives kEof.
    return mGetCurrent < mGetEnd ? static_cast<unsigned char>(*mGetCurrent) : Iostream::kEof;
}

int cdstreambuf::overflow(int byte)
{
    if (!mItem || mFull)
        return Iostream::kEof;
    if (mBase == nullptr && allocateSectors(kWriteSectors) != 1)
        return Iostream::kEof;
    if (mPutBegin != nullptr) {
        if (sync() == -1)
            return Iostream::kEof;
        if (byte == Iostream::kEof)
            return 0;
        if (mPutCurrent == nullptr || mPutCurrent >= mPutEnd)
            return Iostream::kEof;
        *mPutCurrent++ = static_cast<char>(byte);
        return byte;
    }
    // Output only appends to an item that was not read.
    if (mGetBegin != nullptr && !(mHandlePosition == 0 && mItem->getSize() == 0))
        return Iostream::kEof;
    setGet(nullptr, nullptr, nullptr);
    setPut(mBase, mBase, mEnd);
    if (byte == Iostream::kEof)
        return 0;
    *mPutCurrent++ = static_cast<char>(byte);
    return byte;
}

int cdstreambuf::sync()
{
    if (!mItem)
        return -1;
    if (mPutBegin == nullptr) {
        if (mGetBegin != nullptr)
            mHandlePosition = mBufferPosition + (mGetCurrent - mGetBegin);
        return 0;
    }
    return writePending();
}

// The buffer holds, from its start, the bytes of the part's last partial
// sector that are on the disc already (up to the put area's start), then the
// pending bytes.
int cdstreambuf::writePending()
{
    auto file = std::dynamic_pointer_cast<IsoComplexFile>(mItem);
    if (!file)
        return -1;
    const auto rewritten = static_cast<std::uint64_t>(mPutBegin - mBase);
    const auto total = static_cast<std::uint64_t>(mPutCurrent - mBase);
    const bool finishing = mFinishing;
    // A part-filled buffer is written only when finishing, so sync alone does not bring the last
    // bytes to the disc. The finishing mark holds for one write and is cleared below.
    if (total < static_cast<std::uint64_t>(mEnd - mBase) && !finishing)
        return 0;
    mFinishing = false;
    if (total == rewritten)
        return 0;
    std::uint64_t sectors = (total + kIsoSector - 1) / kIsoSector;
    std::uint64_t tail = total % kIsoSector;
    if (tail != 0 && !finishing) {
        // The incomplete last sector waits for more bytes.
        --sectors;
        tail = 0;
    }
    std::shared_ptr<IsoItem> part = file->getLastPart();
    std::uint32_t sector = 0;
    std::uint32_t room = 0;
    if (part) {
        // The division drops a partial last sector, so that sector is addressed again: a part of
        // 5,000 bytes at sector 300 continues at 302, matching the 904 rewritten bytes at the
        // front of the buffer.
        sector = part->getExtentStart(0) + static_cast<std::uint32_t>(part->getSize() / kIsoSector);
        room = static_cast<std::uint32_t>((kIsoMostExtentBytes - part->getSize()) / kIsoSector);
    }
    std::uint64_t written = 0;
    bool firstRun = true;
    bool full = false;
    while (sectors > 0) {
        auto run = static_cast<std::uint16_t>(std::min<std::uint64_t>({room, kRunSectors, sectors}));
        // There is no part yet, or the last one has no room for another sector. Address 0 then
        // goes to the drive, and the start of a new part is expected back in next.
        if (run == 0) {
            part.reset();
            sector = 0;
        }
        std::uint32_t next = 0;
        const std::uint16_t asked =
            run != 0 ? run : static_cast<std::uint16_t>(std::min<std::uint64_t>(kRunSectors, sectors));
        const CdResult result = mDrive->writeSectors(sector, asked, mBase + written, &next);
        // A new part starts at the address returned. Neither written nor sectors has moved, so the
        // next turn sends the same bytes again, now to that address.
        if (next != 0) {
            auto created = std::make_shared<IsoSimpleFile>();
            created->startSector = next;
            file->addPart(created);
            part = created;
            sector = next;
            room = kIsoSectorsPerExtent;
            continue;
        }
        if (result != Ok && result != NoSpace) {
            // What was not written stays pending.
            std::memmove(mBase, mBase + written, static_cast<std::size_t>(total - written));
            // The bytes at the front are still marked as already on the disc only if no run
            // succeeded; after a successful run all that is left is new.
            setPut(mBase, mBase + (written == 0 ? rewritten : 0), mEnd);
            mPutCurrent = mBase + (total - written);
            mBufferPosition += static_cast<std::int64_t>(written);
            mHandlePosition = mBufferPosition;
            return -1;
        }
        const bool last = run == sectors;
        std::uint64_t bytes = std::uint64_t{run} * kIsoSector;
        if (last && tail != 0)
            bytes = std::uint64_t{run - 1u} * kIsoSector + tail;
        // The rewritten bytes were counted when they first went out, so the first run leaves them
        // out. With 904 rewritten and a total of 5,000, three sectors are written and the sizes
        // grow by 4,096. Part and file grow together, since addPart takes the next part's offset
        // from the file's size.
        const std::uint64_t grown = bytes - (firstRun ? std::min(rewritten, bytes) : 0);
        part->addSize(grown);
        file->addSize(grown);
        firstRun = false;
        sector += run;
        room -= run;
        sectors -= run;
        written += std::uint64_t{run} * kIsoSector;
        if (result == NoSpace)
            full = true;
    }
    // With a total of 5,000, written is 6,144 and the buffer moves on by 4,096 only; the 904 tail
    // bytes go to its front, and the put area starts behind them.
    const std::uint64_t wholeSectors = tail != 0 ? written - kIsoSector : written;
    mBufferPosition += static_cast<std::int64_t>(wholeSectors);
    mHandlePosition = mBufferPosition;
    if (tail != 0) {
        // The last sector is on the disc in part; it is written again with
        // the bytes that follow.
        std::memmove(mBase, mBase + wholeSectors, static_cast<std::size_t>(tail));
        setPut(mBase, mBase + tail, mEnd);
        mPutCurrent = mBase + tail;
        mHandlePosition += static_cast<std::int64_t>(tail);
    } else {
        const std::uint64_t held = total - written;
        std::memmove(mBase, mBase + written, static_cast<std::size_t>(held));
        setPut(mBase, mBase, mEnd);
        mPutCurrent = mBase + held;
    }
    if (full) {
        // The run that met NoSpace has been counted in the sizes. From here on overflow refuses
        // more bytes until the item is opened anew.
        mFull = true;
        setPut(nullptr, nullptr, nullptr);
        return -1;
    }
    return 0;
}

std::int64_t cdstreambuf::seekoff(std::int64_t offset, int direction, int mode)
{
    if (!mItem)
        return -1;
    if (direction == Iostream::kBegin || direction == Iostream::kCurrent) {
        if (mGetBegin != nullptr) {
            const std::int64_t target =
                direction == Iostream::kBegin ? offset - mBufferPosition : (mGetCurrent - mGetBegin) + offset;
            // Inside the buffered bytes only the pointer moves and the drive is left alone. With
            // the buffer at 65,536, a seek to 70,000 sets it to 4,464. The end itself is allowed;
            // the next read refills.
            if (target >= 0 && target <= mGetEnd - mGetBegin) {
                mGetCurrent = mGetBegin + target;
                return mBufferPosition + target;
            }
        } else if (mPutBegin != nullptr) {
            // Pending output: only where it ends.
            const std::int64_t here = mBufferPosition + (mPutCurrent - mBase);
            const std::int64_t target = direction == Iostream::kBegin ? offset : here + offset;
            if (target == here)
                return here;
        }
    }
    if (sync() == -1)
        return -1;
    if (direction == Iostream::kCurrent && offset == 0 && mGetBegin != nullptr)
        return mBufferPosition + (mGetCurrent - mGetBegin);
    const auto size = static_cast<std::int64_t>(mItem->getSize());
    std::int64_t target = offset;
    if (direction == Iostream::kCurrent)
        target = mHandlePosition + offset;
    else if (direction == Iostream::kEnd)
        target = size + offset;
    // A target outside the item is moved to its nearest end rather than refused: 9,000 in a
    // 5,000-byte item becomes 5,000.
    target = std::clamp<std::int64_t>(target, 0, size);
    setGet(nullptr, nullptr, nullptr);
    if ((mode & Iostream::kOut) != 0 && mBase != nullptr)
        setPut(mBase, mBase, mEnd);
    else
        setPut(nullptr, nullptr, nullptr);
    mBufferPosition = target & ~static_cast<std::int64_t>(kIsoSector - 1);
    mHandlePosition = target;
    return target;
}

icdstream::icdstream() : mCdBuffer(new cdstreambuf)
{
    init(mCdBuffer, Iostream::kIn | Iostream::kNoCreate | Iostream::kBinary);
    // Must follow init: the stream has to have the buffer before the constructor gives up its own
    // hold on it.
    mCdBuffer->Release();
}

icdstream::~icdstream() = default;

bool icdstream::open(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item)
{
    Iostream::BufferLock lock(mCdBuffer);
    init(mCdBuffer, Iostream::kIn | Iostream::kNoCreate | Iostream::kBinary);
    const bool opened = mCdBuffer->openForReading(std::move(drive), std::move(item));
    // A null drive or item leaves both error bits set, while success clears the fail bit that an
    // earlier close set.
    clear(opened ? 0 : Iostream::kFailBit | Iostream::kBadBit);
    return opened;
}

void icdstream::close()
{
    Iostream::BufferLock lock(mCdBuffer);
    mCdBuffer->close();
    clear(Iostream::kFailBit);
}

ocdstream::ocdstream() : mCdBuffer(new cdstreambuf)
{
    init(mCdBuffer, Iostream::kOut | Iostream::kBinary);
    mCdBuffer->Release();
}

ocdstream::~ocdstream() = default;

bool ocdstream::open(std::shared_ptr<I_CdDrive> drive, std::shared_ptr<IsoItem> item)
{
    // The lock covers the whole change, so another thread using the lock does not meet the buffer
    // between the old item and the new one.
    Iostream::BufferLock lock(mCdBuffer);
    init(mCdBuffer, Iostream::kOut | Iostream::kBinary);
    const bool opened = mCdBuffer->openForWriting(std::move(drive), std::move(item));
    clear(opened ? 0 : Iostream::kFailBit | Iostream::kBadBit);
    return opened;
}

void ocdstream::close()
{
    Iostream::BufferLock lock(mCdBuffer);
    mCdBuffer->close();
    // With the fail bit set, output is refused until the next successful open.
    clear(Iostream::kFailBit);
}

}
