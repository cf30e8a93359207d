// An NTFS volume of fragmented files and one long run restored and copied
// onto partitions from ntfsresize's minimum up to the source's size: each
// size is either restored whole (ntfsfix clean, every file as written) or
// refused with "Destination drive too small" before a byte of the
// destination changes, and once a size is taken every larger one is too.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kVolumeSectors = 64 * kMib / kSector;

class NtfsSmallerDestination : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkntfs", "ntfscp", "ntfstruncate", "ntfsresize", "ntfscat"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    // 40 files of 700 kB, every other truncated to nothing, then three of
    // 6 MB in the holes they left and one of 16 MB after them.
    void makeSource()
    {
        const fs::path part = folder_.makeImage("part.img", kVolumeSectors * kSector);
        const std::string p = quoted(part);
        const std::string in = "cd " + quoted(folder_.path()) + " && ";
        std::string out;
        ASSERT_TRUE(shellOk("mkntfs -q -F -Q -c 4096 -p " + std::to_string(kStart) + " -H 255 -S 63 " + p +
                                " >/dev/null 2>&1",
                            &out))
            << out;
        writeFile(path("small.bin"), randomBytes(700000, 1));
        std::string script = in;
        for (int i = 1; i <= 40; ++i)
            script += "ntfscp -q " + p + " small.bin s" + std::to_string(i) + ".bin && ";
        // Records 64 onwards are the files in the order they were made.
        for (int i = 1; i <= 40; i += 2)
            script += "ntfstruncate " + p + " " + std::to_string(63 + i) + " 0 >/dev/null && ";
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "m" + std::to_string(i) + ".bin";
            writeFile(path(name), randomBytes(6000000, 10 + i));
            script += "ntfscp -q " + p + " " + name + " " + name + " && ";
        }
        writeFile(path("big.bin"), randomBytes(16000000, 20));
        script += "ntfscp -q " + p + " big.bin big.bin";
        ASSERT_TRUE(shellOk(script + " 2>&1", &out)) << out;
        ASSERT_TRUE(shellOk("ntfsresize -i -f " + p + " 2>&1", &out)) << out;
        const std::size_t at = out.find("You might resize at ");
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream(out.substr(at + 20)) >> minimum_;
        ASSERT_GT(minimum_, 0u) << out;
        const fs::path disk = folder_.makeImage("src.img", (kStart + kVolumeSectors + 2048) * kSector);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()},
                          "label: dos\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(kVolumeSectors) +
                              ", type=7\n")
                      .exitCode,
                  0);
        copySectors(part, 0, disk, kStart, kVolumeSectors);
        fs::remove(part);
    }

    // A disk of random bytes with one NTFS partition of sectors at kStart.
    fs::path makeDestination(std::uint64_t sectors)
    {
        const fs::path disk = path("dst.img");
        fs::remove(disk);
        const std::uint64_t bytes = (kStart + sectors + 2048) * kSector;
        writeFile(disk, randomBytes(static_cast<std::size_t>(bytes), static_cast<unsigned>(sectors)));
        EXPECT_EQ(runTool({"sfdisk", "-q", disk.string()},
                          "label: dos\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(sectors) +
                              ", type=7\n")
                      .exitCode,
                  0);
        return disk;
    }

    void expectRestored(const fs::path& disk, std::uint64_t sectors)
    {
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(disk, kStart, got, 0, sectors);
        std::string out;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got) + " 2>&1", &out)) << out;
        EXPECT_TRUE(shellOk("ntfsresize --check -f " + quoted(got) + " 2>&1", &out)) << out;
        std::vector<std::pair<std::string, std::string>> files{{"big.bin", "big.bin"}};
        for (int i = 1; i <= 3; ++i)
            files.emplace_back("m" + std::to_string(i) + ".bin", "m" + std::to_string(i) + ".bin");
        for (int i = 2; i <= 40; i += 2)
            files.emplace_back("s" + std::to_string(i) + ".bin", "small.bin");
        for (const auto& [name, from] : files) {
            const fs::path back = path("back.bin");
            EXPECT_TRUE(shellOk("ntfscat " + quoted(got) + " " + name + " >" + quoted(back), &out)) << out;
            EXPECT_EQ(sha256(back), sha256(path(from))) << name;
            fs::remove(back);
        }
        fs::remove(got);
    }

    std::uint64_t minimum_ = 0; // bytes
};

TEST_F(NtfsSmallerDestination, EachSizeIsRestoredWholeOrRefusedUntouched)
{
    makeSource();
    if (HasFatalFailure())
        return;
    makeDestination(kVolumeSectors);
    describe({path("src.img").string(), path("dst.img").string()});
    const ProgramResult capture = program({"-clone,mode=pcreate,src=1:1,dst=C:\\ntfs.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    for (const bool restore : {true, false}) {
        bool taken = false;
        for (const std::uint64_t margin : {0, 2, 4, 8, 12, 16}) {
            SCOPED_TRACE(std::string(restore ? "restore" : "copy") + " with " + std::to_string(margin) + " MiB");
            const std::uint64_t sectors = std::min((minimum_ + margin * kMib + kSector - 1) / kSector, kVolumeSectors);
            const fs::path disk = makeDestination(sectors);
            const std::string before = sha256(disk);
            const ProgramResult run =
                program({restore ? "-clone,mode=pload,src=C:\\ntfs.tov:1,dst=2:1" : "-clone,mode=pcopy,src=1:1,dst=2:1"});
            if (run.exitCode == 0) {
                taken = true;
                expectRestored(disk, sectors);
                continue;
            }
            EXPECT_FALSE(taken) << "a smaller size was taken\n" << run.output;
            EXPECT_EQ(run.exitCode, 1) << run.output;
            // The partition picker refuses a partition smaller than the
            // volume's least size before the copy plans its layout.
            EXPECT_NE(run.output.find("Not enough room on target partition"), std::string::npos) << run.output;
            EXPECT_EQ(sha256(disk), before) << run.output;
        }
        EXPECT_TRUE(taken) << "no size up to the source's was taken";
    }
}

} // namespace
} // namespace Tovra::Testing
