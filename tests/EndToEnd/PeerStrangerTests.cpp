// The peer link when strangers and failures come, each run in a private
// network namespace (port 6668 is fixed): a primary whose listener says
// nothing, babbles or stops answering ends within its limit; a waiting
// secondary closes port scans, random bytes, web requests and silent
// connections and serves the real primary after them; a machine with only
// loopback runs a link over 127.0.0.1. Images proved with -chkimg.
#include "PeerScenario.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// A small disk of one FAT16 partition on each machine; drive C: of each is
// its folder.
const std::string kDriver = std::string(kPeerPrologue) + R"SH(
mkdir -p A B
truncate -s 16M A/disk.img
printf 'label: dos\nstart=2048, type=6\n' | sfdisk -q A/disk.img
truncate -s $((30720 * 512)) part.img
mkfs.fat -F 16 -n PEER part.img >/dev/null
echo hello > hello.txt; head -c 300000 /dev/urandom > some.bin
mcopy -i part.img hello.txt some.bin ::/
dd if=part.img of=A/disk.img bs=512 seek=2048 conv=notrunc status=none
rm part.img
truncate -s 16M B/disk.img
printf 'disk 0 disk.img\nvolume C: dir=.\n' > A/m.txt
printf 'disk 0 disk.img\nvolume C: dir=.\n' > B/m.txt
# The primary's capture of disk 1 to the secondary's C:, under a name, with
# more arguments; its output in NAME.out and exit code in NAME.rc.
capture() {
    n=$1; shift
    (cd A && TOVRA_MACHINE=m.txt exec "$T" -TCPM:127.0.0.1 -batch "$@" '-clone,mode=create,src=1,dst=C:\peer.tov' > ../$n.out 2>&1) & M=$!
    bounded $M > $n.rc
}
check() { (cd B && TOVRA_MACHINE=m.txt exec "$T" -batch '-chkimg,C:\peer.tov' > ../chk.out 2>&1); echo $? > chk.rc; }
. ./scenario.sh
)SH";

class PeerStrangers : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "python3", "ss"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!peerNamespaceAvailable())
            GTEST_SKIP() << "no private network namespace can be had here";
        folder_.write("driver.sh", kDriver);
    }

    // Runs the scenario in its own namespace; false when the namespace's
    // network could not be set up.
    bool scenario(const std::string& text, const std::vector<std::string>& environment = {})
    {
        folder_.write("scenario.sh", text);
        const ProgramResult result = runPeerDriver(folder_.file("driver.sh"), folder_.path(), environment);
        output_ = result.output;
        return result.exitCode != 90;
    }
    std::string read(const std::string& name) const { return folder_.exists(name) ? folder_.read(name) : ""; }
    int rc(const std::string& name) const { return read(name).empty() ? -1 : std::atoi(read(name).c_str()); }

    // The secondary's capture landed whole.
    void expectCaptureLanded(const std::string& name)
    {
        EXPECT_EQ(rc(name + ".rc"), 0) << read(name + ".out");
        EXPECT_EQ(rc("slave.rc"), 0) << read("slave.out");
        EXPECT_EQ(rc("chk.rc"), 0) << read("chk.out");
    }

    ProgramFolder folder_;
    std::string output_;
};

// A listener on the secondary's port that accepts and says nothing, says
// 1000 bytes that are no reply, or floods without end; it notes when the
// primary closes its end.
const char* const kListener = R"PY(
import os, socket, sys
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", 6668)); l.listen(1)
open("listening", "w").close()
c, _ = l.accept()
case = sys.argv[1]
try:
    # A first byte of FF: no header of a reply the primary waits for.
    if case == "babble":
        c.sendall(b"\xff" + os.urandom(999))
    elif case == "flood":
        while True:
            c.sendall(b"\xff" * 65536)
    c.settimeout(60)
    while c.recv(65536):
        pass
except OSError:
    pass
open(case + ".closed", "w").close()
)PY";

TEST_F(PeerStrangers, APrimaryWhosePeerSaysNothingOrNoReplyEndsWithinItsLimit)
{
    folder_.write("listener.py", kListener);
    ASSERT_TRUE(scenario(R"SH(
for c in silent babble flood; do
    rm -f listening; python3 listener.py $c & PY=$!
    for i in $(seq 600); do [ -e listening ] && break; sleep 0.05; done
    capture $c -CSN=:TCPIPRemoteComm::timeout=2
    wait $PY
done
ls B > b.list
)SH")) << output_;
    for (const char* c : {"silent", "babble", "flood"}) {
        const std::string said = read(std::string(c) + ".out");
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << said;
        EXPECT_NE(said.find("The secondary 127.0.0.1 did not answer the greeting within 2 seconds (the setting "
                            "TCPIPRemoteComm::timeout)"),
                  std::string::npos)
            << c << ": " << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << c << ": " << said;
        EXPECT_TRUE(folder_.exists(std::string(c) + ".closed")) << c << ": the primary left the link open";
    }
    EXPECT_EQ(read("b.list").find("peer.tov"), std::string::npos) << read("b.list");
}

// Between the primary and a secondary in a namespace of its own: passes the
// secondary's first reply on (the version) and swallows every later one.
const std::string kSwallowingRelay = std::string(kRelayPrologue) + R"PY(
def forward():
    try:
        while True:
            d = p.recv(65536)
            if not d:
                break
            s.sendall(d)
    except OSError:
        pass
    open("primary.closed", "w").close()
    s.close()
threading.Thread(target=forward, daemon=True).start()
def exact(n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        if not more:
            raise OSError("closed")
        data += more
    return data
try:
    header = exact(10)
    p.sendall(header + exact(struct.unpack(">HII", header)[1]))
    while s.recv(65536):
        pass
except OSError:
    pass
time.sleep(30)
)PY";

// A secondary that answers the version and then stops answering (its
// replies lost on the way): the primary ends after the reply limit, naming
// the secondary and the command whose reply it waited for.
TEST_F(PeerStrangers, APrimaryWhoseSecondaryStopsAnsweringEndsAfterTheReplyLimit)
{
    folder_.write("relay.py", kSwallowingRelay);
    ASSERT_TRUE(scenario(R"SH(
slaveapart
python3 relay.py & PY=$!
for i in $(seq 600); do [ -e relay ] && break; sleep 0.05; done
capture reply -CSN=:TCPIPRemoteComm::replyTimeout=2
for i in $(seq 600); do [ -e primary.closed ] && break; sleep 0.05; done
kill $PY $SLAVE 2>/dev/null; wait
)SH",
                         {"TOVRA_PEER_GREETING=s3cret"}))
        << output_;
    const std::string said = read("reply.out");
    EXPECT_EQ(rc("reply.rc"), 1) << said << read("slave.out");
    EXPECT_NE(said.find("The secondary 127.0.0.1 sent nothing for 2 seconds while its reply to command "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("(the setting TCPIPRemoteComm::replyTimeout)"), std::string::npos) << said;
    EXPECT_TRUE(folder_.exists("primary.closed")) << "the primary left the link open";
}

// Connections that are no primary: each is closed (the stranger sees its
// end) and the secondary waits on.
const char* const kStranger = R"PY(
import os, socket, struct, sys
case = sys.argv[1]
s = socket.create_connection(("127.0.0.1", 6668))
if case == "scan":
    s.close(); sys.exit(0)
if case == "reset":
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close(); sys.exit(0)
sent = {
    # A first byte of FF: no greeting by chance.
    "random": b"\xff" + os.urandom(70 * 1024 - 1),
    "http": b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    "zeros": b"\0" * 72,
    "ones": b"\xff" * 72,
    # The start of a greeting, then the end.
    "cut": struct.pack(">HII", 40, 8, 0) + b"TVR",
    "silent": b"",
}[case]
try:
    s.sendall(sent)
    if case == "cut":
        s.shutdown(socket.SHUT_WR)
    s.settimeout(60)
    while s.recv(4096):
        pass
    print(case, "closed")
except socket.timeout:
    print(case, "still open")
except OSError:
    print(case, "closed")
)PY";

TEST_F(PeerStrangers, AWaitingSecondaryClosesStrangersAndServesTheRealPrimary)
{
    folder_.write("stranger.py", kStranger);
    ASSERT_TRUE(scenario(R"SH(
slave -JL:A=slave.log -CSN=:TCPIPRemoteComm::timeout=2; waitslave
for c in scan reset random http zeros ones cut silent; do
    python3 stranger.py $c >> strangers.txt 2>&1
done
kill -0 $SLAVE && echo waiting > slave.waits
capture master; endslave; check
)SH")) << output_;
    EXPECT_EQ(read("slave.waits"), "waiting\n") << read("slave.out");
    EXPECT_EQ(read("strangers.txt"),
              "random closed\nhttp closed\nzeros closed\nones closed\ncut closed\nsilent closed\n");
    expectCaptureLanded("master");
    EXPECT_EQ(read("slave.out").find("Secondary did not recieve token from Primary"), std::string::npos)
        << read("slave.out");
    // Each stranger has its line in the transport log, then the primary.
    const std::string log = read("B/slave.log");
    for (const char* line :
         {"the connection from 127.0.0.1 ended after 0 bytes, before a greeting; waiting on\n",
          "the connection from 127.0.0.1 sent command 65535 (4294967295 bytes), not a greeting; waiting on\n",
          "the connection from 127.0.0.1 sent command 0 (0 bytes), not a greeting; waiting on\n",
          "the connection from 127.0.0.1 sent command 18245 (", // "GE", "T /"
          "the connection from 127.0.0.1 ended inside its greeting; waiting on\n",
          "127.0.0.1 sent nothing within 2 seconds\n", "greeting received from 127.0.0.1\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A machine whose only network is loopback: a peer capture over 127.0.0.1.
TEST_F(PeerStrangers, AMachineWithOnlyLoopbackRunsAPeerCaptureOver127001)
{
    ASSERT_TRUE(scenario(R"SH(
ip link del v0 || exit 90
ip -4 -o addr show | grep -v ' lo ' > others.txt
slave -JL:A=slave.log; waitslave
capture master; endslave; check
)SH")) << output_;
    EXPECT_EQ(read("others.txt"), "") << "an address besides loopback";
    EXPECT_EQ(read("master.out").find("TCP/IP not available"), std::string::npos) << read("master.out");
    expectCaptureLanded("master");
    // It listens where it says it does.
    EXPECT_NE(read("B/slave.log").find("dctcpip: listening on 127.0.0.1 port 6668\n"), std::string::npos)
        << read("B/slave.log");
}

} // namespace
} // namespace Tovra::Testing
