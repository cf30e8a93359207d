#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/StrictPropertySetReader.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfoPropertyIds.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstring>
#include <vector>

namespace Tovra {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

namespace {

constexpr const char kClassName[] = "NtfsVolumeInfo";
constexpr std::uint16_t kVersion3 = 3;
constexpr std::uint16_t kVersion4 = 4;
constexpr std::size_t kVersionSize = 2;

PropertySet clusterMapSet(const NtfsVolumeInfo& r)
{
    PropertySet set;
    set.set(Property(SClusterMapFloor, r.clusterMapFloor));
    set.set(Property(SClusterMapCeiling, r.clusterMapCeiling));
    set.set(Property(SClusterMapNodesInUse, r.clusterMapNodesInUse));
    set.set(Property(SClusterMapReadOnly, r.clusterMapReadOnly));
    return set;
}

PropertySet volumeInfoSet(const NtfsVolumeInfo& r)
{
    PropertySet set;
    set.set(Property(SInitialised, r.initialised));
    set.set(Property(SFlags, r.flags));
    set.set(Property(SFirstSector, r.firstSector));
    set.set(Property(SDrive, r.drive));
    set.set(Property(SOrder, r.order));
    set.set(Property(SVersion, r.version));
    set.set(Property(SVolSize, r.volSize));
    set.set(Property(SBlockSize, r.blockSize));
    set.set(Property(SClusterFactor, r.clusterFactor));
    set.set(Property(SClusterSize, r.clusterSize));
    set.set(Property(SMftRecordSize, r.mftRecordSize));
    set.set(Property(SIndexRecordSize, r.indexRecordSize));
    set.set(Property(SIndexClustPerRecord, r.indexClustPerRecord));
    set.set(Property(SBootSectorCopyOffset, r.bootSectorCopyOffset));
    set.set(Property(SPageFileSys, r.pageFileSys));
    set.set(Property(SBootIni, r.bootIni));
    Property label(SVolumeLabel, Utilities::PropertyCount<std::uint8_t>{static_cast<std::uint32_t>(r.volumeLabel.size())});
    for (std::size_t i = 0; i < r.volumeLabel.size(); ++i)
        label.setUInt8(r.volumeLabel[i], i);
    set.set(label);
    set.set(Property(SSectorsInUse, r.sectorsInUse));
    set.set(Property(STotalNonCopiedBytes, r.totalNonCopiedBytes));
    set.set(Property(SBytesToCopy, r.bytesToCopy));
    set.set(Property(SImplodeBufSize, r.implodeBufSize));
    set.set(Property(SBitmapClusters, r.bitmapClusters));
    set.set(Property(SBitmapUsedBytes, r.bitmapUsedBytes));
    set.set(Property(SEstimatedClusters, r.estimatedClusters));
    set.set(Property(SEstimatedUsedBytes, r.estimatedUsedBytes));
    set.set(Property(SBootSector, r.bootSector.data(), static_cast<std::uint32_t>(r.bootSector.size())));
    set.set(Property(SClusterMap, clusterMapSet(r)));
    set.set(Property(SClusterSizeShift, r.clusterSizeShift));
    set.set(Property(SBlockSizeShift, r.blockSizeShift));
    set.set(Property(SMftRecordSizeShift, r.mftRecordSizeShift));
    set.set(Property(SIndexRecordSizeShift, r.indexRecordSizeShift));
    set.set(Property(SSectorsPerLRUShift, r.sectorsPerLRUShift));
    set.set(Property(SLastInt13Sector, r.lastInt13Sector));
    set.set(Property(SBitmapCluster, r.bitmapCluster));
    set.set(Property(SSectorCount, r.sectorCount));
    set.set(Property(STotalRootMftRecs, r.totalRootMftRecs));
    return set;
}

std::vector<std::uint8_t> serialise(const NtfsVolumeInfo& record)
{
    Utilities::BinaryStreamMemory stream(128);
    Utilities::BinaryStreamSerialiserSimple out(stream);
    volumeInfoSet(record).write(out);
    return std::vector<std::uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.size());
}

bool readSet(const std::uint8_t* bytes, std::size_t length, PropertySet& set)
{
    std::size_t offset = 0;
    return readPropertySetStrictly(bytes, length, offset, set);
}

// Each key of the one type and count the record stores it with.
class Fields {
public:
    explicit Fields(const PropertySet& set) : set_(set) {}

    const Property* find(std::uint32_t id, std::uint8_t tag, std::size_t count = 1)
    {
        if (!set_.contains(id)) {
            ok = false;
            return nullptr;
        }
        const Property& p = set_[id];
        if (p.getTag() != tag || p.getCount() != count) {
            ok = false;
            return nullptr;
        }
        return &p;
    }
    template <typename T>
    void u16(std::uint32_t id, T& field)
    {
        if (const Property* p = find(id, PropertyTag::kUInt16))
            field = p->getUInt16();
    }
    void u8(std::uint32_t id, std::uint8_t& field)
    {
        if (const Property* p = find(id, PropertyTag::kUInt8))
            field = p->getUInt8();
    }
    void u32(std::uint32_t id, std::uint32_t& field)
    {
        if (const Property* p = find(id, PropertyTag::kUInt32))
            field = p->getUInt32();
    }
    void i64(std::uint32_t id, std::int64_t& field)
    {
        if (const Property* p = find(id, PropertyTag::kInt64))
            field = p->getInt64();
    }

    bool ok = true;

private:
    const PropertySet& set_;
};

bool readVersion4(NtfsVolumeInfo& r, const std::uint8_t* bytes, std::size_t size)
{
    PropertySet set;
    if (!readSet(bytes + kVersionSize, size - kVersionSize, set))
        return false;
    Fields f(set);
    f.u16(SInitialised, r.initialised);
    f.u16(SFlags, r.flags);
    f.i64(SFirstSector, r.firstSector);
    f.u8(SDrive, r.drive);
    f.u16(SOrder, r.order);
    f.u16(SVersion, r.version);
    f.i64(SVolSize, r.volSize);
    f.i64(SBlockSize, r.blockSize);
    f.i64(SClusterFactor, r.clusterFactor);
    f.i64(SClusterSize, r.clusterSize);
    f.u16(SMftRecordSize, r.mftRecordSize);
    f.i64(SIndexRecordSize, r.indexRecordSize);
    f.i64(SIndexClustPerRecord, r.indexClustPerRecord);
    f.i64(SBootSectorCopyOffset, r.bootSectorCopyOffset);
    f.i64(SPageFileSys, r.pageFileSys);
    f.i64(SBootIni, r.bootIni);
    if (const Property* label = f.find(SVolumeLabel, PropertyTag::kUInt8, r.volumeLabel.size())) {
        for (std::size_t i = 0; i < r.volumeLabel.size(); ++i)
            r.volumeLabel[i] = label->getUInt8(i);
    }
    f.i64(SSectorsInUse, r.sectorsInUse);
    f.i64(STotalNonCopiedBytes, r.totalNonCopiedBytes);
    f.i64(SBytesToCopy, r.bytesToCopy);
    f.u32(SImplodeBufSize, r.implodeBufSize);
    f.i64(SBitmapClusters, r.bitmapClusters);
    f.i64(SBitmapUsedBytes, r.bitmapUsedBytes);
    f.i64(SEstimatedClusters, r.estimatedClusters);
    f.i64(SEstimatedUsedBytes, r.estimatedUsedBytes);
    if (const Property* boot = f.find(SBootSector, PropertyTag::kBinary)) {
        if (boot->getUInt64() != r.bootSector.size())
            return false;
        boot->getBinary(r.bootSector.data());
    }
    if (const Property* map = f.find(SClusterMap, PropertyTag::kPropertySet)) {
        PropertySet nested;
        const std::uint8_t* data = map->getBufferData();
        if (data == nullptr || !readSet(data, static_cast<std::size_t>(map->getUInt64()), nested))
            return false;
        Fields m(nested);
        m.i64(SClusterMapFloor, r.clusterMapFloor);
        m.i64(SClusterMapCeiling, r.clusterMapCeiling);
        m.u32(SClusterMapNodesInUse, r.clusterMapNodesInUse);
        m.u16(SClusterMapReadOnly, r.clusterMapReadOnly);
        if (!m.ok)
            return false;
    }
    f.u16(SClusterSizeShift, r.clusterSizeShift);
    f.u16(SBlockSizeShift, r.blockSizeShift);
    f.u16(SMftRecordSizeShift, r.mftRecordSizeShift);
    f.u16(SIndexRecordSizeShift, r.indexRecordSizeShift);
    f.u16(SSectorsPerLRUShift, r.sectorsPerLRUShift);
    f.i64(SLastInt13Sector, r.lastInt13Sector);
    f.i64(SBitmapCluster, r.bitmapCluster);
    f.i64(SSectorCount, r.sectorCount);
    f.i64(STotalRootMftRecs, r.totalRootMftRecs);
    return f.ok;
}

std::int64_t le32OrMinusOne(const std::uint8_t* bytes, std::size_t offset)
{
    const std::uint64_t value = Core::loadLittleEndian32(bytes + offset);
    return value == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(value);
}

void readVersion3(NtfsVolumeInfo& r, const std::uint8_t* b)
{
    r.formatVersion = kVersion3;
    r.initialised = Core::loadLittleEndian16(b + 0x002);
    r.flags = Core::loadLittleEndian16(b + 0x006);
    r.firstSector = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x00C));
    r.drive = b[0x010];
    r.order = Core::loadLittleEndian16(b + 0x011);
    r.version = Core::loadLittleEndian16(b + 0x013);
    r.volSize = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x015));
    r.blockSize = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x019));
    r.clusterFactor = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x01B));
    r.clusterSize = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x01D));
    r.mftRecordSize = Core::loadLittleEndian16(b + 0x021);
    r.indexRecordSize = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x023));
    r.indexClustPerRecord = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x025));
    r.bootSectorCopyOffset = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x027));
    r.pageFileSys = le32OrMinusOne(b, 0x02B);
    r.bootIni = le32OrMinusOne(b, 0x02F);
    for (std::size_t i = 0; i < r.volumeLabel.size() && b[0x033 + i] != 0; ++i)
        r.volumeLabel[i] = b[0x033 + i];
    r.sectorsInUse = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x03E));
    r.totalNonCopiedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x042));
    r.bytesToCopy = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x046));
    r.implodeBufSize = Core::loadLittleEndian32(b + 0x04A);
    r.bitmapClusters = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x04E));
    r.bitmapUsedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x052));
    r.estimatedClusters = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x056));
    r.estimatedUsedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x05A));
    std::memcpy(r.bootSector.data(), b + 0x066, r.bootSector.size());
    r.clusterMapFloor = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x266 + 4));
    r.clusterMapCeiling = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x266 + 8));
    r.clusterMapNodesInUse = Core::loadLittleEndian32(b + 0x266 + 16);
    r.clusterMapReadOnly = Core::loadLittleEndian16(b + 0x266 + 28);
    r.clusterSizeShift = Core::loadLittleEndian16(b + 0x33E);
    r.blockSizeShift = Core::loadLittleEndian16(b + 0x340);
    r.mftRecordSizeShift = Core::loadLittleEndian16(b + 0x342);
    r.indexRecordSizeShift = Core::loadLittleEndian16(b + 0x344);
    r.sectorsPerLRUShift = Core::loadLittleEndian16(b + 0x346);
    r.lastInt13Sector = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x348));
    r.bitmapCluster = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x34C));
    r.sectorCount = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x350));
    r.totalRootMftRecs = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x354));
}

} // namespace

std::size_t getSerialisedNtfsVolumeInfoLength(const NtfsVolumeInfo& record)
{
    return serialise(record).size();
}

std::size_t getNtfsVolumeInfoSizeInImage(const NtfsVolumeInfo& record)
{
    const std::size_t needed = getSerialisedNtfsVolumeInfoLength(record) + kVersionSize;
    const std::size_t sizeInImage = (needed + kNtfsVolumeInfoRegionUnit - 1) / kNtfsVolumeInfoRegionUnit
                                    * kNtfsVolumeInfoRegionUnit;
    TOVRA_REQUIRE(sizeInImage > kNtfsVolumeInfoFixedSize);
    return sizeInImage;
}

void writeNtfsVolumeInfo(const NtfsVolumeInfo& record, void* region, std::size_t size)
{
    Core::TraceScope scope(kClassName, "writeNtfsVolumeInfo");
    TOVRA_REQUIRE(size > kNtfsVolumeInfoFixedSize);
    const std::vector<std::uint8_t> set = serialise(record);
    TOVRA_REQUIRE(set.size() + kVersionSize <= size);
    auto* bytes = static_cast<std::uint8_t*>(region);
    std::memset(bytes, 0, size);
    bytes[0] = static_cast<std::uint8_t>(kVersion4);
    bytes[1] = static_cast<std::uint8_t>(kVersion4 >> 8);
    std::memcpy(bytes + kVersionSize, set.data(), set.size());
}

bool readNtfsVolumeInfo(NtfsVolumeInfo& record, const void* region, std::size_t size)
{
    Core::TraceScope scope(kClassName, "readNtfsVolumeInfo");
    clearNtfsVolumeInfo(record);
    if (region == nullptr || size <= kVersionSize)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(region);
    const auto version = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    if (version == kVersion3) {
        if (size < kNtfsVolumeInfoV3Size)
            return false;
        readVersion3(record, bytes);
        return true;
    }
    if (version == kVersion4) {
        if (readVersion4(record, bytes, size))
            return true;
        clearNtfsVolumeInfo(record);
    }
    return false;
}

void clearNtfsVolumeInfo(NtfsVolumeInfo& record)
{
    record = NtfsVolumeInfo();
}

} // namespace Tovra
