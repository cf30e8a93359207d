/*
 * Exercises the storage of an image's drive record in its two layouts: a property set, which can
 * be scrambled with a count and gets a CRC when written, and an older fixed table of bytes. The
 * property set tests write a sample record, damage or trim the result and read it back; the fixed
 * table tests place the bytes by hand, because they check fields against their offsets. Unusable
 * input is expected to make the read return false. The scrambler also has a test of its own, since
 * writer and reader must agree on its output and on the count.
 */
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra {
namespace {

using Utilities::Property;
using Utilities::PropertySet;

// The values are chosen so that a lost field or a narrowed one shows up: totalSectors and gflags
// need more than 32 bits, sizeAdjustment is negative, and most numbers differ from each other. The
// two partitions differ in order, boot mark, system id, extended and slot, so swapping them is
// noticed too.
ImageDriveRecord sampleRecord()
{
    ImageDriveRecord r;
    r.drive = 0x80;
    r.heads = 255;
    r.sectorsPerTrack = 63;
    r.cylinders = 1023;
    r.totalSectors = 0x1'2345'6789;
    r.sectorsUsed = 5000;
    r.estimatedUsed = 6000;
    r.version = 1200;
    r.flags = kDriveFlagMsrPartition | 0x100;
    r.fingerprint = 0xCAFEF00D;
    for (std::size_t i = 0; i < r.mbr.size(); ++i)
        r.mbr[i] = static_cast<std::uint8_t>(i * 7);
    std::memcpy(r.os2Name.data(), "OS2 NAME  ", 10);
    r.spanned = true;
    r.diskFormat = 2;
    r.endOfImagePosition = 0x7777'0000;
    r.patchedFileCount = 3;
    // Stored as a loose extra property, which lets the round trip show where a read moves it.
    r.extraProperties.set(Property(Disk::PID_WIN_NT_ID, std::uint32_t{0x1234ABCD}));
    for (int i = 0; i < 2; ++i) {
        ImagePartitionRecord p;
        p.order = static_cast<std::uint32_t>(i + 1);
        p.bootable = i == 0;
        // The second partition is the MSR one, matching the drive flag set above; removing MSR
        // partitions must therefore leave just the first.
        p.systemId = i == 0 ? 7 : kSystemIdMsr;
        p.extended = i == 1;
        p.flagInp = 9;
        p.gflags = 0x1'0000'0002;
        p.firstSector = 2048 + i * 100000;
        p.sectorCount = 100000;
        p.startPosition = 4096 + i * 1000;
        p.endPosition = 5096 + i * 1000;
        p.sectorsUsed = 777;
        p.fileOperationOffset = i * 55;
        p.sizeAdjustment = -1;
        p.flags = 0x4;
        p.slot = i;
        p.extraProperties.set(Property(Disk::PID_GPT_SLOT_COUNT, std::uint32_t{128}));
        r.partitions.push_back(p);
    }
    return r;
}

// Compares the stored fields one by one, so a failure names the field. extraProperties is left to
// the caller to check.
void expectSamePartition(const ImagePartitionRecord& a, const ImagePartitionRecord& b)
{
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(a.bootable, b.bootable);
    EXPECT_EQ(a.systemId, b.systemId);
    EXPECT_EQ(a.extended, b.extended);
    EXPECT_EQ(a.flagInp, b.flagInp);
    EXPECT_EQ(a.gflags, b.gflags);
    EXPECT_EQ(a.firstSector, b.firstSector);
    EXPECT_EQ(a.sectorCount, b.sectorCount);
    EXPECT_EQ(a.startPosition, b.startPosition);
    EXPECT_EQ(a.endPosition, b.endPosition);
    EXPECT_EQ(a.sectorsUsed, b.sectorsUsed);
    EXPECT_EQ(a.fileOperationOffset, b.fileOperationOffset);
    EXPECT_EQ(a.sizeAdjustment, b.sizeAdjustment);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.slot, b.slot);
}

std::vector<std::uint8_t> bufferFor(const ImageDriveRecord& record)
{
    // Twice the serialised size, rounded up to whole 512-byte sectors: 700 bytes would give 1400
    // and then 1536. The set thus ends well before the buffer does, and reading has to cope with
    // the unused tail.
    const std::uint64_t size = (driveDataSerialisedSize(record) * 2 + 511) / 512 * 512;
    return std::vector<std::uint8_t>(size);
}

TEST(DriveDataRecord, PropertySetFormRoundTripsScrambledAndNeedsTheSameCount)
{
    const ImageDriveRecord written = sampleRecord();
    std::vector<std::uint8_t> buffer = bufferFor(written);
    ASSERT_EQ(buffer.size() % 512, 0u);
    writeDriveData(written, true, 0x37, buffer.data(), buffer.size(), true, false);
    // Kept aside because the failing reads further down each need the bytes exactly as written.
    const std::vector<std::uint8_t> stored = buffer;
    // Shows that scrambling took place: the plain four-byte mark must not stand at the front.
    ASSERT_NE(std::memcmp(stored.data(), "TVPR", 4), 0);

    ImageDriveRecord read;
    read.reset();
    ASSERT_TRUE(readDriveData(read, buffer.data(), buffer.size(), true, true, 0x37, false));
    EXPECT_EQ(read.drive, written.drive);
    EXPECT_EQ(read.heads, written.heads);
    EXPECT_EQ(read.sectorsPerTrack, written.sectorsPerTrack);
    EXPECT_EQ(read.cylinders, written.cylinders);
    EXPECT_EQ(read.totalSectors, written.totalSectors);
    EXPECT_EQ(read.sectorsUsed, written.sectorsUsed);
    EXPECT_EQ(read.estimatedUsed, written.estimatedUsed);
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.flags, written.flags);
    EXPECT_EQ(read.fingerprint, written.fingerprint);
    EXPECT_EQ(read.mbr, written.mbr);
    EXPECT_EQ(read.os2Name, written.os2Name);
    EXPECT_EQ(read.spanned, written.spanned);
    EXPECT_EQ(read.diskFormat, written.diskFormat);
    EXPECT_EQ(read.endOfImagePosition, written.endOfImagePosition);
    EXPECT_EQ(read.patchedFileCount, written.patchedFileCount);
    ASSERT_EQ(read.partitions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expectSamePartition(read.partitions[i], written.partitions[i]);
        EXPECT_TRUE(read.partitions[i].extraProperties.contains(Disk::PID_GPT_SLOT_COUNT));
    }
    EXPECT_TRUE(hasMsrPartition(read));
    EXPECT_TRUE(read.hasPartitionFlag4());
    // A reset record upgrades: the NT id moves into a BIOS container set.
    ASSERT_TRUE(read.extraProperties.contains(PID_BIOS_CONTAINER_PS));
    EXPECT_TRUE(read.extraProperties[PID_BIOS_CONTAINER_PS].getPropertySet().contains(Disk::PID_WIN_NT_ID));
    removeMsrPartitions(read);
    ASSERT_EQ(read.partitions.size(), 1u);
    EXPECT_EQ(read.partitions[0].systemId, 7);

    // The neighbours of 0x37 and a count that shares its low byte, 0x137, must all fail, so the
    // whole count matters and not just its lowest eight bits. The record passed in starts with two
    // partitions, which makes the check for an empty list prove that a failed read clears what was
    // there.
    for (std::uint32_t other : {0x36u, 0x38u, 0x137u}) {
        buffer = stored;
        ImageDriveRecord wrong = sampleRecord();
        EXPECT_FALSE(readDriveData(wrong, buffer.data(), buffer.size(), true, true, other, false)) << other;
        EXPECT_TRUE(wrong.partitions.empty());
    }
}

// The set carries the CRC of its contents: a changed bit anywhere in the
// buffer, scrambled or not, makes the record unreadable or a CRC fault, or
// leaves the record as written, never another record. The CRC stays out of the record read, and a record read
// and written again (as another field changed) gets its own.
TEST(DriveDataRecord, EveryBitOfTheSetIsUnderItsCrc)
{
    const ImageDriveRecord written = sampleRecord();
    for (const bool scrambled : {false, true}) {
        std::vector<std::uint8_t> stored = bufferFor(written);
        writeDriveData(written, scrambled, 0x21, stored.data(), stored.size(), true, false);
        // The undamaged record as a read delivers it. Damaged reads are compared with this and not
        // with the record written, because reading can rearrange extra properties.
        ImageDriveRecord clean;
        std::vector<std::uint8_t> copy = stored;
        ASSERT_TRUE(readDriveData(clean, copy.data(), copy.size(), true, scrambled, 0x21, false));
        std::size_t crcFaults = 0;
        // Each byte of the buffer, unused tail included, has its lowest and then its highest bit
        // flipped, one flip per read. Every read starts from a fresh copy, so neither an earlier
        // flip nor anything a read does to its buffer carries over.
        for (std::size_t at = 0; at < stored.size(); ++at) {
            for (const std::uint8_t bit : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
                std::vector<std::uint8_t> buffer = stored;
                buffer[at] ^= bit;
                ImageDriveRecord read;
                DriveDataCrcFault fault;
                const bool ok = readDriveData(read, buffer.data(), buffer.size(), true, scrambled, 0x21, false, &fault);
                // Read at all, it is the record written (a bit the reader does
                // not take), or the CRC's own id changed: the set then reads as
                // one written before the CRC, with a stray property among its
                // extra ones.
                if (ok) {
                    std::vector<std::uint8_t> plain = buffer;
                    if (scrambled)
                        decrypt(plain.data(), plain.size(), 0x21);
                    // The id as it lies in the serialised set, lowest byte first, so that it can
                    // be searched for as raw bytes.
                    const std::uint8_t id[4] = {
                        static_cast<std::uint8_t>(SDriveDataCrc), static_cast<std::uint8_t>(SDriveDataCrc >> 8),
                        static_cast<std::uint8_t>(SDriveDataCrc >> 16), static_cast<std::uint8_t>(SDriveDataCrc >> 24)};
                    ImageDriveRecord expected = clean;
                    // When the id is nowhere to be found, the flip hit the id itself and the CRC
                    // now passes for an unknown extra property. Extra properties are then dropped
                    // on both sides, and the remaining fields still have to match.
                    if (std::search(plain.begin(), plain.end(), std::begin(id), std::end(id)) == plain.end()) {
                        read.extraProperties.clear();
                        expected.extraProperties.clear();
                    }
                    // Records are compared by writing both in the plain form into zeroed buffers
                    // of equal size. This covers the serialised fields and the extra properties at
                    // once, and any difference shows as differing bytes.
                    std::vector<std::uint8_t> again = bufferFor(written);
                    std::vector<std::uint8_t> reference = again;
                    writeDriveData(read, false, 0, again.data(), again.size(), true, false);
                    writeDriveData(expected, false, 0, reference.data(), reference.size(), true, false);
                    ASSERT_EQ(again, reference)
                        << "byte " << at << " bit " << int{bit} << (scrambled ? " scrambled" : "");
                    continue;
                }
                // A flip may also break the structure of the set before the CRC can be judged, so
                // failures that are not CRC faults are accepted but not counted.
                crcFaults += fault.found ? 1 : 0;
            }
        }
        // Without this, the test would pass even if all damage were caught by parsing and the CRC
        // were ignored.
        EXPECT_GT(crcFaults, 0u);
    }

    std::vector<std::uint8_t> buffer = bufferFor(written);
    writeDriveData(written, false, 0, buffer.data(), buffer.size(), true, false);
    ImageDriveRecord read;
    ASSERT_TRUE(readDriveData(read, buffer.data(), buffer.size(), true, false, 0, false));
    // If the stored CRC stayed among the extra properties, the next write could carry the old
    // value along with changed contents.
    EXPECT_FALSE(read.extraProperties.contains(SDriveDataCrc));
    // Changing a field between read and write makes the old CRC wrong, so the second read succeeds
    // only if writing computed a new one.
    read.flags ^= 0x10;
    writeDriveData(read, false, 0, buffer.data(), buffer.size(), true, false);
    ImageDriveRecord again;
    ASSERT_TRUE(readDriveData(again, buffer.data(), buffer.size(), true, false, 0, false));
    EXPECT_EQ(again.flags, written.flags ^ 0x10);

    // A set of an image written before the CRC reads unchecked.
    PropertySet set;
    // This call gives the set without its CRC, as the assertion confirms, so serialising it
    // directly skips the step in which writeDriveData adds one.
    driveRecordPropertySet(written, set);
    ASSERT_FALSE(set.contains(SDriveDataCrc));
    Utilities::BinaryStreamMemory stream;
    Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
    // Padded with zeros to whole 512-byte sectors, so a stream of 700 bytes gets a buffer of 1024.
    std::vector<std::uint8_t> older((stream.size() + 511) / 512 * 512);
    std::memcpy(older.data(), stream.getBuffer(), stream.size());
    ImageDriveRecord old;
    old.version = 1200;
    EXPECT_TRUE(readDriveData(old, older.data(), older.size(), true, false, 0, false));
    EXPECT_EQ(old.fingerprint, written.fingerprint);
}

// The scrambler's layout and its generator are part of the format.
TEST(DriveDataRecord, ScramblerGolden)
{
    std::uint8_t bytes[16];
    // Consecutive values make each word recognisable in the result. The first word, 0x1110,
    // rotated right by 5 is 0x8088; its high byte 0x80 ends the first half and its low byte 0x88
    // the second. The last word, 0x1F1E, rotated right by 3 is 0xC3E3 and supplies bytes 0 and 8.
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(0x10 + i);
    encrypt(bytes, 16, 3);
    const std::uint8_t golden[16] = {0xc3, 0xc1, 0xa1, 0x60, 0x58, 0xa0, 0x21, 0x80,
                                     0xe3, 0xd1, 0xb1, 0x64, 0x5c, 0xa8, 0x31, 0x88};
    EXPECT_EQ(std::memcmp(bytes, golden, 16), 0) << testing::PrintToString(std::vector<int>(bytes, bytes + 16));
    decrypt(bytes, 16, 3);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0x10 + i);

    // High bytes to the first half, low bytes to the second, in reverse word
    // order; with count 0 the first rotation is the seed's.
    seedRandom(0);
    std::vector<unsigned> rotations;
    for (int i = 0; i < 3; ++i)
        rotations.push_back(random() & 7);
    // Seven bytes make three words and one byte over.
    std::uint8_t odd[7] = {1, 2, 3, 4, 5, 6, 0xEE};
    encrypt(odd, 7, 0);
    EXPECT_EQ(odd[6], 0xEE); // a trailing odd byte stays
    decrypt(odd, 7, 0);
    const std::uint8_t plain[7] = {1, 2, 3, 4, 5, 6, 0xEE};
    EXPECT_EQ(std::memcmp(odd, plain, 7), 0);
    const std::uint16_t w0 = 0x0201;
    const unsigned r = rotations[0];
    // A right rotation of 16 bits. For r = 3, 0x0201 becomes 0x0040 | 0x2000 = 0x2040, stored as
    // 0x20, 0x40. The & 15 turns the left shift into 0 when r is 0, which leaves the word
    // unchanged.
    const std::uint16_t rotated = static_cast<std::uint16_t>((w0 >> r) | (w0 << ((16 - r) & 15)));
    std::uint8_t one = 0x77;
    // Less than one word means nothing to scramble: a single byte keeps its value, and a null
    // pointer is accepted with size 0.
    encrypt(&one, 1, 5);
    encrypt(nullptr, 0, 5);
    EXPECT_EQ(one, 0x77);
    std::uint8_t two[2] = {0x01, 0x02};
    // The generator has been used by several calls since the rotations were drawn, so this match
    // also requires encrypt to seed it anew from its count.
    encrypt(two, 2, 0);
    EXPECT_EQ(two[0], rotated >> 8);
    EXPECT_EQ(two[1], rotated & 0xFF);
}

// Every key of the drive and partition sets is needed: a missing one makes
// the image unreadable instead of failing an assertion.
TEST(DriveDataRecord, MissingKeyOrOversizedValueIsUnreadable)
{
    const std::uint32_t driveKeys[] = {SDrive, SHeadsPerCyl, SectorsPerTrack, SCylinders, STotalSectors,
                                       SSectorsUsed, SEstimatedUsed, SVersion, SFlags, SFingerprint,
                                       SIsSpanned, SDiskFormat, SEndOfImagePosition, SPatchedFileCount,
                                       SMbr, SOs2Name, SPartitions};
    const std::uint32_t partitionKeys[] = {SOrder, SBootable, SSystemId, SExtended, SFlagInp,
                                           SGflags, SFirstSect, SNumSects, SFpos, SEndFpos,
                                           SSectorsUsed, SFileOperationOffset, SSizeAdjustment,
                                           SFlags, SSlot};
    // Serialises the set as it stands, without a CRC. A changed set is therefore not rejected for
    // a CRC that no longer fits, and a false result comes from the key or value under test.
    const auto readSet = [](const PropertySet& set) {
        Utilities::BinaryStreamMemory stream;
        Utilities::BinaryStreamSerialiserSimple out(stream);
        set.write(out);
        std::vector<std::uint8_t> buffer((stream.size() + 511) / 512 * 512);
        std::memcpy(buffer.data(), stream.getBuffer(), stream.size());
        ImageDriveRecord record;
        record.version = 1200;
        return readDriveData(record, buffer.data(), buffer.size(), true, false, 0, false);
    };

    PropertySet full;
    driveRecordPropertySet(sampleRecord(), full);
    // The baseline: the complete set must be readable, or the failures below would prove nothing.
    ASSERT_TRUE(readSet(full));
    for (std::uint32_t key : driveKeys) {
        PropertySet set = full;
        set.erase(key);
        EXPECT_FALSE(readSet(set)) << std::hex << key;
    }
    for (std::uint32_t key : partitionKeys) {
        PropertySet set = full;
        // The partitions are sets nested in one property, so the change is made on copies and put
        // back level by level, first into the property and then into the drive set. Using index 1
        // shows that partitions after the first are checked too.
        Property partitions = set[SPartitions];
        PropertySet nested = partitions.getPropertySet(1);
        nested.erase(key);
        partitions.setPropertySet(nested, 1);
        set.set(partitions);
        EXPECT_FALSE(readSet(set)) << std::hex << key;
    }
    // Values longer than their fields, or of the wrong kind.
    const std::vector<std::uint8_t> big(kImageMbrSize + 1, 0xAB);
    // The first two exceed their fields by one byte: the boot record by its size constant plus
    // one, the name with 11 bytes instead of 10. The third has a fitting length but is raw bytes
    // where an integer belongs, and the last is an integer where nested sets belong.
    const Property bad[] = {
        Property(SMbr, big.data(), static_cast<std::uint32_t>(big.size())),
        Property(SOs2Name, big.data(), 11),
        Property(SDrive, big.data(), 1),
        Property(SPartitions, std::uint32_t{2}),
    };
    for (const Property& property : bad) {
        PropertySet set = full;
        set.set(property);
        // The id in the message tells which of the replaced properties was accepted.
        EXPECT_FALSE(readSet(set)) << std::hex << property.getId();
    }
    // SRemote is written but not needed; gflags may be stored as one byte.
    PropertySet set = full;
    set.erase(SRemote);
    Property partitions = set[SPartitions];
    PropertySet nested = partitions.getPropertySet(0);
    // The sample holds a gflags value wider than 32 bits, so this replaces it with the narrowest
    // form that must still be read.
    nested.set(Property(SGflags, std::uint8_t{0x42}));
    partitions.setPropertySet(nested, 0);
    set.set(partitions);
    EXPECT_TRUE(readSet(set));
}

TEST(DriveDataRecord, SizeBeyondTheFormatIsRefusedBeforeReading)
{
    // One sector more than the largest size allowed. The second call reuses the buffer with an
    // acceptable length, and its bytes are zero only as long as the refused call left them alone.
    std::vector<std::uint8_t> buffer(MAX_DRIVE_DATA_SIZE + 512);
    ImageDriveRecord record;
    EXPECT_FALSE(readDriveData(record, buffer.data(), buffer.size(), true, true, 1, false));
    EXPECT_FALSE(readDriveData(record, buffer.data(), 512, true, false, 0, false)); // all zero
}

// The older fixed form, built byte by byte from its table.
class FixedForm : public ::testing::Test {
protected:
    // Values of 64 bits are stored highest byte first and narrower ones lowest byte first, so the
    // helper has to match the field. The 64-bit tables have 28 slots: 1194 + 28 * 8 is 1418, where
    // the next one starts, and 1658 + 28 * 8 is 1882, the place of the disk format.
    void SetUp() override
    {
        b.assign(kFixedDriveDataSize, 0);
        b[2] = 0x81;
        b[3] = 16;
        b[4] = 2;
        b[5] = 63;
        put16(6, 1000);
        put32(8, 4'000'000);
        put32(12, 30'000);
        put32(16, 40'000);
        // The six leading bytes are order, boot mark, system id, extended, flagInp and gflags.
        entry(0, {1, 0x80, 7, 0, 5, 0}, 63, 1000, 3000, 500);
        entry(1, {2, 0, 0, 1, 0, 0x10}, 1063, 2000, 9000, 600);
        put16(636, 400);
        put32(638, 0x21);
        std::memcpy(&b[658], "OLDOS2NAME", 10);
        put32(668, 0xFEEDBEEF);
        // The boot record fills 512 bytes from 680 and ends right before the validity byte at
        // 1192.
        for (int i = 0; i < 512; ++i)
            b[680 + i] = static_cast<std::uint8_t>(i);
        b[1192] = 1;
        b[1193] = 1;
        // Positions for the wide form, kept apart from the 32-bit ones in the entries. Partition 0
        // runs from slot 0 to slot 1, and partition 1 ends at slot 2, so two partitions need three
        // slots.
        putBe64(1194, 0x1'0000'0000);
        putBe64(1202, 0x1'0000'1000);
        putBe64(1210, 0x1'0000'2000);
        putBe64(1418, 12);
        putBe64(1426, static_cast<std::uint64_t>(-5));
        put32(1642, 77'000);
        put32(1650, 4);
        b[1654] = 240;
        putBe64(1658, 0);
        putBe64(1666, 0x4000);
        put32(1882, 5);
    }

    void put16(std::size_t at, std::uint16_t v) { Tovra::Core::storeLittleEndian16(&b[at], v); }
    void put32(std::size_t at, std::uint32_t v) { Tovra::Core::storeLittleEndian32(&b[at], v); }
    void putBe64(std::size_t at, std::uint64_t v) { Tovra::Core::storeBigEndian64(&b[at], v); }
    void entry(std::size_t i, std::array<std::uint8_t, 6> head, std::uint32_t first, std::uint32_t count,
               std::uint32_t start, std::uint32_t used)
    {
        // Entries are 22 bytes each, six single bytes followed by four 32-bit numbers, so the
        // second one starts at 42. From 20 on, 28 entries end at 636, exactly where the version is
        // stored.
        const std::size_t at = 20 + i * 22;
        std::memcpy(&b[at], head.data(), 6);
        put32(at + 6, first);
        put32(at + 10, count);
        put32(at + 14, start);
        put32(at + 18, used);
    }
    bool read(ImageDriveRecord& record, bool wide)
    {
        // The read works on a copy, which keeps b intact for tests that change one byte and read
        // again.
        std::vector<std::uint8_t> copy = b;
        return readDriveData(record, copy.data(), copy.size(), false, false, 0, wide);
    }

    std::vector<std::uint8_t> b;
};

TEST_F(FixedForm, FieldsFromTheirOffsets)
{
    ImageDriveRecord r;
    // Leftover partitions must be replaced and not added to; the count has to be 2 afterwards.
    r.partitions.resize(5);
    ASSERT_TRUE(read(r, false));
    EXPECT_EQ(r.drive, 0x81);
    EXPECT_EQ(r.heads, 240); // byte 1654 wins over byte 3
    EXPECT_EQ(r.sectorsPerTrack, 63);
    EXPECT_EQ(r.cylinders, 1000);
    EXPECT_EQ(r.totalSectors, 4'000'000);
    EXPECT_EQ(r.sectorsUsed, 30'000);
    EXPECT_EQ(r.estimatedUsed, 40'000u);
    EXPECT_EQ(r.version, 400);
    EXPECT_EQ(r.flags, 0x21u);
    EXPECT_EQ(std::memcmp(r.os2Name.data(), "OLDOS2NAME", 10), 0);
    EXPECT_EQ(r.fingerprint, 0xFEEDBEEFu);
    EXPECT_EQ(r.mbr[511], 255);
    // The record's array is longer than the 512 bytes stored here, and the rest must read as zero.
    EXPECT_EQ(r.mbr[512], 0);
    EXPECT_TRUE(r.spanned);
    EXPECT_EQ(r.diskFormat, 5u);
    EXPECT_EQ(r.endOfImagePosition, 77'000);
    EXPECT_EQ(r.patchedFileCount, 4u);
    ASSERT_EQ(r.partitions.size(), 2u);
    const ImagePartitionRecord& p0 = r.partitions[0];
    EXPECT_EQ(p0.order, 1u);
    EXPECT_TRUE(p0.bootable);
    EXPECT_EQ(p0.systemId, 7);
    EXPECT_FALSE(p0.extended);
    EXPECT_EQ(p0.flagInp, 5);
    EXPECT_EQ(p0.gflags, 2u); // 0 reads as 2
    EXPECT_EQ(p0.firstSector, 63);
    EXPECT_EQ(p0.sectorCount, 1000);
    EXPECT_EQ(p0.startPosition, 3000);
    // Narrow entries hold no end position. A partition ends where the next one starts, here 9000,
    // and the last one ends at the end of the image, 77000.
    EXPECT_EQ(p0.endPosition, 9000);
    EXPECT_EQ(p0.sectorsUsed, 500);
    EXPECT_EQ(p0.sizeAdjustment, 12);
    const ImagePartitionRecord& p1 = r.partitions[1];
    EXPECT_TRUE(p1.extended);
    EXPECT_EQ(p1.gflags, 0x10u);
    EXPECT_EQ(p1.endPosition, 77'000);
    EXPECT_EQ(p1.sizeAdjustment, -5);
    EXPECT_EQ(p1.fileOperationOffset, 0x4000);

    // The same bytes read with wide positions, which now come from the table at 1194 instead of
    // the entries.
    ASSERT_TRUE(read(r, true));
    EXPECT_EQ(r.partitions[0].startPosition, 0x1'0000'0000);
    EXPECT_EQ(r.partitions[0].endPosition, 0x1'0000'1000);
    EXPECT_EQ(r.partitions[1].endPosition, 0x1'0000'2000);

    // Heads from byte 3; no disk format without flags bit 0; old versions
    // need no validity byte.
    b[1654] = 0;
    put32(638, 0x20);
    // At version 310 the record is accepted with a zero validity byte, and spanned then reads
    // false although byte 1193 still holds 1.
    put16(636, 310);
    b[1192] = 0;
    ASSERT_TRUE(read(r, false));
    EXPECT_EQ(r.heads, 16);
    EXPECT_EQ(r.diskFormat, kDiskFormatReset);
    EXPECT_FALSE(r.spanned);
}

TEST_F(FixedForm, RefusedRecords)
{
    ImageDriveRecord r;
    // The entry table has room for 28 partitions. A 29th entry would run into the version at 636,
    // so a count of 29 makes the record unreadable, and the partitions the record had before are
    // cleared.
    b[4] = 28;
    EXPECT_TRUE(read(r, false));
    b[4] = 29;
    r.partitions.resize(3);
    EXPECT_FALSE(read(r, false));
    EXPECT_TRUE(r.partitions.empty());
    // The count is made valid again so that the missing validity byte is the one reason left to
    // refuse this version 400 record.
    b[4] = 2;
    b[1192] = 0;
    EXPECT_FALSE(read(r, false));
    // Shorter than the fixed layout, whose fields reach beyond offset 1882.
    std::vector<std::uint8_t> shortBuffer(1024);
    EXPECT_FALSE(readDriveData(r, shortBuffer.data(), shortBuffer.size(), false, false, 0, false));
}

TEST(DriveDataRecord, SystemIdsAndRecordCopies)
{
    ImageDriveRecord r = sampleRecord();
    // Both ids start at 0, so the partition flags alone decide: 0x2 yields 131, while 0x4 leaves
    // the id at 0.
    r.partitions[0].systemId = 0;
    r.partitions[0].flags = 0x2;
    r.partitions[1].systemId = 0;
    r.partitions[1].flags = 0x4;
    fixSystemIds(r);
    EXPECT_EQ(r.partitions[0].systemId, 131);
    EXPECT_EQ(r.partitions[1].systemId, 0);

    ImageDriveRecord fresh;
    EXPECT_EQ(fresh.diskFormat, kDiskFormatNew);
    fresh.reset();
    EXPECT_EQ(fresh.drive, 0xFF);
    EXPECT_EQ(fresh.diskFormat, kDiskFormatReset);
    // The link merely has to be non-null and is not followed here, so it borrows the address of a
    // local record. The empty deleter is needed because that record lives on the stack and must
    // not be freed through the pointer.
    r.partitions[0].partitionLink = std::shared_ptr<Disk::PartitionNode>(
        reinterpret_cast<Disk::PartitionNode*>(&fresh), [](Disk::PartitionNode*) {});
    const ImageDriveRecord copy = r;
    // Copying a record copies the partition's fields but drops its link, so a copy does not share
    // the node.
    EXPECT_EQ(copy.partitions[0].partitionLink, nullptr);
    EXPECT_EQ(copy.partitions[0].order, r.partitions[0].order);

    // The field ids are known by their names.
    EXPECT_STREQ(Utilities::lookupPropertyIdName(SEndOfImagePosition), "SEndOfImagePosition");
    EXPECT_STREQ(Utilities::lookupPropertyIdName(PID_BIOS_CONTAINER_PS), "PID_BIOS_CONTAINER_PS");
}

} // namespace
} // namespace Tovra
