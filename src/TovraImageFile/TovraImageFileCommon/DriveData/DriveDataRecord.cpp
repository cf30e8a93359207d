/*
 * Turns an ImageDriveRecord into bytes and back. Writing lays the record's fields over its extra
 * properties, adds a CRC, serialises the set into a zeroed buffer and may scramble the whole
 * buffer. Reading reverses this: unscramble, parse either the property-set form or an older fixed
 * layout, check, then repair system ids. The scrambling draws on one generator state shared by
 * encrypt and decrypt, which restart it on entry, so both sides need the same count and the same
 * buffer size.
 */
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Core/Trace.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <cstring>
#include <vector>

namespace Tovra {

using Utilities::Property;
using Utilities::PropertySet;
using Utilities::PropertyTag;

namespace {

constexpr const char kClassName[] = "DriveDataRecord";

// The stringised name is the same text the id is computed from in the ids header, so the two
// agree. An id added there needs its own line in the list below to be registered.
#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

// Registered by name during static initialisation.
[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(SRemote),
    TOVRA_REGISTER(SDrive),
    TOVRA_REGISTER(SHeadsPerCyl),
    TOVRA_REGISTER(SectorsPerTrack),
    TOVRA_REGISTER(SCylinders),
    TOVRA_REGISTER(STotalSectors),
    TOVRA_REGISTER(SSectorsUsed),
    TOVRA_REGISTER(SEstimatedUsed),
    TOVRA_REGISTER(SVersion),
    TOVRA_REGISTER(SFlags),
    TOVRA_REGISTER(SFingerprint),
    TOVRA_REGISTER(SIsSpanned),
    TOVRA_REGISTER(SDiskFormat),
    TOVRA_REGISTER(SEndOfImagePosition),
    TOVRA_REGISTER(SPatchedFileCount),
    TOVRA_REGISTER(SMbr),
    TOVRA_REGISTER(SOs2Name),
    TOVRA_REGISTER(SPartitions),
    TOVRA_REGISTER(SOrder),
    TOVRA_REGISTER(SBootable),
    TOVRA_REGISTER(SSystemId),
    TOVRA_REGISTER(SExtended),
    TOVRA_REGISTER(SFlagInp),
    TOVRA_REGISTER(SGflags),
    TOVRA_REGISTER(SFirstSect),
    TOVRA_REGISTER(SNumSects),
    TOVRA_REGISTER(SFpos),
    TOVRA_REGISTER(SEndFpos),
    TOVRA_REGISTER(SFileOperationOffset),
    TOVRA_REGISTER(SSizeAdjustment),
    TOVRA_REGISTER(SSlot),
    TOVRA_REGISTER(SReservedCrc),
    TOVRA_REGISTER(PID_BIOS_CONTAINER_PS),
    TOVRA_REGISTER(PID_GPT_CONTAINER_PS),
    TOVRA_REGISTER(PID_INCOMPATIBLE_IMAGE_VERSION),
    TOVRA_REGISTER(SDriveDataCrc),
};

#undef TOVRA_REGISTER


// These three constants fix the sequence that encrypt and decrypt draw from. Changing one makes
// records already scrambled in images unreadable.
constexpr std::uint32_t kRandomSeed = 0x2F6B1C95u;
constexpr std::uint32_t kRandomMultiplier = 0x01000193u;
constexpr unsigned kRandomShift = 11;
// Inclusive: a record at version 1105 is upgraded, one at 1106 is not.
constexpr std::int16_t kUpgradeVersionMax = 1105;
// Exclusive: the fixed form's validity and spanned bytes are looked at from version 311 on.
constexpr std::int16_t kValidityByteVersion = 310;
constexpr std::uint8_t kSystemIdRecovered = 131;

// Holds the value the next call of random returns, not the last one returned.
std::uint32_t gRandomState = kRandomSeed;

// Any damage the reader meets makes the whole record unreadable.
class CheckedDeserialiser : public Utilities::BinaryStreamDeserialiser {
public:
    using BinaryStreamDeserialiser::BinaryStreamDeserialiser;
    // The flag is not cleared again, so a single test after the read covers damage met anywhere
    // during it.
    void onShortRead() override { failed = true; }
    void onFormatError() override { failed = true; }
    bool failed = false;
};

// On false the set may hold whatever was read before the damage, so callers must discard it.
bool readSetStrictly(const std::uint8_t* bytes, std::size_t length, PropertySet& set)
{
    Utilities::BinaryStreamMemory stream(static_cast<const void*>(bytes), length);
    CheckedDeserialiser in(stream);
    set.read(stream, in, false);
    return !in.failed;
}

// --- property-set form --------------------------------------------------------

void partitionPropertySet(const ImagePartitionRecord& p, PropertySet& set)
{
    // Starting from the extra properties keeps keys that have no field here, such as SReservedCrc,
    // when a record is read and written again. The fields come after, so that a changed field wins
    // over the copy read earlier.
    set = p.extraProperties;
    set.set(Property(SOrder, p.order));
    set.set(Property(SBootable, p.bootable));
    set.set(Property(SSystemId, p.systemId));
    set.set(Property(SExtended, p.extended));
    set.set(Property(SFlagInp, p.flagInp));
    set.set(Property(SGflags, p.gflags));
    set.set(Property(SFirstSect, p.firstSector));
    set.set(Property(SNumSects, p.sectorCount));
    set.set(Property(SFpos, p.startPosition));
    set.set(Property(SEndFpos, p.endPosition));
    set.set(Property(SSectorsUsed, p.sectorsUsed));
    set.set(Property(SFileOperationOffset, p.fileOperationOffset));
    set.set(Property(SSizeAdjustment, p.sizeAdjustment));
    set.set(Property(SFlags, p.flags));
    set.set(Property(SSlot, p.slot));
}

void serialiseSet(const PropertySet& set, Utilities::BinaryStreamMemory& stream)
{
    Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
}

// The CRC a drive set carries: that of its serialised form without it.
// zlib's, which misses no changed bit, not the image's own with its blind spot.
std::uint32_t setCrc(const PropertySet& set)
{
    Utilities::BinaryStreamMemory stream;
    serialiseSet(set, stream);
    return Core::crc32(stream.getBuffer(), stream.size());
}

// The driver for both sizing and writing, so the two agree on the length. The set is serialised
// twice, once for its CRC and once with the CRC in it.
void serialise(const ImageDriveRecord& record, Utilities::BinaryStreamMemory& stream)
{
    PropertySet set;
    driveRecordPropertySet(record, set);
    // The extra properties may bring in an old CRC. It must be gone before setCrc runs, because
    // the reader also computes over the set without it.
    set.erase(SDriveDataCrc);
    set.set(Property(SDriveDataCrc, setCrc(set)));
    serialiseSet(set, stream);
}

// Takes the CRC out of a set read; false when it does not match what the
// set holds. A set without one passes.
bool takeSetCrc(PropertySet& set, DriveDataCrcFault* fault)
{
    if (!set.contains(SDriveDataCrc))
        return true;
    // This refers into the set, so the kind and the stored value are taken out before the erase
    // below ends the property's life.
    const Property& crc = set[SDriveDataCrc];
    const bool plain = crc.getTag() == PropertyTag::kUInt32 && crc.getCount() == 1;
    const std::uint32_t stored = plain ? crc.getUInt32() : 0;
    set.erase(SDriveDataCrc);
    // The check runs over the set serialised again, not over the bytes read, so reading and
    // rewriting a set must reproduce the bytes its writer hashed.
    const std::uint32_t computed = setCrc(set);
    if (plain && stored == computed)
        return true;
    // A CRC property of the wrong kind is also reported here, with 0 as its stored value. When the
    // CRC matches or is absent the fault is left as the caller had it.
    if (fault != nullptr)
        *fault = DriveDataCrcFault{true, stored, computed};
    return false;
}

// Reads the keys of one set; a key that is missing or of the wrong kind
// makes the record unreadable.
class SetReader {
public:
    // Keeps a reference, so the set must outlive the reader. Failures gather in ok, which lets a
    // caller read a whole list of keys and test once at the end.
    explicit SetReader(const PropertySet& set) : set_(set) {}

    // Accepts a property with exactly one value that is not a buffer. The numeric tag is not
    // compared with the getter used later: SVersion, for one, is written as unsigned 16-bit and
    // read through getInt16.
    const Property* scalar(std::uint32_t id)
    {
        if (!set_.contains(id)) {
            ok = false;
            return nullptr;
        }
        const Property& property = set_[id];
        if (property.getCount() != 1 || Property::isBufferTag(property.getTag())) {
            ok = false;
            return nullptr;
        }
        return &property;
    }

    // A field whose key fails keeps the value it had, which is the default since both callers
    // reset their record first.
    template <typename T, typename Get>
    void get(std::uint32_t id, T& field, Get getter)
    {
        if (const Property* property = scalar(id))
            field = static_cast<T>((property->*getter)(0));
    }

    // A binary value no longer than the field; the rest of the field is 0.
    template <std::size_t N>
    void binary(std::uint32_t id, std::array<std::uint8_t, N>& field)
    {
        field.fill(0);
        if (!set_.contains(id)) {
            ok = false;
            return;
        }
        const Property& property = set_[id];
        // For a buffer value getUInt64 gives its length in bytes. It has to be checked before
        // getBinary, which is given no limit of its own; a length equal to N still fits.
        if (property.getTag() != PropertyTag::kBinary || property.getCount() != 1 || property.getUInt64() > N) {
            ok = false;
            return;
        }
        property.getBinary(field.data());
    }

    bool ok = true;

private:
    const PropertySet& set_;
};

bool partitionRecordFromPropertySet(const PropertySet& set, ImagePartitionRecord& p)
{
    p = ImagePartitionRecord();
    // The whole set is kept, known keys included. partitionPropertySet later writes the fields
    // over those copies, and what has no field passes through unchanged.
    p.extraProperties = set;
    SetReader r(set);
    r.get(SOrder, p.order, &Property::getUInt32);
    r.get(SBootable, p.bootable, &Property::getBool);
    r.get(SSystemId, p.systemId, &Property::getUInt8);
    r.get(SExtended, p.extended, &Property::getBool);
    r.get(SFlagInp, p.flagInp, &Property::getUInt8);
    // The flags may be stored as one byte or in a wider type, so the tag chooses the getter.
    if (const Property* gflags = r.scalar(SGflags))
        p.gflags = gflags->getTag() == PropertyTag::kUInt8 ? gflags->getUInt8() : gflags->getUInt64();
    r.get(SFirstSect, p.firstSector, &Property::getInt64);
    r.get(SNumSects, p.sectorCount, &Property::getInt64);
    r.get(SFpos, p.startPosition, &Property::getInt64);
    r.get(SEndFpos, p.endPosition, &Property::getInt64);
    r.get(SSectorsUsed, p.sectorsUsed, &Property::getInt64);
    r.get(SFileOperationOffset, p.fileOperationOffset, &Property::getInt64);
    r.get(SSizeAdjustment, p.sizeAdjustment, &Property::getInt64);
    r.get(SFlags, p.flags, &Property::getUInt32);
    r.get(SSlot, p.slot, &Property::getInt64);
    return r.ok;
}

bool driveRecordFromPropertySet(const PropertySet& set, ImageDriveRecord& record)
{
    // Resets the caller's record, so anything needed from it, such as the version
    // readPropertySetForm tests, must be used before this call.
    record = ImageDriveRecord();
    record.extraProperties = set;
    SetReader r(set);
    r.get(SDrive, record.drive, &Property::getUInt8);
    r.get(SHeadsPerCyl, record.heads, &Property::getUInt8);
    r.get(SectorsPerTrack, record.sectorsPerTrack, &Property::getUInt8);
    r.get(SCylinders, record.cylinders, &Property::getUInt16);
    r.get(STotalSectors, record.totalSectors, &Property::getInt64);
    r.get(SSectorsUsed, record.sectorsUsed, &Property::getInt64);
    r.get(SEstimatedUsed, record.estimatedUsed, &Property::getUInt64);
    r.get(SVersion, record.version, &Property::getInt16);
    r.get(SFlags, record.flags, &Property::getUInt32);
    r.get(SFingerprint, record.fingerprint, &Property::getUInt32);
    r.get(SIsSpanned, record.spanned, &Property::getBool);
    r.get(SDiskFormat, record.diskFormat, &Property::getUInt32);
    r.get(SEndOfImagePosition, record.endOfImagePosition, &Property::getInt64);
    r.get(SPatchedFileCount, record.patchedFileCount, &Property::getUInt32);
    r.binary(SMbr, record.mbr);
    r.binary(SOs2Name, record.os2Name);
    // One test for all the keys above; a single missing or unsuitable one rejects the record
    // before its partitions are looked at.
    if (!r.ok)
        return false;

    // The list itself is required, but it may be empty: with a count of 0 the loop does not run
    // and the record is accepted without partitions.
    if (!set.contains(SPartitions))
        return false;
    const Property& partitions = set[SPartitions];
    if (partitions.getTag() != PropertyTag::kPropertySet)
        return false;
    // Each nested set is already within the bytes read; it is read again
    // strictly, so damage inside it is not passed over.
    record.partitions.reserve(partitions.getCount());
    for (std::size_t i = 0; i < partitions.getCount(); ++i) {
        PropertySet nested;
        const std::uint8_t* bytes = partitions.getBufferData(i);
        if (bytes == nullptr || !readSetStrictly(bytes, static_cast<std::size_t>(partitions.getUInt64(i)), nested))
            return false;
        ImagePartitionRecord p;
        if (!partitionRecordFromPropertySet(nested, p))
            return false;
        record.partitions.push_back(std::move(p));
    }
    return true;
}

bool readPropertySetForm(ImageDriveRecord& record, const std::uint8_t* buffer, std::uint64_t size,
                         DriveDataCrcFault* crcFault)
{
    PropertySet set;
    // The CRC is checked before any upgrade, since the container that an upgrade adds would change
    // the serialised form and so the computed value.
    if (!readSetStrictly(buffer, static_cast<std::size_t>(size), set) || !takeSetCrc(set, crcFault))
        return false;
    // This is the version the caller's record holds on entry. The set's own SVersion reaches the
    // record in the call below.
    if (record.version <= kUpgradeVersionMax)
        upgradeDriveProperties(set);
    return driveRecordFromPropertySet(set, record);
}

// --- fixed form ---------------------------------------------------------------

namespace Fixed {
// Byte offsets from the start of the record. Some wide values are unaligned, such as the 32-bit
// flags at 638, so they are loaded through the byte-order helpers and not through a struct laid
// over the buffer.
constexpr std::size_t kDrive = 2;
constexpr std::size_t kHeads = 3;
constexpr std::size_t kPartitionCount = 4;
constexpr std::size_t kSectorsPerTrack = 5;
constexpr std::size_t kCylinders = 6;
constexpr std::size_t kTotalSectors = 8;
constexpr std::size_t kSectorsUsed = 12;
constexpr std::size_t kEstimatedUsed = 16;
constexpr std::size_t kPartitions = 20;
// Entry i starts at 20 + 22 * i, so entry 2 is at 64. The room up to kVersion, 636 - 20 = 616
// bytes, holds 28 entries.
constexpr std::size_t kPartitionEntrySize = 22;
constexpr std::size_t kVersion = 636;
constexpr std::size_t kFlags = 638;
constexpr std::size_t kOs2Name = 658;
constexpr std::size_t kFingerprint = 668;
constexpr std::size_t kMbr = 680;
constexpr std::size_t kMbrSize = 512;
constexpr std::size_t kValid = 1192;
constexpr std::size_t kSpanned = 1193;
constexpr std::size_t kPositions = 1194;
constexpr std::size_t kSizeAdjustments = 1418;
constexpr std::size_t kEndOfImage = 1642;
constexpr std::size_t kPatchedFileCount = 1650;
constexpr std::size_t kWideHeads = 1654;
constexpr std::size_t kFileOperationOffsets = 1658;
constexpr std::size_t kDiskFormat = 1882;
} // namespace Fixed

bool readFixedForm(ImageDriveRecord& record, const std::uint8_t* b, std::uint64_t size, bool widePositions)
{
    record.reset();
    // This one test stands for all the fixed offsets used below, so kFixedDriveDataSize must cover
    // the last field, the four bytes at 1882, which takes 1886 bytes.
    if (size < kFixedDriveDataSize)
        return false;
    const std::size_t count = b[Fixed::kPartitionCount];
    // The count is a byte from the image and is bounded before it sizes the list or indexes the
    // per-partition tables.
    if (count > kFixedPartitionMax)
        return false;

    record.drive = b[Fixed::kDrive];
    record.heads = b[Fixed::kWideHeads] != 0 ? b[Fixed::kWideHeads] : b[Fixed::kHeads];
    record.sectorsPerTrack = b[Fixed::kSectorsPerTrack];
    record.cylinders = Core::loadLittleEndian16(b + Fixed::kCylinders);
    record.totalSectors = Core::loadLittleEndian32(b + Fixed::kTotalSectors);
    record.sectorsUsed = Core::loadLittleEndian32(b + Fixed::kSectorsUsed);
    record.estimatedUsed = Core::loadLittleEndian32(b + Fixed::kEstimatedUsed);
    record.endOfImagePosition = static_cast<std::int64_t>(Core::loadLittleEndian64(b + Fixed::kEndOfImage));

    record.partitions.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b + Fixed::kPartitions + i * Fixed::kPartitionEntrySize;
        ImagePartitionRecord& p = record.partitions[i];
        p.order = e[0];
        p.bootable = e[1] != 0;
        p.systemId = e[2];
        p.extended = e[3] != 0;
        p.flagInp = e[4];
        p.gflags = e[5];
        // Bits 1 to 6 and bit 8 count here; when none is set, bit 1 is. Thus 0x01 becomes 0x03 and
        // 0x80 becomes 0x82, while 0x04 stays as it is.
        if ((p.gflags & 0x17Eu) == 0)
            p.gflags |= 0x2u;
        p.firstSector = Core::loadLittleEndian32(e + 6);
        p.sectorCount = Core::loadLittleEndian32(e + 10);
        p.startPosition = Core::loadLittleEndian32(e + 14);
        p.sectorsUsed = Core::loadLittleEndian32(e + 18);
        // The 64-bit per-partition tables are big-endian, unlike the entries and the end-of-image
        // position, which are little-endian.
        p.sizeAdjustment = static_cast<std::int64_t>(Core::loadBigEndian64(b + Fixed::kSizeAdjustments + i * 8));
        p.fileOperationOffset =
            static_cast<std::int64_t>(Core::loadBigEndian64(b + Fixed::kFileOperationOffsets + i * 8));
        // The wide table replaces the entry's 32-bit start. Partition i ends where position i + 1
        // lies, so two partitions read three positions, at 1194, 1202 and 1210.
        if (widePositions) {
            p.startPosition = static_cast<std::int64_t>(Core::loadBigEndian64(b + Fixed::kPositions + i * 8));
            p.endPosition = static_cast<std::int64_t>(Core::loadBigEndian64(b + Fixed::kPositions + (i + 1) * 8));
        }
    }
    // Without the wide table an end is the next partition's start, and the last one's is the end
    // of the image. This takes a second loop because the next start is not yet loaded during the
    // first.
    if (!widePositions) {
        for (std::size_t i = 0; i < count; ++i)
            record.partitions[i].endPosition =
                i + 1 < count ? record.partitions[i + 1].startPosition : record.endOfImagePosition;
    }

    record.version = static_cast<std::int16_t>(Core::loadLittleEndian16(b + Fixed::kVersion));
    record.flags = Core::loadLittleEndian32(b + Fixed::kFlags);
    std::memcpy(record.os2Name.data(), b + Fixed::kOs2Name, kImageOs2NameSize);
    record.fingerprint = Core::loadLittleEndian32(b + Fixed::kFingerprint);
    std::memcpy(record.mbr.data(), b + Fixed::kMbr, Fixed::kMbrSize);
    record.patchedFileCount = Core::loadLittleEndian32(b + Fixed::kPatchedFileCount);
    // The reset value stands unless the flag says a format is stored and the stored value is not
    // 0.
    record.diskFormat = kDiskFormatReset;
    if ((record.flags & kDriveFlagDiskFormatStored) != 0 && Core::loadLittleEndian32(b + Fixed::kDiskFormat) != 0)
        record.diskFormat = Core::loadLittleEndian32(b + Fixed::kDiskFormat);
    // Up to version 310 neither byte is consulted and spanned keeps its reset value. A zero
    // validity byte in a later version rejects a record that is already filled in; readDriveData
    // then clears its partitions.
    if (record.version > kValidityByteVersion) {
        if (b[Fixed::kValid] == 0)
            return false;
        record.spanned = b[Fixed::kSpanned] != 0;
    }
    return true;
}

// Masking the second shift makes a rotation by 0 return w unchanged. For w = 0x1234 and r = 4 the
// parts are 0x0123 and 0x4000, giving 0x4123.
std::uint16_t rotateRight16(std::uint16_t w, unsigned r)
{
    r &= 15;
    return static_cast<std::uint16_t>((w >> r) | (w << ((16 - r) & 15)));
}

// Undoes rotateRight16 for the same r: 0x4123 by 4 gives 0x1230 | 0x0004 = 0x1234.
std::uint16_t rotateLeft16(std::uint16_t w, unsigned r)
{
    r &= 15;
    return static_cast<std::uint16_t>((w << r) | (w >> ((16 - r) & 15)));
}

} // namespace

void driveRecordPropertySet(const ImageDriveRecord& record, PropertySet& set)
{
    Core::TraceScope scope(kClassName, "driveRecordPropertySet");
    set = record.extraProperties;
    // Written for the stored form; driveRecordFromPropertySet does not ask for this key.
    set.set(Property(SRemote, false));
    set.set(Property(SDrive, record.drive));
    set.set(Property(SHeadsPerCyl, record.heads));
    set.set(Property(SectorsPerTrack, record.sectorsPerTrack));
    set.set(Property(SCylinders, record.cylinders));
    set.set(Property(STotalSectors, record.totalSectors));
    set.set(Property(SSectorsUsed, record.sectorsUsed));
    set.set(Property(SEstimatedUsed, static_cast<std::int64_t>(record.estimatedUsed)));
    set.set(Property(SVersion, static_cast<std::uint16_t>(record.version)));
    set.set(Property(SFlags, record.flags));
    set.set(Property(SFingerprint, record.fingerprint));
    set.set(Property(SIsSpanned, record.spanned));
    set.set(Property(SDiskFormat, record.diskFormat));
    set.set(Property(SEndOfImagePosition, record.endOfImagePosition));
    set.set(Property(SPatchedFileCount, record.patchedFileCount));
    set.set(Property(SMbr, record.mbr.data(), static_cast<std::uint32_t>(record.mbr.size())));
    set.set(Property(SOs2Name, record.os2Name.data(), static_cast<std::uint32_t>(record.os2Name.size())));
    // The property is sized for all partitions first and then filled by index, so their order in
    // the record is the order read back.
    Property partitions(SPartitions, Utilities::PropertyCount<PropertySet>{
                                         static_cast<std::uint32_t>(record.partitions.size())});
    for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        PropertySet nested;
        partitionPropertySet(record.partitions[i], nested);
        partitions.setPropertySet(nested, i);
    }
    set.set(partitions);
}

// Serialises the record in full, CRC included, to learn its length. A buffer given to
// writeDriveData needs at least this many bytes.
std::uint64_t driveDataSerialisedSize(const ImageDriveRecord& record)
{
    Core::TraceScope scope(kClassName, "driveDataSerialisedSize");
    Utilities::BinaryStreamMemory stream;
    serialise(record, stream);
    return stream.size();
}

void writeDriveData(const ImageDriveRecord& record, bool scramble, std::uint32_t count, void* buffer,
                    std::uint64_t size, bool propertySetForm, bool /*widePositions*/)
{
    Core::TraceScope scope(kClassName, "writeDriveData");
    TOVRA_ASSERT(propertySetForm);
    // Clears the whole buffer so that the part beyond the serialised set holds zeros and not
    // leftovers.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    Utilities::BinaryStreamMemory stream;
    serialise(record, stream);
    TOVRA_ASSERT(stream.size() <= size);
    std::memcpy(buffer, stream.getBuffer(), stream.size());
    // Scrambles the full buffer, padding included. Where a byte lands depends on the length, so
    // readDriveData must be given this same size, not the serialised size.
    if (scramble)
        encrypt(buffer, size, count);
}

bool readDriveData(ImageDriveRecord& record, void* buffer, std::uint64_t size, bool propertySetForm, bool scrambled,
                   std::uint32_t count, bool widePositions, DriveDataCrcFault* crcFault)
{
    Core::TraceScope scope(kClassName, "readDriveData");
    // Tested before decrypt, which allocates a copy of the whole buffer.
    if (size > MAX_DRIVE_DATA_SIZE) {
        record.partitions.clear();
        return false;
    }
    // Works in place: the caller's buffer holds the plain bytes afterwards, even when parsing then
    // fails, and must not be passed in as scrambled a second time.
    if (scrambled)
        decrypt(buffer, size, count);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const bool ok = propertySetForm ? readPropertySetForm(record, bytes, size, crcFault)
                                    : readFixedForm(record, bytes, size, widePositions);
    // On failure the partitions are dropped, but other fields may already have been changed, so
    // the record is not to be used.
    if (!ok) {
        record.partitions.clear();
        return false;
    }
    fixSystemIds(record);
    return true;
}

// The property has no field of its own and is looked up among the extra properties. A result of 0
// means no version is named.
std::uint32_t incompatibleImageVersion(const ImageDriveRecord& record)
{
    const PropertySet& set = record.extraProperties;
    if (!set.contains(PID_INCOMPATIBLE_IMAGE_VERSION))
        return 0;
    const Property& version = set[PID_INCOMPATIBLE_IMAGE_VERSION];
    // A property without a value names no version.
    return version.getCount() != 0 ? version.getUInt32() : 0;
}

void upgradeDriveProperties(PropertySet& set)
{
    Core::TraceScope scope(kClassName, "upgradeDriveProperties");
    // A set that already has a container is left alone, so an upgraded record that is written and
    // read again is not wrapped twice.
    if (set.contains(PID_BIOS_CONTAINER_PS) || set.contains(PID_GPT_CONTAINER_PS))
        return;
    std::uint32_t container = 0;
    // When both marks are present the first one tested decides, giving the BIOS container.
    if (set.contains(Disk::PID_WIN_NT_ID))
        container = PID_BIOS_CONTAINER_PS;
    else if (set.contains(Disk::PID_GPT_SLOT_COUNT))
        container = PID_GPT_CONTAINER_PS;
    else
        return;
    // The container is filled before it joins the set, so it does not contain itself. The copied
    // properties also stay at the top level, where driveRecordFromPropertySet looks for them;
    // partitions are left out of the copy.
    PropertySet nested;
    for (const auto& [id, property] : set)
        if (id != SPartitions)
            nested.insert(property);
    set.set(Property(container, nested));
}

// Both stored forms pass through here after a successful read. An id that is not 0 is kept.
void fixSystemIds(ImageDriveRecord& record)
{
    for (ImagePartitionRecord& p : record.partitions)
        if (p.systemId == 0 && (p.flags & 0x2u) != 0)
            p.systemId = kSystemIdRecovered;
}

// Restarts the sequence and discards count values, so the work grows with count. With 0 the first
// draw is kRandomSeed itself; with 2 it is the third value of the sequence.
void seedRandom(std::uint32_t count)
{
    gRandomState = kRandomSeed;
    for (std::uint32_t i = 0; i < count; ++i)
        random();
}

std::uint32_t random()
{
    const std::uint32_t value = gRandomState;
    // Unsigned arithmetic wraps modulo 2 to the 32nd, which is part of the sequence; a wider or
    // signed type would change it.
    gRandomState = (gRandomState ^ (gRandomState >> kRandomShift)) * kRandomMultiplier + 1u;
    return value;
}

void encrypt(void* buffer, std::uint64_t length, std::uint32_t count)
{
    Core::TraceScope scope(kClassName, "encrypt");
    if (length < 2)
        return;
    auto* b = static_cast<std::uint8_t*>(buffer);
    const std::size_t words = static_cast<std::size_t>(length / 2);
    // A copy is needed because the loop moves bytes about while still reading the source. It also
    // carries over the last byte of an odd length, which no word covers.
    std::vector<std::uint8_t> out(b, b + length);
    seedRandom(count);
    for (std::size_t k = 0; k < words; ++k) {
        // One draw per word, in ascending order of k; decrypt must draw in the same order to get
        // the same rotations.
        const std::uint16_t w = rotateRight16(Core::loadLittleEndian16(b + 2 * k), random() & 7);
        // Low bytes go to the upper half and high bytes to the lower half, both in reverse. With
        // length 5 and two words, word 0 lands at 3 and 1, word 1 at 2 and 0, and byte 4 stays in
        // place.
        out[length - 1 - k - (length & 1)] = static_cast<std::uint8_t>(w);
        out[words - 1 - k] = static_cast<std::uint8_t>(w >> 8);
    }
    std::memcpy(b, out.data(), static_cast<std::size_t>(length));
}

void decrypt(void* buffer, std::uint64_t length, std::uint32_t count)
{
    Core::TraceScope scope(kClassName, "decrypt");
    if (length < 2)
        return;
    auto* b = static_cast<std::uint8_t*>(buffer);
    const std::size_t words = static_cast<std::size_t>(length / 2);
    std::vector<std::uint8_t> out(b, b + length);
    seedRandom(count);
    for (std::size_t k = 0; k < words; ++k) {
        // Collects the word from the two places encrypt put it. With length 5, word 0 takes its
        // high byte from 1 and its low byte from 3.
        const auto w = static_cast<std::uint16_t>(b[words - 1 - k] << 8 | b[length - 1 - k - (length & 1)]);
        const std::uint16_t plain = rotateLeft16(w, random() & 7);
        out[2 * k] = static_cast<std::uint8_t>(plain);
        out[2 * k + 1] = static_cast<std::uint8_t>(plain >> 8);
    }
    std::memcpy(b, out.data(), static_cast<std::size_t>(length));
}

} // namespace Tovra
