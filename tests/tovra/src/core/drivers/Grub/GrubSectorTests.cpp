#include "tovra/src/core/drivers/Grub/GrubSector.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Grub {
namespace {

using Sector = std::array<std::uint8_t, kSectorBytes>;

Sector bootSector(int signatureAt, bool mark = true, const char* text = "GRUB ")
{
    Sector s{};
    if (signatureAt >= 0)
        std::memcpy(s.data() + signatureAt, text, std::strlen(text) + 1);
    if (mark)
        Core::storeLittleEndian16(s.data() + 510, 0xAA55);
    return s;
}

struct SignatureCase {
    const char* name;
    Sector sector;
    bool grub;
};

TEST(GrubSignature, SixBytesFrom74To439AndTheBootMark)
{
    const SignatureCase cases[] = {
        {"text at 74", bootSector(74), true},
        {"text at 439", bootSector(439), true},
        {"text at 73 only", bootSector(73), false},
        {"text at 440 only", bootSector(440), false},
        {"no boot mark", bootSector(200, false), false},
        {"no blank after GRUB", bootSector(200, true, "GRUBx"), false},
        {"no text", bootSector(-1), false},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(isGrubBootSector(c.sector.data()), c.grub) << c.name;
}

TEST(GrubSignature, TheLoadAddressTellsTheGenerationsApartAndEachKeepsItsPointer)
{
    Sector legacy = bootSector(300);
    Core::storeLittleEndian32(legacy.data() + 68, 0x449);
    EXPECT_FALSE(isGrub2BootSector(legacy.data()));
    EXPECT_EQ(stageSectorOf(legacy.data(), false), 0x449u);
    EXPECT_TRUE(setStageSector(legacy.data(), false, 0xFFFFFFFFull));
    EXPECT_EQ(Core::loadLittleEndian32(legacy.data() + 68), 0xFFFFFFFFu);
    // A legacy pointer cannot name a sector beyond 2^32: left as it was.
    EXPECT_FALSE(setStageSector(legacy.data(), false, 0x100000000ull));
    EXPECT_EQ(Core::loadLittleEndian32(legacy.data() + 68), 0xFFFFFFFFu);

    Sector grub2 = bootSector(300);
    Core::storeLittleEndian16(grub2.data() + 90, 0x8000);
    EXPECT_TRUE(isGrub2BootSector(grub2.data()));
    // Beyond 2 TiB the whole 64 bits are written.
    EXPECT_TRUE(setStageSector(grub2.data(), true, 0x123456789Aull));
    EXPECT_EQ(stageSectorOf(grub2.data(), true), 0x123456789Aull);
}

struct ListCase {
    const char* name;
    bool grub2;
    bool extents;
    std::uint64_t first;
    std::uint64_t sectors;
    std::uint32_t blockSize;
    bool planned;
    // {start, count, segment} of run 1 and, when present, run 2.
    std::vector<BlockListRun> runs;
};

TEST(GrubBlockLists, RunsFollowTheDirectBlocksTheIndirectBlockAndTheRest)
{
    const ListCase cases[] = {
        {"legacy stage2 of exactly 12 blocks of 1 KiB", false, false, 1000, 24, 1024, true, {{1001, 23, 0x820}}},
        {"legacy stage2 of 117 KiB in 1 KiB blocks",
         false,
         false,
         1000,
         234,
         1024,
         true,
         {{1001, 23, 0x820}, {1026, 210, 0xB00}}},
        {"core image of 4 KiB blocks longer than 12 blocks",
         true,
         false,
         5000,
         200,
         4096,
         true,
         {{5001, 95, 0x820}, {5104, 104, 0x1400}}},
        {"core image of 2 KiB blocks longer than 12 blocks",
         true,
         false,
         5000,
         50,
         2048,
         true,
         {{5001, 47, 0x820}, {5052, 2, 0xE00}}},
        {"core image shorter than 12 blocks", true, false, 5000, 53, 4096, true, {{5001, 52, 0x820}}},
        {"extent-mapped core image: one run", true, true, 5000, 200, 4096, true, {{5001, 199, 0x820}}},
        {"core image beyond 2 TiB keeps all 64 bits",
         true,
         true,
         0x123456789Aull,
         60,
         4096,
         true,
         {{0x123456789Bull, 59, 0x820}}},
        {"legacy stage2 beyond 2 TiB", false, true, 0x123456789Aull, 60, 1024, false, {}},
        {"file reaching past its indirect block", false, false, 1000, 24 + 512 + 1, 1024, false, {}},
        {"count beyond 16 bits", true, true, 1000, 70000, 4096, false, {}},
        {"empty file", true, true, 1000, 0, 4096, false, {}},
        {"block size no multiple of 512", true, true, 1000, 10, 1000, false, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlockLists lists;
        ASSERT_EQ(planBlockLists(c.grub2, c.extents, c.first, c.sectors, c.blockSize, lists), c.planned);
        if (!c.planned)
            continue;
        ASSERT_EQ(lists.runCount, static_cast<int>(c.runs.size()));
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(lists.runs[i].start, c.runs[i].start) << "run " << i + 1;
            EXPECT_EQ(lists.runs[i].count, c.runs[i].count) << "run " << i + 1;
            EXPECT_EQ(lists.runs[i].segment, c.runs[i].segment) << "run " << i + 1;
        }
    }
}

TEST(GrubBlockLists, TablesAreClearedAndFilledFromTheEndOfTheSector)
{
    BlockLists lists;
    ASSERT_TRUE(planBlockLists(true, false, 0x100000000ull, 200, 4096, lists));
    Sector core;
    core.fill(0xCC);
    writeBlockLists(core.data(), true, lists);
    EXPECT_EQ(core[463], 0xCC);
    EXPECT_EQ(Core::loadLittleEndian64(core.data() + 500), 0x100000001ull);
    EXPECT_EQ(Core::loadLittleEndian16(core.data() + 508), 95);
    EXPECT_EQ(Core::loadLittleEndian16(core.data() + 510), 0x820);
    EXPECT_EQ(Core::loadLittleEndian64(core.data() + 488), 0x100000000ull + 104);
    EXPECT_EQ(Core::loadLittleEndian16(core.data() + 496), 104);
    EXPECT_EQ(Core::loadLittleEndian16(core.data() + 498), 0x1400);
    for (std::size_t at = 464; at < 488; ++at)
        EXPECT_EQ(core[at], 0) << at;
    EXPECT_EQ(coreImageFirstRunStart(core.data()), 0x100000001ull);

    ASSERT_TRUE(planBlockLists(false, false, 1000, 24, 1024, lists));
    Sector stage2;
    stage2.fill(0xCC);
    writeBlockLists(stage2.data(), false, lists);
    EXPECT_EQ(stage2[479], 0xCC);
    EXPECT_EQ(Core::loadLittleEndian32(stage2.data() + 504), 1001u);
    EXPECT_EQ(Core::loadLittleEndian16(stage2.data() + 508), 23);
    EXPECT_EQ(Core::loadLittleEndian16(stage2.data() + 510), 0x820);
    for (std::size_t at = 480; at < 504; ++at)
        EXPECT_EQ(stage2[at], 0) << at;
}

// An inode's block area holding an extent root over tree blocks of 1 KiB.
struct ExtentTree {
    std::array<std::uint8_t, 60> root{};
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;

    bool read(std::uint64_t block, std::uint8_t* buffer) const
    {
        const auto found = blocks.find(block);
        if (found == blocks.end())
            return false;
        std::memcpy(buffer, found->second.data(), found->second.size());
        return true;
    }
};

TEST(GrubStageFile, TheFirstBlockIsPointerZeroOrTheExtentAtLogicalBlockZero)
{
    const auto reader = [](const ExtentTree& tree) {
        return [&tree](std::uint64_t block, std::uint8_t* buffer) { return tree.read(block, buffer); };
    };
    ExtentTree pointers;
    Core::storeLittleEndian32(pointers.root.data(), 777);
    EXPECT_EQ(stageFirstBlock(pointers.root.data(), false, 1024, 10000, reader(pointers)), 777u);

    ExtentTree leaf;
    Ext::writeExtentHeader(leaf.root.data(), 2, 4, 0);
    Ext::writeExtent(leaf.root.data(), 0, 5, 3, 900);
    Ext::writeExtent(leaf.root.data(), 1, 0, 8, 1234);
    EXPECT_EQ(stageFirstBlock(leaf.root.data(), true, 1024, 10000, reader(leaf)), 1234u);

    ExtentTree indexed;
    Ext::writeExtentHeader(indexed.root.data(), 1, 4, 1);
    Core::storeLittleEndian32(indexed.root.data() + 12, 0);
    Core::storeLittleEndian32(indexed.root.data() + 16, 50);
    std::vector<std::uint8_t> node(1024);
    Ext::writeExtentHeader(node.data(), 1, 84, 0);
    Ext::writeExtent(node.data(), 0, 0, 20, 4321);
    indexed.blocks[50] = node;
    EXPECT_EQ(stageFirstBlock(indexed.root.data(), true, 1024, 10000, reader(indexed)), 4321u);

    // An unreadable child, a tree beyond the filesystem or no extent at 0: none.
    indexed.blocks.clear();
    EXPECT_EQ(stageFirstBlock(indexed.root.data(), true, 1024, 10000, reader(indexed)), 0u);
    EXPECT_EQ(stageFirstBlock(leaf.root.data(), true, 1024, 1000, reader(leaf)), 0u);
    ExtentTree none;
    Ext::writeExtentHeader(none.root.data(), 1, 4, 0);
    Ext::writeExtent(none.root.data(), 0, 3, 8, 1234);
    EXPECT_EQ(stageFirstBlock(none.root.data(), true, 1024, 10000, reader(none)), 0u);
}

} // namespace
} // namespace Tovra::Grub
