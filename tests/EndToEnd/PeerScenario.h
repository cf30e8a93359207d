// A primary and a secondary over the peer link, each with its own machine
// description, in a private network namespace (port 6668 is fixed). The
// driver begins with kPeerPrologue: folders A (primary) and B (secondary)
// hold each machine's files and m.txt its description; slave starts the
// secondary ("-TCPS -batch", its id in SLAVE), waitslave waits for it to
// listen, master runs the primary ("-TCPM:127.0.0.1 -batch" and the
// arguments; master.out, master.rc), endslave waits for the secondary
// (slave.out, slave.rc), bounded gives the exit code of a child that must
// end by itself (137 when it had to be killed after 60 s).
#pragma once

#include "ProgramRun.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing {

// Exits 90 when the namespace's network cannot be set up: loopback, and an
// interface that is up so that the machine counts as having TCP/IP.
inline const char* const kPeerPrologue = R"SH(
set -u
cd "$1"; T="$2"; shift 2
ip link set lo up || exit 90
ip link add v0 type veth peer name v1 2>/dev/null && ip addr add 10.9.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up || exit 90
# The slave's process id is SLAVE: it is the program itself.
slave() { (cd B && TOVRA_MACHINE=m.txt exec "$T" -TCPS -batch "$@" > ../slave.out 2>&1) & SLAVE=$!; }
waitslave() {
    command -v ss >/dev/null || { sleep 1; return 0; }
    for i in $(seq 1200); do ss -ltn | grep -q ':6668 ' && return 0; sleep 0.05; done
}
master() { (cd A && TOVRA_MACHINE=m.txt timeout 120 "$T" -TCPM:127.0.0.1 -batch "$@" > ../master.out 2>&1; echo $? > ../master.rc); }
endslave() { wait $SLAVE; echo $? > slave.rc; }
# The secondary in a namespace of its own at 10.9.1.2, reached through vs
# (10.9.1.1); its id in SLAVE.
slaveapart() {
    unshare -n sh -c 'echo $$ > spid; while [ ! -e sready ]; do sleep 0.05; done
        ip link set lo up; ip addr add 10.9.1.2/24 dev eth0; ip link set eth0 up
        cd B && TOVRA_MACHINE=m.txt exec "$0" -TCPS -batch > ../slave.out 2>&1' "$T" & SLAVE=$!
    while [ ! -s spid ]; do sleep 0.05; done
    ip link add vs type veth peer name eth0 netns "$(cat spid)" || exit 90
    ip addr add 10.9.1.1/24 dev vs && ip link set vs up || exit 90
    touch sready
}
bounded() {
    for i in $(seq 600); do kill -0 $1 2>/dev/null || break; sleep 0.1; done
    kill -9 $1 2>/dev/null; wait $1; echo $?
}
)SH";

// step NAME SWITCHES... runs the secondary and the primary with the
// switches and keeps their exit codes and output as NAME.master.rc,
// NAME.slave.rc, NAME.master.out and NAME.slave.out.
inline const char* const kPeerSteps = R"SH(
step() {
    name=$1; shift
    slave; waitslave; master "$@"; endslave
    for f in master.rc slave.rc master.out slave.out; do cp $f $name.$f; done
}
)SH";

// A Python script that writes frames to the secondary by hand begins with
// kFramesPrologue: frame() makes one, s is the connection (waited for),
// greeting the one of the second argument and case the first; it ends
// with kFramesEpilogue, which reads until the secondary closes the link.
inline const char* const kFramesPrologue = R"PY(
import socket, struct, sys, time
def frame(command, value, payload=b""):
    return struct.pack(">HII", command, len(payload), value) + payload
greeting = (sys.argv[2].encode()[:7] + b"\0" * 8)[:8]
s = None
for i in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", 6668)); break
    except OSError:
        time.sleep(0.05)
case = sys.argv[1]
)PY";
inline const char* const kFramesEpilogue = R"PY(
try:
    s.settimeout(20)
    while s.recv(4096):
        pass
except OSError:
    pass
)PY";

// A Python relay between the primary and the secondary of slaveapart begins
// with kRelayPrologue: l listens on 127.0.0.1 port 6668 (its receive buffer
// the first argument's bytes when given), s is the connection to the
// secondary, the file "relay" says it is made, p is the primary's.
inline const char* const kRelayPrologue = R"PY(
import socket, struct, sys, threading, time
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if len(sys.argv) > 2:
    l.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(sys.argv[2]))
l.bind(("127.0.0.1", 6668)); l.listen(1)
s = None
for i in range(600):
    try:
        s = socket.create_connection(("10.9.1.2", 6668)); break
    except OSError:
        time.sleep(0.05)
open("relay", "w").close()
p, _ = l.accept()
)PY";

// Whether a private network namespace can be had here.
inline bool peerNamespaceAvailable()
{
    return toolAvailable("unshare") && toolAvailable("ip") && toolAvailable("timeout") &&
           runTool({"unshare", "-n", "ip", "link", "set", "lo", "up"}).exitCode == 0;
}

// Folders A and B of the pair in the folder; false, with nothing made,
// when no private network namespace can be had here.
inline bool makePeerFolders(const std::filesystem::path& folder)
{
    if (!peerNamespaceAvailable())
        return false;
    std::filesystem::create_directories(folder / "A");
    std::filesystem::create_directories(folder / "B");
    return true;
}

// Runs the driver file in its own namespace over the folder, with the
// environment's assignments; exit code 90 says the network could not be
// set up.
inline ProgramResult runPeerDriver(const std::filesystem::path& driver, const std::filesystem::path& folder,
                                   const std::vector<std::string>& environment = {})
{
    std::vector<std::string> command = {"env"};
    command.insert(command.end(), environment.begin(), environment.end());
    for (const char* part : {"unshare", "-n", "bash"})
        command.push_back(part);
    command.push_back(driver.string());
    command.push_back(folder.string());
    command.push_back(TOVRA_PROGRAM_PATH);
    return runTool(command);
}

} // namespace Tovra::Testing
