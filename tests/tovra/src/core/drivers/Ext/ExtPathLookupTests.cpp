// Paths looked up in a new filesystem the builder made: directories,
// symbolic links short and long, chains of links, extent-mapped directories.
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ExtTest {
namespace {

using Tovra::Testing::errorCodeOf;

// Looks up paths with StringToInode in a filesystem that SetUp fills with a small tree: /boot,
// /boot/grub2 with stage2, and /etc with lilo.conf. The inode numbers of these are kept in
// members, and tests compare lookups with them, 0 standing for a path that was not found. Tests
// add their own links and files with the helpers, which write through the context's caches, so a
// lookup needs no finish first. Once the filesystem is finished, e2fsck and debugfs confirm the
// same picture from outside.
class ExtPathLookup : public Tovra::Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        // Skipping in SetUp keeps the test body from running, so no test meets an unbuilt
        // context_.
        if (!haveExtTools())
            GTEST_SKIP() << "mke2fs or e2fsck missing";
        source_ = folder_.file("source.img");
        destination_ = folder_.file("destination.img");
        ASSERT_EQ(run("truncate -s 16M " + source_), 0);
        ASSERT_EQ(run("mke2fs -q -F -t ext4 -b 1024 -O ^has_journal " + source_), 0);
        buildDestination(context_, destination_, 16u << 20, superBlockOf(source_));
        makeRoot(context_, false);
        inodeSize_ = static_cast<std::uint32_t>(context_.inodeCache().getInodeSize());
        // Parents come before children, since each call links into a directory that must exist.
        // Just grub2 is mapped by extents, so a path such as /boot/grub2/stage2 crosses both kinds
        // of mapping.
        boot_ = directory(2, "boot", false);
        grub2_ = directory(boot_, "grub2", true);
        stage2_ = file(grub2_, "stage2");
        lilo_ = file(directory(2, "etc", false), "lilo.conf");
    }

    std::uint32_t directory(std::uint32_t parent, const std::string& name, bool extents)
    {
        const std::uint32_t inode = context_.newFileSystem().AllocateInode();
        context_.CreateExt2Dir(parent, inode, name,
                               directoryInode(inodeSize_, context_.getBlockSize(), extents).data());
        return inode;
    }

    std::uint32_t file(std::uint32_t parent, const std::string& name)
    {
        const std::uint32_t inode = newEmptyFile(context_);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed link is
        // recorded and the test goes on.
        EXPECT_EQ(context_.LinkFile(parent, name, inode, 0100644), 0);
        return inode;
    }

    // A symbolic link; a target of 60 bytes or more lies in a data block.
    std::uint32_t symlink(std::uint32_t parent, const std::string& name, const std::string& target)
    {
        // Unlike a regular file's, this inode is put together by hand; it is written before the
        // name is linked, so the directory entry never leads to an unset inode.
        Ext::Ext2FileSystem& fileSystem = context_.newFileSystem();
        const std::uint32_t inode = fileSystem.AllocateInode();
        std::vector<std::uint8_t> node(inodeSize_, 0);
        Core::storeLittleEndian16(node.data() + Ext::In::kMode, 0120777);
        Core::storeLittleEndian16(node.data() + Ext::In::kLinks, 1);
        Core::storeLittleEndian32(node.data() + Ext::In::kSize, static_cast<std::uint32_t>(target.size()));
        // The target takes the place of the block pointers, an area of 60 bytes. 59 bytes still
        // fit with a zero behind them, and 60 go to a block.
        if (target.size() < Ext::In::kBlockArea) {
            std::memcpy(node.data() + Ext::In::kBlock, target.data(), target.size());
        } else {
            const std::uint32_t block = fileSystem.AllocateBlock();
            std::vector<std::uint8_t> data(context_.getBlockSize(), 0);
            std::memcpy(data.data(), target.data(), target.size());
            context_.WriteBlock(block, data.data(), 1);
            Ext::setInodePointer(node.data(), 0, block);
            // One block in sectors of 512 bytes, 2 for a block of 1 KiB. A short link keeps 0, as
            // it owns no block.
            Core::storeLittleEndian32(node.data() + Ext::In::kBlocks, context_.getBlockSize() / 512);
        }
        context_.inodeCache().WriteInode(context_, fileSystem, inode, node.data());
        EXPECT_EQ(context_.LinkFile(parent, name, inode, 0120777), 0);
        return inode;
    }

    TempFolder folder_;
    std::string source_;
    std::string destination_;
    TestContext context_;
    std::uint32_t inodeSize_ = 0;
    std::uint32_t boot_ = 0;
    std::uint32_t grub2_ = 0;
    std::uint32_t stage2_ = 0;
    std::uint32_t lilo_ = 0;
};

TEST_F(ExtPathLookup, PathsAndSymbolicLinksResolveAsDebugfsSeesThem)
{
    // The target has no leading slash, so it has to be resolved from /boot, where the link lies,
    // and not from the root.
    symlink(boot_, "grub", "grub2");
    // 23 bytes of path and 60 of name make 83, which puts the target into a data block. On the way
    // it passes "." and "..", which are looked up like other names.
    const std::string far = "/boot/./grub2/../grub2/" + std::string(60, 'x');
    file(grub2_, std::string(60, 'x'));
    symlink(2, "far", far);
    symlink(2, "absolute", "/etc/lilo.conf");
    EXPECT_EQ(context_.StringToInode(""), 2u);
    EXPECT_EQ(context_.StringToInode("/"), 2u);
    EXPECT_EQ(context_.StringToInode("/boot/"), boot_);
    EXPECT_EQ(context_.StringToInode("/boot//grub2/stage2"), stage2_);
    EXPECT_EQ(context_.StringToInode("/boot/grub/stage2"), stage2_);
    EXPECT_EQ(context_.StringToInode("/absolute"), lilo_);
    EXPECT_EQ(context_.StringToInode("/etc/lilo.conf"), lilo_);
    EXPECT_EQ(context_.StringToInode("/far"), context_.StringToInode(("/boot/grub2/" + std::string(60, 'x')).c_str()));
    // The comparison above would also hold if both lookups failed with 0.
    EXPECT_NE(context_.StringToInode("/far"), 0u);
    // Names are compared with case and in full, so another spelling or a mere beginning of a name
    // is not found. A path that goes on behind a regular file gives 0 as well and raises no error.
    EXPECT_EQ(context_.StringToInode("/ETC/lilo.conf"), 0u);
    EXPECT_EQ(context_.StringToInode("/etc/lilo.con"), 0u);
    EXPECT_EQ(context_.StringToInode("/etc/lilo.conf/x"), 0u);
    EXPECT_EQ(context_.StringToInode(nullptr), 0u);

    finish(context_);
    // -f forces a full check and -n leaves the image unchanged. An exit code of 0 means that the
    // hand-made links passed too.
    EXPECT_EQ(run("e2fsck -fn " + destination_), 0) << output("e2fsck -fn " + destination_);
    EXPECT_EQ(inodeOf(destination_, "/boot/grub/stage2"), stage2_);
    EXPECT_EQ(inodeOf(destination_, "/etc/lilo.conf"), lilo_);
}

TEST_F(ExtPathLookup, SixLinksInAChainResolveSevenAreTooMany)
{
    symlink(2, "l6", "/etc/lilo.conf");
    // Each link points to the next higher one, so l1 passes l1 to l6, six links, before it reaches
    // the file, and l0 needs seven.
    for (int i = 5; i >= 0; --i)
        symlink(2, "l" + std::to_string(i), "l" + std::to_string(i + 1));
    EXPECT_EQ(context_.StringToInode("/l1"), lilo_);
    EXPECT_EQ(errorCodeOf([&] { context_.StringToInode("/l0"); }),
              static_cast<int>(Tovra::ERROR_LINUX_TOO_MANY_SYMBOLIC_LINKS));
    // A link to itself has no end. The limit on the number of links is what stops the lookup, with
    // the same error as for a long chain.
    symlink(2, "loop", "loop");
    EXPECT_EQ(errorCodeOf([&] { context_.StringToInode("/loop"); }),
              static_cast<int>(Tovra::ERROR_LINUX_TOO_MANY_SYMBOLIC_LINKS));
}

TEST_F(ExtPathLookup, AnExtentDirectoryOfDepthOneIsSearchedInItsSecondLeaf)
{
    Ext::Ext2FileSystem& fileSystem = context_.newFileSystem();
    const std::uint32_t blockSize = context_.getBlockSize();
    const std::uint32_t inode = directory(2, "deep", true);
    std::vector<std::uint8_t> node(inodeSize_);
    context_.inodeCache().ReadInode(fileSystem, inode, node.data());
    // The directory's present data block, with "." and "..", is kept and becomes the block of the
    // first leaf.
    const Ext::Extent first = Ext::extentAt(node.data() + Ext::In::kBlock, 0);

    // A second data block behind a second leaf; the root becomes an index of two leaves.
    const std::uint32_t leaves = fileSystem.AllocateBlocks(2);
    const std::uint32_t second = fileSystem.AllocateBlock();
    std::vector<std::uint8_t> data = context_.NewDirBlock(blockSize, 0, 0);
    // The one record spans the whole block, as the last record of a block must. Its name of 6
    // bytes goes behind the 8-byte header, and type 1 is a regular file.
    Ext::writeDirEntryHeader(data.data(), stage2_, static_cast<std::uint16_t>(blockSize), 6, 1);
    std::memcpy(data.data() + 8, "hidden", 6);
    context_.WriteBlock(second, data.data(), 1);
    for (std::uint32_t leaf = 0; leaf < 2; ++leaf) {
        std::vector<std::uint8_t> block(blockSize, 0);
        // A leaf has depth 0 and one entry. Its room is what fits behind the 12-byte header: (1024
        // - 12) / 12 = 84.
        Ext::writeExtentHeader(block.data(), 1, static_cast<std::uint16_t>((blockSize - 12) / 12), 0);
        Ext::writeExtent(block.data(), 0, leaf, 1, leaf == 0 ? first.start : second);
        context_.WriteBlock(leaves + leaf, block.data(), 1);
    }
    std::uint8_t* root = node.data() + Ext::In::kBlock;
    // Clears the old extent first. The index entries below set just the first 8 of their 12 bytes,
    // and the high part of the leaf's number must be 0.
    std::memset(root, 0, Ext::In::kBlockArea);
    // Two entries of the 4 that fit into the inode, at depth 1: the entries lead to leaves, not to
    // data.
    Ext::writeExtentHeader(root, 2, 4, 1);
    for (std::uint32_t leaf = 0; leaf < 2; ++leaf) {
        // The first field is the directory block from which the leaf's range starts; each leaf
        // covers one block, so it equals the leaf's index.
        Core::storeLittleEndian32(root + 12 + 12 * leaf, leaf);
        Core::storeLittleEndian32(root + 12 + 12 * leaf + 4, leaves + leaf);
    }
    context_.inodeCache().WriteInode(context_, fileSystem, inode, node.data());

    EXPECT_EQ(context_.StringToInode("/deep/hidden"), stage2_);
    // ".." lies in the first leaf and "hidden" in the second, so the two lookups together show
    // that both are read. "absent" has to pass through both before it is given up.
    EXPECT_EQ(context_.StringToInode("/deep/.."), 2u);
    EXPECT_EQ(context_.StringToInode("/deep/absent"), 0u);
    std::uint32_t found = 0;
    // Called directly, the search tells a missing name from a damaged tree by its return value,
    // whereas StringToInode gives 0 for a missing name.
    EXPECT_EQ(context_.LookupFileInDirExtents(root, "absent", 6, found), Ext::kErrNameAbsent);
    // Spoils the magic of the header in the local copy alone; the search works on the block area
    // it is handed, so the inode need not be written.
    Core::storeLittleEndian16(root, 0x1234);
    EXPECT_EQ(context_.LookupFileInDirExtents(root, "hidden", 6, found), Ext::kErrCorruptDirectory);
}

} // namespace
} // namespace ExtTest
