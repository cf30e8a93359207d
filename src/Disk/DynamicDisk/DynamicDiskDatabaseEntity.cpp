#include "Disk/DynamicDisk/DynamicDiskDatabaseEntity.h"

namespace Tovra::Disk {

namespace {

using Record = DynamicDiskVolumeManagerDatabase::Record;

// Every field read, nothing past the body and nothing left over.
bool readWhole(const Record& record)
{
    return !record.hasOverrun() && record.isFullyRead();
}

// A disk or disk-group GUID: text as stored, or 16 bytes (and 16 skipped).
std::string readGuidText(Record& record, bool binary)
{
    if (!binary) {
        return record.readCountedString();
    }
    const std::string text = guidToText(record.readGuid());
    (void)record.readGuid();
    return text;
}

} // namespace

DynamicDiskDatabaseEntity::~DynamicDiskDatabaseEntity() = default;

DynamicDiskComponent::DynamicDiskComponent(RecordPtr record, std::uint64_t id, std::string name, std::string state,
                                           std::uint64_t childCount, std::uint64_t volumeId,
                                           std::uint64_t stripeSize, std::uint64_t columnCount)
    : DynamicDiskDatabaseEntity(std::move(record), id, std::move(name)), mState(std::move(state)),
      mChildCount(childCount), mVolumeId(volumeId), mStripeSize(stripeSize), mColumnCount(columnCount)
{
}

std::shared_ptr<DynamicDiskComponent> DynamicDiskComponent::load(const RecordPtr& record)
{
    Record& r = *record;
    const std::uint64_t id = r.readNumber();
    std::string name = r.readCountedString();
    std::string state = r.readCountedString();
    (void)r.readUint8();
    (void)r.readUint32();
    const std::uint64_t children = r.readNumber();
    (void)r.readUint64();
    (void)r.readUint64();
    const std::uint64_t volume = r.readNumber();
    (void)r.readNumber();
    std::uint64_t stripe = 0;
    std::uint64_t columns = 0;
    if ((r.getHeader() & 0x1000) != 0) {
        stripe = r.readNumber();
        columns = r.readNumber();
        if (stripe < 1 || columns < 1) {
            return nullptr;
        }
    }
    if (!readWhole(r)) {
        return nullptr;
    }
    return std::make_shared<DynamicDiskComponent>(record, id, std::move(name), std::move(state), children, volume,
                                                  stripe, columns);
}

DynamicDiskDisk::DynamicDiskDisk(RecordPtr record, std::uint64_t id, std::string name, std::string diskGuid,
                                 std::string alternateName)
    : DynamicDiskDatabaseEntity(std::move(record), id, std::move(name)), mDiskGuid(std::move(diskGuid)),
      mAlternateName(std::move(alternateName))
{
}

std::shared_ptr<DynamicDiskDisk> DynamicDiskDisk::load(const RecordPtr& record)
{
    Record& r = *record;
    const std::uint64_t id = r.readNumber();
    std::string name = r.readCountedString();
    std::string guid = readGuidText(r, r.getType() == 0x44);
    std::string alternate = r.readCountedString();
    (void)r.readUint32();
    (void)r.readUint64();
    if (!readWhole(r)) {
        return nullptr;
    }
    return std::make_shared<DynamicDiskDisk>(record, id, std::move(name), std::move(guid), std::move(alternate));
}

DynamicDiskDiskGroup::DynamicDiskDiskGroup(RecordPtr record, std::uint64_t id, std::string name,
                                           std::string diskGroupGuid)
    : DynamicDiskDatabaseEntity(std::move(record), id, std::move(name)), mDiskGroupGuid(std::move(diskGroupGuid))
{
}

std::shared_ptr<DynamicDiskDiskGroup> DynamicDiskDiskGroup::load(const RecordPtr& record)
{
    Record& r = *record;
    const std::uint64_t id = r.readNumber();
    std::string name = r.readCountedString();
    std::string guid = readGuidText(r, r.getType() == 0x45);
    (void)r.readUint32();
    (void)r.readUint64();
    if (!r.isFullyRead()) {
        (void)r.readNumber();
        (void)r.readNumber();
    }
    if (!readWhole(r)) {
        return nullptr;
    }
    return std::make_shared<DynamicDiskDiskGroup>(record, id, std::move(name), std::move(guid));
}

DynamicDiskPartition::DynamicDiskPartition(RecordPtr record, std::uint64_t id, std::string name,
                                           std::uint64_t start, std::uint64_t volumeOffset, std::uint64_t size,
                                           std::uint64_t diskId, std::uint64_t componentId, std::uint64_t index)
    : DynamicDiskDatabaseEntity(std::move(record), id, std::move(name)), mStart(start), mVolumeOffset(volumeOffset),
      mSize(size), mDiskId(diskId), mComponentId(componentId), mIndex(index)
{
}

std::shared_ptr<DynamicDiskPartition> DynamicDiskPartition::load(const RecordPtr& record)
{
    Record& r = *record;
    const std::uint32_t header = r.getHeader();
    if ((header & ~std::uint32_t{0x48FF}) != 0) {
        return nullptr;
    }
    const std::uint64_t id = r.readNumber();
    std::string name = r.readCountedString();
    (void)r.readUint32();
    (void)r.readUint64();
    const std::uint64_t start = r.readUint64();
    const std::uint64_t offset = r.readUint64();
    const std::uint64_t size = r.readNumber();
    if (size < 1) {
        return nullptr;
    }
    const std::uint64_t component = r.readNumber();
    const std::uint64_t disk = r.readNumber();
    // Flag 0x08 carries the column index, flag 0x40 a number that is 0;
    // with both (as Windows Server 2008 writes them) the index comes first.
    std::uint64_t index = 0;
    if ((header & 0x0800) != 0) {
        index = r.readNumber();
    }
    if ((header & 0x4000) != 0 && r.readNumber() != 0) {
        return nullptr;
    }
    if (!readWhole(r)) {
        return nullptr;
    }
    return std::make_shared<DynamicDiskPartition>(record, id, std::move(name), start, offset, size, disk, component,
                                                  index);
}

DynamicDiskVolume::DynamicDiskVolume(RecordPtr record, std::uint64_t id, std::string name, std::string volumeType,
                                     std::string state, std::uint64_t volumeNumber, std::uint64_t size,
                                     std::int32_t partitionType, std::string volumeGuid, std::string driveHint)
    : DynamicDiskDatabaseEntity(std::move(record), id, std::move(name)), mVolumeType(std::move(volumeType)),
      mState(std::move(state)), mVolumeNumber(volumeNumber), mSize(size), mPartitionType(partitionType),
      mVolumeGuid(std::move(volumeGuid)), mDriveHint(std::move(driveHint))
{
}

std::shared_ptr<DynamicDiskVolume> DynamicDiskVolume::load(const RecordPtr& record)
{
    Record& r = *record;
    const std::uint32_t header = r.getHeader();
    const std::uint64_t id = r.readNumber();
    std::string name = r.readCountedString();
    std::string type = r.readCountedString();
    std::string state = r.readFixedString(8);
    (void)r.readUint64();
    const std::uint64_t number = r.readNumber();
    (void)r.readUint16();
    (void)r.readUint16();
    (void)r.readNumber();
    (void)r.readUint64();
    (void)r.readUint64();
    const std::uint64_t size = r.readNumber();
    if (size < 1) {
        return nullptr;
    }
    (void)r.readUint32();
    const std::int32_t partitionType = r.readUint8();
    std::string guid = guidToText(r.readGuid());
    if ((header & 0x2000) != 0) {
        (void)r.readNumber();
    }
    std::string hint;
    if ((header & 0x0200) != 0) {
        hint = r.readCountedString();
    }
    if (!readWhole(r)) {
        return nullptr;
    }
    return std::make_shared<DynamicDiskVolume>(record, id, std::move(name), std::move(type), std::move(state), number,
                                               size, partitionType, std::move(guid), std::move(hint));
}

} // namespace Tovra::Disk
