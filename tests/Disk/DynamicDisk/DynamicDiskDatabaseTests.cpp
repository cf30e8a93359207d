// The database of one dynamic disk read from its area: the table of
// contents chosen, the record slots walked and joined, the records turned
// into entities, and hostile headers and records refused with their reason.
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"

#include "DiskTestDoubles.h"
#include "ReservedPartition/DynamicDiskImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Tovra::Disk {
namespace {

using Record = DynamicDiskVolumeManagerDatabase::Record;

// Slots are counted from this block, four of 128 bytes to a block: slot n lies in block 17 + n /
// 4. Slots 0 to 3 would fall on the VMDB header's own block, so the first record is in slot 4, at
// block 18.
constexpr std::uint64_t kConfig = 17; // the config area's start in the database area

const char* const kGroupGuid = "5b4a2a66-6c5a-11e3-8f3e-000c29d8a4f1";

Ldm ldm()
{
    Ldm l;
    l.groupId = kGroupGuid;
    l.groupName = "WinDg0";
    return l;
}

// A database of one disk group, one disk and a simple volume.
LdmDatabase simpleDatabase()
{
    LdmDatabase db;
    // The records refer to each other by id: component 4 belongs to volume 3, and partition 5
    // belongs to component 4 and lies on disk 2. Tests that add records must pick ids that are
    // still free, or mean the clash.
    db.records = {ldmDiskGroup(1, "WinDg0", kGroupGuid), ldmDisk(2, "Disk1", "0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1"),
                  ldmVolume(3, "Volume1", false, 1, 2048, 0x07, "E:"), ldmComponent(4, "Volume1-01", 2, 1, 3),
                  ldmPartition(5, "Disk1-01", 0, 0, 2048, 4, 2)};
    db.volumes = db.components = db.partitions = db.disks = 1;
    return db;
}

// The device's bytes are replaced by the finished area, so block numbers count from the start of
// the database area and not from a disk. Tests may still patch the bytes through the device before
// they load it.
std::shared_ptr<DiskTest::CountingDevice> area(const LdmDatabase& db)
{
    auto device = std::make_shared<DiskTest::CountingDevice>(2048);
    device->bytes() = ldmDatabaseArea(ldm(), db);
    return device;
}

// A complete one-fragment record of these bytes.
std::shared_ptr<Record> recordOf(const std::vector<std::uint8_t>& bytes)
{
    // The fragment size is the size of the whole record, so fragment 0 completes it.
    auto record = std::make_shared<Record>(1, bytes.size());
    record->addFragment(0, bytes.data());
    return record;
}

// A part of the text is enough, so the tests need not repeat the numbers that a reason may carry.
bool mentions(const std::vector<std::string>& refusals, const std::string& text)
{
    return std::any_of(refusals.begin(), refusals.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

TEST(DynamicDiskDatabaseTest, RecordsBecomeEntities)
{
    LdmDatabase db = simpleDatabase();
    // A name longer than a slot's payload: the record spans three slots.
    db.records.push_back(ldmDisk(6, std::string(200, 'n'), "11111111-2222-3333-4444-555555555555"));
    db.disks = 2;
    const auto database = DynamicDiskDatabase::load(area(db), 2);
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->getRefusals().empty());
    EXPECT_EQ(database->getCommittedSequenceNumber(), 10u);
    // The id is a field of 64 bytes. The text takes 36 of them, and the zero after it ends the
    // string built here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(database->getDiskGroupId().data())), kGroupGuid);
    ASSERT_EQ(database->getDiskGroupCount(), 1u);
    EXPECT_EQ(database->getDiskGroup(0)->getName(), "WinDg0");
    EXPECT_EQ(database->getDiskGroup(0)->getDiskGroupGuid(), kGroupGuid);
    ASSERT_EQ(database->getDiskCount(), 2u);
    // getDisk counts positions from 0, while findDisk below takes a record id. Header, id, name
    // and guid of this record need 8 + 2 + 201 + 37 = 248 bytes, more than the 224 that two slots
    // carry, so the name is whole only if three fragments were joined without their slot headers.
    EXPECT_EQ(database->getDisk(1)->getName(), std::string(200, 'n'));
    EXPECT_EQ(database->findDisk(2)->getDiskGuid(), "0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1");
    const auto volume = database->findVolume(3);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getName(), "Volume1");
    EXPECT_EQ(volume->getVolumeType(), "gen");
    EXPECT_EQ(volume->getState(), "ACTIVE");
    EXPECT_EQ(volume->getSize(), 2048u);
    EXPECT_EQ(volume->getPartitionType(), 0x07);
    EXPECT_EQ(volume->getDriveHint(), "E:");
    EXPECT_EQ(volume->getVolumeGuid(), "30313233-3435-3637-3839-3a3b3c3d3e3f");
    EXPECT_FALSE(volume->isRaid5());
    EXPECT_EQ(database->findComponent(4)->getVolumeId(), 3u);
    EXPECT_EQ(database->findComponent(4)->getStripeSize(), 0u);
    const auto partition = database->findPartition(5);
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->getSize(), 2048u);
    EXPECT_EQ(partition->getComponentId(), 4u);
    EXPECT_EQ(partition->getDiskId(), 2u);
    // An id that no record has gives null, so callers must check the result of a look-up.
    EXPECT_EQ(database->findPartition(99), nullptr);
}

TEST(DynamicDiskDatabaseTest, NewestTableOfContentsIsCurrent)
{
    struct Case {
        std::int64_t first, second;
        bool firstHasConfig;
        std::int64_t current; // -1: none
    };
    // The larger number wins in either block, a tie goes to block 1, and negative numbers never
    // make a table current. The tie is made visible by taking "config" from the first table: if
    // the second were chosen, the volume would be found.
    const Case cases[] = {{5, 7, true, 7}, {7, 5, true, 7}, {6, 6, false, 6}, {-1, -2, true, -1}};
    for (const Case& c : cases) {
        auto device = area(simpleDatabase());
        std::vector<std::uint8_t>& bytes = device->bytes();
        // Block 1 gets a copy of block 2's table; then both get their numbers.
        std::copy(bytes.begin() + 1024, bytes.begin() + 1536, bytes.begin() + 512);
        for (auto [block, number] : {std::pair{1, c.first}, std::pair{2, c.second}}) {
            std::vector<std::uint8_t> toc(bytes.begin() + block * 512, bytes.begin() + (block + 1) * 512);
            // The sequence number is 8 bytes, big-endian, at 0Ch. A case of -1 is stored as eight
            // bytes of FFh and has to come back as a negative number, not as the largest one.
            putBigEndian(toc, 0x0C, static_cast<std::uint64_t>(number), 8);
            if (block == 1 && !c.firstHasConfig) {
                // This is the first letter of the first entry's name. The table stays well formed
                // but no longer has an entry called "config".
                toc[0x24] = 'x';
            }
            // Signing comes after the last change to the block, because it has to cover the new
            // number and name.
            toc = signedBlock("TOCBLOCK", toc);
            std::copy(toc.begin(), toc.end(), bytes.begin() + block * 512);
        }
        const auto database = DynamicDiskDatabase::load(device, 2);
        ASSERT_NE(database, nullptr);
        // Both tables are read and counted even when neither is fit to be current.
        EXPECT_EQ(database->getTableOfContentsCount(), 2u);
        const DynamicDiskTableOfContents* table = database->getTableOfContents();
        if (c.current < 0) {
            EXPECT_EQ(table, nullptr);
            // Without a current table nothing tells where the config area lies, so no record is
            // read, yet the load still gives a database object.
            EXPECT_EQ(database->getVolumeCount(), 0u);
            continue;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getSequenceNumber(), c.current);
        // Equal numbers: the first stays current, and it has no "config".
        EXPECT_EQ(database->getVolumeCount(), c.firstHasConfig ? 1u : 0u) << c.first << ' ' << c.second;
        EXPECT_EQ(table->getEntryCount(), 2u);
        EXPECT_EQ(table->getEntryName(1), "log");
    }
}

TEST(DynamicDiskDatabaseTest, FragmentsJoinInIndexOrderAndIncompleteRecordsDrop)
{
    auto device = area(simpleDatabase());
    std::vector<std::uint8_t>& bytes = device->bytes();
    // Slots 4 to 8 hold the five records. Record 3 (the volume) becomes three
    // fragments arriving 2, 0, 1 in slots 9 to 11; the disk (record 2) loses
    // its slot's magic.
    const std::vector<std::uint8_t> volume = ldmVolume(7, "Joined", false, 1, 2048, 0x07);
    // A slot of 128 bytes has a 16-byte header and so carries 112 bytes of the record. The volume
    // record is padded with zeros to three full payloads; its own body length tells where it ends.
    std::vector<std::uint8_t> joined(3 * 112, 0);
    std::copy(volume.begin(), volume.end(), joined.begin());
    const std::uint64_t firstSlot = (kConfig + 1) * 512;
    const int order[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        // Slot header as written here, big-endian: the magic, the slot's number at 4, the record's
        // group number at 8, the fragment index at 12 and the fragment count at 14. The three
        // slots share group 77, and that number is what ties them together.
        std::vector<std::uint8_t> slot(128, 0);
        std::memcpy(slot.data(), "VBLK", 4);
        putBigEndian(slot, 4, 9 + i, 4);
        putBigEndian(slot, 8, 77, 4);
        putBigEndian(slot, 12, order[i], 2);
        putBigEndian(slot, 14, 3, 2);
        std::copy(joined.begin() + order[i] * 112, joined.begin() + (order[i] + 1) * 112, slot.begin() + 16);
        // firstSlot is slot 4, so 5 + i slots further on are slots 9, 10 and 11, the same numbers
        // that were put in their headers.
        std::copy(slot.begin(), slot.end(), bytes.begin() + firstSlot + (5 + i) * 128);
    }
    // A record of two fragments of which one never comes.
    std::vector<std::uint8_t> lonely(128, 0);
    std::memcpy(lonely.data(), "VBLK", 4);
    // Slot 12, group 88, two fragments. The index is left at 0, so fragment 1 is the one that is
    // lacking.
    putBigEndian(lonely, 4, 12, 4);
    putBigEndian(lonely, 8, 88, 4);
    putBigEndian(lonely, 14, 2, 2);
    std::copy(lonely.begin(), lonely.end(), bytes.begin() + firstSlot + 8 * 128);
    // One slot past slot 4 is slot 5, which holds the disk record.
    bytes[firstSlot + 128] = 'X';
    std::vector<std::uint8_t> vmdb(bytes.begin() + kConfig * 512, bytes.begin() + kConfig * 512 + 512);
    // The end sequence is one past the last slot. Five records from slot 4 end at 9; with slots 9
    // to 12 added it must be 13, or the walk would stop before the new fragments.
    putBigEndian(vmdb, 4, 13, 4);
    std::copy(vmdb.begin(), vmdb.end(), bytes.begin() + kConfig * 512);

    const auto database = DynamicDiskDatabase::load(device, 2);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->getDiskCount(), 0u);
    ASSERT_EQ(database->getVolumeCount(), 2u);
    EXPECT_EQ(database->getVolume(1)->getName(), "Joined");
    // Four of the first five records are left after the disk's loss, and the joined volume makes
    // five. The record that waits for its second fragment is not counted.
    EXPECT_EQ(database->getVolumeManagerDatabase()->getRecordCount(), 5u);
}

TEST(DynamicDiskDatabaseTest, AChunkThatCannotBeReadLosesOnlyItsRecords)
{
    LdmDatabase db = simpleDatabase();
    for (int i = 0; i < 8; ++i) {
        // These go to slots 9 to 16 with ids 10 to 17, so a volume's id is its slot number plus
        // one.
        db.records.push_back(ldmVolume(10 + i, "More" + std::to_string(i), false, 1, 100, 0x07));
    }
    auto device = area(db);
    // Block 19 is two blocks past the config start, and 2 * 4 gives slot 8 as its first. Slot 8
    // holds the partition record, which is lost as well.
    device->badBlocks.insert(kConfig + 2); // the slots 8 to 11
    const auto database = DynamicDiskDatabase::load(device, 2);
    ASSERT_NE(database, nullptr);
    // Of the volumes in slots 6 and 9 to 16, the three in slots 9 to 11 are gone.
    EXPECT_EQ(database->getVolumeCount(), 6u);
    // Ids 10 and 13 stand on the two sides of the damage: slot 9 is in the bad block, slot 12 is
    // the first one after it. The walk has to go on past the failed read.
    EXPECT_EQ(database->findVolume(10), nullptr);
    EXPECT_NE(database->findVolume(13), nullptr);
}

// Hostile headers and records: refused with their reason, no read outside
// a buffer, no endless walk; the rest of the database stays as far as it can.
TEST(DynamicDiskDatabaseTest, HostileDatabaseIsRefusedWithItsReason)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one changes
        // a fresh simple database.
        void (*change)(LdmDatabase&);
        const char* reason;
        std::size_t volumes;
    };
    // The first three cases spoil the layout of the slots, so no record is read and no volume is
    // found. The last two add one bad record to a good database: it alone is refused and the
    // volume stays.
    const Case cases[] = {
        {"slot size above the block size", [](LdmDatabase& db) { db.slotSize = 1024; },
         "record slot size above the block size", 0},
        {"first slot block at the end", [](LdmDatabase& db) { db.firstSlotBlock = 400; }, "at or past the slots' end",
         0},
        {"slots past the config area", [](LdmDatabase& db) { db.endSequence = 0xFFFFFFF0u; },
         "record slots past the configuration area", 0},
        {"body length past the joined bytes",
         [](LdmDatabase& db) {
             // The last argument replaces the true body length. 8 header bytes and 200 body bytes
             // would need 208, but a single slot gives only 112.
             db.records.push_back(ldmRecord(0, 0x51, LdmBody().number(9).text("Long"), 200));
         },
         "past its 112 joined bytes", 1},
        {"body length past the end of a record of a 16-byte slot",
         [](LdmDatabase& db) { db.records.push_back(ldmRecord(0, 0x51, LdmBody(), 0xFFFFFFF0)); }, "joined bytes", 1},
    };
    for (const Case& c : cases) {
        LdmDatabase db = simpleDatabase();
        c.change(db);
        const auto database = DynamicDiskDatabase::load(area(db), 2);
        // Refusal does not make the load fail. The object is there and its list of refusals tells
        // why it holds less than expected.
        ASSERT_NE(database, nullptr) << c.what;
        EXPECT_TRUE(mentions(database->getRefusals(), c.reason)) << c.what;
        EXPECT_EQ(database->getVolumeCount(), c.volumes) << c.what;
    }
    // A slot of 16 bytes holds no payload: its records have no header.
    LdmDatabase tiny = simpleDatabase();
    tiny.slotSize = 16;
    tiny.endSequence = 40; // slots 4 to 39 lie in block 1
    const auto database = DynamicDiskDatabase::load(area(tiny), 2);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->getDiskGroupCount(), 0u);
    EXPECT_TRUE(mentions(database->getRefusals(), "past its 0 joined bytes"));
}

TEST(DynamicDiskDatabaseTest, MissingOrDamagedStructures)
{
    // No table of contents in blocks 1 to n: no database.
    EXPECT_EQ(DynamicDiskDatabase::load(area(simpleDatabase()), 1), nullptr);
    struct Case {
        const char* what;
        std::size_t at; // byte of the area changed
        std::uint8_t value;
    };
    // The first two cases spoil the VMDB header at block 17, the third the "config" entry of the
    // table in block 2. All three must leave a database object without a VMDB, unlike the missing
    // table above, which gives null.
    const Case cases[] = {{"no VMDB magic", kConfig * 512, 'X'},
                          {"end sequence 0", kConfig * 512 + 7, 0},
                          {"config area outside", 1024 + 0x24 + 10, 0x40}};
    for (const Case& c : cases) {
        auto device = area(simpleDatabase());
        std::vector<std::uint8_t>& bytes = device->bytes();
        if (c.what == std::string("end sequence 0")) {
            // All four bytes of the end sequence are cleared, so the result is 0 whatever number
            // the fixture wrote. This case does not use its value field.
            std::fill(bytes.begin() + kConfig * 512 + 4, bytes.begin() + kConfig * 512 + 8, 0);
        } else {
            bytes[c.at] = c.value;
        }
        // Only the third case lies before the config area, at byte 1070. Its table is signed anew
        // so that the area it names is refused, and not the table itself.
        if (c.at < kConfig * 512) {
            std::vector<std::uint8_t> toc(bytes.begin() + 1024, bytes.begin() + 1536);
            toc = signedBlock("TOCBLOCK", toc);
            std::copy(toc.begin(), toc.end(), bytes.begin() + 1024);
        }
        const auto database = DynamicDiskDatabase::load(device, 2);
        ASSERT_NE(database, nullptr) << c.what;
        EXPECT_EQ(database->getVolumeManagerDatabase(), nullptr) << c.what;
        EXPECT_EQ(database->getVolumeCount(), 0u) << c.what;
        EXPECT_EQ(database->getCommittedSequenceNumber(), 0u) << c.what;
        EXPECT_EQ(database->getDiskGroupId(), (std::array<std::uint8_t, 64>{})) << c.what;
    }
}

TEST(DynamicDiskRecordTest, ReadersStopAtTheBody)
{
    LdmBody body;
    // In order: a 2-byte field, a number of 9 bytes, a counted string of 3 with a zero inside, and
    // 4 bytes for a fixed string. The reads below must follow the same order, as each starts where
    // the last one ended.
    body.fixed(0x0102, 2).raw({9, 1, 2, 3, 4, 5, 6, 7, 8, 9}).raw({3, 'a', 0, 'b'}).raw({0, 'x', 0, 'y'});
    const auto record = recordOf(ldmRecord(0x12, 0x51, body));
    // The header value is the flags byte followed by the type byte: 12h and 51h give 1251h. Asking
    // for it does not move the read position.
    EXPECT_EQ(record->getHeader(), 0x1251u);
    EXPECT_EQ(record->getType(), 0x51);
    EXPECT_EQ(record->readUint16(), 0x0102);
    EXPECT_EQ(record->readNumber(), 0x0203040506070809u); // only the last 8 bytes remain
    EXPECT_EQ(record->readCountedString(), std::string("a\0b", 3));
    // A fixed string drops its zero bytes, so 0, x, 0, y becomes "xy", whereas the counted string
    // above keeps the zero.
    EXPECT_EQ(record->readFixedString(4), "xy");
    EXPECT_TRUE(record->isFullyRead());
    // A read past the body gives 0 or an empty string instead of throwing. hasOverrun is how a
    // caller tells this from a stored 0, so it has to be asked after the reads.
    EXPECT_EQ(record->readUint32(), 0u);
    EXPECT_TRUE(record->hasOverrun());
    EXPECT_EQ(record->readCountedString(), "");

    std::array<std::uint8_t, 16> guid{};
    for (std::size_t i = 0; i < guid.size(); ++i) {
        guid[i] = static_cast<std::uint8_t>(0x11 * i);
    }
    // The bytes are printed in stored order; the first three groups are not swapped as
    // little-endian fields would be.
    EXPECT_EQ(guidToText(guid), "00112233-4455-6677-8899-aabbccddeeff");

    // An incomplete record reads nothing.
    Record partial(2, 8);
    const std::uint8_t bytes[8] = {0, 0, 0, 0x51, 0, 0, 0, 0};
    partial.addFragment(0, bytes);
    partial.addFragment(5, bytes); // past the fragments: ignored
    EXPECT_FALSE(partial.isComplete());
    EXPECT_EQ(partial.readUint8(), 0);
    EXPECT_TRUE(partial.hasOverrun());
}

TEST(DynamicDiskRecordTest, EntitiesAcceptOnlyWhatFits)
{
    // The numbers after the disk id, as the flags announce them.
    const auto part = [](std::uint8_t flags, std::uint64_t size, std::vector<std::uint64_t> trailing) {
        LdmBody body;
        body.number(5).text("P").fixed(0, 4).fixed(0, 8).fixed(10, 8).fixed(0, 8).number(size).number(4).number(2);
        // The trailing numbers are written whatever the flags say, so a case can let the flags and
        // the body disagree.
        for (const std::uint64_t n : trailing) {
            body.number(n);
        }
        return recordOf(ldmRecord(flags, 0x33, body));
    };
    struct PartitionCase {
        std::uint8_t flags;
        std::uint64_t size;
        std::vector<std::uint64_t> trailing;
        int index; // -1: refused
    };
    // Flag 08h announces a column index and flag 40h a number that must be 0; with both set the
    // index comes first. Without 08h the index is 0. An announced number that is absent, a body
    // not read to its end, or a size of 0 refuses the record.
    const PartitionCase partitions[] = {
        {0x08, 100, {3}, 3},
        {0x40, 100, {0}, 0},
        {0x40, 100, {3}, -1},
        // Windows Server 2008: the column index, then the 0 of flag 40h.
        {0x48, 100, {1, 0}, 1},
        {0x48, 100, {0, 0}, 0},
        {0x48, 100, {1, 2}, -1},
        {0x48, 100, {1, 0, 0}, -1},
        {0x01, 100, {}, -1},
        {0x00, 0, {}, -1},
        {0x00, 100, {7}, -1}, // a byte left over
        {0x00, 100, {}, 0},
    };
    for (const PartitionCase& c : partitions) {
        const auto loaded = DynamicDiskPartition::load(part(c.flags, c.size, c.trailing));
        const std::string what = "flags " + std::to_string(c.flags) + ", " + std::to_string(c.trailing.size()) +
                                 " trailing numbers";
        if (c.index < 0) {
            EXPECT_EQ(loaded, nullptr) << what;
            continue;
        }
        ASSERT_NE(loaded, nullptr) << what;
        EXPECT_EQ(loaded->getIndex(), static_cast<std::uint64_t>(c.index)) << what;
        EXPECT_EQ(loaded->getStart(), 10u) << what;
        EXPECT_EQ(loaded->getSize(), 100u) << what;
    }

    // The last two arguments are the stripe size and the column count. A striped component with no
    // columns is refused.
    EXPECT_EQ(DynamicDiskComponent::load(recordOf(ldmComponent(4, "C", 1, 2, 3, 128, 2)))->getColumnCount(), 2u);
    EXPECT_EQ(DynamicDiskComponent::load(recordOf(ldmComponent(4, "C", 1, 2, 3, 128, 0))), nullptr);
    EXPECT_EQ(DynamicDiskVolume::load(recordOf(ldmVolume(3, "V", false, 1, 0, 7))), nullptr);
    EXPECT_TRUE(DynamicDiskVolume::load(recordOf(ldmVolume(3, "V", true, 1, 10, 7)))->isRaid5());
    // Windows Server 2008 marks RAID-5 by the type text alone: no flag 20h,
    // and so no extra number.
    std::vector<std::uint8_t> raid5 = ldmVolume(3, "V", true, 1, 10, 7);
    // Byte 2 of a record holds its flags and byte 3 its type.
    raid5[2] &= static_cast<std::uint8_t>(~0x20);
    // The extra number takes one byte at the end of the record. It has to go together with its
    // flag, or it would be left over and the record refused.
    raid5.pop_back();
    // The body length at byte 4 leaves out the 8 header bytes and must follow each change of the
    // record's size.
    putBigEndian(raid5, 4, raid5.size() - 8, 4);
    const auto typed = DynamicDiskVolume::load(recordOf(raid5));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getVolumeType(), "raid5");
    EXPECT_TRUE(typed->isRaid5());
    EXPECT_FALSE(DynamicDiskVolume::load(recordOf(ldmVolume(3, "V", false, 1, 10, 7, "E:")))->isRaid5());
    std::vector<std::uint8_t> extra = ldmVolume(3, "V", false, 1, 10, 7);
    extra[2] |= 0x08; // a field that is not read: its bytes are left over
    // The length is raised with the two new bytes, so they belong to the body and the refusal
    // comes from their not being read.
    extra.insert(extra.end(), {1, 'x'});
    putBigEndian(extra, 4, extra.size() - 8, 4);
    EXPECT_EQ(DynamicDiskVolume::load(recordOf(extra)), nullptr);

    std::vector<std::uint8_t> binary(16);
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // Here the guid is 16 raw bytes and is turned into text. The disk record that ldmDisk writes
    // has it as text already, which is handed on unchanged, letter case included, even if it is no
    // guid.
    const auto disk = DynamicDiskDisk::load(recordOf(
        ldmRecord(0, 0x44, LdmBody().number(2).text("D").raw(binary).raw(binary).text("").fixed(0, 4).fixed(0, 8))));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getDiskGuid(), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
    EXPECT_EQ(DynamicDiskDisk::load(recordOf(ldmDisk(2, "D", "ABCdef")))->getDiskGuid(), "ABCdef");

    // Ids that differ above bit 31 are both kept; a look-up finds the first.
    LdmDatabase db = simpleDatabase();
    db.records.push_back(ldmRecord(0, 0x31, LdmBody().number(1)));
    db.records.push_back(ldmVolume(0x100000003ull, "High", false, 1, 10, 7));
    const auto database = DynamicDiskDatabase::load(area(db), 2);
    ASSERT_NE(database, nullptr);
    // The record of type 31h with nothing but an id adds no volume; the two are ids 3 and
    // 100000003h. Cut to 32 bits both would be 3, so the order of the records decides what a
    // look-up of 3 gives.
    EXPECT_EQ(database->getVolumeCount(), 2u);
    EXPECT_EQ(database->findVolume(3)->getName(), "Volume1");
}

} // namespace
} // namespace Tovra::Disk
