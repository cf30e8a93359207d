// The writing routines run in this process as the program runs them, with
// the destination failing its writes in the middle of the copy: the error
// reaches the caller, and the routine leaves asynchronous writing off, no
// lock held and no fingerprint on the destination.
#include "destination/DestinationLayout/MachineDiskFixture.h"

#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Platform/DiskIo.h"
#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = 32u << 20;
constexpr std::uint64_t kPartitionStart = 2048;

// A disk image file as the fingerprint code reads a disk.
class ImageFileDrive : public FingerprintDrive {
public:
    explicit ImageFileDrive(const fs::path& file) : file_(file) {}
    int diskNumber() const override { return 1; }
    std::uint32_t bytesPerSector() const override { return 512; }
    std::uint32_t sectorsPerTrack() const override { return 63; }
    std::optional<std::uint64_t> firstPartitionStart() const override { return kPartitionStart; }
    bool isPartitioningSector(std::uint64_t) const override { return false; }
    bool readSector(std::uint64_t sector, std::uint8_t* buffer) override
    {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(sector * 512));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(buffer), 512));
    }
    bool writeSector(std::uint64_t, const std::uint8_t*) override { return false; }
    std::string serialNumber() const override { return {}; }
    std::string modelNumber() const override { return {}; }

private:
    fs::path file_;
};

struct Case {
    const char* name;
    std::vector<std::string> capture; // the image the routine reads, none for a copy
    std::string run;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"DiskToDisk", {}, "-clone,mode=copy,src=1,dst=2"},
    {"ImageToDisk", {"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"}, "-clone,mode=load,src=C:\\a.tov,dst=2"},
    {"PartitionToPartition", {}, "-clone,mode=pcopy,src=1:1,dst=2:1"},
    {"ImageToPartition", {"-z1", "-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"},
     "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"},
};

class RoutineFailure : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"})
            if (runTool(std::string("command -v ") + tool).empty())
                GTEST_SKIP() << tool << " is not installed";
        folder_ = fs::temp_directory_path() / ("tovra-routine-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        source_ = folder_ / "source.img";
        destination_ = folder_ / "destination.img";
        for (const fs::path& disk : {source_, destination_}) {
            std::ofstream(disk, std::ios::binary).put('\0');
            fs::resize_file(disk, kDiskBytes);
        }
        const std::string table = "label: dos\n2048,30720,6\n";
        runTool("printf '" + table + "' | sfdisk -q '" + source_.string() + "'");
        runTool("printf '" + table + "' | sfdisk -q '" + destination_.string() + "'");
        const fs::path volume = folder_ / "volume.img";
        const fs::path data = folder_ / "DATA.BIN";
        runTool("mkfs.fat -F 16 -s 4 -n SOURCE -C '" + volume.string() + "' 15360");
        runTool("head -c 4194304 /dev/urandom > '" + data.string() + "'");
        runTool("mcopy -i '" + volume.string() + "' '" + data.string() + "' ::/DATA.BIN");
        runTool("dd if='" + volume.string() + "' of='" + source_.string() +
                "' bs=512 seek=2048 conv=notrunc status=none");
        fs::remove(volume);
        fs::remove(data);
        std::ofstream(folder_ / "machine.txt") << "disk 0 \"" << source_.string() << "\"\ndisk 1 \""
                                                << destination_.string() << "\"\nvolume C: dir=\""
                                                << folder_.string() << "\"\n";
        ::setenv("TOVRA_MACHINE", (folder_ / "machine.txt").c_str(), 1);
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override
    {
        Platform::clearDiskFaults();
        if (!previous_.empty())
            fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static int runProgram(std::vector<std::string> switches)
    {
        switches.insert(switches.begin(), {"tovra", "-batch"});
        std::vector<char*> argv;
        for (std::string& s : switches)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        return tovraMain(static_cast<int>(switches.size()), argv.data(), environ);
    }

    // The same in a child process: the program's services live once a process.
    static int runProgramApart(const std::vector<std::string>& switches)
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(runProgram(switches));
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    fs::path folder_;
    fs::path source_;
    fs::path destination_;
    fs::path previous_;
};

TEST_P(RoutineFailure, ErrorInTheCopyReachesTheCallerAndTheRoutineLeavesNothingHeld)
{
    const Case& c = GetParam();
    if (!c.capture.empty()) {
        ASSERT_EQ(runProgramApart(c.capture), 0) << "the image to restore";
    }
    // The file data of the partition: the layout and the boot records
    // before it are written, the copy's data is not.
    Platform::DiskFault fault;
    fault.offset = (kPartitionStart + 256) * 512;
    fault.length = 8u << 20;
    fault.error = EIO;
    fault.reads = false;
    Platform::injectDiskFault(destination_.string(), fault);

    EXPECT_NE(runProgram({c.run}), 0) << "a copy that failed ended as a success";
    EXPECT_EQ(Hal::AsyncDiskIoEnabler::activeCount(), 0) << "asynchronous writing left on";

    const int fd = ::open(destination_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the destination is still locked";
    ::close(fd);

    ImageFileDrive drive(destination_);
    EXPECT_EQ(FingerDisk(drive, false), 0) << "the destination is marked as done";
}

INSTANTIATE_TEST_SUITE_P(Routines, RoutineFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
