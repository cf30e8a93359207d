// The program as a TovraCast session client (src=@MCname) against the test
// session server, each run in a network namespace of its own with a veth
// cable up (the machine must have TCP/IP besides loopback).
#include "TestSupport/OwnNetwork.h"

#include "ImagingRun.h"
#include "tovra/src/rml/TestSessionServer.h"

namespace Tovra::Testing {
namespace {

class MulticastSession : public ImagingRun {
protected:
    void SetUp() override
    {
        if (!toolAvailable("ip"))
            GTEST_SKIP() << "ip is not installed";
        ImagingRun::SetUp();
    }

    // The restore from session "lab" onto an empty disk, ended after 120 s
    // at the latest: its exit code and output.
    std::string restoreFromSession(const std::vector<ServerTurn>& turns)
    {
        folder_.makeImage("disk.img", 8u << 20);
        describe({path("disk.img").string()});
        return inOwnNetwork([&] {
            if (std::system("ip link add v0 type veth peer name v1 && ip addr add 198.18.0.1/24 dev v0 && "
                            "ip link set v0 up && ip link set v1 up") != 0)
                return std::string("skip");
            TestSessionServer server(turns, 7777);
            if (!server.ready())
                return std::string("server not ready");
            const ProgramResult r = programThrough({"timeout", "120", TOVRA_PROGRAM_PATH},
                                                   {"-clone,mode=load,src=@MClab,dst=1", "-JADDR=127.0.0.1"});
            return std::to_string(r.exitCode) + "\n" + r.output;
        });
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

} // namespace
} // namespace Tovra::Testing
