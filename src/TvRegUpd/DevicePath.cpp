#include "TvRegUpd/DevicePath.h"

#include <cstring>

namespace Tovra::TvRegUpd {

namespace {

Utilities::UUID readGuid(Core::ByteReader& reader)
{
    Utilities::UUID stored{};
    reader.read(&stored, sizeof stored);
    return Utilities::uuidFromLittleEndian(stored);
}

void writeGuid(Core::ByteWriter& writer, const Utilities::UUID& guid)
{
    const Utilities::UUID stored = Utilities::uuidToLittleEndian(guid);
    writer.write(&stored, sizeof stored);
}

// A nested structure at the reader's position; the reader moves past it.
std::unique_ptr<DevicePath> parseNested(std::uint32_t elementType, Core::ByteReader& reader)
{
    if (!reader.good())
        return nullptr;
    std::unique_ptr<DevicePath> nested = DevicePath::parse(elementType, reader.current(), reader.remaining());
    if (!nested) {
        reader.fail();
        return nullptr;
    }
    reader.skip(static_cast<std::size_t>(nested->size()));
    return nested;
}

} // namespace

DevicePath::~DevicePath() = default;

std::unique_ptr<DevicePath> DevicePath::parse(std::uint32_t elementType, const std::uint8_t* data, std::size_t size)
{
    Core::ByteReader header(data, size);
    DeviceHeader h;
    h.elementType = elementType;
    h.deviceType = header.u32();
    h.flags = header.u32();
    h.size = header.u64();
    if (!header.good() || h.size < kHeaderSize || h.size > size)
        return nullptr;
    const std::uint8_t* payload = data + kHeaderSize;
    Core::ByteReader reader(payload, static_cast<std::size_t>(h.size) - kHeaderSize);
    std::unique_ptr<DevicePath> device;
    bool parsed = false;
    switch (h.deviceType) {
    case kFile: {
        auto file = std::make_unique<DevicePathFile>(h);
        parsed = file->parsePayload(reader);
        device = std::move(file);
        break;
    }
    case kPartition:
    case kBootPartition:
    case kPartitionEx: {
        auto partition = std::make_unique<DevicePathPartition>(h);
        parsed = partition->parsePayload(reader);
        device = std::move(partition);
        break;
    }
    case kLocate: {
        auto locate = std::make_unique<DevicePathLocate>(h);
        parsed = locate->parsePayload(reader);
        device = std::move(locate);
        break;
    }
    default:
        return nullptr;
    }
    if (!parsed || !reader.good() || reader.remaining() != 0)
        return nullptr;
    return device;
}

bool DevicePath::retarget(const DiskLocation&, const DiskLocation&)
{
    return false;
}

void DevicePath::write(Core::ByteWriter& writer) const
{
    writer.u32(header_.deviceType);
    writer.u32(header_.flags);
    writer.u64(header_.size);
}

bool DevicePathPartition::parsePayload(Core::ByteReader& reader)
{
    constexpr std::size_t kIds = 40;
    if (reader.size() < kIds || reader.size() > kIds + 16)
        return false;
    std::uint8_t partitionId[16];
    reader.read(partitionId, sizeof partitionId);
    kept_ = reader.u32();
    const std::uint32_t style = reader.u32();
    std::uint8_t diskId[16];
    reader.read(diskId, sizeof diskId);
    trailing_ = reader.bytes(reader.remaining());
    location_ = DiskLocation{};
    if (style == DiskLocation::kGpt) {
        Core::ByteReader p(partitionId, sizeof partitionId);
        Core::ByteReader d(diskId, sizeof diskId);
        location_.style = DiskLocation::kGpt;
        location_.partitionGuid = readGuid(p);
        location_.diskGuid = readGuid(d);
    } else if (style == DiskLocation::kMbr) {
        location_.style = DiskLocation::kMbr;
        location_.byteOffset = Core::loadLittleEndian64(partitionId);
        location_.diskSignature = Core::loadLittleEndian32(diskId);
    } else {
        return false;
    }
    return reader.good();
}

bool DevicePathPartition::retarget(const DiskLocation& from, const DiskLocation& to)
{
    if (moved_ || !(location_ == from))
        return false;
    moved_ = true;
    location_.style = to.style;
    location_.diskGuid = to.diskGuid;
    location_.partitionGuid = to.partitionGuid;
    location_.diskSignature = to.diskSignature;
    location_.byteOffset = to.byteOffset;
    if (to.isZero())
        header_.deviceType = kBootPartition;
    else if (header_.deviceType == kBootPartition)
        header_.deviceType = kPartitionEx;
    return true;
}

void DevicePathPartition::write(Core::ByteWriter& writer) const
{
    DevicePath::write(writer);
    if (location_.style == DiskLocation::kMbr) {
        writer.u64(location_.byteOffset);
        writer.zeros(8);
        writer.u32(kept_);
        writer.u32(DiskLocation::kMbr);
        writer.u32(static_cast<std::uint32_t>(location_.diskSignature));
        writer.zeros(12);
    } else {
        writeGuid(writer, location_.partitionGuid);
        writer.u32(kept_);
        writer.u32(static_cast<std::uint32_t>(location_.style));
        writeGuid(writer, location_.diskGuid);
    }
    writer.bytes(trailing_);
}

DevicePathPartition* DevicePathPartition::asPartition()
{
    return header_.deviceType == kPartition || header_.deviceType == kPartitionEx ? this : nullptr;
}

DevicePathPartition* DevicePathPartition::asBootPartition()
{
    return header_.deviceType == kBootPartition ? this : nullptr;
}

bool DevicePathFile::parsePayload(Core::ByteReader& reader)
{
    kind_ = reader.u32();
    if (kind_ != 3 && kind_ != 5)
        return false;
    if (kind_ == 3 && header_.flags == 1)
        parameters_ = reader.bytes(20);
    first_ = reader.u32();
    second_ = reader.u32();
    third_ = reader.u32();
    device_ = parseNested(header_.elementType, reader);
    if (!device_ || second_ < device_->size() || second_ > header_.size)
        return false;
    path_ = reader.ucs2z();
    return reader.good() && !path_.empty();
}

bool DevicePathFile::retarget(const DiskLocation& from, const DiskLocation& to)
{
    return device_ && device_->retarget(from, to);
}

void DevicePathFile::write(Core::ByteWriter& writer) const
{
    DevicePath::write(writer);
    writer.u32(kind_);
    writer.bytes(parameters_);
    writer.u32(first_);
    writer.u32(second_);
    writer.u32(third_);
    if (device_)
        device_->write(writer);
    writer.ucs2z(path_);
}

bool DevicePathLocate::parsePayload(Core::ByteReader& reader)
{
    stringFlag_ = reader.u32();
    second_ = reader.u32();
    blockLength_ = reader.u32();
    if (blockLength_ != 0) {
        value32_ = reader.u32();
        value64_ = reader.u64();
        block_ = reader.bytes(blockLength_);
        device_ = parseNested(header_.elementType, reader);
        if (!device_)
            return false;
    }
    if (stringFlag_ != 0)
        text_ = reader.ucs2z();
    if ((stringFlag_ == 0 || text_.empty()) && second_ == 0)
        return false;
    return reader.good();
}

bool DevicePathLocate::retarget(const DiskLocation& from, const DiskLocation& to)
{
    return device_ && device_->retarget(from, to);
}

void DevicePathLocate::write(Core::ByteWriter& writer) const
{
    DevicePath::write(writer);
    writer.u32(stringFlag_);
    writer.u32(second_);
    writer.u32(blockLength_);
    if (blockLength_ != 0) {
        writer.u32(value32_);
        writer.u64(value64_);
        writer.bytes(block_);
        if (device_)
            device_->write(writer);
    }
    if (stringFlag_ != 0)
        writer.ucs2z(text_);
}

} // namespace Tovra::TvRegUpd
