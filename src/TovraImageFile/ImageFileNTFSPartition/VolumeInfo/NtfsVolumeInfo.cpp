/*
 * Converts an NtfsVolumeInfo record to and from the bytes kept in an image, and defines how a
 * record is copied, cleared and destroyed. Writing builds a property set, serialises it and puts
 * it behind a two-byte version word. Reading clears the record, looks at that word and goes either
 * through the property set by way of Fields or through the fixed offsets of the packed layout.
 * volumeInfoSet and readVersion4 must agree key by key on type and count, because the reader
 * refuses a key that is missing or differs. getNtfsVolumeInfoSizeInImage gives a region size that
 * writeNtfsVolumeInfo accepts for the same record.
 */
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

// Four plain values of the map are stored; the run list, the node blocks and the protected run are
// left out, so a record read back has an empty list.
PropertySet clusterMapSet(const NtfsVolumeInfo& r)
{
    PropertySet set;
    set.set(Property(SClusterMapFloor, r.map.floor));
    set.set(Property(SClusterMapCeiling, r.map.ceiling));
    set.set(Property(SClusterMapNodesInUse, r.map.nodesInUse));
    set.set(Property(SClusterMapReadOnly, r.map.readOnly));
    return set;
}

PropertySet volumeInfoSet(const NtfsVolumeInfo& r)
{
    PropertySet set;
    // Signed 16-bit fields go out as unsigned because readVersion4 accepts these keys only as
    // kUInt16. The sign survives: -1 is stored as 0xFFFF, and Fields::u16 casts it back to -1.
    set.set(Property(SInitialised, static_cast<std::uint16_t>(r.initialised)));
    set.set(Property(SFlags, static_cast<std::uint16_t>(r.flags)));
    set.set(Property(SFirstSector, r.firstSector));
    set.set(Property(SDrive, r.drive));
    set.set(Property(SOrder, static_cast<std::uint16_t>(r.order)));
    set.set(Property(SVersion, r.version));
    set.set(Property(SVolSize, r.volsize));
    set.set(Property(SBlockSize, r.blocksize));
    set.set(Property(SClusterFactor, r.clusterfactor));
    set.set(Property(SClusterSize, r.clustersize));
    set.set(Property(SMftRecordSize, r.mftrecordsize));
    set.set(Property(SIndexRecordSize, r.indexrecordsize));
    set.set(Property(SIndexClustPerRecord, r.indexclustperrecord));
    set.set(Property(SBootSectorCopyOffset, r.bootSectorCopyOffset));
    set.set(Property(SPageFileSys, r.pagefileSys));
    set.set(Property(SBootIni, r.bootIni));
    // The label is one property holding an array of bytes as long as volumeLabel (11), zero
    // padding included; readVersion4 demands the same count.
    Property label(SVolumeLabel, Utilities::PropertyCount<std::uint8_t>{static_cast<std::uint32_t>(r.volumeLabel.size())});
    for (std::size_t i = 0; i < r.volumeLabel.size(); ++i)
        label.setUInt8(static_cast<std::uint8_t>(r.volumeLabel[i]), i);
    set.set(label);
    set.set(Property(SSectorsInUse, r.sectorsInUse));
    set.set(Property(STotalNonCopiedBytes, r.totalNonCopiedBytes));
    set.set(Property(SBytesToCopy, r.bytesToCopy));
    set.set(Property(SImplodeBufSize, static_cast<std::uint32_t>(r.implodeBufSize)));
    set.set(Property(SBitmapClusters, r.bitmapClusters));
    set.set(Property(SBitmapUsedBytes, r.bitmapUsedBytes));
    set.set(Property(SEstimatedClusters, r.estimatedClusters));
    set.set(Property(SEstimatedUsedBytes, r.estimatedUsedBytes));
    set.set(Property(SBootSector, r.bootSector.data(), static_cast<std::uint32_t>(r.bootSector.size())));
    set.set(Property(SClusterMap, clusterMapSet(r)));
    set.set(Property(SClusterSizeShift, static_cast<std::uint16_t>(r.clustersizeShift)));
    set.set(Property(SBlockSizeShift, static_cast<std::uint16_t>(r.blocksizeShift)));
    set.set(Property(SMftRecordSizeShift, static_cast<std::uint16_t>(r.mftrecordsizeShift)));
    set.set(Property(SIndexRecordSizeShift, static_cast<std::uint16_t>(r.indexrecordsizeShift)));
    set.set(Property(SSectorsPerLRUShift, static_cast<std::uint16_t>(r.sectorsPerLRUShift)));
    set.set(Property(SLastInt13Sector, r.lastInt13Sector));
    set.set(Property(SBitmapCluster, r.bitmapCluster));
    set.set(Property(SSectorCount, r.sectorCount));
    set.set(Property(STotalRootMftRecs, r.totalRootMftRecs));
    return set;
}

// Returns the set alone, without the version word, so callers add kVersionSize for it. The stream
// is local, which is why its bytes are copied into the returned vector.
std::vector<std::uint8_t> serialise(const NtfsVolumeInfo& record)
{
    Utilities::BinaryStreamMemory stream(128);
    Utilities::BinaryStreamSerialiserSimple out(stream);
    volumeInfoSet(record).write(out);
    return std::vector<std::uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.size());
}

// The end position is dropped, so bytes after the set, such as the zero fill of a larger region,
// are not examined here.
bool readSet(const std::uint8_t* bytes, std::size_t length, PropertySet& set)
{
    std::size_t offset = 0;
    return readPropertySetStrictly(bytes, length, offset, set);
}

// Each key of the one type and count the record stores it with.
class Fields {
public:
    explicit Fields(const PropertySet& set) : set_(set) {}

    // Returns the property only when it is present with exactly this tag and count; otherwise it
    // clears ok and returns null, and the typed readers below leave their field alone. Nothing
    // here sets ok back to true, so one check after a run of reads covers them all.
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
            field = static_cast<T>(p->getUInt16());
    }
    void u8(std::uint32_t id, std::uint8_t& field)
    {
        if (const Property* p = find(id, PropertyTag::kUInt8))
            field = p->getUInt8();
    }
    template <typename T>
    void u32(std::uint32_t id, T& field)
    {
        if (const Property* p = find(id, PropertyTag::kUInt32))
            field = static_cast<T>(p->getUInt32());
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

// The size must be above kVersionSize, or the subtraction below would wrap; readNtfsVolumeInfo
// checks this first. Values are stored as they are read, so a false return can leave the record
// half filled, and the caller then clears it.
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
    f.i64(SVolSize, r.volsize);
    f.i64(SBlockSize, r.blocksize);
    f.i64(SClusterFactor, r.clusterfactor);
    f.i64(SClusterSize, r.clustersize);
    f.u16(SMftRecordSize, r.mftrecordsize);
    f.i64(SIndexRecordSize, r.indexrecordsize);
    f.i64(SIndexClustPerRecord, r.indexclustperrecord);
    f.i64(SBootSectorCopyOffset, r.bootSectorCopyOffset);
    f.i64(SPageFileSys, r.pagefileSys);
    f.i64(SBootIni, r.bootIni);
    if (const Property* label = f.find(SVolumeLabel, PropertyTag::kUInt8, r.volumeLabel.size())) {
        for (std::size_t i = 0; i < r.volumeLabel.size(); ++i)
            r.volumeLabel[i] = static_cast<char>(label->getUInt8(i));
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
        // The stored length is compared with the 512-byte array before the copy, so a set with a
        // longer or shorter boot sector is refused.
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
        m.i64(SClusterMapFloor, r.map.floor);
        m.i64(SClusterMapCeiling, r.map.ceiling);
        m.u32(SClusterMapNodesInUse, r.map.nodesInUse);
        m.u16(SClusterMapReadOnly, r.map.readOnly);
        // The nested set has its own ok flag, so a bad key in it must be turned into a failure
        // here; f.ok would not show it.
        if (!m.ok)
            return false;
    }
    f.u16(SClusterSizeShift, r.clustersizeShift);
    f.u16(SBlockSizeShift, r.blocksizeShift);
    f.u16(SMftRecordSizeShift, r.mftrecordsizeShift);
    f.u16(SIndexRecordSizeShift, r.indexrecordsizeShift);
    f.u16(SSectorsPerLRUShift, r.sectorsPerLRUShift);
    f.i64(SLastInt13Sector, r.lastInt13Sector);
    f.i64(SBitmapCluster, r.bitmapCluster);
    f.i64(SSectorCount, r.sectorCount);
    f.i64(STotalRootMftRecs, r.totalRootMftRecs);
    // Missing or mistyped keys of the outer set are reported only here; the reads after them were
    // still carried out.
    return f.ok;
}

// Widens an unsigned 32-bit value to 64 bits, except that all ones becomes -1, the value
// pagefileSys and bootIni have in a new record. 0xFFFFFFFE stays 4294967294, while a plain
// widening would turn 0xFFFFFFFF into 4294967295.
std::int64_t le32OrMinusOne(const std::uint8_t* bytes, std::size_t offset)
{
    const std::uint64_t value = Core::loadLittleEndian32(bytes + offset);
    return value == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(value);
}

// Needs kNtfsVolumeInfoV3Size readable bytes: the last load takes four at 0x354 and ends at 0x358,
// which is 856. Fields are packed without alignment, for example order at 0x011, so each is loaded
// from its byte offset. The record must be cleared beforehand, since fields this layout does not
// supply keep their value.
void readVersion3(NtfsVolumeInfo& r, const std::uint8_t* b)
{
    r.infoVersion = kVersion3;
    r.initialised = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x002));
    r.flags = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x006));
    // The 32-bit value is unsigned before it is widened, so a sector number of 0x80000000 or more
    // stays positive.
    r.firstSector = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x00C));
    r.drive = b[0x010];
    r.order = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x011));
    r.version = Core::loadLittleEndian16(b + 0x013);
    r.volsize = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x015));
    r.blocksize = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x019));
    r.clusterfactor = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x01B));
    r.clustersize = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x01D));
    r.mftrecordsize = Core::loadLittleEndian16(b + 0x021);
    r.indexrecordsize = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x023));
    r.indexclustperrecord = static_cast<std::int64_t>(Core::loadLittleEndian16(b + 0x025));
    r.bootSectorCopyOffset = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x027));
    r.pagefileSys = le32OrMinusOne(b, 0x02B);
    r.bootIni = le32OrMinusOne(b, 0x02F);
    // Stops at the first zero byte or after 11 characters, which end at 0x03E where the next field
    // begins. The rest of the label relies on the zeros of the cleared record.
    for (std::size_t i = 0; i < r.volumeLabel.size() && b[0x033 + i] != 0; ++i)
        r.volumeLabel[i] = static_cast<char>(b[0x033 + i]);
    r.sectorsInUse = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x03E));
    r.totalNonCopiedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x042));
    r.bytesToCopy = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x046));
    r.implodeBufSize = static_cast<std::int32_t>(Core::loadLittleEndian32(b + 0x04A));
    r.bitmapClusters = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x04E));
    r.bitmapUsedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x052));
    r.estimatedClusters = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x056));
    r.estimatedUsedBytes = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x05A));
    std::memcpy(r.bootSector.data(), b + 0x066, r.bootSector.size());
    // The boot sector's 512 bytes from 0x066 end at 0x266, where the map's part starts. Its values
    // are addressed relative to that start, so the floor is at 0x26A.
    r.map.floor = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x266 + 4));
    r.map.ceiling = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x266 + 8));
    r.map.nodesInUse = Core::loadLittleEndian32(b + 0x266 + 16);
    r.map.readOnly = Core::loadLittleEndian16(b + 0x266 + 28);
    r.clustersizeShift = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x33E));
    r.blocksizeShift = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x340));
    r.mftrecordsizeShift = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x342));
    r.indexrecordsizeShift = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x344));
    r.sectorsPerLRUShift = static_cast<std::int16_t>(Core::loadLittleEndian16(b + 0x346));
    r.lastInt13Sector = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x348));
    r.bitmapCluster = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x34C));
    r.sectorCount = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x350));
    r.totalRootMftRecs = static_cast<std::int64_t>(Core::loadLittleEndian32(b + 0x354));
}

} // namespace

NtfsVolumeInfo::NtfsVolumeInfo() = default;
// The node blocks are calloc memory behind a plain pointer, so they must be freed by hand; the
// smart pointers and vectors free themselves.
NtfsVolumeInfo::~NtfsVolumeInfo()
{
    freeClusterBlocks(&map);
}

NtfsVolumeInfo& NtfsVolumeInfo::operator=(const NtfsVolumeInfo& s)
{
    // Self-assignment must leave here: the code below would free the record's own map and buffers.
    if (this == &s)
        return *this;
    infoVersion = s.infoVersion;
    initialised = s.initialised;
    flags = s.flags;
    tovraDrv = s.tovraDrv;
    firstSector = s.firstSector;
    drive = s.drive;
    order = s.order;
    version = s.version;
    volsize = s.volsize;
    blocksize = s.blocksize;
    clusterfactor = s.clusterfactor;
    clustersize = s.clustersize;
    mftrecordsize = s.mftrecordsize;
    indexrecordsize = s.indexrecordsize;
    indexclustperrecord = s.indexclustperrecord;
    bootSectorCopyOffset = s.bootSectorCopyOffset;
    pagefileSys = s.pagefileSys;
    bootIni = s.bootIni;
    volumeLabel = s.volumeLabel;
    sectorsInUse = s.sectorsInUse;
    totalNonCopiedBytes = s.totalNonCopiedBytes;
    bytesToCopy = s.bytesToCopy;
    implodeBufSize = s.implodeBufSize;
    bitmapClusters = s.bitmapClusters;
    bitmapUsedBytes = s.bitmapUsedBytes;
    estimatedClusters = s.estimatedClusters;
    estimatedUsedBytes = s.estimatedUsedBytes;
    mastermft.reset();
    workmft.reset();
    bootSector = s.bootSector;
    // The map's values travel, its storage does not.
    freeClusterBlocks(&map);
    // freeClusterBlocks leaves root and nodesInUse as they were, so a fresh map is needed to keep
    // root from pointing into freed nodes. nodesInUse is not taken from the source, because the
    // copy holds no nodes.
    map = ClusterMap();
    map.floor = s.map.floor;
    map.ceiling = s.map.ceiling;
    map.readOnly = s.map.readOnly;
    clustersizeShift = s.clustersizeShift;
    blocksizeShift = s.blocksizeShift;
    mftrecordsizeShift = s.mftrecordsizeShift;
    indexrecordsizeShift = s.indexrecordsizeShift;
    sectorsPerLRUShift = s.sectorsPerLRUShift;
    lastInt13Sector = s.lastInt13Sector;
    bitmapCluster = 0;
    sectorCount = s.sectorCount;
    totalRootMftRecs = s.totalRootMftRecs;
    secondaryRmCount = s.secondaryRmCount;
    partitionHandle = s.partitionHandle;
    bigRunList = s.bigRunList;
    pendingWrite = s.pendingWrite;
    asyncWriteBuffer.clear();
    runWindow.clear();
    runWindowBytes = 0;
    // The held FILE records go together with their positions: an old first record or count beside
    // an empty buffer would describe bytes that are not there.
    mftWindow.clear();
    mftWindowFirst = 0;
    mftWindowRecords = 0;
    mftWindowMissEnd = 0;
    mftWindowOn = false;
    return *this;
}

// The number is taken from the bootSector bytes on each call, so it follows whatever was last read
// or copied there and is 0 while the array is still zero. Bytes 00 00 0C 00 00 00 00 00 give
// 786432.
std::int64_t NtfsVolumeInfo::mftCluster() const
{
    return static_cast<std::int64_t>(Core::loadLittleEndian64(bootSector.data() + BootSector::mftcluster));
}

std::int64_t NtfsVolumeInfo::mftMirrorCluster() const
{
    return static_cast<std::int64_t>(Core::loadLittleEndian64(bootSector.data() + BootSector::mftmirrorcluster));
}

std::size_t getSerialisedNtfsVolumeInfoLength(const NtfsVolumeInfo& record)
{
    return serialise(record).size();
}

std::size_t getNtfsVolumeInfoSizeInImage(const NtfsVolumeInfo& record)
{
    const std::size_t needed = getSerialisedNtfsVolumeInfoLength(record) + kVersionSize;
    // Rounds up in integer arithmetic: 2048 needed bytes give 4095 / 2048 = 1 unit, or 2048 bytes,
    // and 2049 give 4096 / 2048 = 2 units, or 4096 bytes.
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
    // The set is built and measured before the region is cleared, so a region too small for it is
    // caught before any byte changes.
    TOVRA_REQUIRE(set.size() + kVersionSize <= size);
    auto* bytes = static_cast<std::uint8_t*>(region);
    // Clears the tail too, so the bytes after the set are zero and no earlier content stays in the
    // region.
    std::memset(bytes, 0, size);
    // Low byte first, as readNtfsVolumeInfo puts it together: version 4 is stored as 04 00.
    bytes[0] = static_cast<std::uint8_t>(kVersion4);
    bytes[1] = static_cast<std::uint8_t>(kVersion4 >> 8);
    std::memcpy(bytes + kVersionSize, set.data(), set.size());
}

bool readNtfsVolumeInfo(NtfsVolumeInfo& record, const void* region, std::size_t size)
{
    Core::TraceScope scope(kClassName, "readNtfsVolumeInfo");
    // Comes first so that a false return leaves no old values, and because readVersion3 counts on
    // a zeroed label and on defaults for the fields it skips.
    clearNtfsVolumeInfo(record);
    if (region == nullptr || size <= kVersionSize)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(region);
    const auto version = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    if (version == kVersion3) {
        // The packed form has a fixed length, so this one check covers the loads in readVersion3.
        if (size < kNtfsVolumeInfoV3Size)
            return false;
        readVersion3(record, bytes);
        return true;
    }
    if (version == kVersion4) {
        if (readVersion4(record, bytes, size))
            return true;
        // Removes what readVersion4 stored before it failed.
        clearNtfsVolumeInfo(record);
    }
    return false;
}

void clearNtfsVolumeInfo(NtfsVolumeInfo& record)
{
    // Assigning a fresh temporary lets operator= free the map's blocks and drop the buffers along
    // with resetting the values.
    record = NtfsVolumeInfo();
    // operator= does not assign skipRuns or runWindowStart, so both are reset here by hand.
    record.skipRuns.clear();
    record.runWindowStart = 0;
}

} // namespace Tovra
