// The 9x file's three areas: what opens, structural damage, growth of the
// key-node area and the move of the data blocks, new blocks.
#include "TestSupport/HiveFixture.h"
#include "TestSupport/W9xFixture.h"

#include "Core/ExtLib/FileError.h"
#include "WindowsRegistry/W9xRegistryDataBlockServer.h"
#include "WindowsRegistry/W9xRegistryFile.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/W9xRegistryHeader.h"
#include "WindowsRegistry/W9xRegistryKeyNodeServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

// The second field is the index of the parent in this list: CurrentControlSet hangs below entry 1,
// System. The Flags data states its length because a plain literal would end at the first zero
// byte.
std::vector<W9xKey> sampleKeys()
{
    return {{"", -1, {}},
            {"System", 0, {}},
            {"CurrentControlSet", 1, {{1, "Name", "value"}}},
            {"Software", 0, {{4, "Flags", std::string("\x01\x00\x00\x00", 4)}}}};
}

class W9xStorageTest : public ::testing::Test {
protected:
    // Both servers are built with a reference to the header. It sits on the heap, so its address
    // holds when an Opened is moved, and being declared before the servers it is destroyed after
    // them.
    struct Opened {
        W9xRegistryFileRef file;
        std::unique_ptr<W9xRegistryHeader> header;
        std::unique_ptr<W9xRegistryKeyNodeServer> nodes;
        std::unique_ptr<W9xRegistryDataBlockServer> blocks;
    };
    std::string path() const { return dir.file("SYSTEM.DAT"); }
    W9xRegistryFileRef file(const W9xBytes& bytes, bool readOnly = false)
    {
        writeBytes(path(), bytes);
        return W9xRegistryFile::make(std::make_shared<HostFileStream>(path(), readOnly), u"SYSTEM.DAT", readOnly);
    }
    Opened open(const W9xBytes& bytes, bool readOnly = false)
    {
        Opened o;
        o.file = file(bytes, readOnly);
        if (!o.file)
            throw std::runtime_error("not accepted");
        o.header = std::make_unique<W9xRegistryHeader>(o.file);
        o.nodes = std::make_unique<W9xRegistryKeyNodeServer>(o.file, *o.header);
        o.blocks = std::make_unique<W9xRegistryDataBlockServer>(o.file, *o.header);
        return o;
    }
    // The order matters after growth. The larger key-node area covers the place where the first
    // block lay, so the blocks have to move away before the nodes are written; the header with the
    // new offset comes last.
    static void flush(Opened& o)
    {
        o.blocks->flush();
        o.nodes->flush();
        o.header->flush();
    }
    TempDir dir;
};

TEST_F(W9xStorageTest, TheCregHeaderDecidesWhatOpens)
{
    const W9xBytes sound = makeW9xFile(sampleKeys());
    // One byte short of the 32-byte header.
    EXPECT_FALSE(file(W9xBytes(sound.begin(), sound.begin() + 31)));
    for (std::size_t at = 0; at < 4; ++at) {
        W9xBytes bad = sound;
        // Flips the case of one letter, so the signature has to match exactly.
        bad[at] ^= 0x20;
        EXPECT_FALSE(file(bad)) << at;
    }
    W9xBytes newer = sound;
    put32(newer, 4, 0x00020000);
    // A newer version at offset 4 stops only the writer: the same bytes open read-only.
    EXPECT_FALSE(file(newer, false));
    EXPECT_TRUE(file(newer, true));
    EXPECT_TRUE(file(sound));
}

TEST_F(W9xStorageTest, StructuralDamageIsAnInternalError)
{
    const W9xBytes sound = makeW9xFile(sampleKeys());
    const std::uint32_t rgknSize = get32(sound, 36);
    const std::size_t block0 = get32(sound, 8);
    struct Case {
        const char* what;
        std::function<void(W9xBytes&)> damage;
    };
    // The key-node area starts at file offset 32 with its signature, then its size at 36 and the
    // root's id at 40. Adding a node's 28 bytes to 0xFFFFFFF0 wraps to 12 in 32 bits, so a bound
    // check of that width would let the id pass. The id size - 28 is refused for the root,
    // although getNode accepts it in a later test.
    const Case cases[] = {
        {"key-node signature", [](W9xBytes& b) { b[32] = 'X'; }},
        {"key-node size 0", [](W9xBytes& b) { put32(b, 36, 0); }},
        {"root node at the end", [&](W9xBytes& b) { put32(b, 40, rgknSize - 28); }},
        {"root node beyond 32 bits", [](W9xBytes& b) { put32(b, 40, 0xFFFFFFF0); }},
        {"block signature", [&](W9xBytes& b) { b[block0 + 1] = 'X'; }},
        {"block size 0", [&](W9xBytes& b) { put32(b, block0 + 4, 0); }},
        {"block smaller than its header", [&](W9xBytes& b) { put32(b, block0 + 4, 16); }},
    };
    for (const Case& c : cases) {
        W9xBytes bad = sound;
        c.damage(bad);
        EXPECT_EQ(kindOf([&] { open(bad); }), kRegistryInternalError) << c.what;
    }
}

TEST_F(W9xStorageTest, AFileCutShortIsUnexpectedEof)
{
    const W9xBytes sound = makeW9xFile(sampleKeys());
    // The cuts fall at the root's id, one byte before the end of the key-node area and one byte
    // before the end of the last block.
    for (std::size_t length : {std::size_t{40}, std::size_t{32} + get32(sound, 36) - 1, sound.size() - 1}) {
        SCOPED_TRACE(length);
        W9xBytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(length));
        try {
            auto o = open(cut, true);
            o.blocks->getBlock(0);
            ADD_FAILURE() << "opened";
        } catch (const Tovra::ExtLib::XFileIoError&) {
        }
    }
    // A huge key-node size is refused before its buffer is made.
    W9xBytes huge = sound;
    put32(huge, 36, 0xFFFFFF00);
    EXPECT_THROW(open(huge, true), Tovra::ExtLib::XFileIoError);
}

TEST_F(W9xStorageTest, NodeIdsAndBlockNumbersAreCheckedAgainstTheFile)
{
    auto o = open(makeW9xFile(sampleKeys()));
    const std::uint32_t size = o.nodes->getAreaSize();
    // Ids count from the start of the area. At size - 27 a 28-byte node would run one byte past
    // the end, and 4 points into the area's own header.
    for (std::uint32_t id : {size - 27, size, 0xFFFFFFF0u, 4u})
        EXPECT_EQ(kindOf([&] { o.nodes->getNode(id); }), kRegistryInternalError) << id;
    EXPECT_NO_THROW(o.nodes->getNode(size - 28));
    EXPECT_EQ(kindOf([&] { o.blocks->getBlock(1); }), kRegistryInternalError);
    EXPECT_EQ(o.blocks->getBlock(0)->getNumber(), 0);
}

TEST_F(W9xStorageTest, GrowthMovesTheBlocksAtTheFlush)
{
    const W9xBytes sound = makeW9xFile(sampleKeys(), 2);
    const std::uint32_t oldOffset = get32(sound, 8);
    const W9xBytes oldBlocks(sound.begin() + oldOffset, sound.end());
    auto o = open(sound);
    ASSERT_EQ(o.blocks->getBlockCount(), 2);
    // Block 0 is not asked for, so the flush has to move a block held in memory as well as one the
    // test never loaded.
    const auto held = o.blocks->getBlock(1); // in memory and unchanged
    const std::uint32_t root = o.nodes->getRootNodeId();
    std::vector<std::uint32_t> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(o.nodes->allocateNode(root));
    EXPECT_EQ(o.nodes->getAreaSize(), get32(sound, 36) + 4096);
    EXPECT_EQ(o.header->getDataBlockOffset(), oldOffset + 4096);
    // A new node goes in front of its siblings: the root's children are now made[2], made[1],
    // made[0] and then the earlier ones.
    EXPECT_EQ(o.nodes->nodeField(root, W9x::Node::firstChildNode), made.back());
    EXPECT_EQ(o.nodes->nodeField(made[2], W9x::Node::nextSiblingNode), made[1]);
    flush(o);
    const W9xBytes after = readBytes(path());
    ASSERT_EQ(after.size(), oldOffset + 4096 + oldBlocks.size());
    EXPECT_TRUE(std::equal(oldBlocks.begin(), oldBlocks.end(), after.begin() + oldOffset + 4096));
    EXPECT_EQ(get32(after, 8), oldOffset + 4096);
    EXPECT_EQ(get32(after, 36), get32(sound, 36) + 4096);
    // The 146 nodes of the growth are chained, the last ends the chain.
    const std::uint32_t grown = get32(sound, 36);
    // 4096 / 28 gives 146 nodes with 8 bytes left over. The last one starts at 145 * 28 = 4060,
    // and its link is the field at offset 8.
    EXPECT_EQ(get32(after, 32 + grown + 145 * 28 + 8), W9x::NULL_NODE);

    auto again = open(after);
    EXPECT_EQ(again.nodes->nodeField(root, W9x::Node::firstChildNode), made.back());
    EXPECT_EQ(again.blocks->getBlockHeader(1), o.blocks->getBlockHeader(1));

    // Freeing the first child makes its sibling first; a middle one relinks its predecessor.
    again.nodes->freeNode(made[2]);
    EXPECT_EQ(again.nodes->nodeField(root, W9x::Node::firstChildNode), made[1]);
    // Read before the node is freed: the order is now made[1], made[0], third, and made[1] has to
    // take over this link.
    const std::uint32_t third = again.nodes->nodeField(made[0], W9x::Node::nextSiblingNode);
    again.nodes->freeNode(made[0]);
    EXPECT_EQ(again.nodes->nodeField(made[1], W9x::Node::nextSiblingNode), third);
    EXPECT_EQ(kindOf([&] { again.nodes->freeNode(root); }), kRegistryInternalError);
}

TEST_F(W9xStorageTest, NewBlocksGoAtTheEndAndGrowTheFile)
{
    auto o = open(makeW9xFile(sampleKeys(), 2));
    const std::uint32_t offset = o.header->getDataBlockOffset();
    const std::uint64_t end = o.blocks->getBlockOffset(1) + 4096;
    struct Case {
        std::uint32_t minimum;
        std::uint32_t size;
    };
    std::uint64_t at = end;
    // The 32-byte block header is added to the minimum and the sum goes up to a multiple of 4096:
    // 4064 + 32 fills 4096 exactly, while 4065 + 32 = 4097 needs 8192.
    for (const Case c : {Case{4064, 4096}, Case{4065, 8192}, Case{5000, 8192}}) {
        const auto block = o.blocks->addBlock(c.minimum);
        EXPECT_EQ(block->getSize(), c.size) << c.minimum;
        EXPECT_EQ(o.blocks->getBlockOffset(block->getNumber()), at);
        at += c.size;
        // addBlock lengthens the file itself, before any flush. Block offsets count from the data
        // area, hence the added offset.
        EXPECT_EQ(o.file->getLength(), offset + at);
    }
    EXPECT_EQ(o.header->getDataBlockCount(), 5);
    flush(o);
    auto again = open(readBytes(path()));
    EXPECT_EQ(again.blocks->getBlockCount(), 5);
    // Right behind its 32-byte header a new block holds the size of the rest, here 8160.
    EXPECT_EQ(get32(W9xBytes(again.blocks->getBlock(4)->getBytes(), again.blocks->getBlock(4)->getBytes() + 64), 32),
              8192u - 32);
}

} // namespace
