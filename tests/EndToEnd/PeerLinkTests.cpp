// Two instances over the peer link, each with its own machine description,
// in a private network namespace (port 6668 is fixed): a slave ("-TCPS
// -batch") and a master ("-TCPM:127.0.0.1") that works on the slave's image
// files and disks. Proved with fsck.fat, mtools and cmp.
#include "PeerScenario.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Drive C: of each machine is its folder.
const std::string kDriver = std::string(kPeerPrologue) + R"SH(
mkdisk() {
    truncate -s 64M "$1"
    printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$1"
    truncate -s $((129024 * 512)) part.img
    mkfs.fat -F 32 -n PEER part.img >/dev/null
    mcopy -i part.img hello.txt big.bin ::/
    dd if=part.img of="$1" bs=512 seek=2048 conv=notrunc status=none
    rm part.img
}
partition() { dd if="$1" of="$2" bs=512 skip=2048 count=129024 status=none; }
mkdir -p A B
echo hello > hello.txt
head -c ${BIG_BYTES:-3000000} /dev/urandom > big.bin
mkdisk A/disk.img; truncate -s 64M A/blank.img; truncate -s 64M B/disk.img
printf 'disk 0 disk.img\ndisk 1 blank.img\nvolume C: dir=.\n' > A/m.txt
printf 'disk 0 disk.img\nvolume C: dir=.\n' > B/m.txt
. ./scenario.sh
)SH";

class PeerLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "fsck.fat"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!peerNamespaceAvailable())
            GTEST_SKIP() << "no private network namespace can be had here";
        folder_.write("driver.sh", kDriver);
    }

    // Runs the scenario in its own namespace; its output.
    std::string scenario(const std::string& text, const std::vector<std::string>& environment = {})
    {
        folder_.write("scenario.sh", text);
        const ProgramResult result = runPeerDriver(folder_.file("driver.sh"), folder_.path(), environment);
        if (result.exitCode == 90)
            skipped_ = true;
        return result.output;
    }
    // The frames script as frames.py, then the steps, over a secondary's
    // disk of random bytes (their sum in before.sum), with a greeting.
    std::string framesScenario(const std::string& frames, const std::string& steps)
    {
        folder_.write("frames.py", frames);
        return scenario("head -c 1048576 /dev/urandom > B/disk.img; truncate -s 64M B/disk.img\n"
                        "sha256sum B/disk.img > before.sum\n" +
                            steps,
                        {"TOVRA_PEER_GREETING=s3cret"});
    }
    std::string read(const std::string& name) const { return folder_.exists(name) ? folder_.read(name) : ""; }
    int rc(const std::string& name) const { return std::atoi(read(name).c_str()); }

    ProgramFolder folder_;
    bool skipped_ = false;
};

TEST_F(PeerLink, CaptureToTheSlaveRestoreFromItAndCopyOntoItsDisk)
{
    const std::string out = scenario(R"SH(
slave; waitslave; master '-clone,mode=dump,src=1,dst=C:\peer.tov' -JL:A=peer.log; endslave
cp master.rc capture.master.rc; cp slave.rc capture.slave.rc; cp master.out capture.out
slave; waitslave; master '-clone,mode=load,src=C:\peer.tov,dst=2'; endslave
cp master.rc restore.master.rc; cp slave.rc restore.slave.rc
slave; waitslave; master -IR '-clone,mode=copy,src=1,dst=100'; endslave
cp master.rc copy.master.rc; cp slave.rc copy.slave.rc; cp master.out copy.out
partition A/disk.img p1.img; partition A/blank.img p2.img; partition B/disk.img p3.img
fsck.fat -n p2.img > fsck2.txt 2>&1; echo $? > fsck2.rc
fsck.fat -n p3.img > fsck3.txt 2>&1; echo $? > fsck3.rc
mcopy -n -i p2.img ::/big.bin big2.bin; mcopy -n -i p3.img ::/big.bin big3.bin
cmp big.bin big2.bin && echo restored-file-same > same2.txt
cmp big.bin big3.bin && echo copied-file-same > same3.txt
cmp p1.img p3.img && echo raw-same > raw3.txt
ls A > a.list
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    EXPECT_EQ(rc("capture.master.rc"), 0) << read("capture.out");
    EXPECT_EQ(rc("capture.slave.rc"), 0);
    EXPECT_TRUE(folder_.exists("B/peer.tov"));
    EXPECT_EQ(read("a.list").find("peer.tov"), std::string::npos) << "the image lies on the slave only";
    EXPECT_EQ(rc("restore.master.rc"), 0);
    EXPECT_EQ(rc("restore.slave.rc"), 0);
    EXPECT_EQ(rc("copy.master.rc"), 0) << read("copy.out");
    EXPECT_EQ(rc("copy.slave.rc"), 0);
    EXPECT_EQ(rc("fsck2.rc"), 0) << read("fsck2.txt");
    EXPECT_EQ(rc("fsck3.rc"), 0) << read("fsck3.txt");
    EXPECT_EQ(read("same2.txt"), "restored-file-same\n");
    EXPECT_EQ(read("same3.txt"), "copied-file-same\n");
    EXPECT_EQ(read("raw3.txt"), "raw-same\n") << "the sector copy onto disk 100 is byte for byte";
    // The transport log says what the link did, line by line.
    const std::string log = read("A/peer.log");
    EXPECT_EQ(log.rfind("Log Level All\n", 0), 0u) << log;
    EXPECT_NE(log.find("dctcpip: connected to 127.0.0.1 port 6668\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dctcpip: connection closed\n"), std::string::npos) << log;
}

// Frames written by hand: the slave refuses what is no request of its
// command and changes none of its disks or files.
const std::string kFrames = std::string(kFramesPrologue) + R"PY(
sector = lambda count: struct.pack(">HQQB", 0, 0, count, 0)
name = lambda text: (text.encode() + b"\0" * 256)[:256]
if case == "eighth":
    s.sendall(frame(40, 0, greeting[:7] + b"X"))
elif case == "short":
    s.sendall(frame(40, 0, greeting[:7]))
else:
    s.sendall(frame(40, 0, greeting))
    if case == "61":
        s.sendall(frame(61, 512, sector(8)))
    elif case == "62":
        s.sendall(frame(62, 4096, sector(8) + b"w" * 512))
    elif case == "27":
        s.sendall(frame(26, 3, name("C:\\x.tov")) + frame(27, 0, b"ab"))
    elif case == "nonul":
        s.sendall(frame(26, 3, b"C:\\" + b"n" * 253) + frame(0, 0))
    elif case == "dotdot":
        s.sendall(frame(26, 3, name("C:\\..\\escape.tov")) + frame(0, 0))
    elif case == "silent":
        # Part of a write, then nothing more.
        s.sendall(frame(26, 3, name("C:\\x.tov")) + struct.pack(">HII", 27, 4 + 65536, 0) + b"\0" * 4096)
        open("silent", "w").close()
)PY" + kFramesEpilogue;

TEST_F(PeerLink, HandMadeFramesAreRefusedAndChangeNothing)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string out = framesScenario(kFrames, R"SH(
for c in eighth short 61 62 27 nonul dotdot; do
    slave; python3 frames.py $c "$TOVRA_PEER_GREETING"; endslave
    cp slave.rc $c.rc; cp slave.out $c.out
done
sha256sum B/disk.img > after.sum
ls -a B .. > listing.txt
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    // Under the sanitizers, no report of any case.
    for (const char* c : {"eighth", "short", "61", "62", "27", "nonul", "dotdot"})
        EXPECT_EQ(read(std::string(c) + ".out").find("Sanitizer"), std::string::npos) << read(std::string(c) + ".out");
    // A greeting whose 8th byte differs, one of 7 bytes.
    for (const char* c : {"eighth", "short"}) {
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << read(std::string(c) + ".out");
        EXPECT_NE(read(std::string(c) + ".out").find("Secondary did not recieve token from Primary"), std::string::npos)
            << c << ": " << read(std::string(c) + ".out");
    }
    for (const char* c : {"61", "62", "27"}) {
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << read(std::string(c) + ".out");
        EXPECT_NE(read(std::string(c) + ".out").find("refused a malformed request"), std::string::npos) << c;
    }
    // Refused opens answer "not opened" and the link goes on to its end.
    EXPECT_EQ(rc("nonul.rc"), 0) << read("nonul.out");
    EXPECT_EQ(rc("dotdot.rc"), 0) << read("dotdot.out");
    EXPECT_EQ(read("before.sum").substr(0, 64), read("after.sum").substr(0, 64));
    const std::string listing = read("listing.txt");
    EXPECT_EQ(listing.find("escape.tov"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("x.tov"), std::string::npos) << "the image the refused write was for is removed";
}

// Sector requests written by hand to a secondary whose disk has 4096-byte
// sectors: a read of 8 of them is answered with their 32 KiB; requests
// counted in 512-byte sectors, or above the cap of 32 MiB, are refused and
// end the link without a write.
const std::string kSectorFrames = std::string(kFramesPrologue) + R"PY(
def exact(s, n):
    data = b""
    while len(data) < n:
        more = s.recv(n - len(data))
        if not more:
            break
        data += more
    return data
sector = lambda first, count: struct.pack(">HQQB", 0, first, count, 0)
s.sendall(frame(40, 0, greeting))
if case == "read":
    s.sendall(frame(61, 8 * 4096, sector(1, 8)))
    command, length, value = struct.unpack(">HII", exact(s, 10))
    open("reply.txt", "w").write("%d %d %d\n" % (command, length, value))
    open("got.bin", "wb").write(exact(s, length))
    s.sendall(frame(0, 0))
elif case == "read512":
    s.sendall(frame(61, 8 * 512, sector(0, 8)))
elif case == "write512":
    s.sendall(frame(62, 8 * 512, sector(0, 8) + b"w" * (8 * 512)))
elif case == "abovecap":
    s.sendall(frame(61, 8193 * 4096, sector(0, 8193)))
)PY" + kFramesEpilogue;

TEST_F(PeerLink, ASecondaryTakesSectorRequestsInItsDisksOwnSectors)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string out = framesScenario(kSectorFrames, R"SH(
printf 'disk 0 "disk.img" sector=4096\nvolume C: dir=.\n' > B/m.txt
dd if=B/disk.img of=want.bin bs=4096 skip=1 count=8 status=none
for c in read read512 write512 abovecap; do
    slave; waitslave; python3 frames.py $c "$TOVRA_PEER_GREETING"; endslave
    cp slave.rc $c.rc; cp slave.out $c.out
done
sha256sum B/disk.img > after.sum
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    for (const char* c : {"read", "read512", "write512", "abovecap"})
        EXPECT_EQ(read(std::string(c) + ".out").find("Sanitizer"), std::string::npos) << read(std::string(c) + ".out");
    EXPECT_EQ(rc("read.rc"), 0) << read("read.out");
    EXPECT_EQ(read("reply.txt"), "61 32768 0\n");
    ASSERT_EQ(read("want.bin").size(), 32768u);
    EXPECT_TRUE(read("got.bin") == read("want.bin")) << "sectors 1 to 8";
    for (const char* c : {"read512", "write512", "abovecap"}) {
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << read(std::string(c) + ".out");
        EXPECT_NE(read(std::string(c) + ".out").find("refused a malformed request"), std::string::npos)
            << c << ": " << read(std::string(c) + ".out");
    }
    EXPECT_EQ(read("before.sum").substr(0, 64), read("after.sum").substr(0, 64));
}

// A secondary that stands for one connection and answers the primary's
// greeting as the case says.
const char* const kFakeSecondary = R"PY(
import socket, struct, sys
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", 6668)); l.listen(1)
open("listening", "w").close()
c, _ = l.accept()
case = sys.argv[1]
if case == "reset":
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
elif case == "garbage":
    c.recv(18)
    c.sendall(b"\xff" * 64)
    c.shutdown(socket.SHUT_WR)
    while c.recv(4096):
        pass
c.close()
)PY";

// Greetings that differ (in text, in length, one side without one) end both
// instances before any command: the secondary with its refusal and the
// primary naming it, exit 1 each, no image made. Only the first 7
// characters count. A stand-in secondary that hangs up, resets or answers
// with garbage fails the primary cleanly too.
TEST_F(PeerLink, AWrongGreetingEndsBothInstancesWithTheRefusal)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    folder_.write("fake.py", kFakeSecondary);
    const std::string out = scenario(R"SH(
greet() { if [ "$1" = - ]; then unset TOVRA_PEER_GREETING; else export TOVRA_PEER_GREETING="$1"; fi; }
capture() { (cd A && greet "$2" && TOVRA_MACHINE=m.txt timeout 120 "$T" -TCPM:127.0.0.1 -batch '-clone,mode=create,src=1,dst=C:\a.tov' > ../$1.out 2>&1; echo $? > ../$1.rc); }
# name, the secondary's greeting, the primary's ("-": none)
row() {
    (cd B && greet "$2" && TOVRA_MACHINE=m.txt exec "$T" -TCPS -batch > ../$1.slave.out 2>&1) & S=$!
    waitslave; capture $1 "$3"; bounded $S > $1.slave.rc
    ls A B > $1.list; rm -f B/a.tov
}
row other word7ch other7c
row shorter word7ch word7
row longer word7ch word7chLonger
row primaryfixed word7ch -
row secondaryfixed - word7ch
for c in close reset garbage; do
    rm -f listening; python3 fake.py $c & PY=$!
    for i in $(seq 600); do [ -e listening ] && break; sleep 0.05; done
    capture $c word7ch; bounded $PY > $c.fake.rc
done
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    const std::string refusal = "Secondary did not recieve token from Primary";
    for (const char* c : {"other", "shorter", "primaryfixed", "secondaryfixed", "close", "reset", "garbage"}) {
        const std::string said = read(std::string(c) + ".out");
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << said;
        EXPECT_EQ(said.find("unexpectedly terminated"), std::string::npos) << c << ": " << said;
        EXPECT_EQ(said.find("GeneralException"), std::string::npos) << c << ": " << said;
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << c << ": " << said;
    }
    for (const char* c : {"other", "shorter", "primaryfixed", "secondaryfixed", "close"}) {
        const std::string said = read(std::string(c) + ".out");
        EXPECT_NE(said.find(refusal), std::string::npos) << c << ": " << said;
    }
    // A reset can reach a loaded primary before its connection is made.
    const std::string reset = read("reset.out");
    EXPECT_TRUE(reset.find(refusal) != std::string::npos ||
                reset.find("TCP/IP Primary Connect Failed") != std::string::npos)
        << reset;
    // An answer that is no reply is no refusal of the greeting.
    EXPECT_NE(read("garbage.out").find("Peer/TovraCasting connection terminated"), std::string::npos)
        << read("garbage.out");
    for (const char* c : {"other", "shorter", "primaryfixed", "secondaryfixed"}) {
        const std::string slave = read(std::string(c) + ".slave.out");
        EXPECT_EQ(rc(std::string(c) + ".slave.rc"), 1) << c << ": " << slave;
        EXPECT_NE(slave.find(refusal), std::string::npos) << c << ": " << slave;
        const std::string listing = read(std::string(c) + ".list");
        EXPECT_EQ(listing.find("a.tov"), std::string::npos) << c << ": " << listing;
    }
    // Each end that is refused says what both ends need: the end without a
    // greeting that it has none, the one with another that they differ.
    const std::string notSet =
        "This end has no peer greeting set: both ends need the same one, in TOVRA_PEER_GREETING.";
    const std::string differ =
        "The two ends hold different peer greetings: start both with the same TOVRA_PEER_GREETING.";
    EXPECT_NE(read("primaryfixed.out").find(notSet), std::string::npos) << read("primaryfixed.out");
    EXPECT_NE(read("secondaryfixed.slave.out").find(notSet), std::string::npos) << read("secondaryfixed.slave.out");
    for (const char* c : {"other.out", "other.slave.out", "shorter.slave.out", "primaryfixed.slave.out"})
        EXPECT_NE(read(c).find(differ), std::string::npos) << c << ": " << read(c);
    EXPECT_EQ(rc("longer.rc"), 0) << read("longer.out");
    EXPECT_EQ(rc("longer.slave.rc"), 0) << read("longer.slave.out");
    EXPECT_NE(read("longer.list").find("a.tov"), std::string::npos) << read("longer.list");
}

TEST_F(PeerLink, ASlaveKilledMidCaptureFailsTheMaster)
{
    const std::string out = scenario(R"SH(
slave; waitslave
master '-clone,mode=dump,src=1,dst=C:\peer.tov' &
for i in $(seq 6000); do [ -s B/peer.tov ] && break; sleep 0.01; done
kill -9 $SLAVE
wait
)SH",
                                     {"BIG_BYTES=40000000"});
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    EXPECT_EQ(rc("master.rc"), 1) << read("master.out");
    const std::string said = read("master.out");
    EXPECT_TRUE(said.find("Peer/TovraCasting connection terminated") != std::string::npos ||
                said.find("TCP/IP sending data failed.") != std::string::npos ||
                said.find("TCP/IP receiving data failed") != std::string::npos)
        << said;
}

// A restore from a damaged image on the secondary ends the primary with the
// corruption while the link stands: its abort report lists no image
// devices, since the run's images lie on the peer.
TEST_F(PeerLink, APeerRunsAbortReportListsNoImageDevices)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string out = scenario(std::string(kPeerSteps) + R"SH(
step cap '-clone,mode=create,src=1,dst=C:\a.tov'
python3 -c "import os; f = open('B/a.tov', 'r+b'); f.seek(os.path.getsize('B/a.tov') // 2); f.write(bytes([0xA5]) * 4096)"
step res '-clone,mode=load,src=C:\a.tov,dst=2'
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    ASSERT_EQ(rc("cap.master.rc"), 0) << read("cap.master.out");
    EXPECT_EQ(rc("res.master.rc"), 1) << read("res.master.out");
    EXPECT_NE(read("res.master.out").find("ABORT: 15080, Corruption in image file."), std::string::npos)
        << read("res.master.out");
    const std::string report = read("A/TOVRAERR.TXT");
    EXPECT_NE(report.find("Command line arguments: -TCPM:127.0.0.1 -batch"), std::string::npos) << report;
    EXPECT_NE(report.find("Call Stack"), std::string::npos) << report;
    EXPECT_EQ(report.find("\nImage Devices\n"), std::string::npos) << report;
}

// Between the primary and a secondary in a namespace of its own: passes
// the first bytes on, then stops reading and closes its sending side (the
// primary's socket in CLOSE-WAIT with a send window that never opens), and
// holds the link open a minute longer.
const std::string kStoppingRelay = std::string(kRelayPrologue) + R"PY(
def back():
    try:
        while True:
            d = s.recv(65536)
            if not d:
                break
            p.sendall(d)
    except OSError:
        pass
threading.Thread(target=back, daemon=True).start()
n = 0
while n < int(sys.argv[1]):
    d = p.recv(65536)
    if not d:
        break
    s.sendall(d)
    n += len(d)
p.shutdown(socket.SHUT_WR)
open("stopped", "w").close()
time.sleep(60)
)PY";

// A secondary that stops and closes its end in the middle of a capture
// while the primary waits for room to send: the primary ends at once with
// the link's end, not when the link's last timer runs out.
TEST_F(PeerLink, APrimaryEndsAtOnceWhenItsSecondaryClosesTheLinkMidSend)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    folder_.write("relay.py", kStoppingRelay);
    const std::string out = scenario(R"SH(
slaveapart
python3 relay.py 8000000 65536 & PY=$!
for i in $(seq 600); do [ -e relay ] && break; sleep 0.05; done
(cd A && TOVRA_MACHINE=m.txt exec "$T" -TCPM:127.0.0.1 -batch '-clone,mode=dump,src=1,dst=C:\peer.tov' > ../master.out 2>&1) & MASTER=$!
for i in $(seq 1200); do [ -e stopped ] && break; kill -0 $MASTER 2>/dev/null || break; sleep 0.05; done
start=$(date +%s)
bounded $MASTER > master.rc
echo $(( $(date +%s) - start )) > seconds
kill $PY $SLAVE 2>/dev/null; wait
)SH",
                                     {"BIG_BYTES=40000000", "TOVRA_PEER_GREETING=s3cret"});
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    ASSERT_TRUE(folder_.exists("stopped")) << read("master.out") << read("slave.out") << out;
    EXPECT_EQ(rc("master.rc"), 1) << read("master.out");
    EXPECT_NE(read("master.out").find("Peer/TovraCasting connection terminated"), std::string::npos)
        << read("master.out");
    // Before the relay gives up its end a minute later.
    EXPECT_LT(rc("seconds"), 40) << read("master.out");
}

// Control-C and SIGTERM end every wait of the link with the user's abort
// (exit 1); the secondary leaves no half-written image behind.
TEST_F(PeerLink, ASecondaryWaitingForAPrimaryEndsOnSigtermOrControlC)
{
    const std::string out = scenario(R"SH(
for sig in TERM INT; do
    slave; waitslave; kill -$sig $SLAVE; bounded $SLAVE > $sig.rc; cp slave.out $sig.out
done
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    for (const char* sig : {"TERM", "INT"}) {
        EXPECT_EQ(rc(std::string(sig) + ".rc"), 1) << sig << ": " << read(std::string(sig) + ".out");
        EXPECT_NE(read(std::string(sig) + ".out").find("User Abort"), std::string::npos) << sig;
    }
}

TEST_F(PeerLink, ASecondaryWhosePrimaryFellSilentMidWriteEndsOnSigtermAndRemovesTheImage)
{
    if (!toolAvailable("python3"))
        GTEST_SKIP() << "python3 is not installed";
    folder_.write("frames.py", kFrames);
    const std::string out = scenario(R"SH(
slave; python3 frames.py silent "$TOVRA_PEER_GREETING" & PY=$!
for i in $(seq 600); do [ -e silent ] && break; sleep 0.05; done
for i in $(seq 1200); do [ -e B/x.tov ] && break; sleep 0.05; done
[ -e B/x.tov ] && echo made > made.txt
kill -TERM $SLAVE; bounded $SLAVE > slave.rc
wait $PY
ls B > b.list
)SH",
                                     {"TOVRA_PEER_GREETING=s3cret"});
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    EXPECT_EQ(read("made.txt"), "made\n") << "the primary's open made the image";
    EXPECT_EQ(rc("slave.rc"), 1) << read("slave.out");
    EXPECT_NE(read("slave.out").find("User Abort"), std::string::npos) << read("slave.out");
    EXPECT_EQ(read("b.list").find("x.tov"), std::string::npos) << read("b.list");
}

// The primary's waits: for the connection (a listener whose queue is full),
// for the reply of a secondary that stopped before the link began, and to
// send the image to one that stopped in the middle of the capture; and a
// primary stopped while its secondary still answers.
TEST_F(PeerLink, APrimaryWhoseSecondaryStoppedAnsweringEndsOnSigtermOrControlC)
{
    if (!toolAvailable("python3") || !toolAvailable("ss"))
        GTEST_SKIP() << "python3 or ss is not installed";
    folder_.write("full.py", R"PY(
import socket, time
l = socket.socket(); l.bind(("127.0.0.1", 6668)); l.listen(0)
c = socket.create_connection(("127.0.0.1", 6668))
open("full", "w").close()
time.sleep(60)
)PY");
    const std::string out = scenario(R"SH(
capture() { (cd A && TOVRA_MACHINE=m.txt exec "$T" -TCPM:127.0.0.1 -batch '-clone,mode=dump,src=1,dst=C:\peer.tov' > ../$1.out 2>&1) & MASTER=$!; }
python3 full.py & PY=$!
for i in $(seq 600); do [ -e full ] && break; sleep 0.05; done
capture connect
for i in $(seq 1200); do ss -tn state syn-sent | grep -q ':6668' && break; sleep 0.05; done
kill -INT $MASTER; bounded $MASTER > connect.rc
kill $PY; wait $PY

slave; waitslave; kill -STOP $SLAVE
capture reply
for i in $(seq 1200); do ss -tn state established | grep -q ':6668' && break; sleep 0.05; done
kill -TERM $MASTER; bounded $MASTER > reply.rc
kill -CONT $SLAVE; bounded $SLAVE > reply.slave.rc

slave; waitslave
capture send
for i in $(seq 6000); do [ -s B/peer.tov ] && break; sleep 0.01; done
kill -STOP $SLAVE; kill -TERM $MASTER; bounded $MASTER > send.rc
kill -CONT $SLAVE; bounded $SLAVE > send.slave.rc
ls B > send.list

slave; waitslave
capture abort
for i in $(seq 6000); do [ -s B/peer.tov ] && break; sleep 0.01; done
# Held while the signal is sent, so that a fast capture cannot end first.
kill -STOP $MASTER; kill -TERM $MASTER; kill -CONT $MASTER
bounded $MASTER > abort.rc; bounded $SLAVE > abort.slave.rc
ls B > abort.list
)SH",
                                     {"BIG_BYTES=40000000"});
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    for (const char* c : {"connect", "reply", "send", "abort"}) {
        const std::string said = read(std::string(c) + ".out");
        EXPECT_EQ(rc(std::string(c) + ".rc"), 1) << c << ": " << said;
        EXPECT_NE(said.find("User Abort"), std::string::npos) << c << ": " << said;
    }
    // The secondaries find the link gone, also one that kept answering: the
    // stopped primary says nothing more. The half-sent image is removed.
    for (const char* c : {"reply", "send", "abort"})
        EXPECT_EQ(rc(std::string(c) + ".slave.rc"), 1) << c;
    for (const char* c : {"send", "abort"})
        EXPECT_EQ(read(std::string(c) + ".list").find("peer.tov"), std::string::npos) << c << ": " << read(std::string(c) + ".list");
}

// A secondary's address of more than 79 characters is cut to its first 79,
// not refused; what is left is no address, and the primary says so while
// its secondary waits on.
TEST_F(PeerLink, APrimaryTakesTheFirst79CharactersOfALongerAddress)
{
    const std::string out = scenario(R"SH(
slave; waitslave
for n in 80 200; do
    a=127.0.0.1$(printf '%*s' $((n - 9)) '' | tr ' ' 0)
    (cd A && TOVRA_MACHINE=m.txt timeout 120 "$T" "-TCPM:$a" -batch '-clone,mode=dump,src=1,dst=C:\peer.tov' > ../$n.out 2>&1; echo $? > ../$n.rc)
done
kill -0 $SLAVE && echo waiting > slave.waits
kill $SLAVE; wait $SLAVE
ls B > b.list
)SH");
    if (skipped_)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << out;
    for (const char* n : {"80", "200"}) {
        const std::string said = read(std::string(n) + ".out");
        EXPECT_EQ(rc(std::string(n) + ".rc"), 1) << n << ": " << said;
        EXPECT_EQ(said.find("too long"), std::string::npos) << n << ": " << said;
        EXPECT_NE(said.find("Invalid IP Address to connect to."), std::string::npos) << n << ": " << said;
        EXPECT_NE(said.find("TCP/IP Primary Connect Failed"), std::string::npos) << n << ": " << said;
    }
    EXPECT_EQ(read("slave.waits"), "waiting\n") << read("slave.out");
    EXPECT_EQ(read("b.list").find("peer.tov"), std::string::npos) << read("b.list");
}

} // namespace
} // namespace Tovra::Testing
