// The volume's cluster moves, run maps and resize: spans of an attribute's
// clusters copied to free clusters and its run list pointed there, the
// volume bitmap as the defragmenter reads it, and the volume grown into a
// larger partition or emptied above a new end and shrunk.
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBadClusterFile.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSBootFile.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSFilesystem";
constexpr const char* kSource = "src/Filesystem/NTFSFilesystemDefrag";
constexpr std::uint64_t kMftFile = 0;
constexpr std::uint64_t kMftMirrorFile = 1;
constexpr std::uint64_t kBitmapFile = 6;
constexpr std::uint32_t kData = 0x80;
constexpr std::size_t kLeastCopyBuffer = 65536;
constexpr std::uint32_t kLeastMftRecords = 16;
// Shrinking: 2 MiB of headroom in the first pass, batches of 4095 extents
// (a 64 KiB retrieval-pointer buffer), 1 MiB of copy buffer per attribute.
constexpr std::uint64_t kShrinkHeadroom = 0x200000;
constexpr std::uint32_t kShrinkExtents = 4095;
constexpr std::size_t kShrinkCopyBuffer = 0x100000;

bool refuse(FilesystemStatus& status, const char* detail = nullptr)
{
    if (detail != nullptr)
        status.setWithDetail(FilesystemStatus::fsInvalidArgument, std::make_shared<Core::ErrorString>(detail));
    else
        status.set(FilesystemStatus::fsInvalidArgument);
    return false;
}

bool isUnnamedData(NTFSAttribute& attribute, std::uint64_t record)
{
    return attribute.getBaseRecordNumber() == record && attribute.getType() == kData && attribute.getName().empty();
}

// The VCN after the attribute's last run.
std::int64_t endVcnOf(NTFSAttribute& attribute)
{
    auto last = attribute.getLastRange();
    return last && !last->isResident() ? last->getLastVcn() + 1 : 0;
}

// The range holding the VCN, its run list loaded; none for a resident one.
std::shared_ptr<NTFSNonResidentAttributeRange> rangeAt(NTFSAttribute& attribute, std::int64_t vcn)
{
    auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(attribute.getRangeForVcn(vcn));
    if (!range || vcn < range->getStartVcn() || vcn > range->getLastVcn())
        return nullptr;
    range->getExtentList();
    return range;
}

struct MoveSpan {
    std::int64_t lcn;
    std::int64_t length;
};

// Copies and repoints one span; the copy buffer is at least one cluster.
bool moveClusters(NTFSFilesystem& volume, NTFSAttribute& attribute, FilesystemStatus& status, std::int64_t vcn,
                  std::uint64_t destination, std::uint32_t count, std::vector<std::uint8_t>& buffer)
{
    NTFSClusterServer* clusters = volume.getClusterServer();
    if (volume.isReadOnly()) {
        status.set(FilesystemStatus::fsFilesystemNotWriteable);
        return false;
    }
    // The old NT 3.51 layout keeps a boot sector copy placed by $MFTMirr,
    // which this engine does not move.
    if (volume.isNt351() && attribute.getBaseRecordNumber() == kMftMirrorFile) {
        status.setWithDetail(FilesystemStatus::fsNotSupported,
                             std::make_shared<Core::ErrorString>("$MFTMirr of an NT 3.51 volume is not moved"));
        return false;
    }
    // $Boot holds the boot sector where the volume starts, $BadClus the
    // clusters that cannot be read: neither moves.
    const std::uint64_t file = attribute.getBaseRecordNumber();
    if (count == 0 || vcn < 0 || !clusters || attribute.isResident() || file == NTFSBootFile::kRecordNumber ||
        file == NTFSBadClusterFile::kRecordNumber)
        return refuse(status);
    const auto lcn = static_cast<std::int64_t>(destination);
    // A destination already in use, wholly or in part, is refused.
    if (lcn < 0 || clusters->areClustersAllocatedAt(lcn, count) || !clusters->areClustersFreeAt(lcn, count))
        return refuse(status);
    const std::uint32_t shift = volume.getClusterShift();
    if (vcn == 0 && isUnnamedData(attribute, kMftFile) &&
        count < ((std::uint64_t{kLeastMftRecords} * volume.getBytesPerFileRecord()) >> shift))
        return refuse(status, "MFT File start extent < 16 file records in length in clusters");
    if (vcn == 0 && isUnnamedData(attribute, kMftMirrorFile) &&
        count < (volume.getMftMirrorDataBytes() + volume.getBytesPerCluster() - 1) >> shift)
        return refuse(status, "MFT Mirror File start extent < 4 file records in length in clusters");
    const std::int64_t end = vcn + count;
    auto range = rangeAt(attribute, vcn);
    if (!range || end - 1 > range->getLastVcn())
        return refuse(status);
    std::shared_ptr<NTFSExtentList> runs = range->getExtentList();
    // Only clusters move: a sparse run inside the span is refused.
    NTFSExtentList::Position position;
    for (std::int64_t at = vcn; at < end; at = position->second->getNextVcn())
        if (!runs->findExtent(at, position) || position->second->isVirtual())
            return refuse(status);

    // The destination is taken exactly where the run list will name it,
    // before anything is copied; given back when the move does not finish.
    if (!clusters->allocate(lcn, count))
        return refuse(status);
    bool moved = false;
    struct DestinationGuard {
        NTFSClusterServer* clusters;
        std::int64_t lcn;
        std::uint32_t count;
        const bool& moved;
        ~DestinationGuard()
        {
            if (!moved)
                clusters->deallocate(lcn, count);
        }
    } guard{clusters, lcn, count, moved};

    const std::uint64_t clusterSize = volume.getBytesPerCluster();
    const auto perCopy = static_cast<std::int64_t>(buffer.size() / clusterSize);
    std::int64_t next = lcn;
    for (std::int64_t at = vcn; at < end;) {
        runs->findExtent(at, position);
        const std::int64_t n = std::min({perCopy, end - at, position->second->getNextVcn() - at});
        if (position->second->readClustersAt(at, buffer.data(), n, true) != n)
            throwNTFSUnexpectedError(kSource, __LINE__);
        if (!volume.writeClusters(static_cast<std::uint64_t>(next), buffer.data(), static_cast<std::uint64_t>(n),
                                  false))
            throwNTFSUnexpectedError(kSource, __LINE__);
        at += n;
        next += n;
    }

    // The runs of the span take the destination in VCN order.
    runs->createExtentBoundaryAt(vcn);
    runs->createExtentBoundaryAt(end);
    std::vector<std::pair<std::int64_t, MoveSpan>> old;
    next = lcn;
    for (runs->findExtent(vcn, position); position != runs->end() && position->second->getStartVcn() < end;
         ++position) {
        NTFSExtent& extent = *position->second;
        old.push_back({extent.getStartVcn(), {extent.getLcn(), extent.getLength()}});
        extent.setLcn(next);
        next += extent.getLength();
    }
    runs->mergeAdjacentExtents();
    try {
        attribute.fitRangeToRecord(range);
    } catch (const Core::GeneralException&) {
        // The old runs go back to the record.
        for (const auto& [start, span] : old) {
            runs->createExtentBoundaryAt(start);
            runs->createExtentBoundaryAt(start + span.length);
            if (runs->findExtent(start, position))
                position->second->setLcn(span.lcn);
        }
        runs->mergeAdjacentExtents();
        attribute.fitRangeToRecord(range);
        throw;
    }
    moved = true;
    for (const auto& [start, span] : old)
        clusters->deallocate(span.lcn, static_cast<std::uint64_t>(span.length));
    if (vcn == 0 && isUnnamedData(attribute, kMftFile))
        volume.setMftStartLcn(destination);
    else if (vcn == 0 && isUnnamedData(attribute, kMftMirrorFile))
        volume.setMftMirrorStartLcn(destination);
    status.set(FilesystemStatus::fsOk);
    return true;
}

// A boot sector with one field changed, taken as the volume's geometry and
// written to $Boot; the lines are those of the refusals. A backup already
// on the volume gets the same sector (a resize writes its own).
void rewriteBootSector(NTFSFilesystem& volume, std::size_t field, std::uint64_t value, int deriveLine, int writeLine,
                       std::uint64_t backup = 0)
{
    std::vector<std::uint8_t> sector(std::max<std::size_t>(volume.getBytesPerSector(), NTFSBootSector::kLength));
    if (!volume.readSectors(0, sector.data(), 1, true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    Core::storeLittleEndian64(sector.data() + field, value);
    if (!volume.initialiseFilesystemConstants(sector.data()))
        throwNTFSUnexpectedError(kSource, deriveLine);
    if (!NTFSBootFile().writePBS(&volume, sector.data()))
        throwNTFSUnexpectedError(kSource, writeLine);
    const std::shared_ptr<Disk::BlockDevice>& device = volume.getBaseDevice();
    const std::uint64_t blocks = volume.getBytesPerSector() / device->getBytesPerBlock();
    if (backup != 0 && (backup + 1) * blocks <= device->getBlockCount() &&
        !volume.writeSectors(backup, sector.data(), 1, true))
        throwNTFSUnexpectedError(kSource, writeLine);
}

// The new cluster count taken by $BadClus, the boot sector and $Bitmap.
bool resizeTo(NTFSFilesystem& volume, std::uint64_t clusters, bool growing)
{
    if (!NTFSBadClusterFile().reSize(&volume, clusters))
        throwNTFSUnexpectedError(kSource, 130);
    rewriteBootSector(volume, NTFSBootSector::kNumberSectors, clusters << volume.getClusterToSectorShift(), 143, 148);
    NTFSClusterServer* server = volume.getClusterServer();
    server->removeMFTZoneReservation();
    if (!server->resizeToVolume(growing))
        throwNTFSUnexpectedError(kSource, 155);
    return true;
}

bool reduceMftZoneFor(NTFSClusterServer& server, std::uint64_t used, std::uint64_t free, std::uint64_t boundary)
{
    const NTFSReservedBitRangeHandle zone = server.getMFTZoneReservation();
    if (!zone || zone->getLength() == 0 || zone->getStart() >= boundary)
        return false;
    const std::uint64_t below = std::min(boundary - zone->getStart(), zone->getLength());
    if (below + free < used)
        return false;
    const std::uint64_t end = zone->getStart() + zone->getLength();
    const std::uint64_t above = end > boundary ? end - boundary : 0;
    return server.reduceMFTZoneReservation(used - free + above);
}

// Moves the clusters at the VCN to the lowest free runs that end at or
// below the boundary, halving the run asked for until one fits.
bool relocateClusters(NTFSFilesystem& volume, NTFSAttribute& attribute, std::int64_t vcn, std::uint64_t count,
                      std::uint64_t boundary, std::vector<std::uint8_t>& buffer)
{
    NTFSBitmap* bitmap = volume.getClusterServer()->getBitmap();
    while (count > 0) {
        std::uint64_t want = std::min<std::uint64_t>(count, 0xFFFFFFFF);
        std::optional<std::uint64_t> start;
        while (want > 0 && (!(start = bitmap->findContiguousRun(want, std::uint64_t{0})) || *start + want > boundary))
            want /= 2;
        if (want == 0)
            return false;
        FilesystemStatus status;
        if (!moveClusters(volume, attribute, status, vcn, *start, static_cast<std::uint32_t>(want), buffer))
            return false;
        vcn += static_cast<std::int64_t>(want);
        count -= want;
    }
    return true;
}

// Calls visit(vcn, clusters, lcn) for each extent of the attribute in VCN
// order, read in batches of retrieval pointers; false when a visit is.
template <class Visit>
bool forEachExtent(NTFSFilesystem& volume, NTFSAttribute& attribute, Visit visit)
{
    if (attribute.isResident())
        return true;
    const std::int64_t total = endVcnOf(attribute);
    std::vector<std::uint8_t> pointers(16 + 16 * std::size_t{kShrinkExtents});
    FilesystemStatus status;
    bool endReached = false;
    for (std::int64_t vcn = 0; vcn < total;) {
        if (!volume.getRetrievalPointers(attribute, status, vcn, pointers.data(), kShrinkExtents, endReached))
            return true;
        const std::uint32_t count = Core::loadLittleEndian32(pointers.data());
        if (count == 0)
            return true;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto next = static_cast<std::int64_t>(Core::loadLittleEndian64(pointers.data() + 16 + 16 * i));
            const auto lcn = static_cast<std::int64_t>(Core::loadLittleEndian64(pointers.data() + 24 + 16 * i));
            if (!visit(vcn, next - vcn, lcn))
                return false;
            vcn = next;
        }
    }
    return true;
}

// The attribute's clusters at or above the boundary go below it.
bool relocateAttributeAbove(NTFSFilesystem& volume, NTFSAttribute& attribute, std::uint64_t boundary,
                            std::vector<std::uint8_t>& buffer)
{
    const auto b = static_cast<std::int64_t>(boundary);
    return forEachExtent(volume, attribute, [&](std::int64_t vcn, std::int64_t length, std::int64_t lcn) {
        if (lcn == -1 || lcn + length <= b)
            return true;
        const std::int64_t skip = lcn < b ? b - lcn : 0;
        return relocateClusters(volume, attribute, vcn + skip, static_cast<std::uint64_t>(length - skip), boundary,
                                buffer);
    });
}

// The clusters of $Bad at or after the LCN.
std::uint64_t badClustersFrom(NTFSFilesystem& volume, std::uint64_t from)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    NTFSBadClusterFile().getBadClusters(&volume, runs);
    std::uint64_t total = 0;
    for (const auto& [lcn, length] : runs) {
        const auto end = static_cast<std::uint64_t>(lcn + length);
        if (end > from)
            total += end - std::max(from, static_cast<std::uint64_t>(lcn));
    }
    return total;
}

// Every cluster in use from the new end minus the headroom on goes below it.
bool evacuateAbove(NTFSFilesystem& volume, std::uint64_t headroom, std::uint64_t clusters)
{
    NTFSClusterServer* server = volume.getClusterServer();
    NTFSBitmap* bitmap = server->getBitmap();
    const std::uint64_t boundary = clusters > headroom ? clusters - headroom : 0;
    const std::uint64_t total = bitmap->getBitmapSize();
    std::uint64_t start = 0;
    const std::uint64_t length = bitmap->findNextForwardRunClear(boundary, start);
    if (length != 0 && start == boundary && start + length >= total)
        return true;
    const std::uint64_t used = bitmap->countAllocatedBits(boundary, total - boundary);
    const std::uint64_t free = bitmap->countFreeBits(0, boundary);
    if (used > free && !reduceMftZoneFor(*server, used, free, boundary))
        return false;
    NTFSStreamServer* streams = volume.getStreamServer();
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(kShrinkCopyBuffer, volume.getBytesPerCluster()));
    for (std::uint64_t record = 0; record < streams->getMaxMFTRecords(); ++record) {
        if (record == NTFSBadClusterFile::kRecordNumber || !streams->checkRecordAllocated(record))
            continue;
        NTFSFileHandle file = streams->getCollection(record);
        if (!file)
            continue;
        // The attribute list is held apart from the file's attributes.
        if (auto list = file->getAttributeListAttribute())
            if (!relocateAttributeAbove(volume, *list, boundary, buffer))
                return false;
        for (std::size_t i = 0; i < file->getAttributeCount(); ++i) {
            auto attribute = file->getAttributeByIndex(i);
            if (attribute && !relocateAttributeAbove(volume, *attribute, boundary, buffer))
                return false;
        }
    }
    return true;
}
} // namespace

bool NTFSFilesystem::getVolumeBitmap(FilesystemStatus& status, std::uint64_t startLcn, void* buffer,
                                     std::uint64_t capacity, std::uint64_t& returned, bool& complete)
{
    Core::TraceScope trace(kClassName, "getVolumeBitmap");
    if (!clusterServer_ || !clusterServer_->getBitmap() || !clusterServer_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t first = (startLcn + 7) / 8 * 8;
    const std::uint64_t size = first < totalClusters_ ? totalClusters_ - first : 0;
    if (buffer == nullptr) {
        returned = size;
        return true;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    Core::storeLittleEndian64(out, first);
    Core::storeLittleEndian64(out + 8, size);
    const std::uint64_t bytes = std::min(capacity, (size + 7) / 8);
    NTFSStreamHandle bitmap = streamServer_->getStreamHandle(kBitmapFile, kData, u"");
    if (!bitmap.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t read = bytes == 0 ? 0 : bitmap.getAttribute()->readAt(first / 8, out + 16, bytes, true);
    returned = std::min(size, read * 8);
    // Reserved clusters show in use, also where a range began before the first LCN.
    for (const NTFSReservedBitRangeHandle& range : clusterServer_->getBitmap()->getReservedRanges()) {
        if (range->isRemovedFromBitmap())
            continue;
        const std::uint64_t from = std::max(range->getStart(), first);
        const std::uint64_t to = std::min(range->getStart() + range->getLength(), first + returned);
        for (std::uint64_t cluster = from; cluster < to; ++cluster)
            out[16 + (cluster - first) / 8] |= static_cast<std::uint8_t>(1u << ((cluster - first) % 8));
    }
    complete = returned == size;
    status.set(FilesystemStatus::fsOk);
    return true;
}

bool NTFSFilesystem::getRetrievalPointers(NTFSAttribute& attribute, FilesystemStatus& status, std::int64_t startVcn,
                                          void* buffer, std::uint32_t maximumExtents, bool& endReached)
{
    Core::TraceScope trace(kClassName, "getRetrievalPointers");
    if (buffer == nullptr)
        return refuse(status);
    auto* out = static_cast<std::uint8_t*>(buffer);
    Core::storeLittleEndian64(out + 8, static_cast<std::uint64_t>(startVcn));
    Core::storeLittleEndian32(out, 0);
    if (attribute.isResident()) {
        endReached = true;
        status.set(FilesystemStatus::fsOk);
        return true;
    }
    // Every allocated cluster, also those past the data length.
    const std::int64_t end = endVcnOf(attribute);
    if (startVcn < 0 || startVcn >= end)
        return refuse(status);
    auto range = rangeAt(attribute, startVcn);
    if (!range)
        return refuse(status);
    std::uint32_t count = 0;
    std::int64_t vcn = startVcn;
    NTFSExtentList::Position position;
    range->findExtent(vcn, position);
    while (count < maximumExtents && vcn < end) {
        if (position == range->getExtentList()->end()) {
            // The next range goes on from here.
            range = rangeAt(attribute, vcn);
            if (!range || range->getStartVcn() != vcn || !range->findExtent(vcn, position))
                break;
        }
        const NTFSExtent& extent = *position->second;
        const std::int64_t lcn = extent.isVirtual() ? -1 : extent.getLcn() + (vcn - extent.getStartVcn());
        Core::storeLittleEndian64(out + 16 + 16 * std::size_t{count}, static_cast<std::uint64_t>(extent.getNextVcn()));
        Core::storeLittleEndian64(out + 24 + 16 * std::size_t{count}, static_cast<std::uint64_t>(lcn));
        ++count;
        vcn = extent.getNextVcn();
        ++position;
    }
    Core::storeLittleEndian32(out, count);
    endReached = vcn >= end;
    status.set(FilesystemStatus::fsOk);
    return true;
}

bool NTFSFilesystem::moveAttributeClusters(NTFSAttribute& attribute, FilesystemStatus& status, std::int64_t firstVcn,
                                           std::uint64_t destinationLcn, std::uint32_t count)
{
    Core::TraceScope trace(kClassName, "moveAttributeClusters");
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(kLeastCopyBuffer, bytesPerCluster_));
    return moveClusters(*this, attribute, status, firstVcn, destinationLcn, count, buffer);
}

std::uint64_t NTFSFilesystem::backupBootSectorLocation() const
{
    // The old layout keeps its backup in the middle of the volume, in $Boot.
    if (nt351_)
        return 0;
    return backupBootSector_ != 0 ? backupBootSector_ : numberSectors_;
}

void NTFSFilesystem::setMftStartLcn(std::uint64_t lcn)
{
    Core::TraceScope trace(kClassName, "setMftStartLcn");
    rewriteBootSector(*this, NTFSBootSector::kMftStartLcn, lcn, 180, 186, backupBootSectorLocation());
    // The zone follows $MFT to its new start.
    if (clusterServer_)
        clusterServer_->setZoneLimits();
}

void NTFSFilesystem::setMftMirrorStartLcn(std::uint64_t lcn)
{
    Core::TraceScope trace(kClassName, "setMftMirrorStartLcn");
    rewriteBootSector(*this, NTFSBootSector::kMft2StartLcn, lcn, 204, 210, backupBootSectorLocation());
}

} // namespace Tovra::Filesystem

namespace Tovra::Filesystem {

ResizeLimits NTFSFilesystem::getResizeLimits()
{
    Core::TraceScope trace(kClassName, "getResizeLimits");
    if (!clusterServer_)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint64_t total = clusterServer_->getTotalClusters();
    const std::uint64_t free = clusterServer_->getFreeClusters();
    std::uint64_t minimum = static_cast<std::uint64_t>(static_cast<double>(total - std::min(free, total)) * 1.05);
    minimum = std::min(minimum, total);
    if (const NTFSReservedBitRangeHandle zone = clusterServer_->getMFTZoneReservation())
        minimum = std::max(minimum, zone->getStart() + zone->getLength());
    const std::uint32_t sectorsPerCluster = bytesPerCluster_ / bytesPerSector_;
    ResizeLimits limits;
    limits.minimum = static_cast<std::int64_t>(minimum * sectorsPerCluster);
    limits.maximum = std::numeric_limits<std::int64_t>::max();
    limits.granularity = sectorsPerCluster;
    return limits;
}

bool NTFSFilesystem::resize(std::int64_t newSize)
{
    Core::TraceScope trace(kClassName, "resize");
    // Its middle boot sector copy would follow the new geometry: refused
    // before anything is written.
    if (nt351_) {
        writeClassLog(kClassName, 3, "An NT 3.51 volume is not resized\n");
        return false;
    }
    backupBootSector_ = 0;
    if (newSize < 0 || static_cast<std::uint64_t>(newSize) == numberSectors_)
        return newSize >= 0;
    const std::int64_t clusters = (newSize * bytesPerSector_ / bytesPerCluster_ - 1) / 8 * 8;
    // Only the server over $Bitmap can follow a new size.
    if (clusters <= 0 || isReadOnly() || !clusterServer_ || !clusterServer_->getBitmap() || !streamServer_)
        return false;
    if (static_cast<std::uint64_t>(clusters) == totalClusters_)
        return true;
    // The partition must hold the sectors the volume is to have.
    if (baseDevice_ && static_cast<std::uint64_t>(newSize) * blocksPerSector_ > baseDevice_->getBlockCount())
        return false;
    backupBootSector_ = static_cast<std::uint64_t>(newSize) - 1;
    const auto target = static_cast<std::uint64_t>(clusters);
    bool done = false;
    try {
        if (target < totalClusters_) {
            std::cout << "Truncating NTFS filesystem..." << std::endl;
            // The size changes only once nothing is left above the new end.
            done = evacuateAbove(*this, kShrinkHeadroom >> clusterShift_, target) && evacuateAbove(*this, 0, target);
            // What no attribute maps (a stray bit) cannot be moved: the size
            // stays. Bad clusters go with the part cut off.
            clusterServer_->removeMFTZoneReservation();
            NTFSBitmap* bitmap = clusterServer_->getBitmap();
            if (done &&
                bitmap->countAllocatedBits(target, bitmap->getBitmapSize() - target) != badClustersFrom(*this, target))
                done = false;
            if (!done)
                clusterServer_->detectMFTZoneReservation();
            if (done) {
                std::cout << "Resizing NTFS filesystem..." << std::endl;
                done = resizeTo(*this, target, false);
            }
        } else {
            std::cout << "Resizing NTFS filesystem..." << std::endl;
            done = resizeTo(*this, target, true);
        }
    } catch (...) {
        // The first failure is the one reported.
        try {
            flush();
        } catch (const Core::GeneralException&) {
        }
        throw;
    }
    flush();
    return done;
}

bool NTFSFilesystem::updateBackupBootSector()
{
    Core::TraceScope trace(kClassName, "updateBackupBootSector");
    if (backupBootSector_ == 0)
        return true;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(bytesPerSector_));
    if (!readSectors(0, sector.data(), 1, true) || !writeSectors(backupBootSector_, sector.data(), 1, true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

} // namespace Tovra::Filesystem
