// The on-disk structures over hand-made bytes: extent trees good and
// damaged, directory entries at the edge of their block, inode functions.
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include "Core/ByteOrder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

namespace Core = Tovra::Core;
namespace Ext = Tovra::Ext;

// Hand-made bytes stand in for a disk here: a sound structure is built in memory, a field or two
// is changed, and the Ext function's answer is compared with the expected one. Extent trees are
// walked through callbacks that serve blocks from a map, so a read can be made to fail. The tree,
// directory entry and attribute block cases each start from a fresh buffer, so their changes never
// add up. The inode checks instead carry one buffer from step to step, and their order matters.
constexpr std::uint32_t kBlockSize = 1024;

// An extent root of depth 1 whose one index names block 5, a leaf holding {0, 3, 10}.
struct Tree {
    // Sixty bytes are the room an inode gives its extent root: a 12-byte header and four 12-byte
    // entries.
    std::vector<std::uint8_t> root = std::vector<std::uint8_t>(60, 0);
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;
    // Block numbers from 0 to 99 are valid; 100 is the first one refused.
    std::uint64_t blocksCount = 100;
    bool readable = true;

    Tree()
    {
        // The last three arguments are the entries in use, the entries there is room for, and the
        // depth; they land at bytes 2, 4 and 6, which the damage cases overwrite.
        Ext::writeExtentHeader(root.data(), 1, 4, 1);
        Core::storeLittleEndian32(root.data() + 12, 0);
        // The index entry keeps its child's low 32 bits at byte 4 of the entry, here 12 + 4 = 16.
        // The high bits stay zero from the fill.
        Core::storeLittleEndian32(root.data() + 16, 5);
        std::vector<std::uint8_t>& leaf = blocks[5];
        leaf.assign(kBlockSize, 0);
        // Room for (1024 - 12) / 12 = 84 entries, rounded down. Depth 0 marks a leaf, one less
        // than the root's depth.
        Ext::writeExtentHeader(leaf.data(), 1, (kBlockSize - 12) / 12, 0);
        Ext::writeExtent(leaf.data(), 0, 0, 3, 10);
    }

    // Runs the walk over the tree as it stands, so damage must be done before the call. The
    // visitor always returns true, which leaves the outcome to the tree and the reader. Pass a
    // vector to collect the extents in the order they are visited.
    Ext::ExtentWalk walk(std::vector<Ext::Extent>* seen = nullptr)
    {
        return Ext::walkExtents(
            root.data(), kBlockSize, blocksCount,
            [this](std::uint64_t block, std::uint8_t* buffer) {
                const auto found = blocks.find(block);
                // A block missing from the map fails like an unreadable one, so a walk that strays
                // to a wrong number does not end as Done.
                if (!readable || found == blocks.end())
                    return false;
                std::copy(found->second.begin(), found->second.end(), buffer);
                return true;
            },
            [seen](const Ext::Extent& extent) {
                if (seen != nullptr)
                    seen->push_back(extent);
                return true;
            });
    }
};

struct TreeCase {
    // Becomes part of the test's name in gtest, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::function<void(Tree&)> damage;
    Ext::ExtentWalk expected;
};

class ExtentTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ExtentTree, IsWalkedOrRefused)
{
    Tree tree;
    GetParam().damage(tree);
    EXPECT_EQ(tree.walk(), GetParam().expected);
}

// Worked limits: room for 5 entries would need 12 + 5 * 12 = 72 bytes of the root's 60, and an
// extent of 91 blocks from block 10 ends after block 100, one past the last valid block, 99.
INSTANTIATE_TEST_SUITE_P(
    Ext, ExtentTree,
    ::testing::Values(
        TreeCase{"Sound", [](Tree&) {}, Ext::ExtentWalk::Done},
        TreeCase{"RootMagic", [](Tree& t) { Core::storeLittleEndian16(t.root.data(), 0xF30B); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"RootDeeperThanFive", [](Tree& t) { Core::storeLittleEndian16(t.root.data() + 6, 6); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"MoreEntriesThanRoom", [](Tree& t) { Core::storeLittleEndian16(t.root.data() + 2, 5); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"RoomBeyondTheRoot", [](Tree& t) { Core::storeLittleEndian16(t.root.data() + 4, 5); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"ChildAtTheWrongDepth", [](Tree& t) { Core::storeLittleEndian16(t.blocks[5].data() + 6, 1); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"ChildMagic", [](Tree& t) { Core::storeLittleEndian16(t.blocks[5].data(), 0); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"ChildBeyondTheFilesystem", [](Tree& t) { Core::storeLittleEndian32(t.root.data() + 16, 100); },
                 Ext::ExtentWalk::Corrupt},
        TreeCase{"ChildUnreadable", [](Tree& t) { t.readable = false; }, Ext::ExtentWalk::Corrupt},
        TreeCase{"ExtentRunsPastTheEnd", [](Tree& t) { Ext::writeExtent(t.blocks[5].data(), 0, 0, 91, 10); },
                 Ext::ExtentWalk::Corrupt},
        // A 48-bit start beyond 2^32 is refused, never cut to its low half.
        TreeCase{"StartAboveFourGiBlocks",
                 [](Tree& t) {
                     t.blocksCount = 1ull << 32;
                     // Cut to 32 bits this start would be 10, the sound extent's own start, and
                     // the walk would wrongly end as Done.
                     Ext::writeExtent(t.blocks[5].data(), 0, 0, 3, (1ull << 32) + 10);
                 },
                 Ext::ExtentWalk::Corrupt}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The parameterised tests register as Ext/ExtentTree, so this plain test can share the name
// without mixing fixtures in one suite.
TEST(ExtentTree, ExtentsKeepTheirWholeStartAndUninitialisedLength)
{
    Tree tree;
    // The count must exceed 2^33 + 10, or the first extent's neighbour would be refused before its
    // length is seen.
    tree.blocksCount = 1ull << 40;
    Core::storeLittleEndian16(tree.blocks[5].data() + 2, 2);
    // A stored length above 32768 marks an uninitialised extent, whose real length is the rest:
    // 40000 - 32768 = 7232.
    Ext::writeExtent(tree.blocks[5].data(), 1, 3, 40000, (1ull << 33) + 7);
    std::vector<Ext::Extent> seen;
    ASSERT_EQ(tree.walk(&seen), Ext::ExtentWalk::Done);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].start, 10u);
    EXPECT_EQ(seen[0].length, 3u);
    EXPECT_EQ(seen[1].start, (1ull << 33) + 7);
    EXPECT_EQ(seen[1].length, 7232u);
    EXPECT_EQ(seen[1].rawLength, 40000);
}

TEST(DirEntry, IsBoundedByItsBlock)
{
    struct Case {
        std::size_t offset;
        std::uint16_t recordLength;
        std::uint8_t nameLength;
        bool valid;
    };
    // A record must hold its 8-byte header and its name, and end within the block: 8 bytes cannot
    // hold a 1-byte name, 1000 + 24 = 1024 just fits, and 1000 + 28 does not.
    for (const Case& c :
         {Case{0, 12, 1, true}, Case{0, 6, 0, false}, Case{0, 8, 1, false}, Case{0, 1024, 255, true},
          Case{1000, 24, 4, true}, Case{1000, 28, 4, false}, Case{1020, 8, 0, false}, Case{1024, 8, 0, false}}) {
        // Eight spare bytes let the header at offset 1024 be written inside the vector, while the
        // reader is still told the block is 1024 long.
        std::vector<std::uint8_t> block(kBlockSize + 8, 0);
        Ext::writeDirEntryHeader(block.data() + c.offset, 11, c.recordLength, c.nameLength, 1);
        Ext::DirEntry entry;
        EXPECT_EQ(Ext::readDirEntry(block.data(), kBlockSize, c.offset, entry), c.valid)
            << c.offset << " " << c.recordLength;
    }
    // Header plus name, rounded up to a multiple of four: 9 gives 12, 13 gives 16, 263 gives 264.
    EXPECT_EQ(Ext::dirEntrySpace(1), 12u);
    EXPECT_EQ(Ext::dirEntrySpace(5), 16u);
    EXPECT_EQ(Ext::dirEntrySpace(255), 264u);
}

TEST(InodeFunctions, SizesTypesAndDataBlocks)
{
    std::vector<std::uint8_t> inode(256, 0);
    Core::storeLittleEndian16(inode.data(), 0100644);
    Ext::SetInodeFileSize(inode.data(), (1ull << 32) + 5);
    EXPECT_EQ(Ext::InodeFileSize(inode.data()), (1ull << 32) + 5);
    // Only the mode changes; both size halves keep their bytes, so the answer of 5 comes from the
    // type alone.
    Core::storeLittleEndian16(inode.data(), 040755);
    EXPECT_EQ(Ext::InodeFileSize(inode.data()), 5u) << "a directory's size is its low half";
    Ext::SetInodeFileSize(inode.data(), 4096);
    EXPECT_EQ(Core::loadLittleEndian32(inode.data() + Ext::In::kSize), 5u) << "a directory's size is left alone";

    // The top four bits of the mode choose the type and the permissions play no part. 0170000
    // matches no file type and gives 0.
    const std::pair<std::uint16_t, std::uint8_t> types[] = {{0010644, 5}, {0020644, 3}, {040755, 2},  {0060644, 4},
                                                            {0100644, 1}, {0120777, 7}, {0140755, 6}, {0170000, 0}};
    for (const auto& [mode, type] : types) {
        EXPECT_EQ(Ext::DirEntryFileType(mode, true), type) << mode;
        EXPECT_EQ(Ext::DirEntryFileType(mode, false), 0) << mode;
    }

    Core::storeLittleEndian16(inode.data(), 0120777);
    EXPECT_TRUE(Ext::HasNoDataBlocks(inode.data(), 4096));
    Core::storeLittleEndian32(inode.data() + Ext::In::kFileAcl, 77);
    // Eight 512-byte sectors make one 4096-byte block, which the attribute block set above
    // accounts for. Sixteen leave one block of data.
    Core::storeLittleEndian32(inode.data() + Ext::In::kBlocks, 8);
    EXPECT_TRUE(Ext::HasNoDataBlocks(inode.data(), 4096)) << "the attribute block alone";
    Core::storeLittleEndian32(inode.data() + Ext::In::kBlocks, 16);
    EXPECT_FALSE(Ext::HasNoDataBlocks(inode.data(), 4096));
    Core::storeLittleEndian32(inode.data() + Ext::In::kFlags, Ext::In::kFlagHugeFile);
    Core::storeLittleEndian32(inode.data() + Ext::In::kBlocks, 1);
    EXPECT_TRUE(Ext::HasNoDataBlocks(inode.data(), 4096)) << "huge files count in blocks";
}

// An attribute block of one entry "user.a" (name index 1) whose 5-byte value
// lies at the end of the block.
std::vector<std::uint8_t> attributeBlock()
{
    std::vector<std::uint8_t> block(kBlockSize, 0);
    Core::storeLittleEndian32(block.data(), 0xEA020000);
    Core::storeLittleEndian32(block.data() + 4, 1);
    Core::storeLittleEndian32(block.data() + 8, 1);
    // Entries follow the 32-byte head. This one takes 16 bytes plus its name, rounded up to 20,
    // and the zeros from byte 52 end the list.
    std::uint8_t* entry = block.data() + 32;
    entry[0] = 1;
    entry[1] = 1;
    // The 5-byte value takes 8 bytes once padded, so it starts at 1016.
    Core::storeLittleEndian16(entry + 2, kBlockSize - 8);
    Core::storeLittleEndian32(entry + 8, 5);
    entry[16] = 'a';
    return block;
}

TEST(ExtStructures, AnAttributeBlockIsSoundAsE2fsckReadsIt)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool sound;
    };
    // The refused value offsets work out so: 1020 + 5 passes 1024, 36 falls within the entry at 32
    // to 52, and 4 within the head. The huge size added to 1016 wraps to 1000 in 32 bits, so a sum
    // that overflows would look in range.
    const Case cases[] = {
        {"AsMade", [](std::vector<std::uint8_t>&) {}, true},
        {"NoNameAsAnAclHas",
         [](std::vector<std::uint8_t>& b) {
             b[32] = 0;
             b[33] = 2;
             // Without a name the entry is 16 bytes long and the next begins at byte 48. The old
             // 'a' left there would be read as another entry's name length.
             b[48] = 0;
         },
         true},
        {"ValueInAnInode", [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian32(b.data() + 36, 12); }, true},
        {"BadMagic", [](std::vector<std::uint8_t>& b) { b[3] = 0; }, false},
        {"TwoBlocks", [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian32(b.data() + 8, 2); }, false},
        {"NoNameSpace", [](std::vector<std::uint8_t>& b) { b[33] = 0; }, false},
        {"ValuePastTheEnd",
         [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian16(b.data() + 34, kBlockSize - 4); }, false},
        {"ValueOverTheEntries", [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian16(b.data() + 34, 36); },
         false},
        {"ValueOverTheHead", [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian16(b.data() + 34, 4); }, false},
        {"HugeValue", [](std::vector<std::uint8_t>& b) { Core::storeLittleEndian32(b.data() + 40, 0xFFFFFFF0u); },
         false},
        {"NameRunsOffTheBlock",
         [](std::vector<std::uint8_t>& b) {
             b[32] = 255;
             // The 255-byte name puts the next entry at 304. Ones from 52 on leave no zeros there
             // to end the list.
             std::fill(b.begin() + 52, b.end(), 1);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> block = attributeBlock();
        c.change(block);
        EXPECT_EQ(Ext::soundAttributeBlock(block.data(), kBlockSize), c.sound);
    }
}

} // namespace
