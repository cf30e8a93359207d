// Paths and failures as users meet them: an image on a partition path or
// named without an extension, a disk that cannot be written or opened, and
// a CRC-32 list of a disk without partitions. Every failure names its cause
// on the console and ends the run with a non-zero exit code.
#include "ImagingRun.h"
#include "RangeServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class UserPaths : public MbrSourceRun {};

// The capture fails before it writes, with its reason; nothing crashes.
TEST_F(UserPaths, CaptureToAPartitionPathNobodyServesFailsWithItsReason)
{
    folder_.makeImage("blank.img", 4u << 20);
    describe({path("source.img").string(), path("blank.img").string()});
    const ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\a.tov"});
    expectFailed(result, "capture to 2:1:\\a.tov");
    EXPECT_FALSE(has(result.output, "ABORT: 36000")) << result.output;
    EXPECT_TRUE(has(result.output, "Cannot create image file 2:1:\\a.tov\nNo file system can be reached for 2:1:\\a.tov"))
        << result.output;
}

// Written as name.TOV, the image is checked and restored under the name it
// was given; a name that is not there says why it cannot be opened.
TEST_F(UserPaths, ImageNamedWithoutExtensionIsReadAsItWasWritten)
{
    folder_.makeImage("destination.img", mbrDisk().bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\name"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(fs::exists(path("name.TOV")));
    EXPECT_FALSE(fs::exists(path("name")));

    result = program({"-chkimg,C:\\name"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=restore,src=C:\\name,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));

    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"-chkimg,C:\\other"},
          std::vector<std::string>{"-clone,mode=restore,src=C:\\other,dst=2"}}) {
        result = program(run);
        expectFailed(result, run[0]);
        EXPECT_TRUE(has(result.output, "Cannot open image file C:\\other.TOV [Win32 error"))
            << run[0] << '\n'
            << result.output;
        EXPECT_TRUE(has(result.output, "The system cannot find the file specified.")) << result.output;
    }
}


// The destination disk lies on a volume too small for what the restore
// writes: the console names the disk error and the system's text.
TEST_F(UserPaths, WriteErrorDuringARestoreIsNamedOnTheConsole)
{
    const fs::path small = path("small");
    fs::create_directory(small);
    if (!privateVolumeMountable(small))
        GTEST_SKIP() << "no private tmpfs can be mounted here";
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    describe({path("source.img").string(), (small / "destination.img").string()});
    result = programThrough(onPrivateVolume(small, 1u << 20, "truncate -s " + std::to_string(mbrDisk().bytes) +
                                                                 " \"$0\"/destination.img"),
                            {"-clone,mode=restore,src=C:\\a.tov,dst=2"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    const std::size_t abort = result.output.find("ABORT: ");
    ASSERT_NE(abort, std::string::npos) << result.output;
    const std::string shown = result.output.substr(abort);
    EXPECT_TRUE(has(shown, "There is not enough space on the disk.")) << result.output;
}

// A CRC-32 list of a disk without partitions has nothing to list: the run
// fails.
TEST_F(UserPaths, Crc32ListOfADiskWithoutPartitionsFails)
{
    folder_.makeImage("blank.img", 4u << 20);
    describe({path("blank.img").string()});
    for (const char* action : {"action=create,src=1,crcfile=C:\\b.crc", "action=verify,src=1,crcfile=C:\\b.crc"}) {
        const ProgramResult result = program({std::string("-crc32,") + action});
        EXPECT_EQ(result.exitCode, 1) << action << '\n' << result.output;
        EXPECT_TRUE(has(result.output, "Selected drive has no partitions to clone")) << result.output;
    }
}

// A disk the user may not open is left out of the drive list: a check of an
// image file runs, an operation on the other disk runs, and one that names
// it fails with a message that says why.
TEST_F(UserPaths, DiskThatCannotBeOpenedIsLeftOutAndOnlyItsOperationFails)
{
    // root opens any file whatever its mode: the program runs as nobody.
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        if (!toolAvailable("setpriv"))
            GTEST_SKIP() << "setpriv is not installed";
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        fs::permissions(folder_.path(), fs::perms::all);
    }
    as.push_back(TOVRA_PROGRAM_PATH);
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    fs::copy_file(path("source.img"), path("locked.img"));
    folder_.makeImage("destination.img", mbrDisk().bytes);
    for (const char* name : {"source.img", "a.tov", "destination.img"})
        fs::permissions(path(name), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(path("locked.img"), fs::perms::none);
    describe({path("source.img").string(), path("destination.img").string(), path("locked.img").string()});

    result = programThrough(as, {"-chkimg,C:\\a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Image file passed integrity check")) << result.output;
    result = programThrough(as, {"-clone,mode=restore,src=C:\\a.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = programThrough(as, {"-clone,mode=restore,src=C:\\a.tov,dst=3"});
    expectFailed(result, "restore onto the disk that cannot be opened");
    EXPECT_TRUE(has(result.output, "Disk 3 cannot be opened: Access is denied.")) << result.output;
    fs::permissions(path("locked.img"), fs::perms::owner_all);
    EXPECT_EQ(sha256(path("locked.img")), sha256(path("source.img")));
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
}


// Names outside ASCII, as typed (UTF-8) and in an argument file: the image
// is written under that very name, and checked and restored from it, also
// from a copy another program made under a name of its own.
TEST_F(UserPaths, NamesOutsideAsciiAreWrittenAndReadAsGiven)
{
    folder_.makeImage("destination.img", mbrDisk().bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    fs::create_directory(path("My Images"));
    const std::string name = "Sicherung \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC.tov"; // ä, 日本
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\My Images\\" + name});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(fs::exists(path("My Images") / name)) << result.output;
    std::size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(path("My Images")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "an image under another name as well";

    result = program({"-chkimg,C:\\My Images\\" + name});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // Made by another program, named in an argument file.
    const std::string copied = "Kopie \xC3\xBC \xE4\xB8\xAD\xE6\x96\x87"; // ü, 中文
    fs::copy_file(path("My Images") / name, path(copied + ".TOV"));
    folder_.write("restore.txt", "-clone,mode=restore,src=C:\\" + copied + ".TOV,dst=2\n");
    result = program({"@restore.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
    result = program({"-chkimg,C:\\" + copied});
    EXPECT_EQ(result.exitCode, 0) << "without its extension\n" << result.output;
}

// A character outside UCS-2 cannot be held by the program's names: the
// capture is refused with that reason and leaves no file under any name.
TEST_F(UserPaths, NameWithACharacterOutsideUcs2IsRefused)
{
    describe({path("source.img").string()});
    const std::string name = "Sicherung \xF0\x9F\x98\x80.tov"; // an emoji
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\" + name});
    expectFailed(result, "capture under an emoji name");
    EXPECT_TRUE(has(result.output, "Cannot create image file C:\\" + name)) << result.output;
    EXPECT_TRUE(has(result.output, "character outside UCS-2")) << result.output;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_.path()))
        EXPECT_NE(e.path().filename().string().rfind("Sicherung", 0), 0u) << "left behind: " << e.path();
    fs::copy_file(path("source.img"), path(name));
    result = program({"-chkimg,C:\\" + name});
    expectFailed(result, "check of an emoji name");
    EXPECT_TRUE(has(result.output, "character outside UCS-2")) << result.output;
}

class HttpImages : public UserPaths {
protected:
    void TearDown() override
    {
        for (const pid_t pid : servers_) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        UserPaths::TearDown();
    }

    // The server's address, or empty when it did not start.
    std::string serve(const std::string& mode)
    {
        const std::string portFile = path("port." + std::to_string(servers_.size())).string();
        folder_.write("server.py", kRangeServer);
        const std::string script = path("server.py").string();
        const std::string folder = folder_.path().string();
        std::vector<char*> arguments;
        std::string words[] = {"python3", script, folder, mode, portFile};
        for (std::string& word : words)
            arguments.push_back(word.data());
        arguments.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "python3", nullptr, nullptr, arguments.data(), environ) != 0)
            return {};
        servers_.push_back(pid);
        for (int i = 0; i < 200 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(portFile))
            return {};
        return "http://127.0.0.1:" + readFile(portFile) + "/";
    }

    std::vector<pid_t> servers_;
};

// An image on a web server that serves ranges is checked and restored as
// from a file; from one that serves only whole files both fail with the
// server's answer, and the destination is not touched.
TEST_F(HttpImages, ImageOverHttpIsReadWhereTheServerServesRanges)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    folder_.makeImage("destination.img", mbrDisk().bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::string whole = serve("whole");
    ASSERT_FALSE(whole.empty()) << "the server without ranges did not start";
    const std::string blank = sha256(path("destination.img"));
    result = program({"-chkimg," + whole + "a.tov"});
    expectFailed(result, "check over a server without ranges");
    EXPECT_TRUE(has(result.output, "HTTP Result: 200")) << result.output;
    EXPECT_TRUE(has(result.output, "does not serve byte ranges")) << result.output;
    result = program({"-clone,mode=restore,src=" + whole + "a.tov,dst=2"});
    expectFailed(result, "restore over a server without ranges", 2);
    EXPECT_TRUE(has(result.output, "does not serve byte ranges")) << result.output;
    EXPECT_EQ(sha256(path("destination.img")), blank) << "the destination was written\n" << result.output;

    const std::string ranged = serve("ranges");
    ASSERT_FALSE(ranged.empty()) << "the server with ranges did not start";
    result = program({"-chkimg," + ranged + "a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Image file passed integrity check")) << result.output;
    // A domain user (dom\user) stays in the address's user information: the
    // image is read from the server the address names, and the password is
    // shown nowhere.
    const std::string withUser = "http://dom\\user:secretpw@" + ranged.substr(7);
    result = program({"-chkimg," + withUser + "a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Image file passed integrity check")) << result.output;
    EXPECT_FALSE(has(result.output, "secretpw")) << result.output;
    result = program({"-clone,mode=restore,src=" + ranged + "a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
}

// A server that stalls in its head or in the body, cuts the body or lies in
// Content-Range ends the check and the restore with its reason and exit 1
// within the time limit of the setting; where that comes in the image's
// first records, the destination is not written.
TEST_F(HttpImages, AServerThatStallsCutsOrLiesEndsTheRunWithinTheTimeLimit)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    folder_.makeImage("destination.img", mbrDisk().bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string blank = sha256(path("destination.img"));
    // The limit is short where the server stalls, long where it does not.
    const std::string shortLimit = "-CSN=:HttpFilesystem::timeout=2";
    const std::string longLimit = "-CSN=:HttpFilesystem::timeout=60";
    const struct {
        const char* mode;
        const char* reason;
        bool beforeTheFirstWrite;
        bool stalls;
    } cases[] = {
        {"slowhead", "did not answer within 2 seconds", true, true},
        {"stall:4096", "did not answer within 2 seconds", true, true},
        {"cut:4096", "the server ended the answer after 4096 of", true, false},
        {"lie", "another range than the one asked for", true, false},
        {"stall:2000000", "did not answer within 2 seconds", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string server = serve(c.mode);
        ASSERT_FALSE(server.empty()) << "the server did not start";
        for (const std::string& run :
             {"-chkimg," + server + "x.tov", "-clone,mode=load,src=" + server + "x.tov,dst=2"}) {
            SCOPED_TRACE(run);
            const auto started = std::chrono::steady_clock::now();
            result = program({c.stalls ? shortLimit : longLimit, run});
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(c.stalls ? 60 : 120));
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_TRUE(has(result.output, "ABORT:")) << result.output;
            EXPECT_TRUE(has(result.output, c.reason)) << result.output;
            if (c.beforeTheFirstWrite) {
                EXPECT_EQ(sha256(path("destination.img")), blank) << "the destination was written\n" << result.output;
            }
        }
    }
}

} // namespace
} // namespace Tovra::Testing
