// Old ext2/ext3 volumes and ones with slight damage, captured compressed as a
// user would, checked and restored onto a disk twice the size and onto one
// just above resize2fs's least size: each restore passes e2fsck -fn and holds
// each of the source's files.
#include "ExtTools.h"

#include <filesystem>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kVolumeBytes = 24ull << 20;
// The volume fills the source disk after its start.
constexpr std::uint64_t kDiskBytes = kStart * 512 + kVolumeBytes;
// Beyond the start and the least size, on the small destination.
constexpr std::uint64_t kSlack = 2ull << 20;

struct Case {
    const char* name;
    const char* mkfs;
    // Shell run in the test's folder on the volume "part.img" after mke2fs.
    const char* after;
    // e2fsck -fn finds the source damaged.
    bool damaged = false;
    // Copied sector by sector, naming why: restored only onto the larger disk.
    const char* bySectors = nullptr;
};

constexpr const char* kTree =
    "mkdir -p tree/dir tree/hdir && head -c 300000 /dev/urandom > tree/dir/big && echo small > tree/small && "
    "(cd tree/hdir && for i in $(seq 1 600); do echo $i > longish-file-name-number-$i; done)";

// The first block of inode (debugfs's form) in the volume.
#define EXT_BLOCK_OF(inode) "$(debugfs -R 'bmap " inode " 0' part.img 2>/dev/null)"

class ExtOldVolume : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool :
             {"mke2fs", "tune2fs", "e2fsck", "debugfs", "dumpe2fs", "resize2fs", "sfdisk", "python3"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    void runCase(const Case& c)
    {
        const std::string in = "cd " + quoted(folder_.path()) + " && ";
        fs::remove_all(path("tree"));
        ASSERT_TRUE(shellOk(in + kTree));
        const fs::path part = folder_.makeImage("part.img", kVolumeBytes);
        std::string made;
        ASSERT_TRUE(shellOk(in + "mke2fs -q -F " + c.mkfs + " -d tree part.img 2>&1 && " + c.after + " 2>&1", &made))
            << made;
        std::string fsck;
        ASSERT_EQ(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &fsck), !c.damaged) << fsck;
        // The volume stays for the comparison; the disk takes a copy.
        const fs::path copy = path("part-copy.img");
        fs::copy_file(part, copy, fs::copy_options::overwrite_existing);
        makeOnePartitionDisk("source.img", kDiskBytes, copy, kStart, "83");
        // The tools open no volume whose primary superblock e2fsck rejects:
        // they read a copy e2fsck mended from the backup.
        fs::path readable = part;
        if (!shellOk("dumpe2fs -h " + quoted(part) + " >/dev/null 2>&1")) {
            readable = path("part-mended.img");
            fs::copy_file(part, readable, fs::copy_options::overwrite_existing);
            ASSERT_TRUE(shellOk("e2fsck -fy " + quoted(readable) + " >/dev/null 2>&1; [ $? -le 1 ]"));
        }
        // Twice the source disk, and one that holds the start, resize2fs's
        // least size of the volume and 2 MiB.
        const long long blockBytes = fieldOf(output("dumpe2fs -h " + quoted(readable) + " 2>/dev/null"), "Block size:");
        const long long least = fieldOf(output("resize2fs -P " + quoted(readable) + " 2>/dev/null"), "filesystem:");
        ASSERT_GT(least, 0);
        ASSERT_GT(blockBytes, 0);
        const std::uint64_t leastBytes = static_cast<std::uint64_t>(least * blockBytes);
        std::vector<std::uint64_t> targets{2 * kDiskBytes};
        if (c.bySectors == nullptr)
            targets.push_back(kStart * 512 + leastBytes + kSlack);
        for (const std::uint64_t bytes : targets) {
            SCOPED_TRACE("onto a disk of " + std::to_string(bytes) + " bytes");
            fs::remove(path("target.img"));
            folder_.makeImage("target.img", bytes);
            describe({path("source.img").string(), path("target.img").string()});
            if (!fs::exists(path("x.tov"))) {
                const ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov", "-z1"});
                ASSERT_EQ(result.exitCode, 0) << result.output;
                const std::string sectorCopy = "The ext filesystem of partition 1 has features the file copy does "
                                               "not take (" +
                                               std::string(c.bySectors ? c.bySectors : "") +
                                               "): it is copied sector by sector";
                EXPECT_EQ(result.output.find(sectorCopy) != std::string::npos, c.bySectors != nullptr) << result.output;
            }
            const fs::path restored = checkAndRestoreOntoTarget();
            ASSERT_FALSE(restored.empty());
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored) + " 2>&1", &fsck)) << fsck;
            expectSameExtFiles(folder_.path(), readable, restored);
            fs::remove(restored);
        }
        fs::remove(path("x.tov"));
    }
};

TEST_F(ExtOldVolume, CapturedCheckedAndRestoredWhole)
{
    const Case cases[] = {
        {"legacy directory hash", "-t ext2 -b 1024 -O dir_index",
         "tune2fs -E hash_alg=legacy part.img && e2fsck -fyD part.img >/dev/null; [ $? -le 1 ]"},
        {"unsigned legacy directory hash", "-t ext2 -b 1024 -O dir_index",
         "tune2fs -E hash_alg=legacy part.img && debugfs -w -R 'ssv flags 2' part.img && "
         "e2fsck -fyD part.img >/dev/null; [ $? -le 1 ]"},
        {"unsigned half-MD4 directory hash", "-t ext2 -b 4096 -O dir_index",
         "tune2fs -E hash_alg=half_md4 part.img && debugfs -w -R 'ssv flags 2' part.img && "
         "e2fsck -fyD part.img >/dev/null; [ $? -le 1 ]"},
        {"uninitialised groups, TEA hash", "-t ext3 -b 1024 -O uninit_bg",
         "tune2fs -E hash_alg=tea part.img && e2fsck -fyD part.img >/dev/null; [ $? -le 1 ]"},
        {"special attributes on a journalled volume", "-t ext3 -b 1024 -I 128",
         "printf 'ea_set /small security.selinux system_u:object_r:etc_t:s0\\nea_set /small trusted.x 1234\\n"
         "ea_set /dir user.comment hello\\n' | debugfs -w -f - part.img >/dev/null"},
        {"revision 0, inode size 0", "-t ext2 -b 1024 -r 0", "debugfs -w -R 'ssv inode_size 0' part.img"},
        // e2fsck reads these by their first backup superblock.
        {"revision 1, inode size 0", "-t ext2 -b 1024 -I 128", "debugfs -w -R 'ssv inode_size 0' part.img"},
        {"revision 1, inode size 0, 256-byte inodes", "-t ext3 -b 1024 -I 256",
         "debugfs -w -R 'ssv inode_size 0' part.img"},
        {"attribute value in an inode without ea_inode", "-t ext2 -b 1024 -I 256 -O ea_inode",
         "head -c 3000 /dev/urandom > value && debugfs -w -R 'ea_set -f value /small user.big' part.img && "
         "debugfs -w -R 'feature -ea_inode' part.img && e2fsck -fy part.img >/dev/null; [ $? -le 1 ]",
         false, "attribute values in inodes without ea_inode"},
        {"file flagged as an attribute value inode", "-t ext3 -b 1024 -I 256",
         "debugfs -w -R 'sif /small flags 0x200000' part.img", false, "attribute values in inodes without ea_inode"},
        {"made by the Hurd", "-t ext2 -b 1024 -o hurd", "true"},
        {"made by the Hurd, 4 KiB blocks", "-t ext2 -b 4096 -o hurd", "true"},
        // A translator's block: e2fsck counts it as the inode's own.
        {"made by the Hurd, a file with a translator", "-t ext2 -b 1024 -o hurd",
         "b=$(debugfs -R 'ffb 1 20000' part.img 2>/dev/null | awk '{print $NF}') && "
         "printf 'sif /small translator %s\\nsetb %s\\nsif /small blocks 4\\n' $b $b | debugfs -w -f - part.img "
         ">/dev/null && e2fsck -fy part.img >/dev/null; [ $? -le 1 ]",
         false, "translators of the Hurd"},
        {"journal recording an error", "-t ext3 -b 1024",
         "printf '\\0\\0\\0\\5' | dd of=part.img bs=1 seek=$((" EXT_BLOCK_OF("<8>") " * 1024 + 32)) conv=notrunc "
                                                                                    "status=none"},
        {"attribute block cleared", "-t ext2 -b 1024 -I 128",
         "debugfs -w -R 'ea_set /small user.a hello' part.img && "
         "b=$(debugfs -R 'stat /small' part.img 2>/dev/null | sed -n 's/.*File ACL: \\([0-9]*\\).*/\\1/p') && "
         "dd if=/dev/zero of=part.img bs=1024 seek=$b count=1 conv=notrunc status=none",
         true},
        {"entry of the wrong file type", "-t ext2 -b 1024",
         "python3 -c \"f=open('part.img','r+b');o=" EXT_BLOCK_OF(
             "<2>") "*1024;f.seek(o);d=f.read(1024);"
                    "f.seek(o+d.index(b'small')-1);f.write(bytes([2]))\"",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
        if (IsSkipped() || HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace Tovra::Testing
