// A disk of ext4, ext2 and Linux swap captured, checked, restored onto a
// larger disk and copied onto a smaller one: each ext partition becomes a new
// filesystem of its partition's size holding the same tree (e2fsck, debugfs),
// the swap keeps its type, label and UUID (blkid); damaged images fail.
#include "ExtTools.h"
#include "ImagingRun.h"

#include <filesystem>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSwapUuid = "5f1e6c1a-2b7d-4c3e-9a41-0d6b2e8f7c55";

// ext4 of 48 MiB, ext2 of 16 MiB and swap of 8 MiB.
constexpr std::uint64_t kExt4Start = 2048, kExt4Sectors = 98304;
constexpr std::uint64_t kExt2Start = 100352, kExt2Sectors = 32768;
constexpr std::uint64_t kSwapStart = 133120, kSwapSectors = 16384;

class ExtLinuxDisks : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "debugfs", "e2fsck", "dumpe2fs", "mkswap", "blkid", "diff"})
            if (!shellOk(std::string("command -v ") + tool))
                GTEST_SKIP() << tool << " is not installed";
        makeTree();
        makeSource();
    }

    // 400 small files, hard links, short and long symbolic links and a file
    // of holes; attributes are set on the filesystems afterwards.
    void makeTree()
    {
        const std::string script = "set -e; t=" + quoted(path("tree")) +
                                   "; mkdir -p $t/many $t/dir/sub; i=0; while [ $i -lt 400 ]; do "
                                   "head -c $((i * 37 % 3000 + 1)) /dev/urandom > $t/many/f$i; i=$((i + 1)); done; "
                                   "head -c 700000 /dev/urandom > $t/dir/big; ln $t/dir/big $t/dir/sub/again; "
                                   "ln -s dir/big $t/short; "
                                   "ln -s $(printf 'l%.0s' $(seq 1 200))/target $t/dir/long; "
                                   "dd if=/dev/urandom of=$t/holey bs=4096 count=3 seek=500 status=none; "
                                   "dd if=/dev/urandom of=$t/holey bs=4096 count=2 seek=2000 conv=notrunc "
                                   "status=none; truncate -s 12M $t/holey";
        ASSERT_TRUE(shellOk(script)) << script;
    }

    void makeExt(const fs::path& part, const std::string& options)
    {
        ASSERT_TRUE(shellOk("mke2fs -q -F " + options + " -d " + quoted(path("tree")) + " " + quoted(part)));
        const std::string attributes =
            "ea_set /dir/big user.note hello\nea_set /many/f1 user.big " + std::string(600, 'x') + "\n";
        ASSERT_TRUE(shellOk("printf '" + attributes + "' | debugfs -w -f - " + quoted(part)));
    }

    void makeSource()
    {
        const fs::path disk = folder_.makeImage("source.img", 150000 * kSector);
        ASSERT_TRUE(
            shellOk("printf 'label: dos\\nstart=" + std::to_string(kExt4Start) +
                    ", size=" + std::to_string(kExt4Sectors) + ", type=83\\nstart=" + std::to_string(kExt2Start) +
                    ", size=" + std::to_string(kExt2Sectors) + ", type=83\\nstart=" + std::to_string(kSwapStart) +
                    ", size=" + std::to_string(kSwapSectors) + ", type=82\\n' | sfdisk -q " + quoted(disk)));
        const fs::path ext4 = folder_.makeImage("ext4.img", kExt4Sectors * kSector);
        makeExt(ext4, "-t ext4 -b 4096");
        const fs::path ext2 = folder_.makeImage("ext2.img", kExt2Sectors * kSector);
        makeExt(ext2, "-t ext2 -b 1024 -I 128");
        const fs::path swap = folder_.makeImage("swap.img", kSwapSectors * kSector);
        ASSERT_TRUE(shellOk("mkswap -L lswap -U " + std::string(kSwapUuid) + " " + quoted(swap)));
        copySectors(ext4, 0, disk, kExt4Start, kExt4Sectors);
        copySectors(ext2, 0, disk, kExt2Start, kExt2Sectors);
        copySectors(swap, 0, disk, kSwapStart, kSwapSectors);
    }

    std::string debugfs(const fs::path& part, const std::string& request)
    {
        return output("debugfs -R " + quoted(fs::path(request)) + " " + quoted(part) + " 2>/dev/null");
    }

    // The used bytes of an ext partition as its superblock counts them.
    std::uint64_t usedBytes(const fs::path& part)
    {
        const std::string header = output("dumpe2fs -h " + quoted(part) + " 2>/dev/null");
        return static_cast<std::uint64_t>(fieldOf(header, "Block count:") - fieldOf(header, "Free blocks:")) *
               static_cast<std::uint64_t>(fieldOf(header, "Block size:"));
    }

    void expectExt(const fs::path& disk, std::size_t index, bool largeInodes)
    {
        SCOPED_TRACE(disk.filename().string() + " partition " + std::to_string(index + 1));
        const fs::path part = partitionFile(disk, index, "check.img");
        ASSERT_FALSE(part.empty());
        const std::string header = output("dumpe2fs -h " + quoted(part) + " 2>/dev/null");
        const long long blockSize = fieldOf(header, "Block size:");
        ASSERT_GT(blockSize, 0) << header;
        EXPECT_EQ(fieldOf(header, "Block count:"), static_cast<long long>(fs::file_size(part)) / blockSize) << header;
        EXPECT_EQ(fieldOf(header, "Inode size:"), largeInodes ? 256 : 128) << header;
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part), &fsck)) << fsck;

        fs::remove_all(path("out"));
        fs::create_directory(path("out"));
        debugfs(part, "rdump / " + path("out").string());
        std::string difference;
        EXPECT_TRUE(shellOk(
            "diff -r --no-dereference -x lost+found " + quoted(path("tree")) + " " + quoted(path("out")), &difference))
            << difference;

        const std::string big = debugfs(part, "stat /dir/big");
        EXPECT_NE(big.find("Links: 2"), std::string::npos) << big;
        EXPECT_EQ(fieldOf(big, "Inode:"), fieldOf(debugfs(part, "stat /dir/sub/again"), "Inode:"));
        EXPECT_NE(debugfs(part, "ea_get /dir/big user.note").find("hello"), std::string::npos);
        EXPECT_NE(debugfs(part, "ea_get /many/f1 user.big").find(std::string(600, 'x')), std::string::npos);
        EXPECT_NE(debugfs(part, "stat /short").find("Fast link dest: \"dir/big\""), std::string::npos);
        // Five data blocks of 4 KiB in a 12 MiB file.
        const std::string holey = debugfs(part, "stat /holey");
        EXPECT_LT(fieldOf(holey, "Blockcount:"), 20 * 8 + 64) << holey;
    }

    void expectSwap(const fs::path& disk, std::size_t index)
    {
        const fs::path part = partitionFile(disk, index, "check.img");
        ASSERT_FALSE(part.empty());
        const std::string probe = output("blkid -p -o export " + quoted(part));
        EXPECT_NE(probe.find("TYPE=swap"), std::string::npos) << probe;
        EXPECT_NE(probe.find("LABEL=lswap"), std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("UUID=") + kSwapUuid), std::string::npos) << probe;
    }

    void expectLinuxDisk(const fs::path& disk)
    {
        expectExt(disk, 0, true);
        expectExt(disk, 1, false);
        expectSwap(disk, 2);
    }
};

TEST_F(ExtLinuxDisks, CapturedCheckedRestoredLargerAndCopiedSmaller)
{
    folder_.makeImage("larger.img", 300000 * kSector);
    folder_.makeImage("smaller.img", 110000 * kSector);
    describe({path("source.img").string(), path("larger.img").string(), path("smaller.img").string()});

    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The image holds the used blocks, not the partitions' sectors.
    const fs::path ext4 = partitionFile(path("source.img"), 0, "source4.img");
    const fs::path ext2 = partitionFile(path("source.img"), 1, "source2.img");
    const std::uint64_t used = usedBytes(ext4) + usedBytes(ext2);
    EXPECT_LT(fs::file_size(path("w.tov")), used + 2 * 1024 * 1024) << "used " << used;
    EXPECT_GT(fs::file_size(path("w.tov")), used / 2) << "used " << used;

    result = program({"-chkimg,C:\\w.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // mke2fs gives ext4 metadata checksums, which the copy does not write:
    // the run says so, once, and the ext2 without them is not named.
    const std::string cleared = "The filesystem of partition 1 was written without its checksums: run \"e2fsck -f\" on it, then "
                                "\"tune2fs -O metadata_csum\", to turn them on again";
    result = program({"-clone,mode=load,src=C:\\w.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectLinuxDisk(path("larger.img"));
    EXPECT_NE(result.output.find(cleared), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(cleared), result.output.rfind(cleared)) << "the ext2 has none\n" << result.output;

    result = program({"-clone,mode=copy,src=1,dst=3"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectLinuxDisk(path("smaller.img"));
    EXPECT_NE(result.output.find(cleared), std::string::npos) << result.output;
}

// The offset in image of the head of the first record of type.
std::size_t recordHead(const std::string& image, std::uint8_t type)
{
    const std::string magic("\xD8\x18\x2F\x01", 4);
    for (std::size_t at = image.find(magic); at != std::string::npos; at = image.find(magic, at + 1))
        if (at >= 4 && static_cast<std::uint8_t>(image[at - 4]) == type)
            return at - 4;
    return std::string::npos;
}

TEST_F(ExtLinuxDisks, DamagedImagesFailAndLeaveNoFingerprint)
{
    folder_.makeImage("larger.img", 300000 * kSector);
    describe({path("source.img").string(), path("larger.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\w.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string image = readFile(path("w.tov"));
    const std::size_t superBlock = recordHead(image, 28);
    // Inodes of 256 bytes travel as records of type 39.
    const std::size_t inode = recordHead(image, 39);
    ASSERT_NE(superBlock, std::string::npos);
    ASSERT_NE(inode, std::string::npos);

    struct Damage {
        std::string what;
        std::string image;
    };
    std::vector<Damage> damages;
    std::string flipped = image;
    flipped[image.size() / 2] = static_cast<char>(flipped[image.size() / 2] ^ 0x20);
    damages.push_back({"a byte flipped mid-stream", flipped});
    damages.push_back({"the image cut short", image.substr(0, image.size() * 3 / 5)});
    std::string noStart = image;
    noStart[superBlock] = 31;
    damages.push_back({"an end record where the superblock is due", noStart});
    std::string shortHead = image;
    shortHead[inode + 8] = 1;
    shortHead[inode + 9] = 0;
    damages.push_back({"an inode record of one byte", shortHead});
    // The superblock record's data (stored as captured) with counts its checker rejects.
    std::string farBlocks = image;
    putLittleEndian(farBlocks, superBlock + 10 + 4, 100000000, 4);
    damages.push_back({"a superblock counting blocks beyond its partition", farBlocks});
    std::string noGroups = image;
    putLittleEndian(noGroups, superBlock + 10 + 32, 0, 4);
    damages.push_back({"a superblock without blocks per group", noGroups});

    for (const Damage& damage : damages) {
        writeFile(path("w.tov"), damage.image);
        result = program({"-chkimg,C:\\w.tov"});
        EXPECT_EQ(result.exitCode, 1) << damage.what;
        expectFailed(result, damage.what + " (check)");
        result = program({"-clone,mode=load,src=C:\\w.tov,dst=2"});
        EXPECT_EQ(result.exitCode, 1) << damage.what;
        expectFailed(result, damage.what + " (restore)", 2);
    }
}

// A volume merely not marked clean (the state e2fsck -fn passes) is copied
// file by file in batch, metadata checksums (which mke2fs gives ext4) or
// not: nobody is there to run fsck, and the new filesystem's counts and
// bitmaps are its own.
TEST_F(ExtLinuxDisks, AVolumeNotUnmountedCleanlyIsCopiedInBatch)
{
    const fs::path ext4 = partitionFile(path("source.img"), 0, "dirty.img");
    ASSERT_NE(output("dumpe2fs -h " + quoted(ext4) + " 2>/dev/null").find("metadata_csum"), std::string::npos);
    ASSERT_TRUE(shellOk("debugfs -w -R 'ssv state 0' " + quoted(ext4)));
    copySectors(ext4, 0, path("source.img"), kExt4Start, kExt4Sectors);
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("inconsistent Linux partition"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("sector by sector"), std::string::npos) << result.output;
    result = program({"-chkimg,C:\\w.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

} // namespace
} // namespace Tovra::Testing
