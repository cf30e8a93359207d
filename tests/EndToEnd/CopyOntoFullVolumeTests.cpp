// A disk copy onto a sparse disk image on an ext4 volume of its own (a loop
// mount in a private mount namespace): where the volume fills up, the copy
// ends with the system's disk-full error and a failed run's exit code;
// where there is room, the copy passes the checker and what it did not
// write stays holes.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionBytes = 64ull << 20;
constexpr std::uint64_t kDiskBytes = kPartitionBytes + (2u << 20);
constexpr std::size_t kFileBytes = 40u << 20;

class CopyOntoFullVolume : public ImagingRun {
protected:
    // The program under unshare -m with the ext4 volume vol.ext4 mounted on
    // full and a sparse destination.img made there; after it, the
    // destination's KiB in use and a copy of it (copied.img) in the folder.
    std::vector<std::string> onExtVolume()
    {
        return {"unshare",
                "-m",
                "sh",
                "-c",
                "mount -o loop vol.ext4 \"$0\" || exit 99; truncate -s " + std::to_string(kDiskBytes) +
                    " \"$0/destination.img\" || exit 99; \"$@\"; code=$?; echo \"--- used: $(du -k "
                    "\"$0/destination.img\" | cut -f1)\"; cp --sparse=always \"$0/destination.img\" copied.img; "
                    "umount \"$0\"; exit $code",
                path("full").string(),
                TOVRA_PROGRAM_PATH};
    }
};

TEST_F(CopyOntoFullVolume, AFullVolumeEndsTheCopyWithTheDiskFullErrorAndRoomLeavesHoles)
{
    for (const char* tool : {"unshare", "mount", "mkfs.ext4", "e2fsck", "debugfs"})
        if (!shellOk(std::string("command -v ") + tool + " >/dev/null"))
            GTEST_SKIP() << tool << " is not installed";
    fs::create_directory(path("d"));
    const std::string big = randomBytes(kFileBytes, 31);
    writeFile(path("d") / "big", big);
    folder_.makeImage("part", kPartitionBytes);
    const std::string cd = "cd " + quoted(folder_.path()) + " && ";
    ASSERT_TRUE(shellOk(cd + "mke2fs -q -F -t ext4 -d d part"));
    makeOnePartitionDisk("source.img", kDiskBytes, path("part"), kPartitionStart, "83");
    fs::create_directory(path("full"));
    describe({path("source.img").string(), path("full/destination.img").string()});

    struct Case {
        const char* what;
        std::uint64_t volume; // bytes of the ext4 volume
        bool fits;
    } cases[] = {
        {"a volume smaller than the data", 24ull << 20, false},
        {"a volume with room", 128ull << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("vol.ext4"));
        fs::remove(path("copied.img"));
        folder_.makeImage("vol.ext4", c.volume);
        ASSERT_TRUE(shellOk(cd + "mkfs.ext4 -q -F vol.ext4"));
        const ProgramResult result = programThrough(onExtVolume(), {"-clone,mode=copy,src=1,dst=2"});
        if (result.exitCode == 99)
            GTEST_SKIP() << "no loop mount can be had here\n" << result.output;
        const std::size_t at = result.output.rfind("--- used: ");
        ASSERT_NE(at, std::string::npos) << result.output;
        const std::uint64_t usedKiB = std::stoull(result.output.substr(at + 10));
        if (!c.fits) {
            expectFailed(result, c.what);
            EXPECT_NE(result.output.find("There is not enough space on the disk"), std::string::npos) << result.output;
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // The file, the file system's own blocks and little more.
        EXPECT_LT(usedKiB, (kFileBytes >> 10) + 12 * 1024) << "the holes of the copy were filled";
        const fs::path copied = partitionFile(path("copied.img"), 0, "copied.part");
        ASSERT_FALSE(copied.empty());
        std::string report;
        EXPECT_TRUE(shellOk(cd + "e2fsck -fn copied.part 2>&1", &report)) << report;
        std::string data;
        EXPECT_TRUE(shellOk(cd + "debugfs -R 'cat /big' copied.part 2>/dev/null", &data));
        EXPECT_TRUE(data == big) << "the copy's file holds other bytes";
    }
}

} // namespace
} // namespace Tovra::Testing
