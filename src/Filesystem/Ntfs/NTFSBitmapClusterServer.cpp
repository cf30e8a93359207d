/*
 * Hands out and takes back the volume's clusters by setting and clearing bits of $Bitmap, while
 * one free run of the MFT zone stays reserved through the handle zone_. Searches pass over
 * reserved clusters; the searching overloads of allocate shrink the reservation when nothing is
 * found and then search again. detect must succeed before clusters are allocated or freed, since
 * those methods throw without a bitmap, whereas the size queries answer 0. Changes stay in the
 * bitmap's cached nodes until a flush or until a node leaves the cache.
 */
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/ClassLog.h"

#include <random>
#include <string>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSBitmapClusterServer";
constexpr const char* kSource = "src/Filesystem/NTFSBitmapClusterServer";
constexpr std::uint64_t kBitmapFile = 6;
constexpr std::uint64_t kLeastZone = 32;
} // namespace

NTFSBitmapClusterServer::NTFSBitmapClusterServer(NTFSStreamServer* streamServer) : NTFSClusterServer(streamServer) {}

NTFSBitmapClusterServer::~NTFSBitmapClusterServer()
{
    // The reservation keeps a bare pointer to the bitmap, which is notified as handles are
    // dropped, so it goes while the bitmap still exists.
    zone_.reset();
    bitmap_.reset();
}

bool NTFSBitmapClusterServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!NTFSClusterServer::detect())
        return false;
    NTFSFileHandle file = streamServer_->getCollection(kBitmapFile);
    auto data = file ? file->getAttribute(0x80, u"") : nullptr;
    if (!data)
        return false;
    // The bitmap is built on the attribute alone, so the file is held here; flush needs it too.
    file_ = std::move(file);
    if (!bitmap_)
        bitmap_ = std::make_shared<NTFSBitmap>(data, filesystem_->getTotalClusters());
    if (!bitmap_->detect()) {
        zone_.reset();
        bitmap_.reset();
        return false;
    }
    forceFragmentation_ = filesystem_->getForceFragmentation();
    detectMFTZoneReservation();
    return true;
}

std::uint64_t NTFSBitmapClusterServer::getMFTZoneReservationSize() const
{
    return zone_ ? zone_->getLength() : 0;
}

// The reservation's clusters are missing from the bitmap's free count and are added back: 1,000
// free bits and a zone of 200 make 1,200.
std::uint64_t NTFSBitmapClusterServer::available() const
{
    return bitmap_ ? bitmap_->getFreeBits() + getMFTZoneReservationSize() : 0;
}

std::uint64_t NTFSBitmapClusterServer::getFreeClusters() const
{
    const std::uint64_t free = available();
    return free > minimumFreeClusters_ ? free - minimumFreeClusters_ : 0;
}

std::uint64_t NTFSBitmapClusterServer::getTotalClusters() const
{
    return bitmap_ ? bitmap_->getBitmapSize() : 0;
}

// Takes the first clear run at or after mftZoneStart_, cut off before mftZoneEnd_: with limits
// 1,000 and 5,000, a run of 6,000 from 3,000 on reserves 2,000 clusters. A reservation already
// held gives way only to a longer run.
void NTFSBitmapClusterServer::detectMFTZoneReservation()
{
    if (!bitmap_ || forceFragmentation_ || mftZoneStart_ < 0)
        return;
    std::uint64_t start = 0;
    std::uint64_t length = bitmap_->findNextForwardRunClear(static_cast<std::uint64_t>(mftZoneStart_), start);
    const auto end = static_cast<std::uint64_t>(mftZoneEnd_);
    if (length == 0 || start >= end)
        return;
    length = std::min(length, end - start);
    if (zone_) {
        if (length <= zone_->getLength())
            return;
        writeClassLog(kClassName, 3,
                      ("Increasing MFT Zone reservation from " + std::to_string(zone_->getLength()) + " to " +
                       std::to_string(length) + " clusters\n")
                          .c_str());
        zone_.reset();
        // The old reservation's clusters are free again: the run may now start earlier.
        length = bitmap_->findNextForwardRunClear(static_cast<std::uint64_t>(mftZoneStart_), start);
        length = start < end ? std::min(length, end - start) : 0;
        // The old reservation is already gone here, so this return leaves the volume without one.
        if (length == 0)
            return;
    } else {
        writeClassLog(kClassName, 3,
                      ("Initialising MFT Zone reservation at " + std::to_string(length) + " clusters\n").c_str());
    }
    zone_ = bitmap_->getReservedRange(start, length);
}

// With a count of 10, a zone of 100 keeps 50. Asked again, 25 would stay, fewer than kLeastZone,
// so all 50 go.
bool NTFSBitmapClusterServer::reduceMFTZoneReservation(std::uint64_t count)
{
    if (!zone_ || zone_->getLength() < count)
        return false;
    const std::uint64_t length = zone_->getLength();
    std::uint64_t cut = std::max(count, length / 2);
    // Half of a length of 1 is 0, so a count of 0 would cut nothing, and a caller retrying after
    // true would get no further.
    if (cut == 0)
        cut = 1;
    if (length - cut < kLeastZone)
        cut = length;
    writeClassLog(kClassName, 3,
                  ("Reducing MFT Zone reservation from " + std::to_string(length) + " to " +
                   std::to_string(length - cut) + " clusters\n")
                      .c_str());
    zone_->shrink(cut);
    if (zone_->getLength() == 0)
        zone_.reset();
    return true;
}

void NTFSBitmapClusterServer::setForceFragmentation(bool on)
{
    forceFragmentation_ = on;
    if (on)
        zone_.reset();
    else if (!zone_)
        detectMFTZoneReservation();
}

// Rounds down to whole clusters: 10,000 bytes at 4,096 each allow 2. kNone means no ceiling and
// must pass undivided. Without a bitmap the value is not remembered.
void NTFSBitmapClusterServer::setAllocationCeiling(std::uint64_t bytes)
{
    if (bitmap_)
        bitmap_->setAllocationCeiling(bytes == NTFSBitmap::kNone ? NTFSBitmap::kNone
                                                                 : bytes / filesystem_->getBytesPerCluster());
}

std::uint64_t NTFSBitmapClusterServer::randomHint() const
{
    const std::uint64_t free = bitmap_->getFreeBits();
    if (free == 0)
        return 0;
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<int> byte(0, 255);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(byte(generator)) << (8 * i);
    return value % free;
}

bool NTFSBitmapClusterServer::allocate(NTFSExtentList& list, std::uint64_t count, const std::int64_t* hint)
{
    Core::TraceScope trace(kClassName, "allocate to extent list");
    if (!bitmap_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // Checked before anything is taken. The first test also keeps the subtraction in the second
    // from wrapping.
    const std::uint64_t free = available();
    if (free <= minimumFreeClusters_ || count > free - minimumFreeClusters_)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    // The first VCN this call will append, so a failure releases its own extents and not those the
    // list came with.
    const std::int64_t end = list.getStartVcn() + list.getVirtualLength();
    const std::uint64_t callerHint = hint && *hint >= 0 ? static_cast<std::uint64_t>(*hint) : 0;
    while (count != 0) {
        std::uint64_t request = count;
        std::uint64_t at = callerHint;
        // A negative hint counts as none. Forced fragmentation asks for one cluster at a time and
        // puts a random position in place of the caller's.
        const bool hinted = (hint && *hint >= 0) || forceFragmentation_;
        if (forceFragmentation_) {
            request = 1;
            at = randomHint();
        }
        const std::uint64_t start = bitmap_->findAndAllocateContiguousRun(request, hinted ? &at : nullptr);
        if (start == NTFSBitmap::kNone || request == 0) {
            // count is what is still missing. Each success shrinks the zone by at least one
            // cluster, so the retries come to an end.
            if (reduceMFTZoneReservation(count))
                continue;
            std::int64_t released = 0;
            list.releaseAllocation(end, released);
            throwNTFSDiskFull(kSource, __LINE__, 0);
        }
        list.appendExtent(static_cast<std::int64_t>(start), static_cast<std::int64_t>(request), false, true);
        count -= request;
    }
    return true;
}

bool NTFSBitmapClusterServer::allocate(std::uint64_t& count, std::int64_t& lcn, const std::int64_t* hint)
{
    Core::TraceScope trace(kClassName, "allocate - anywhere using hint");
    if (!bitmap_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t free = available();
    if (free <= minimumFreeClusters_)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    // Cuts the request to what may be used, where the list overload refuses it; the caller must
    // read count back.
    count = std::min(count, free - minimumFreeClusters_);
    std::uint64_t at = hint && *hint >= 0 ? static_cast<std::uint64_t>(*hint) : 0;
    const std::uint64_t* hinted = hint && *hint >= 0 ? &at : nullptr;
    std::uint64_t start = bitmap_->findAndAllocateContiguousRun(count, hinted);
    if (start == NTFSBitmap::kNone) {
        if (zone_) {
            // Looks for the largest share the zone can give. For n of 100 and a zone of 40, 100
            // and 50 are refused and 25 is accepted; as only 15 would stay, the whole zone goes.
            for (std::uint64_t n = count;; n /= 2)
                if (reduceMFTZoneReservation(n) || !zone_ || n == 0)
                    break;
        } else {
            count /= 2;
        }
        for (;;) {
            start = bitmap_->findAndAllocateContiguousRun(count, hinted);
            if (start != NTFSBitmap::kNone)
                break;
            if (count == 0)
                throwNTFSDiskFull(kSource, __LINE__, 0);
            count /= 2;
        }
    }
    lcn = static_cast<std::int64_t>(start);
    return true;
}

// Sets the bits without a search and checks neither that they are clear nor minimumFreeClusters_;
// the caller must know the run is free, for instance from areClustersFreeAt.
bool NTFSBitmapClusterServer::allocate(std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocate - at specific location");
    if (!bitmap_ || lcn < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    bitmap_->allocateContiguousRunAt(count, static_cast<std::uint64_t>(lcn));
    return true;
}

// The search takes the position as a mere hint, so its answer is compared with the request: 8
// clusters asked for at 1,000 may come back as 5 there or as 8 at 2,000. Either is given back and
// the list stays unchanged.
bool NTFSBitmapClusterServer::allocateAt(NTFSExtentList& list, std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocateAt");
    if (!bitmap_ || lcn < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::uint64_t n = count;
    const auto at = static_cast<std::uint64_t>(lcn);
    const std::uint64_t start = bitmap_->findAndAllocateContiguousRun(n, &at);
    if (start == NTFSBitmap::kNone)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    if (start == at && n == count) {
        list.appendExtent(lcn, static_cast<std::int64_t>(count), false, true);
        return true;
    }
    bitmap_->deallocateContiguousRun(start, n);
    return false;
}

bool NTFSBitmapClusterServer::allocateFromMFTZone(NTFSExtentList& list, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "allocateFromMFTZone");
    if (!bitmap_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::int64_t end = list.getStartVcn() + list.getVirtualLength();
    if (zone_) {
        const std::uint64_t n = std::min(zone_->getLength(), count);
        if (n != 0) {
            // Read first, because allocating moves the reservation's start past the clusters
            // taken.
            const std::uint64_t start = zone_->getStart();
            zone_->allocate(n);
            list.appendExtent(static_cast<std::int64_t>(start), static_cast<std::int64_t>(n), false, true);
            count -= n;
        }
        if (count == 0)
            return true;
        zone_.reset();
    }
    return allocateRestOfZoneRequest(list, count, end);
}

// Clears the bits of the extents that are not virtual, up to last or the list's end, whichever
// comes first. The extents themselves stay in the list.
void NTFSBitmapClusterServer::deallocate(NTFSExtentList& list, NTFSExtentList::Position first,
                                         NTFSExtentList::Position last)
{
    Core::TraceScope trace(kClassName, "deallocate");
    if (!bitmap_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    bool inZone = false;
    for (auto it = first; it != last && it != list.end(); ++it) {
        const NTFSExtent& extent = *it->second;
        if (extent.isVirtual())
            continue;
        bitmap_->deallocateContiguousRun(static_cast<std::uint64_t>(extent.getLcn()),
                                         static_cast<std::uint64_t>(extent.getLength()));
        inZone = inZone || (extent.getLcn() >= mftZoneStart_ && extent.getLcn() < mftZoneEnd_);
    }
    // The zone's reservation may grow over what was freed in it.
    if (inZone)
        detectMFTZoneReservation();
}

bool NTFSBitmapClusterServer::deallocate(std::int64_t lcn, std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "deallocate - at specific location");
    if (!bitmap_ || lcn < 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    bitmap_->findAndDeallocateContiguousRun(count, static_cast<std::uint64_t>(lcn));
    return true;
}

// Reserved clusters count as allocated, so the answer is false inside the reservation. A partly
// free run fails both this test and areClustersAllocatedAt.
bool NTFSBitmapClusterServer::areClustersFreeAt(std::int64_t lcn, std::uint64_t count)
{
    return bitmap_ && lcn >= 0 && bitmap_->checkContiguousDeallocatedRun(count, static_cast<std::uint64_t>(lcn));
}

bool NTFSBitmapClusterServer::areClustersAllocatedAt(std::int64_t lcn, std::uint64_t count)
{
    return bitmap_ && lcn >= 0 && bitmap_->checkContiguousAllocatedRun(count, static_cast<std::uint64_t>(lcn));
}

// Reads the byte holding the first bit past the last cluster. With 1,003 clusters that is byte
// 125, whose low 3 bits are still clusters; with 1,000 it is byte 125 too, now wholly past the
// end.
std::uint8_t NTFSBitmapClusterServer::getVolumeEndBitmapByte()
{
    const std::shared_ptr<NTFSAttribute>& stream = bitmap_ ? bitmap_->getStream() : nullptr;
    std::uint8_t byte = 0;
    if (!stream || stream->readAt(filesystem_->getTotalClusters() / 8, &byte, 1, true) != 1)
        throwNTFSUnexpectedError(kSource, __LINE__);
    return byte;
}

bool NTFSBitmapClusterServer::resizeToVolume(bool volumeGrew)
{
    Core::TraceScope trace(kClassName, "resizeToVolume");
    const std::uint64_t total = filesystem_->getTotalClusters();
    if (!bitmap_ || bitmap_->getBitmapSize() == total)
        return bitmap_ != nullptr;
    const std::uint64_t before = bitmap_->getBitmapSize();
    if (!flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::shared_ptr<NTFSAttribute> stream = bitmap_->getStream();
    if (!stream)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t length = getBitmapSizeInBytes(total);
    if (!stream->setLength(length))
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The new length's clusters were taken from this bitmap: those bits go
    // out before the stream is written around the node cache.
    if (!bitmap_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const auto writeByte = [&stream](std::uint64_t offset, std::uint8_t byte) {
        if (stream->writeAt(offset, &byte, 1, true) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
    };
    const auto readByte = [&stream](std::uint64_t offset) {
        std::uint8_t byte = 0;
        if (stream->readAt(offset, &byte, 1, true) != 1)
            throwNTFSUnexpectedError(kSource, __LINE__);
        return byte;
    };
    // Growing from 1,003 clusters, byte 125 keeps its low 3 bits (mask 7) and loses the 5 end
    // marks; the bytes from 126 on are zeroed.
    if (volumeGrew) {
        // Every cluster the growth adds is free, the old end's bits included.
        if (before % 8 != 0)
            writeByte(before / 8, static_cast<std::uint8_t>(readByte(before / 8) & ((1u << (before % 8)) - 1)));
        const std::uint64_t from = (before + 7) / 8;
        if (from < length && !stream->setRangeToValue(0, from, length - from, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    // Bits past the last cluster are set, so they are never handed out.
    if (total / 8 < length) {
        // For a new total of 2,005, byte 250 is combined with 0xE0, which keeps bits 0 to 4, and
        // the bytes from 251 on become 0xFF. This follows the clearing above, which would
        // otherwise wipe these marks out.
        std::uint64_t from = total / 8;
        if (total % 8 != 0) {
            writeByte(from, static_cast<std::uint8_t>(readByte(from) | (0xFFu << (total % 8))));
            ++from;
        }
        if (from < length && !stream->setRangeToValue(0xFF, from, length - from, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    // The order counts: the reservation ends while the bitmap has its old size, setBitmapSize
    // reads the stream as written above, and the new zone limits must stand before the zone is
    // searched.
    zone_.reset();
    bitmap_->setBitmapSize(total);
    setZoneLimits();
    detectMFTZoneReservation();
    if (!flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

bool NTFSBitmapClusterServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!bitmap_)
        return true;
    // Nodes go to the stream before the file is flushed. The file is flushed even when a node was
    // not written, and either failure gives false.
    const bool bitmapWritten = bitmap_->flush();
    return file_->flush() && bitmapWritten;
}

} // namespace Tovra::Filesystem
