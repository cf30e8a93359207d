#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra {

namespace {
constexpr const char kClassName[] = "ImageDriveRecord";
}

ImagePartitionRecord::ImagePartitionRecord(const ImagePartitionRecord& other)
{
    copyFields(other);
}

ImagePartitionRecord& ImagePartitionRecord::operator=(const ImagePartitionRecord& other)
{
    if (this != &other) {
        copyFields(other);
        partitionLink.reset();
    }
    return *this;
}

void ImagePartitionRecord::copyFields(const ImagePartitionRecord& other)
{
    order = other.order;
    bootable = other.bootable;
    systemId = other.systemId;
    extended = other.extended;
    flagInp = other.flagInp;
    gflags = other.gflags;
    firstSector = other.firstSector;
    sectorCount = other.sectorCount;
    startPosition = other.startPosition;
    endPosition = other.endPosition;
    sectorsUsed = other.sectorsUsed;
    fileOperationOffset = other.fileOperationOffset;
    sizeAdjustment = other.sizeAdjustment;
    flags = other.flags;
    slot = other.slot;
    extraProperties = other.extraProperties;
}

ImageDriveRecord::ImageDriveRecord() = default;

void ImageDriveRecord::reset()
{
    Core::TraceScope scope(kClassName, "reset");
    *this = ImageDriveRecord();
    drive = 0xFF;
    diskFormat = kDiskFormatReset;
}

bool ImageDriveRecord::hasPartitionFlag4() const
{
    return std::any_of(partitions.begin(), partitions.end(),
                       [](const ImagePartitionRecord& p) { return (p.flags & 0x4u) != 0; });
}

bool hasMsrPartition(const ImageDriveRecord& record)
{
    return (record.flags & kDriveFlagMsrPartition) != 0;
}

void removeMsrPartitions(ImageDriveRecord& record)
{
    Core::TraceScope scope("removeMsrPartitions");
    std::erase_if(record.partitions, [](const ImagePartitionRecord& p) { return p.systemId == kSystemIdMsr; });
}

void SortPartitionTable(ImageDriveRecord& record, bool byStart)
{
    Core::TraceScope scope("SortPartitionTable");
    auto& table = record.partitions;
    if (byStart) {
        std::sort(table.begin(), table.end(), [](const ImagePartitionRecord& a, const ImagePartitionRecord& b) {
            return a.firstSector < b.firstSector;
        });
    } else {
        std::sort(table.begin(), table.end(),
                  [](const ImagePartitionRecord& a, const ImagePartitionRecord& b) { return a.order < b.order; });
    }
}

} // namespace Tovra
