#include "FilesystemTestDoubles.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ext/ExtSuperBlock.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian32;

namespace {

// A clean revision-1 superblock of 4096-byte blocks.
std::vector<std::uint8_t> superBlock()
{
    std::vector<std::uint8_t> b(1024, 0);
    storeLittleEndian32(&b[0], 2048);
    storeLittleEndian32(&b[4], 8192);
    storeLittleEndian32(&b[24], 2);
    storeLittleEndian32(&b[28], 2);
    storeLittleEndian32(&b[32], 32768);
    storeLittleEndian32(&b[36], 32768);
    storeLittleEndian32(&b[40], 2048);
    b[56] = 0x53;
    b[57] = 0xEF;
    b[58] = 1;
    storeLittleEndian32(&b[76], 1);
    storeLittleEndian32(&b[84], 11);
    b[88] = 0;
    b[89] = 1;
    storeLittleEndian32(&b[96], 0x002);
    storeLittleEndian32(&b[100], 0x003);
    return b;
}

ExtSuperBlock with(std::size_t offset, std::uint32_t value)
{
    auto b = superBlock();
    storeLittleEndian32(&b[offset], value);
    return ExtSuperBlock(b.data(), b.size());
}

ExtSuperBlock withFeatures(std::uint32_t compat, std::uint32_t incompat, std::uint32_t roCompat)
{
    auto b = superBlock();
    storeLittleEndian32(&b[92], compat);
    storeLittleEndian32(&b[96], incompat);
    storeLittleEndian32(&b[100], roCompat);
    return ExtSuperBlock(b.data(), b.size());
}

TEST(FilesystemExtSuperBlock, Validity)
{
    EXPECT_TRUE(with(0, 2048).isValid());
    EXPECT_FALSE(with(76, 2).isValid());
    EXPECT_FALSE(with(32, 32769).isValid());
    EXPECT_FALSE(with(40, 32769).isValid());
    EXPECT_FALSE(with(28, 1).isValid());
    auto noMagic = superBlock();
    noMagic[56] = 0;
    EXPECT_FALSE(ExtSuperBlock(noMagic.data(), noMagic.size()).isValid());
}

TEST(FilesystemExtSuperBlock, KindsByFeatures)
{
    struct Case {
        std::uint32_t compat;
        std::uint32_t incompat;
        std::uint32_t roCompat;
        bool ext2;
        bool ext3;
        bool ext4;
    };
    const Case cases[] = {
        {0x00, 0x002, 0x003, true, true, true},
        {0x04, 0x002, 0x003, false, true, true},
        {0x04, 0x006, 0x003, false, true, true},
        // File types and extents with a journal: ext3, not ext2.
        {0x04, 0x042, 0x003, false, true, true},
        // Extents, 64-bit and flexible groups reach the ext copy driver.
        {0x00, 0x0C2, 0x003, true, true, true},
        {0x04, 0x202, 0x003, false, true, true},
        // What mke2fs -t ext4 makes.
        {0x3C, 0x2C2, 0x46B, false, true, true},
        // Metadata checksums without extents.
        {0x04, 0x002, 0x403, false, true, true},
        // Meta block groups: ext4 only.
        {0x00, 0x010, 0x000, false, false, true},
        // Inline data: none of them.
        {0x04, 0x8002, 0x003, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.compat << " " << c.incompat << " " << c.roCompat);
        const ExtSuperBlock block = withFeatures(c.compat, c.incompat, c.roCompat);
        EXPECT_EQ(block.isExt2(), c.ext2);
        EXPECT_EQ(block.isExt3(), c.ext3);
        EXPECT_EQ(block.isExt4(), c.ext4);
    }
}

TEST(FilesystemExtSuperBlock, LabelAndDerivedFields)
{
    auto b = superBlock();
    std::memcpy(&b[120], "ABCDEFGHIJKLMNOP", 16);
    b[136] = 'Q';
    EXPECT_EQ(ExtSuperBlock(b.data(), b.size()).getVolumeLabel(), "ABCDEFGHIJKLMNOP");
    std::memset(&b[120], 0, 16);
    std::memcpy(&b[120], "root", 4);
    const ExtSuperBlock block(b.data(), b.size());
    EXPECT_EQ(block.getVolumeLabel(), "root");
    EXPECT_EQ(block.getBlockSize(), 4096u);
    EXPECT_EQ(block.getInodeSize(), 256u);
    EXPECT_EQ(block.getFirstInode(), 11u);
    EXPECT_EQ(block.getGroupCount(), 1u);

    const ExtSuperBlock revision0 = with(76, 0);
    EXPECT_EQ(revision0.getInodeSize(), 128u);
    EXPECT_EQ(revision0.getFirstInode(), 11u);

    // 2^32 + 8192 blocks of a 64-bit filesystem in groups of 32768.
    auto big = superBlock();
    storeLittleEndian32(&big[96], 0x0C2);
    storeLittleEndian32(&big[0x150], 1);
    EXPECT_EQ(ExtSuperBlock(big.data(), big.size()).getGroupCount(), (0x100000000ull + 8192 + 32767) / 32768);
    // Without the 64-bit feature the high half is not part of the count.
    storeLittleEndian32(&big[96], 0x002);
    EXPECT_EQ(ExtSuperBlock(big.data(), big.size()).getGroupCount(), 1u);
    EXPECT_EQ(with(32, 0).getGroupCount(), 0u);
}

TEST(FilesystemExtSuperBlock, SafeToMount)
{
    EXPECT_TRUE(with(0, 2048).isSafeToMount(true));
    // An unknown read-only-compatible bit: for reading only.
    const ExtSuperBlock unknownRo = withFeatures(0, 0x002, 0x403);
    EXPECT_TRUE(unknownRo.isSafeToMount(false));
    EXPECT_FALSE(unknownRo.isSafeToMount(true));
    EXPECT_TRUE(withFeatures(0x1000, 0x002, 0x003).isSafeToMount(true));
    EXPECT_FALSE(withFeatures(0, 0x8002, 0x003).isSafeToMount(false));
    EXPECT_FALSE(withFeatures(0, 0x006, 0x003).isSafeToMount(false));
    auto errors = superBlock();
    errors[58] = 2;
    EXPECT_FALSE(ExtSuperBlock(errors.data(), errors.size()).isSafeToMount(false));
}

TEST(FilesystemExtSuperBlock, DiagnosticListing)
{
    auto b = superBlock();
    std::memcpy(&b[120], "lab", 3);
    storeLittleEndian32(&b[224], 8);
    std::ostringstream out;
    ExtSuperBlock(b.data(), b.size()).diagnosticDisplay(out);
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, 41), std::string(24, ' ') + "Volume name: lab\n");
    EXPECT_NE(text.find(std::string(27, ' ') + "Revision: 1.0\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(14, ' ') + "Incompatible features: 2\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(13, ' ') + "RO compatible features: 3\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(24, ' ') + "First inode: 11\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(22, ' ') + "Journal inode: 8\n"), std::string::npos);
}

class FilesystemExtSuperBlockOnDevice : public ::testing::Test {
protected:
    TempFolder folder;
    std::string file = folder.file("sb");

    void writeImage(std::size_t size, std::size_t superBlockOffset)
    {
        std::vector<std::uint8_t> image(size);
        for (std::size_t i = 0; i < size; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 7);
        }
        const auto b = superBlock();
        const std::size_t fits = std::min(b.size(), size - superBlockOffset);
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(fits),
                  image.begin() + static_cast<std::ptrdiff_t>(superBlockOffset));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    std::vector<std::uint8_t> readImage()
    {
        return TestSupport::fileContent<std::vector<std::uint8_t>>(file);
    }
};

TEST_F(FilesystemExtSuperBlockOnDevice, ReadFromByte1024ForEveryBlockSize)
{
    for (std::uint64_t blockSize : {512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(blockSize);
        writeImage(16384, 1024);
        EXPECT_TRUE(ExtSuperBlock(imageVolume(file, blockSize)).isValid());
    }
    // An unusual block size or a device too small: all zero.
    writeImage(16384, 1024);
    EXPECT_FALSE(ExtSuperBlock(imageVolume(file, 256)).isValid());
    writeImage(1536, 1024);
    EXPECT_FALSE(ExtSuperBlock(imageVolume(file, 512)).isValid());
}

TEST_F(FilesystemExtSuperBlockOnDevice, FlushKeepsTheRestOfA4096ByteBlock)
{
    writeImage(16384, 1024);
    const auto before = readImage();
    const VolumeRef volume = imageVolume(file, 4096);
    ExtSuperBlock block(volume);
    block.setFreeBlocksCount(10);
    EXPECT_FALSE(block.isDirty());
    block.adjustFreeBlocksCount(-3);
    block.adjustFreeInodesCount(5);
    EXPECT_TRUE(block.isDirty());
    block.flush(volume);
    EXPECT_FALSE(block.isDirty());
    const auto after = readImage();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1024, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 2048, before.end(), after.begin() + 2048));
    EXPECT_EQ(loadLittleEndian32(&after[1024 + 12]), 7u);
    EXPECT_EQ(loadLittleEndian32(&after[1024 + 16]), 5u);
}

} // namespace
