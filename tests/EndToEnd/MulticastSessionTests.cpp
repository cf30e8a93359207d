// The program as a TovraCast session client (src=@MCname) against the test
// session server, each run in a network namespace of its own with a veth
// cable up (the machine must have TCP/IP besides loopback). The restores
// are proved with fsck.fat and mtools.
#include "TestSupport/OwnNetwork.h"

#include "ImagingRun.h"
#include "SessionCable.h"
#include "tovra/src/rml/TestSessionServer.h"

#include <algorithm>
#include <chrono>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

const std::string kClone = "-clone,mode=load,src=@MClab,dst=1";

class MulticastSession : public ImagingRun {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ip", "mkfs.fat", "mcopy", "fsck.fat"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ImagingRun::SetUp();
    }

    // A whole-disk FAT32 volume of that size with the files, captured into
    // lab.tov.
    fs::path captureImage(std::uint64_t bytes, const std::vector<File>& files)
    {
        const fs::path source = folder_.makeImage("source.img", bytes);
        std::string out;
        EXPECT_TRUE(shellOk("mkfs.fat -F 32 -s 1 " + quoted(source) + " >/dev/null", &out)) << out;
        for (const File& f : files) {
            writeFile(path(f.name), f.data);
            EXPECT_TRUE(shellOk("mcopy -i " + quoted(source) + " " + quoted(path(f.name)) + " ::/" + f.name, &out))
                << out;
            fs::remove(path(f.name));
        }
        describe({source.string()});
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\lab.tov"});
        EXPECT_EQ(capture.exitCode, 0) << capture.output;
        return path("lab.tov");
    }

    // The restore from session "lab" onto an empty disk of that size, ended
    // after limit seconds at the latest: its exit code and output, or
    // "skip". seen, when given, is filled inside the namespace.
    std::string restoreFromSession(const std::vector<ServerTurn>& turns, const SessionImage* image = nullptr,
                                   std::uint64_t diskBytes = 8u << 20, int limit = 120,
                                   const std::vector<std::string>& more = {}, bool terminate = false,
                                   const std::string& signalOnText = {})
    {
        folder_.makeImage("disk.img", diskBytes);
        describe({path("disk.img").string()});
        if (clientSector_ != kSector)
            folder_.write("machine.txt", "disk 0 \"" + path("disk.img").string() + "\" sector=" +
                                             std::to_string(clientSector_) + "\nvolume C: dir=\"" +
                                             folder_.path().string() + "\"\n");
        return inOwnNetwork([&] {
            if (std::system(kSessionCable) != 0)
                return std::string("skip");
            // No turns and no image: no server at all.
            std::unique_ptr<TestSessionServer> server;
            if (image != nullptr)
                server = std::make_unique<TestSessionServer>(turns, *image);
            else if (!turns.empty())
                server = std::make_unique<TestSessionServer>(turns, 7777);
            if (server && !server->ready())
                return std::string("server not ready");
            const auto start = std::chrono::steady_clock::now();
            // A SIGTERM at the limit, or once the program has said
            // signalOnText: the program's own answer to it counts, and how
            // long it took after the signal.
            std::vector<std::string> command = {"timeout", std::to_string(limit), TOVRA_PROGRAM_PATH};
            if (terminate && signalOnText.empty())
                command.insert(command.begin() + 1, {"--preserve-status", "-k", "20"});
            else if (terminate)
                command = {
                    "timeout", "-k", "5", std::to_string(limit), "sh", "-c",
                    // stdbuf's preloaded library comes before a sanitizer's runtime.
                    "rm -f signalled.out; ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                    "stdbuf -oL -eL \"$@\" >signalled.out 2>&1 & p=$!; "
                    "while kill -0 $p 2>/dev/null && ! grep -qF \"$0\" signalled.out; do sleep 0.05; done; "
                    "sent=$(date +%s%N); kill -TERM $p 2>/dev/null; wait $p; code=$?; cat signalled.out; "
                    "echo \"--- after the signal $((($(date +%s%N) - sent) / 1000000)) ms\"; exit $code",
                    signalOnText, TOVRA_PROGRAM_PATH};
            // A client joined by -JA takes its operation from the server alone.
            const bool joined = std::find(more.begin(), more.end(), "-JA=lab") != more.end();
            std::vector<std::string> switches = {"-JADDR=127.0.0.1", "-JL:I=session.log"};
            if (!joined)
                switches.insert(switches.begin(), kClone);
            switches.insert(switches.end(), more.begin(), more.end());
            const ProgramResult r = programThrough(command, switches);
            const auto seconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::string result = std::to_string(r.exitCode) + "\n" + r.output;
            result += "\n--- took " + std::to_string(seconds.count() / 1000) + " s";
            if (const ImageReplies* replies = server ? server->replies() : nullptr) {
                result += "\n--- commands:";
                for (std::uint16_t c : replies->commands())
                    result += " " + std::to_string(c);
                result += "\n--- opened:";
                for (const std::string& name : replies->opened())
                    result += " " + name;
                result += "\n--- datagrams " + std::to_string(server->root()->dataSent.load()) + ", lost " +
                          std::to_string(server->root()->dataLost.load()) + ", resends " +
                          std::to_string(server->root()->resends.load());
            }
            result += "\n--- " + std::to_string(seconds.count()) + " ms\n";
            return result;
        });
    }

    // The sector size of the client's disk.
    std::uint64_t clientSector_ = kSector;

    void expectRestored(const std::vector<File>& files)
    {
        std::string out;
        ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(path("disk.img")) + " 2>&1", &out)) << out;
        for (const File& f : files) {
            const fs::path back = path("back-" + f.name);
            ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(path("disk.img")) + " ::/" + f.name + " " + quoted(back), &out))
                << out;
            EXPECT_TRUE(readFile(back) == f.data) << f.name << " differs";
        }
    }

    // Restores an image of a FAT32 disk of that size holding the files from
    // a server losing the share of its data datagrams.
    void restoreUnderLoss(std::uint64_t diskBytes, const std::vector<File>& files, double loss, int limit,
                          const std::vector<std::string>& more = {})
    {
        SessionImage image;
        image.path = captureImage(diskBytes, files).string();
        // The server's second switch is refused: it would open another log.
        image.commandText = kClone + " -JL:I=server.log";
        image.lossShare = loss;
        const std::string result = restoreFromSession({{ServerTurn::Session, 0, 0, 0}, {ServerTurn::Session, 0, 0, 0}},
                                                      &image, diskBytes, limit, more);
        if (result == "skip")
            GTEST_SKIP() << "no network namespace with a veth cable can be made here";
        std::cout << result.substr(result.find("\n--- commands")) << "\n";
        ASSERT_EQ(result.substr(0, 2), "0\n") << result << readFile(path("session.log")).substr(0, 4000);
        EXPECT_NE(result.find("--- opened: @MClab"), std::string::npos) << result;
        EXPECT_FALSE(fs::exists(path("server.log")));
        EXPECT_NE(readFile(path("session.log")).find("the server's switch -JL:I=server.log is refused"),
                  std::string::npos);
        expectRestored(files);
    }
};

TEST_F(MulticastSession, AServerThatHangsUpEndsTheRestoreWithExitOne)
{
    const std::string result = restoreFromSession({{ServerTurn::HangUp, 0, 0, 0}});
    if (result == "skip")
        GTEST_SKIP() << "no network namespace with a veth cable can be made here";
    EXPECT_EQ(result.substr(0, 2), "1\n") << result;
    EXPECT_NE(result.find("ABORT: "), std::string::npos) << result;
    EXPECT_NE(result.find("connection terminated"), std::string::npos) << result;
}

// Without a server, or with one that never answers, the client says what
// it waits for and ends with exit 1 on SIGTERM (the user's abort) or when
// its discovery time-out (-JT) passes.
TEST_F(MulticastSession, AWaitForTheServerEndsOnSigtermOrItsTimeout)
{
    // The SIGTERM goes once the program waits for the session; the -JT run
    // ends on its own long before its limit.
    struct Case {
        std::vector<ServerTurn> turns;
        std::vector<std::string> more;
        bool terminate;
        int limit;
        const char* message;
    };
    for (const Case& c :
         {Case{{}, {}, true, 120, "ABORT: 65281, User Abort"},
          Case{{}, {"-JT=2"}, false, 30, "ABORT: 63656, Unable to establish contact with session <lab>."},
          Case{{{ServerTurn::Silent, 0, 0, 0}}, {}, true, 120, "ABORT: 65281, User Abort"}}) {
        const std::string result = restoreFromSession(c.turns, nullptr, 8u << 20, c.limit, c.more, c.terminate,
                                                      "Attempting to contact session <lab>...");
        if (result == "skip")
            GTEST_SKIP() << "no network namespace with a veth cable can be made here";
        EXPECT_EQ(result.substr(0, 2), "1\n") << result;
        EXPECT_NE(result.find("Attempting to contact session <lab>..."), std::string::npos) << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
        if (c.terminate) {
            const std::size_t after = result.find("--- after the signal ");
            ASSERT_NE(after, std::string::npos) << result;
            EXPECT_LE(std::stoi(result.substr(after + 21)), 10000) << result;
        } else {
            const std::size_t took = result.find("--- took ");
            ASSERT_NE(took, std::string::npos) << result;
            EXPECT_LE(std::stoi(result.substr(took + 9)), 10) << result;
        }
    }
}

// A root that resets the stream midway ends the restore with exit 1 at
// once; one that falls silent leaves a run that SIGTERM ends with exit 1.
TEST_F(MulticastSession, ARootThatHangsUpMidwayEndsTheRestoreWithExitOne)
{
    const fs::path image = captureImage(40u << 20, {{"DATA.BIN", randomBytes(4u << 20, 62)}});
    struct Case {
        int hangUp;
        int limit;
        bool terminate;
        const char* message;
    };
    for (const Case& c : {Case{2, 60, false, "Connection reset by server with TovraCode 19922"},
                          Case{1, 8, true, "ABORT: 65281, User Abort"}}) {
        SessionImage session;
        session.path = image.string();
        session.commandText = kClone;
        session.hangUp = c.hangUp;
        session.hangUpAfter = 1u << 20;
        const std::string result = restoreFromSession({{ServerTurn::Session, 0, 0, 0}, {ServerTurn::Session, 0, 0, 0}},
                                                      &session, 40u << 20, c.limit, {}, c.terminate);
        if (result == "skip")
            GTEST_SKIP() << "no network namespace with a veth cable can be made here";
        EXPECT_EQ(result.substr(0, 2), "1\n") << c.hangUp << ": " << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
        const std::size_t took = result.find("--- took ");
        ASSERT_NE(took, std::string::npos) << result;
        EXPECT_LE(std::stoi(result.substr(took + 9)), c.limit + 2) << result;
    }
}

TEST_F(MulticastSession, AnImageFromTheSessionIsRestoredIntactUnderLoss)
{
    restoreUnderLoss(
        40u << 20, {{"README.TXT", "one image from the session\n"}, {"DATA.BIN", randomBytes(6u << 20, 61)}}, 0.05, 60);
}

// The program's own RML root serves the session: the leaf of the program
// and the root of the library meet over loopback, and the image arrives
// whole; a root that resets midway, or refuses the join, ends the restore
// with exit 1.
TEST_F(MulticastSession, TheLibrarysRootServesTheSessionToTheProgramsLeaf)
{
    const std::vector<File> files = {{"README.TXT", "served by the library's root\n"},
                                     {"DATA.BIN", randomBytes(3u << 20, 63)}};
    SessionImage image;
    image.path = captureImage(40u << 20, files).string();
    image.commandText = kClone;
    image.libraryRoot = true;
    const std::vector<ServerTurn> turns = {{ServerTurn::Session, 0, 0, 0}, {ServerTurn::Session, 0, 0, 0}};
    std::string result = restoreFromSession(turns, &image, 40u << 20, 90);
    if (result == "skip")
        GTEST_SKIP() << "no network namespace with a veth cable can be made here";
    ASSERT_EQ(result.substr(0, 2), "0\n") << result << readFile(path("session.log")).substr(0, 4000);
    expectRestored(files);
    image.hangUp = 2;
    image.hangUpAfter = 1u << 20;
    result = restoreFromSession(turns, &image, 40u << 20, 60);
    EXPECT_EQ(result.substr(0, 2), "1\n") << result;
    EXPECT_NE(result.find("TovraCode"), std::string::npos) << result;
    // A root that refuses the join: the session is full.
    image.hangUp = 0;
    image.refuseJoins = true;
    result = restoreFromSession(turns, &image, 40u << 20, 60);
    EXPECT_EQ(result.substr(0, 2), "1\n") << result;
    EXPECT_NE(result.find("Maximum number of clients already connected"), std::string::npos) << result;
}

// An XFS disk of 512-byte sectors served to a client whose disk has
// 4096-byte sectors: the session's stream cannot be looked ahead in, and the
// restore is refused as one from a file is, before anything is written.
TEST_F(MulticastSession, AnXfsOfSmallerSectorsIsRefusedOntoAClientOfLargerSectors)
{
    for (const char* tool : {"mkfs.xfs", "sgdisk"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    constexpr std::uint64_t kDisk = 48u << 20;
    const fs::path source = folder_.makeImage("source.img", kDisk);
    ASSERT_EQ(runTool({"sgdisk", "-n1:2048:+32M", "-t1:8300", source.string()}).exitCode, 0);
    const fs::path xfs = folder_.makeImage("xfs.img", 32u << 20);
    std::string out;
    ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -s size=512 " + quoted(xfs) + " 2>&1", &out)) << out;
    copySectors(xfs, 0, source, 2048, (32u << 20) / kSector);
    describe({source.string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\lab.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    SessionImage image;
    image.path = path("lab.tov").string();
    image.commandText = kClone;
    clientSector_ = 4096;
    const std::string result =
        restoreFromSession({{ServerTurn::Session, 0, 0, 0}, {ServerTurn::Session, 0, 0, 0}}, &image, kDisk + (8u << 20), 60);
    if (result == "skip")
        GTEST_SKIP() << "no network namespace with a veth cable can be made here";
    EXPECT_EQ(result.substr(0, 2), "1\n") << result;
    EXPECT_NE(result.find("Partition 1 cannot be copied from 512-byte to 4096-byte sectors"), std::string::npos)
        << result;
    EXPECT_EQ(readFile(path("disk.img")), std::string(kDisk + (8u << 20), '\0')) << "the client's disk was written to";
}

// Joined by -JA, the client runs the server's one -clone and nothing else.
TEST_F(MulticastSession, AClientJoinedBySessionNameRunsTheServersCloneSwitch)
{
    restoreUnderLoss(40u << 20, {{"README.TXT", "joined by name\n"}}, 0.05, 60, {"-JA=lab"});
}

// The full-size case (run with --gtest_also_run_disabled_tests): a 100 MB
// image of a 112 MiB disk with four 25 MB files.
TEST_F(MulticastSession, DISABLED_AHundredMegabyteImageIsRestoredIntactUnderFivePercentLoss)
{
    std::vector<File> files = {{"README.TXT", "one image from the session\n"}};
    for (unsigned i = 0; i < 4; ++i)
        files.push_back({"PART" + std::to_string(i) + ".BIN", randomBytes(25000000, 70 + i)});
    restoreUnderLoss(112u << 20, files, 0.05, 300);
}

} // namespace
} // namespace Tovra::Testing
