// A new image file on a volume that allows it grows 32 MiB ahead of the
// capture's writes and ends exactly after its data once written; the image
// checks and restores. With -SEEKUNSAFE it grows write by write.
#include "ImagingRun.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kStep = 32 * kMiB;
// Random sectors: the image holds about as many bytes, less than one step.
constexpr std::uint64_t kPartitionSectors = 20 * kMiB / kSector;

bool hasEnded(int pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class ImagePreextension : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        disk_ = {false, 24 * kMiB,
                 "label: dos\nstart=2048, size=" + std::to_string(kPartitionSectors) + ", type=da\n",
                 {{Kind::Unknown, 2048, kPartitionSectors, {}}}};
        makeDisk("source.img", disk_);
        folder_.makeImage("destination.img", disk_.bytes);
        describe({path("source.img").string(), path("destination.img").string()});
    }

    // Runs the capture and answers the largest size the image file had
    // while the run went on.
    std::uint64_t largestWhileCapturing(const std::vector<std::string>& switches, ProgramResult& result)
    {
        std::vector<std::string> arguments{"-batch"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const int pid = folder_.start(arguments);
        std::uint64_t largest = 0;
        // The bound only keeps a run that never ends from hanging the suite.
        for (int i = 0; pid > 0 && i < 600000 && !hasEnded(pid); ++i) {
            struct stat s {};
            if (::stat(path("a.tov").c_str(), &s) == 0)
                largest = std::max(largest, static_cast<std::uint64_t>(s.st_size));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        result = folder_.finish();
        return largest;
    }

    Disk disk_;
};

TEST_F(ImagePreextension, TheNewImageGrowsAheadAndEndsAfterItsData)
{
    ProgramResult result;
    const std::uint64_t largest = largestWhileCapturing({"-clone,mode=create,src=1,dst=C:\\a.tov"}, result);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::uint64_t written = fs::file_size(path("a.tov"));
    EXPECT_GT(written, kPartitionSectors * kSector) << "the image holds the partition's random sectors";
    EXPECT_LT(written, kStep);
    EXPECT_EQ(largest, kStep) << "while the capture ran, the file was not one step long";

    ProgramResult check = program({"-chkimg,C:\\a.tov"});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    ProgramResult restore = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectSectorsAsSource(path("destination.img"), path("source.img"));
}

// Without seeking back the file is not grown ahead.
TEST_F(ImagePreextension, SeekUnsafeWritesWithoutGrowingAhead)
{
    ProgramResult result;
    const std::uint64_t largest =
        largestWhileCapturing({"-SEEKUNSAFE", "-clone,mode=create,src=1,dst=C:\\a.tov"}, result);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_LE(largest, fs::file_size(path("a.tov")));
    ProgramResult check = program({"-chkimg,C:\\a.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
} // namespace Tovra::Testing
