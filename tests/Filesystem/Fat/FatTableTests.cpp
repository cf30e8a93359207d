// FAT entries: the codecs of the three widths, the classes of a raw value,
// the dirty bits, FSInfo, and the table set's chunk cache over every copy.
#include "FatTestGraph.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/Fat1632VolumeIntegrity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace FatTest;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian32;

// Each codec edits bytes shared with neighbouring or reserved bits, so the cases compare the raw
// buffer as well as the decoded values.
TEST(FatEntryCodecs, WidthsAndKeptBits)
{
    Fs::FatTableChunk chunk(4096);
    std::uint8_t* b = chunk.buffer.get();
    const Fs::Fat12TableParser fat12(512);
    b[0] = 0xF8, b[1] = 0xFF, b[2] = 0xFF;
    // Two 12-bit entries share three bytes, and the middle one is split. Writing 0x123 to entry 1
    // puts its low nibble 3 in the top of b[1] and 0x12 in b[2], giving F8 3F 12; entry 0 still
    // reads 0xFF8.
    fat12.setEntry(1, chunk, 0x123);
    EXPECT_EQ(b[1] & 0x0F, 0x0F) << "entry 0's top nibble";
    EXPECT_EQ(fat12.getEntry(0, chunk), 0xFF8u);
    EXPECT_EQ(fat12.getEntry(1, chunk), 0x123u);
    // The even entry takes b[0] and the low nibble of b[1]: the bytes become 56 34 12, and the 3
    // that belongs to entry 1 survives.
    fat12.setEntry(0, chunk, 0x456);
    EXPECT_EQ(b[1] >> 4, 0x3) << "entry 1's low nibble";
    EXPECT_EQ(fat12.getEntry(1, chunk), 0x123u);
    EXPECT_TRUE(chunk.dirty);

    // FAT32 keeps the top four bits of a cell; the XP layout writes all 32.
    const Fs::Fat32TableParser fat32(512);
    const Fs::Fat32XPTableParser xp(512);
    // Entry 2 is the four bytes at offset 8. The cell is reset to this pattern before later steps
    // so that each starts with known top bits.
    storeLittleEndian32(b + 8, 0xA0000003);
    fat32.setEntry(2, chunk, 5);
    EXPECT_EQ(loadLittleEndian32(b + 8), 0xA0000005u);
    EXPECT_EQ(fat32.getEntry(2, chunk), 5u);
    // A value wider than 28 bits is masked first, so its top four bits can't replace the kept 0xA.
    fat32.setEntry(2, chunk, 0xFFFFFFFF);
    EXPECT_EQ(loadLittleEndian32(b + 8), 0xAFFFFFFFu);
    storeLittleEndian32(b + 8, 0xA0000003);
    xp.setEntry(2, chunk, 5);
    EXPECT_EQ(loadLittleEndian32(b + 8), 5u);
    storeLittleEndian32(b + 8, 0xA0000003);
    EXPECT_EQ(xp.getEntry(2, chunk), 0xA0000003u);
    // The layout is told from the value of FAT entry 1: the standard layout leaves its top four
    // bits clear.
    EXPECT_TRUE(Fs::Fat32XPTableParser::isXpLayout(0xFFFFFFFF));
    EXPECT_FALSE(Fs::Fat32XPTableParser::isXpLayout(0x0FFFFFFF));
}

TEST(FatEntryClassifier, ValueClasses)
{
    // Clusters are numbered from 2, so n clusters make 2 to n + 1 valid links: 2 to 4085 here,
    // 60001 and 70001 as the last ones below. With 4084 clusters, 4086 (0xFF6) is the single value
    // left between the last link and the bad-cluster mark.
    const Fs::Fat12EntryClassifier fat12(4084);
    const Fs::Fat16EntryClassifier fat16(60000);
    const Fs::Fat32EntryClassifier fat32(70000);
    struct Case {
        const Fs::FatEntryClassifier* classifier;
        std::uint32_t value;
        Fs::FatEntryType type;
    };
    // Each width is probed on both sides of its limits. Values that don't fit the width, such as
    // 0x1000 for FAT12 or 0x10000000 for FAT32, are Invalid and not end marks, and so is 1, which
    // names no cluster.
    const Case cases[] = {
        {&fat12, 0, Fs::Free},
        {&fat12, 1, Fs::Invalid},
        {&fat12, 2, Fs::Link},
        {&fat12, 4085, Fs::Link},
        {&fat12, 4086, Fs::OutOfRange},
        {&fat12, 0xFF6, Fs::OutOfRange},
        {&fat12, 0xFF7, Fs::Bad},
        {&fat12, 0xFF8, Fs::EndOfChain},
        {&fat12, 0xFFF, Fs::EndOfChain},
        {&fat12, 0x1000, Fs::Invalid},
        {&fat16, 60001, Fs::Link},
        {&fat16, 60002, Fs::OutOfRange},
        {&fat16, 0xFFF7, Fs::Bad},
        {&fat16, 0xFFFF, Fs::EndOfChain},
        {&fat32, 70001, Fs::Link},
        {&fat32, 70002, Fs::OutOfRange},
        {&fat32, 0x0FFFFFF7, Fs::Bad},
        {&fat32, 0x0FFFFFF8, Fs::EndOfChain},
        {&fat32, 0x10000000, Fs::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.classifier->classify(c.value), c.type) << std::hex << c.value;
    EXPECT_EQ(fat16.getEndOfChainMarker(), 0xFFFFu);
    EXPECT_EQ(fat32.getBadClusterMarker(), 0x0FFFFFF7u);
}

// A table of FAT12 entries in 17 chunks and more, over two copies.
struct FatTableTable {
    // Sector 0 is reserved, the copies follow back to back from sector 1, and ten spare sectors
    // end the device. A chunk of 3 sectors is 1536 bytes, or 1024 entries of 12 bits, so 51
    // sectors give 17 chunks, one more than the cache holds. With entries at 0 the count covers
    // whole chunks alone; a table ending in a short chunk has to pass its own count.
    explicit FatTableTable(std::uint64_t sectorsPerFat = 51, std::uint32_t fats = 2, std::uint32_t active = 0,
                           bool mirrored = true, std::uint64_t entries = 0)
        : device(std::make_shared<DiskTest::CountingDevice>(1 + fats * sectorsPerFat + 10)),
          block(guard.flag(), device, device->getBlockCount()), parser(std::make_shared<Fs::Fat12TableParser>(512)),
          manager(
              std::make_shared<Fs::FatTableChunkManagerMounted>(block, fats, active, mirrored, 1, sectorsPerFat, 3)),
          set(std::make_shared<Fs::FatTableChunkOwnerMounted>(3 * 512), manager, parser, guard.flag(), 512,
              entries != 0 ? entries : sectorsPerFat / 3 * 1024)
    {
    }
    // Reads the device's bytes past the cache, so changes show up after a flush or an eviction.
    // The sectors per FAT must match those given to the constructor, or the offset of a later copy
    // is wrong.
    std::vector<std::uint8_t> copy(std::uint32_t index, std::uint64_t sectorsPerFat = 51) const
    {
        const auto begin = device->bytes().begin() + static_cast<std::ptrdiff_t>((1 + index * sectorsPerFat) * 512);
        return {begin, begin + static_cast<std::ptrdiff_t>(sectorsPerFat * 512)};
    }
    // The order of these members matters: the block server takes the guard's flag, the manager
    // takes the block server, and the set takes the manager and the parser.
    Fs::FatReadOnlyEnforcer guard;
    std::shared_ptr<DiskTest::CountingDevice> device;
    Fs::FatBlockServer block;
    std::shared_ptr<Fs::FatTableParser> parser;
    std::shared_ptr<Fs::FatTableChunkManager> manager;
    Fs::FatTableSet set;
};

TEST(FatTableSet, SixteenChunksInLeastRecentlyUsedOrder)
{
    FatTableTable t;
    // Index chunk * 1024 is the first entry of a chunk, so each call loads another one and chunk 0
    // ends up least recently used.
    for (std::uint64_t chunk = 0; chunk < 16; ++chunk)
        t.set.getEntry(chunk * 1024);
    EXPECT_EQ(t.device->reads.size(), 16u);
    // All clean: a seventeenth chunk evicts the least recent without a write.
    t.set.getEntry(16 * 1024);
    EXPECT_TRUE(t.device->writes.empty());
    // This hit also makes chunk 1 recent, so the miss on chunk 0 below evicts chunk 2.
    t.set.getEntry(1024);
    EXPECT_EQ(t.device->reads.size(), 17u) << "chunk 1 is still held";
    t.set.getEntry(0);
    EXPECT_EQ(t.device->reads.size(), 18u) << "chunk 0 was evicted";

    // One dirty chunk that is not the least recent: the miss writes nothing.
    t.set.setEntry(5 * 1024, 0x123);
    // Chunk 2 is gone, so this is a miss; the victim is chunk 3, which is clean, and the dirty
    // chunk 5 stays in the cache unwritten.
    t.set.getEntry(2 * 1024);
    EXPECT_TRUE(t.device->writes.empty());
    // When the victim is dirty every dirty chunk goes, sorted, to each copy.
    FatTableTable u;
    for (std::uint64_t chunk = 0; chunk < 16; ++chunk)
        u.set.setEntry(chunk * 1024 + 3, 0xABC);
    // Touching chunk 3 makes the order of use differ from the order on disk, so the writes checked
    // below can't be sorted by accident.
    u.set.getEntry(3 * 1024);
    // Chunk 16 needs a slot and the victim, chunk 0, is dirty: all 16 dirty chunks go to both
    // copies, which makes 32 writes.
    u.set.setEntry(16 * 1024 + 1, 0xDEF);
    ASSERT_EQ(u.device->writes.size(), 32u);
    // Chunk i starts at sector 1 + 3i in the first copy and 52 + 3i in the second. One copy is
    // finished before the next begins, so the head moves one way through each.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(u.device->writes[i].start, 1 + i * 3);
        EXPECT_EQ(u.device->writes[16 + i].start, 1 + 51 + i * 3);
    }
    // The eviction cleaned the other chunks, leaving chunk 16 as the one this flush has to write
    // before the copies can match.
    u.set.flush();
    EXPECT_EQ(u.copy(0), u.copy(1));
    EXPECT_EQ(u.set.getEntry(16 * 1024 + 1), 0xDEFu);
}

TEST(FatTableSet, FindRunsAndTheLastShortChunk)
{
    // 50 sectors are 16 full chunks and one of 2 sectors. The explicit count of 16394 puts the
    // last ten entries in that short chunk, whose read must stop at the end of the copy and not
    // run on into the next.
    FatTableTable t(50, 2, 0, true, 16 * 1024 + 10);
    t.set.getEntry(16 * 1024);
    EXPECT_EQ(t.device->reads.back(), (DiskTest::CountingDevice::Range{1 + 48, 2})) << "the last chunk's 2 sectors";
    const std::uint64_t last = t.set.getEntryCount() - 1;
    // The run stops at the end of the table, however large the limit.
    EXPECT_EQ(t.set.getRunLength(last, 0, true, 0xFFFFFFFF), 1u);
    EXPECT_EQ(t.set.getRunLength(last, 7, true, 0xFFFFFFFF), 0u);
    t.set.setEntry(5, 7);
    std::uint64_t index = 99;
    // The one entry holding 7 is number 5, below the 10 passed in. With false it is not found and
    // index keeps its 99; with true it is.
    EXPECT_FALSE(t.set.find(7, index, 10, false));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(t.set.find(7, index, 10, true));
    EXPECT_EQ(index, 5u);
    // Entries 2, 3 and 4 are zero and 5 is not, so the run is 3. With false the run counts entries
    // that differ from the value: entry 5 alone.
    EXPECT_EQ(t.set.getRunLength(2, 0, true, 10), 3u);
    EXPECT_EQ(t.set.getRunLength(5, 0, false, 10), 1u);
    EXPECT_EQ(statusOf([&] { t.set.getEntry(t.set.getEntryCount()); }), 40);

    // The count of 100 is far below what the sectors can hold, which leaves room to grow without
    // changing the geometry.
    FatTableTable small(51, 2, 0, true, 100);
    small.set.setEntry(99, 0xFFF);
    small.set.adjustEntryCount(3);
    EXPECT_EQ(small.set.getEntryCount(), 103u);
    // Entries gained by growing must read as free, and the later shrink must leave entry 99 as it
    // was.
    for (std::uint64_t i : {100, 101, 102})
        EXPECT_EQ(small.set.getEntry(i), 0u);
    small.set.adjustEntryCount(-3);
    EXPECT_EQ(small.set.getEntryCount(), 100u);
    EXPECT_EQ(small.set.getEntry(99), 0xFFFu);

    // After a flush a new owner loses nothing; the next access reads again.
    small.set.flush();
    const std::size_t reads = small.device->reads.size();
    // The new owner starts with no chunks, so anything dirty in the old one has to be on the
    // device first; the next access then costs one read.
    small.set.attachChunkOwner(std::make_shared<Fs::FatTableChunkOwnerMounted>(3 * 512));
    EXPECT_EQ(small.set.getEntry(99), 0xFFFu);
    EXPECT_EQ(small.device->reads.size(), reads + 1);
}

// A copy that fails does not stop the others; the failure is the flush's
// error and the chunk stays dirty until a flush gets it everywhere.
TEST(FatTableSet, FlushWritesEveryCopyOrReportsTheFirstFailure)
{
    FatTableTable t(51, 3);
    t.set.setEntry(10, 0x321);
    // Sector 52 is the first chunk of the middle copy. The flush must go on to the third copy and
    // still raise the error.
    t.device->badBlocks = {1 + 51};
    EXPECT_EQ(statusOf([&] { t.set.flush(); }), 43);
    EXPECT_EQ(t.copy(0), t.copy(2));
    EXPECT_NE(t.copy(0), t.copy(1));
    t.device->badBlocks.clear();
    // No entry is set again in between, so the middle copy can catch up just because the chunk was
    // still marked dirty.
    t.set.flush();
    EXPECT_EQ(t.copy(0), t.copy(1));

    // A chunk whose read failed is not served later.
    FatTableTable r;
    // Reading fails on the first copy's chunk although the second copy is intact: the error is
    // raised, with no fallback to the other copy.
    r.device->badBlocks = {1};
    EXPECT_EQ(statusOf([&] { r.set.getEntry(3); }), 43);
    // Entry 3 is the top nibble of byte 4 and the whole of byte 5, so 0x77 there reads as 0x770. A
    // chunk kept from the failed read would not show the change.
    r.device->bytes()[512 + 5] = 0x77;
    r.device->badBlocks.clear();
    EXPECT_EQ(r.set.getEntry(3), 0x770u);
}

TEST(FatTableSet, ActiveCopyAndGeometry)
{
    // Mirroring off: only the active copy is read and written.
    FatTableTable t(51, 2, 1, false);
    t.set.setEntry(4, 0x444);
    t.set.flush();
    for (const auto& range : t.device->reads)
        EXPECT_GE(range.start, 1u + 51);
    for (const auto& range : t.device->writes)
        EXPECT_GE(range.start, 1u + 51);
    EXPECT_EQ(t.copy(0), std::vector<std::uint8_t>(51 * 512, 0));

    Fs::FatReadOnlyEnforcer guard;
    auto device = std::make_shared<DiskTest::CountingDevice>(200);
    Fs::FatBlockServer block(guard.flag(), device, 200);
    // Copies are numbered from 0, so 2 is no active copy when there are two. A table of zero
    // sectors is refused the same way.
    EXPECT_EQ(statusOf([&] { Fs::FatTableChunkManagerMounted(block, 2, 2, false, 1, 10, 3); }), 40);
    EXPECT_EQ(statusOf([&] { Fs::FatTableChunkManagerMounted(block, 2, 0, true, 1, 0, 3); }), 40);
    auto manager = std::make_shared<Fs::FatTableChunkManagerMounted>(block, 2, 0, true, 1, 2, 3);
    // Two sectors hold 682 twelve-bit entries, not 1000.
    EXPECT_EQ(statusOf([&] {
                  // The set checks the capacity when it is built: 1000 entries need 1500 bytes,
                  // and two sectors have 1024.
                  Fs::FatTableSet(std::make_shared<Fs::FatTableChunkOwnerMounted>(1536), manager,
                                  std::make_shared<Fs::Fat12TableParser>(512), guard.flag(), 512, 1000);
              }),
              40);
    t.guard.setReadOnly(true);
    // The chunk of entry 4 is already cached, so the refusal comes from changing the entry and
    // doesn't wait for a device write.
    EXPECT_EQ(statusOf([&] { t.set.setEntry(4, 1); }), 20);
}

// mkfs.fat writes FAT[1] = 0x0FFFFFFF: the standard layout, whose writes keep
// the top four bits; the dirty bits reach both copies at once.
TEST(FatVolumeIntegrity, Fat32LayoutAndDirtyBitsOnAMkfsVolume)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("v.img");
    if (!makeFatImage(image, 40, "-F 32 -s 1"))
        GTEST_SKIP() << "mkfs.fat is not available";
    std::vector<std::uint8_t> bytes = readBytes(image);
    const Fs::FatBpb bpb(bytes.data());
    const std::size_t fat0 = bpb.getReservedSectorCount() * 512;
    const std::size_t fat1 = fat0 + bpb.getSectorsPerFat() * 512;
    // The change goes into a copy because the unmarked bytes are used again below for the XP
    // layout.
    std::vector<std::uint8_t> marked = bytes;
    // Entry 10 sits at byte 40 of the table. It stays free, but its top bits are set so that the
    // write below can be seen to keep them: linking it to 11 gives 0xA000000B.
    storeLittleEndian32(&marked[fat0 + 40], 0xA0000000);
    FatGraph g(marked);
    EXPECT_EQ(g.tableSet->getEntry(1), 0x0FFFFFFFu);
    EXPECT_FALSE(g.xpLayout);
    g.tableSet->setEntry(10, 11);
    g.tableSet->flush();
    EXPECT_EQ(loadLittleEndian32(&g.bytes()[fat0 + 40]), 0xA000000Bu);

    Fs::Fat1632VolumeIntegrity integrity(*g.tableSet, g.guard.flag(), Fs::Fat1632VolumeIntegrity::kFat32Clean,
                                         Fs::Fat1632VolumeIntegrity::kFat32NoHardError);
    EXPECT_TRUE(integrity.getCleanlyShutdown());
    EXPECT_TRUE(integrity.getNoHardError());
    // The count is taken after the flush, so nothing else is pending and the increases come from
    // the integrity bits.
    const std::size_t writes = g.device->writes.size();
    // Clearing the clean bit of entry 1 turns 0x0FFFFFFF into 0x07FFFFFF. Both copies get it
    // without a flush call, so the mark is on disk before later changes.
    integrity.setCleanlyShutdown(false);
    EXPECT_EQ(g.device->writes.size(), writes + 2);
    EXPECT_EQ(loadLittleEndian32(&g.bytes()[fat0 + 4]), 0x07FFFFFFu);
    EXPECT_EQ(loadLittleEndian32(&g.bytes()[fat1 + 4]), 0x07FFFFFFu);
    EXPECT_FALSE(integrity.getCleanlyShutdown());
    integrity.setCleanlyShutdown(true);
    // Setting the bit to the value it already has writes again: three calls on two copies make the
    // 6 writes.
    integrity.setCleanlyShutdown(true);
    EXPECT_EQ(g.device->writes.size(), writes + 6);
    // In the XP layout the same entry is read whole.
    storeLittleEndian32(&bytes[fat0 + 4], 0xFFFFFFFF);
    // The graph reads entry 1 while it is built and keeps the XP parser or swaps in the standard
    // one by what it finds.
    FatGraph xp(bytes);
    EXPECT_TRUE(xp.xpLayout);
    EXPECT_EQ(xp.tableSet->getEntry(1), 0xFFFFFFFFu);
    g.guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { integrity.setNoHardError(false); }), 20);
}

TEST(Fat32FreeSpaceMetaData, TrustedOnlyWithItsSignatures)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("v.img");
    if (!makeFatImage(image, 40, "-F 32 -s 1"))
        GTEST_SKIP() << "mkfs.fat is not available";
    std::vector<std::uint8_t> bytes = readBytes(image);
    const Fs::FatBpb bpb(bytes.data());
    const std::size_t info = bpb.getFsInfoSector() * 512;
    const std::uint32_t n = bpb.getDataClusterCount();
    struct Case {
        std::uint32_t count;
        std::uint32_t hint;
        bool spoilSignature;
        bool hasCount;
        std::uint32_t expectedCount;
        std::uint32_t expectedHint;
    };
    // The count and the hint are judged separately. A count of n can't be right, as the FAT32 root
    // directory takes at least one cluster, yet its hint of 5 is used. A hint past the last
    // cluster, n + 1, falls back to 2. A broken signature discards both fields.
    const Case cases[] = {{n - 1, 5, false, true, n - 1, 5},
                          {n, 5, false, false, 0, 5},
                          {100, 0xFFFFFFFF, false, true, 100, 2},
                          {100, n + 2, false, true, 100, 2},
                          {100, 5, true, false, 0, 2}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> copy = bytes;
        // In the FSInfo sector the free count is at byte 488 and the next-free hint at 492, both
        // little-endian.
        storeLittleEndian32(&copy[info + 488], c.count);
        storeLittleEndian32(&copy[info + 492], c.hint);
        // Flipping one bit of the signature at byte 484 is enough to have the whole sector
        // rejected.
        if (c.spoilSignature)
            copy[info + 484] ^= 1;
        FatGraph g(copy);
        // The starting values equal the results expected for a rejected sector, so a field that is
        // not accepted must come out as 0 or 2.
        bool hasCount = false;
        std::uint32_t count = 0;
        std::uint32_t hint = 2;
        g.fsInfo->getInfo(hasCount, count, hint);
        EXPECT_EQ(hasCount, c.hasCount) << c.count;
        EXPECT_EQ(count, c.expectedCount);
        EXPECT_EQ(hint, c.expectedHint);
        // An unknown count is stored as 0xFFFFFFFF and not as the 0 passed along, which would
        // claim a full volume. The bytes are checked without a flush, so the call itself has to
        // write them.
        g.fsInfo->putInfo(false, 0, 9);
        if (c.spoilSignature) {
            // The whole image is compared, so a write to another sector would be caught too.
            EXPECT_EQ(g.bytes(), copy) << "an untrusted FSInfo is never written";
        } else {
            EXPECT_EQ(loadLittleEndian32(&g.bytes()[info + 488]), 0xFFFFFFFFu);
            EXPECT_EQ(loadLittleEndian32(&g.bytes()[info + 492]), 9u);
        }
    }
}

} // namespace
