// An image on a web server that answers honestly or lies in its answers:
// the check and the restore read the same answers and reach the same
// verdict. Server and program run in a private network namespace.
#include "ImagingRun.h"
#include "RangeServer.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

bool hasText(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whether a Range from past byte 0 is among those asked, one a line.
bool askedAtAnOffset(const std::string& ranges)
{
    std::istringstream lines(ranges);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("bytes=", 0) == 0 && line != "bytes=0-")
            return true;
    return false;
}

// The program runs with the server in a namespace of its own: loopback up
// (else exit 90), the server started and its port waited for (else 91),
// the server ended with the run.
constexpr const char kInNamespace[] = R"(ip link set lo up || exit 90
python3 "$0/server.py" "$0" "$1" "$0/port" 127.0.0.1 8080 & server=$!
while [ ! -s "$0/port" ]; do kill -0 $server 2>/dev/null || exit 91; sleep 0.05; done
shift
"$@"; code=$?
kill $server; wait $server 2>/dev/null
rm -f "$0/port"
exit $code
)";

class HttpAnswers : public MbrSourceRun {
protected:
    bool namespaceAvailable()
    {
        return toolAvailable("python3") && toolAvailable("unshare") && toolAvailable("ip") &&
               runTool({"unshare", "-n", "ip", "link", "set", "lo", "up"}).exitCode == 0;
    }

    // The program with the switches, against a server in the mode.
    ProgramResult againstServer(const std::string& mode, const std::vector<std::string>& switches)
    {
        folder_.write("server.py", kRangeServer);
        return programThrough(
            {"unshare", "-n", "sh", "-c", kInNamespace, folder_.path().string(), mode, TOVRA_PROGRAM_PATH}, switches);
    }
};

// The check and the restore take the honest server's image and refuse each
// lie with the same reason and exit 1, before the destination is written,
// whether the lie comes in the first answer or in one at an offset.
TEST_F(HttpAnswers, TheCheckAndTheRestoreJudgeAServerAlike)
{
    if (!namespaceAvailable())
        GTEST_SKIP() << "no private network namespace with python3 here";
    folder_.makeImage("destination.img", mbrDisk().bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string blank = sha256(path("destination.img"));
    const std::string image = "http://127.0.0.1:8080/x.tov";
    const std::string ended = "the server ended the answer after";
    const std::string noAnswer = "the server closed the connection without an answer";
    const std::string otherRange = "the server sent another range than the one asked for";
    const std::string noRanges = "the server does not serve byte ranges";
    // Bytes that are not the image's: the image is named damaged, no answer
    // of the server's is blamed.
    const std::string notAnImage = "Not a valid image file";
    const std::string damaged = "No end record at the end of the image";
    const struct {
        const char* mode;
        const std::string& reason;
        bool http = true; // the reason is the server's answer's
    } lies[] = {
        {"shortlength", otherRange},
        {"later-shortlength", otherRange},
        {"longlength", otherRange},
        {"later-longlength", otherRange},
        {"close", ended},
        {"later-close", ended},
        {"wrongrange", otherRange},
        {"later-wrongrange", otherRange},
        {"shortrange", otherRange},
        {"later-shortrange", otherRange},
        {"whole", noRanges},
        {"wrongbytes", notAnImage, false},
        {"later-wrongbytes", damaged, false},
    };
    const auto run = [&](const char* mode, const std::string& switches) {
        fs::remove(path("ranges.log"));
        folder_.makeImage("destination.img", mbrDisk().bytes);
        return againstServer(mode, {"-CSN=:HttpFilesystem::timeout=30", switches});
    };
    const std::string check = "-chkimg," + image;
    const std::string restore = "-clone,mode=restore,src=" + image + ",dst=2";

    result = run("ranges", check);
    if (result.exitCode == 90)
        GTEST_SKIP() << "the namespace's loopback cannot be set up";
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(hasText(result.output, "Image file passed integrity check")) << result.output;
    result = run("ranges", restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));

    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.mode);
        std::string verdicts[2];
        int index = 0;
        for (const std::string& switches : {check, restore}) {
            SCOPED_TRACE(switches);
            result = run(lie.mode, switches);
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_TRUE(hasText(result.output, "ABORT:")) << result.output;
            const std::size_t at = result.output.find(lie.http ? "HTTP Result: " : "ABORT: ");
            ASSERT_NE(at, std::string::npos) << result.output;
            EXPECT_EQ(hasText(result.output, "HTTP Result: "), lie.http) << result.output;
            verdicts[index++] = result.output.substr(at, result.output.find('\n', at) - at);
            EXPECT_TRUE(hasText(verdicts[index - 1], lie.reason)) << result.output;
            EXPECT_EQ(sha256(path("destination.img")), blank) << "the destination was written\n" << result.output;
            // A later lie is met only where a range at an offset was asked.
            if (std::string(lie.mode).rfind("later-", 0) == 0) {
                const std::string asked = readFile(path("ranges.log"));
                EXPECT_TRUE(askedAtAnOffset(asked)) << asked;
            }
        }
        if (lie.http) {
            EXPECT_EQ(verdicts[0], verdicts[1]);
        }
    }
}

// A virtual disk is written back over its start: one to be made on a web
// server is refused before any of it is written there.
TEST_F(HttpAnswers, AVirtualDiskIsNotMadeOnAServer)
{
    if (!namespaceAvailable())
        GTEST_SKIP() << "no private network namespace with python3 here";
    describe({path("source.img").string()});
    const ProgramResult result = againstServer(
        "honest", {"-CSN=:HttpFilesystem::timeout=30", "-clone,mode=create,src=1,dst=http://127.0.0.1:8080/x.vhd"});
    if (result.exitCode == 90)
        GTEST_SKIP() << "the namespace's loopback cannot be set up";
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(hasText(result.output, "Virtual disk cannot be created on destination filesystem as it cannot seek "
                                       "during write, e.g. http."))
        << result.output;
}

} // namespace
} // namespace Tovra::Testing
