// Control-C (SIGINT) and a request to end the process (SIGTERM) while a
// capture, a restore or a disk copy runs, sent once the run has written its
// first megabytes: the run stops at its next transfer with the user abort,
// exit code 1, an abort report, no finished image and no fingerprint on the
// destination.
#include "ImagingRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

enum class Operation { Capture, Restore, DiskCopy };

struct Case {
    const char* name;
    Kind kind;
    Operation operation;
    int signal;
};

const Case kCases[] = {
    {"RawCaptureControlC", Kind::Unknown, Operation::Capture, SIGINT},
    {"RawCaptureTerminate", Kind::Unknown, Operation::Capture, SIGTERM},
    {"RawRestoreControlC", Kind::Unknown, Operation::Restore, SIGINT},
    {"RawRestoreTerminate", Kind::Unknown, Operation::Restore, SIGTERM},
    {"RawDiskCopyControlC", Kind::Unknown, Operation::DiskCopy, SIGINT},
    {"RawDiskCopyTerminate", Kind::Unknown, Operation::DiskCopy, SIGTERM},
    {"Fat32CaptureControlC", Kind::Fat32, Operation::Capture, SIGINT},
    {"Fat32RestoreTerminate", Kind::Fat32, Operation::Restore, SIGTERM},
    {"NtfsCaptureTerminate", Kind::Ntfs, Operation::Capture, SIGTERM},
    {"NtfsRestoreControlC", Kind::Ntfs, Operation::Restore, SIGINT},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kPartitionSectors = 254 * kMiB / kSector;
// What the run has written when the signal goes.
constexpr std::uint64_t kStartedBytes = 4 * kMiB;

// One partition of the kind filling 254 MiB of a 300 MiB MBR disk: random
// sectors, or a filesystem holding a 200 MiB file of random bytes.
Disk bigDisk(Kind kind)
{
    const char* type = kind == Kind::Unknown ? "da" : kind == Kind::Fat32 ? "c" : "7";
    Partition p{kind, 2048, kPartitionSectors, {}};
    if (kind != Kind::Unknown)
        p.files.push_back({"BIG.BIN", randomBytes(200 * kMiB, 7)});
    return {false, 300 * kMiB,
            "label: dos\nstart=2048, size=" + std::to_string(kPartitionSectors) + ", type=" + type + "\n", {p}};
}

std::uint64_t allocatedBytes(const fs::path& file)
{
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.st_blocks) * 512 : 0;
}

bool hasEnded(int pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class Interrupt : public ImagingRun, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        if (image_ >= 0)
            ::close(image_);
    }

    // Starts the program with -batch and the switches, waits until started()
    // says the run is under way and sends the signal; false when the run
    // ended first.
    template <typename Started>
    bool interruptedRun(const std::vector<std::string>& switches, int signal, Started started, ProgramResult& result)
    {
        std::vector<std::string> arguments{"-batch"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const int pid = folder_.start(arguments);
        if (pid <= 0)
            return false;
        bool sent = false;
        // The bound only keeps a run that never starts from hanging the suite.
        for (int i = 0; i < 600000 && !hasEnded(pid); ++i) {
            if (started()) {
                sent = ::kill(pid, signal) == 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        result = folder_.finish();
        return sent;
    }

    // The new image, held open once it has started: what was written stays
    // readable when the program removes the file.
    bool imageStarted()
    {
        if (image_ < 0)
            image_ = ::open(path("b.tov").c_str(), O_RDONLY);
        struct stat s {};
        return image_ >= 0 && ::fstat(image_, &s) == 0 && static_cast<std::uint64_t>(s.st_size) >= kStartedBytes;
    }

    std::string heldImage() const
    {
        std::string bytes;
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(image_, buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

    int image_ = -1;
};

TEST_P(Interrupt, RunStopsWithTheUserAbortAndLeavesNothingFinished)
{
    const Case& c = GetParam();
    const Disk disk = bigDisk(c.kind);
    makeDisk("source.img", disk);
    const fs::path destination = folder_.makeImage("destination.img", disk.bytes);
    describe({path("source.img").string(), destination.string()});
    const std::uint64_t partitionBytes = kPartitionSectors * kSector;

    std::vector<std::string> switches;
    switch (c.operation) {
    case Operation::Capture: switches = {"-clone,mode=create,src=1,dst=C:\\b.tov"}; break;
    case Operation::Restore: {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        switches = {"-clone,mode=load,src=C:\\a.tov,dst=2"};
        break;
    }
    case Operation::DiskCopy: switches = {"-clone,mode=copy,src=1,dst=2"}; break;
    }
    const std::string sourceBefore = sha256(path("source.img"));
    const std::uint64_t blank = allocatedBytes(destination);
    if (blank >= kStartedBytes)
        GTEST_SKIP() << "the folder's file system does not keep a blank image sparse";

    ProgramResult result;
    const bool sent = interruptedRun(switches, c.signal, [&] {
        return c.operation == Operation::Capture ? imageStarted() : allocatedBytes(destination) >= blank + kStartedBytes;
    }, result);
    ASSERT_TRUE(sent) << "the run ended before the signal\n" << result.output;

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ABORT: 65281, User Abort"), std::string::npos) << result.output;
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    const std::string report = folder_.read("TOVRAERR.TXT");
    EXPECT_NE(report.find("Error Number: 65281"), std::string::npos) << report;
    EXPECT_NE(report.find("Message: User Abort"), std::string::npos) << report;
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source was written";

    if (c.operation == Operation::Capture) {
        const std::string partial = heldImage();
        EXPECT_LT(partial.size(), partitionBytes / 2) << "the capture went on after the signal";
        ProgramResult check = program({"-chkimg,C:\\b.tov"});
        EXPECT_NE(check.exitCode, 0) << "the stopped capture left an image that passes its check\n" << check.output;
        // What it had written is no image either, wherever it is kept.
        writeFile(path("b.tov"), partial);
        check = program({"-chkimg,C:\\b.tov"});
        EXPECT_NE(check.exitCode, 0) << "the stopped capture's bytes pass the check\n" << check.output;
        EXPECT_NE(check.output.find("ABORT:"), std::string::npos) << check.output;
        return;
    }
    EXPECT_LT(allocatedBytes(destination) - blank, partitionBytes / 2) << "the copy went on after the signal";
    expectFailed(result, c.name, 2);
    const ProgramResult fingerprint = program({"-HASFINGERPRINT"});
    EXPECT_EQ(fingerprint.output, "0\n") << "the stopped run marked a disk as done";
}

INSTANTIATE_TEST_SUITE_P(DuringTheTransfer, Interrupt, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
