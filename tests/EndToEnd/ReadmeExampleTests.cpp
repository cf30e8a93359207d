// Every command example of README.md run as written, in a fresh folder: the
// examples are read from the README, and each is matched by its exact text
// to a scenario here that runs it, or to the reason it is not run by a test.
// A README example that is changed or added without this table fails.
// The scenarios run over the stand-ins the README names: disk image files
// for /dev/sdb and /dev/sdc, folders of the fresh folder for /srv, and a
// private network namespace holding the addresses and the web server
// named; "tools/run" there passes its arguments to the program built here
// (the README's builds a Release program first).
#include "ImagingRun.h"
#include "RangeServer.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// The examples of the README: each line of an indented block after a blank
// line, a here-document with its lines as one; a block whose first line is
// a comment is the text of a file, one example.
std::vector<std::string> readmeExamples(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    lines.emplace_back();
    std::vector<std::string> examples;
    std::vector<std::string> block;
    bool afterBlank = true;
    for (const std::string& line : lines) {
        if (line.rfind("    ", 0) == 0 && (afterBlank || !block.empty())) {
            block.push_back(line.substr(4));
        } else if (!block.empty()) {
            auto join = [&](std::size_t from, std::size_t to) {
                std::string joined;
                for (std::size_t i = from; i < to; ++i)
                    joined += (i == from ? "" : "\n") + block[i];
                examples.push_back(joined);
            };
            if (block[0].rfind("#", 0) == 0) {
                join(0, block.size());
            } else {
                for (std::size_t i = 0; i < block.size(); ++i) {
                    if (block[i].find("<<'END'") == std::string::npos) {
                        examples.push_back(block[i]);
                        continue;
                    }
                    const auto end = std::find(block.begin() + static_cast<std::ptrdiff_t>(i), block.end(), "END");
                    const auto to = static_cast<std::size_t>(end - block.begin()) + 1;
                    join(i, std::min(to, block.size()));
                    i = to - 1;
                }
            }
            block.clear();
        }
        afterBlank = line.find_first_not_of(' ') == std::string::npos;
    }
    return examples;
}

// The stand-ins, put for the README's text in every example run.
const std::pair<const char*, const char*> kStandIns[] = {
    {"/dev/sdb", "sdb.img"},
    {"/dev/sdc", "sdc.img"},
    {"/srv/", "srv/"},
};

std::string withStandIns(std::string text)
{
    for (const auto& [from, to] : kStandIns)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    return text;
}

// One step of a scenario: a README example, sourced by the scenario's shell
// (its output in out.N, its exit code in rc.N, N counting the examples from
// 1), or shell of the scenario's own.
struct Step {
    const char* example = nullptr;
    const char* shell = nullptr;
    // Run in the background with B's machine, as the secondary
    // of the peer link; the next example waits for it to listen.
    bool secondary = false;
    // The text of this file (a machine description), not run.
    const char* file = nullptr;
    // The run.sh of this multicast peer's folder (peer.NAME, its machine
    // there), run by tests/TestSupport/peer-namespaces.sh.
    const char* peer = nullptr;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    // Shell run after the steps: exit 0 when the results are right.
    const char* check;
    // In a network namespace of its own holding 192.168.1.20, with "host"
    // for 192.168.1.20 in its /etc/hosts.
    bool network = false;
};

Step example(const char* text)
{
    return Step{text};
}

Step shell(const char* text)
{
    return Step{nullptr, text};
}

// Functions for the scenarios. mkdisk NAME: a 64 MiB MBR disk with two FAT16
// partitions, each holding F.TXT ("file N of NAME"); at NAME N: the byte
// offset of partition N; has NAME N FILE TEXT: whether that file of it holds
// the text; ok N...: whether those examples ended with exit code 0;
// waitport ADDRESS PORT: waits for a listener there.
constexpr const char* kPrologue = R"SH(
set -u
cd "$1"
T="$2"
F="$3"
mkdir -p tools
printf '#!/bin/sh\nexec "%s" "$@"\n' "$T" > tools/run
chmod +x tools/run
mkdisk() {
    rm -f "$1"; truncate -s 64M "$1"
    printf 'label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=40960, type=6\n' | sfdisk -q "$1" || return 1
    for i in 1 2; do
        rm -f p.img; mkfs.fat -F 16 -C p.img 20480 >/dev/null || return 1
        echo "file $i of $1" > f.txt; mcopy -i p.img f.txt ::/F.TXT || return 1
        dd if=p.img of="$1" bs=512 seek=$(at "$1" $i) conv=notrunc status=none oflag=seek_bytes || return 1
    done
    rm -f p.img f.txt
}
at() { sfdisk -d "$1" | sed -n "s|^$1$2 *: start= *\([0-9]*\),.*|\1|p" | awk '{ print $1 * 512 }'; }
has() { [ "$(mtype -i "$1@@$(at "$1" $2)" "::/$3" 2>/dev/null)" = "$4" ]; }
ok() { for n in "$@"; do [ "$(cat rc.$n 2>/dev/null)" = 0 ] || { echo "example $n: exit $(cat rc.$n 2>/dev/null)"; cat out.$n; return 1; }; done; }
waitport() { for i in $(seq 1200); do (exec 3<>/dev/tcp/$1/$2) 2>/dev/null && return 0; sleep 0.05; done; return 1; }
)SH";

// The network: loopback and 192.168.1.20 on an interface that is up.
constexpr const char* kNetwork = R"SH(
ip link set lo up || exit 90
ip link add v0 type veth peer name v1 && ip addr add 192.168.1.20/24 dev v0 && ip link set v0 up && ip link set v1 up || exit 90
printf '127.0.0.1 localhost\n192.168.1.20 host\n' > hosts && mount --bind hosts /etc/hosts || exit 90
)SH";

const Scenario kScenarios[] = {
    {"QuickStart",
     {shell("mkdisk sdb.img && truncate -s 64M sdc.img"), example("mkdir -p /srv/images"),
      example("printf 'disk 0 /dev/sdb\\ndisk 1 /dev/sdc\\nvolume C: dir=/srv/images\\n' > machine.txt"),
      example("export TOVRA_MACHINE=$PWD/machine.txt"),
      example("tools/run -batch -z3 '-clone,mode=create,src=1,dst=C:\\sdb.tov'   # capture sdb"),
      example("tools/run -batch '-chkimg,C:\\sdb.tov'                            # check the image"),
      example("tools/run -batch '-clone,mode=load,src=C:\\sdb.tov,dst=2'         # restore it onto sdc")},
     "ok 1 2 3 4 5 6 && [ -s srv/images/sdb.tov ] && grep -q 'Image file passed integrity check' out.5 && "
     "has sdc.img 1 F.TXT 'file 1 of sdb.img' && has sdc.img 2 F.TXT 'file 2 of sdb.img' && sfdisk -q --verify "
     "sdc.img"},
    {"UsingTheProgram",
     {shell("mkdisk sdb.img && truncate -s 64M sdc.img && printf -- '-ver\\n' > switches.txt"),
      example("mkdir -p /srv/images"),
      example("cat > machine.txt <<'END'\ndisk 0 /dev/sdb\ndisk 1 /dev/sdc\nvolume C: dir=/srv/images\nEND"),
      example("export TOVRA_MACHINE=$PWD/machine.txt"),
      example("TOVRA_MACHINE=machine.txt tools/run -HASFINGERPRINT   # \"1\", \"0\" or \"unknown\"; exit code 1 (a "
              "disk has a fingerprint), 0 (none has) or 2 (no disk read)"),
      example("TOVRA_MACHINE=machine.txt tools/run -FINGER           # lists each disk's last action; exit code 1, 0 "
              "or 2 too"),
      example("tools/run @switches.txt                               # switches read from an argument file"),
      example("tools/run -batch -z3 -split=2000 '-clone,mode=create,src=1,dst=C:\\sdb.tov'   # capture"),
      example("tools/run -batch '-chkimg,C:\\sdb.tov'                                        # check"),
      example("tools/run -batch '-clone,mode=load,src=C:\\sdb.tov,dst=2'                     # restore onto sdc"),
      shell("has sdc.img 1 F.TXT 'file 1 of sdb.img' && echo restored > restored.rc; truncate -s 0 sdc.img && "
            "truncate -s 64M sdc.img && mkdir -p www && cp srv/images/sdb.tov www/ && "
            "{ python3 server.py www ranges port 192.168.1.20 80 >/dev/null 2>&1 & WEB=$!; } && "
            "waitport 192.168.1.20 80"),
      example("tools/run -batch '-clone,mode=load,src=http://host/img/sdb.tov,dst=2'        # restore from a web "
              "server"),
      shell("kill $WEB; has sdc.img 2 F.TXT 'file 2 of sdb.img' && echo restored >> restored.rc; truncate -s 0 "
            "sdc.img && truncate -s 64M sdc.img"),
      example("tools/run -batch '-clone,mode=copy,src=1,dst=2'                              # disk to disk"),
      example("tools/run -batch '-clone,mode=pcreate,src=1:2,dst=C:\\part2.tov'             # partition 2 only")},
     // -HASFINGERPRINT and -FINGER: no disk of the sample has a fingerprint.
     "ok 1 2 3 7 8 9 10 11 12 && [ \"$(cat rc.4)\" = 0 ] && grep -qx 0 out.4 && [ \"$(cat rc.5)\" = 0 ] && "
     "grep -q '12\\.0' out.6 && [ \"$(cat rc.6)\" = 0 ] && [ \"$(grep -c restored restored.rc)\" = 2 ] && "
     "has sdc.img 1 F.TXT 'file 1 of sdb.img' && has sdc.img 2 F.TXT 'file 2 of sdb.img' && "
     "[ -s srv/images/part2.tov ]",
     true},
    {"PeerLink",
     {shell("mkdisk sdb.img && mkdir -p B && truncate -s 64M B/disk.img && "
            "printf 'disk 0 disk.img\\nvolume C: dir=.\\n' > B/machine.txt && "
            "printf 'disk 0 sdb.img\\nvolume C: dir=.\\n' > machine.txt && export TOVRA_MACHINE=$PWD/machine.txt"),
      Step{"TOVRA_PEER_GREETING=word7ch tools/run -TCPS -batch                                      # secondary",
           nullptr, true},
      example(
          "TOVRA_PEER_GREETING=word7ch tools/run -TCPM:192.168.1.20 -batch '-clone,mode=create,src=1,dst=C:\\a.tov'"),
      shell("wait $SECONDARY; echo $? > rc.secondary.1"),
      Step{"TOVRA_PEER_GREETING=word7ch tools/run -TCPS -batch                                      # secondary",
           nullptr, true},
      example("TOVRA_PEER_GREETING=word7ch tools/run -TCPM:192.168.1.20 -batch '-clone,mode=copy,src=1,dst=100'"),
      shell("wait $SECONDARY; echo $? > rc.secondary.2")},
     "ok 1 2 3 4 && [ \"$(cat rc.secondary.1)$(cat rc.secondary.2)\" = 00 ] && [ -s B/a.tov ] && "
     "has B/disk.img 1 F.TXT 'file 1 of sdb.img' && has B/disk.img 2 F.TXT 'file 2 of sdb.img'",
     true},
    {"PreserveFiles",
     {shell(
          R"SH(mkdisk src.img && truncate -s 64M dst.img && mkdir -p d/fpm && printf 'disk 0 %s/src.img\ndisk 1 %s/dst.img\nvolume C: dir=.\nvolume D: dir=d\n' "$PWD" "$PWD" > machine.txt && export TOVRA_MACHINE=$PWD/machine.txt
"$T" -batch '-clone,mode=create,src=1,dst=C:\s.tov' > capture.out 2>&1 || { cat capture.out; exit 1; }
head -c 300000 /dev/urandom > big.bin; echo kept > keep.txt; echo inside > inner.txt
# The destination before each restore: the source's layout, its first partition holding the files to keep and the image.
fresh() {
    mkdisk dst.img && i="dst.img@@$(at dst.img 1)" && mcopy -i "$i" keep.txt big.bin s.tov :: && mmd -i "$i" ::/dir && mcopy -i "$i" inner.txt ::/dir/
}
kept() { mcopy -n -i "dst.img@@$(at dst.img $1)" "::/$2" back.bin 2>/dev/null && cmp -s back.bin "$3"; }
restored() { has dst.img 1 F.TXT 'file 1 of src.img' && has dst.img 2 F.TXT 'file 2 of src.img'; }
# want N COMMAND...: a check of example N, its failure noted in failed.
want() { n=$1; shift; "$@" || echo "example $n: $* failed" >> failed; }
step() { want $1 ok $1; want $1 restored; echo $1 >> done; }
fresh)SH"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVE=2:1:\\keep.txt,2:1:\\dir' "
              "-PRESERVEDEST=1       # kept where they are, in the image's 1st"),
      shell("want 1 kept 1 keep.txt keep.txt; want 1 kept 1 dir/inner.txt inner.txt; step 1; fresh"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVE=2:1:\\big.bin=kept\\big.bin' "
              "-PRESERVEDEST=1     # kept under another name"),
      shell("want 2 kept 1 kept/big.bin big.bin; step 2; fresh"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVEIFEXISTS=2:1:\\maybe.txt' "
              "-PRESERVEDEST=1         # no error when it is missing"),
      shell("step 3; fresh"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVE=2:1:\\keep.txt' -PRESERVEDEST=2   "
              "               # into the image's 2nd"),
      shell("want 4 kept 2 keep.txt keep.txt; step 4; fresh"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVE=2:1:\\keep.txt' -PRESERVEDEST=1 "
              "'-PFILE=D:\\fpm'  # metadata files in D:\\fpm"),
      shell("want 5 kept 1 keep.txt keep.txt; want 5 [ -z \"$(ls d/fpm)\" ]; step 5; fresh"),
      example("tools/run -batch '-clone,mode=load,src=2:1:\\s.tov,dst=2' '-PRESERVE=2:1:\\keep.txt' -PRESERVEDEST=1 "
              "                 # from an image on that disk, kept"),
      shell(R"SH(want 6 kept 1 keep.txt keep.txt; want 6 kept 1 s.tov s.tov; step 6; fresh
# The same restore as example 5 stops at a failed write to the restored first partition's second FAT, after the kept files were moved.
o=$(at src.img 1); fat=$(( o + ($(od -An -tu2 -j $((o + 14)) -N2 src.img) + $(od -An -tu2 -j $((o + 22)) -N2 src.img)) * 512 ))
"$F" "$PWD/dst.img" $fat 512 -batch '-clone,mode=load,src=C:\s.tov,dst=2' '-PRESERVE=2:1:\keep.txt' -PRESERVEDEST=1 '-PFILE=D:\fpm' > stopped.out 2>&1
[ $? != 0 ] && [ -n "$(ls d/fpm)" ] || { echo "example 7: the restore before it did not stop, leaving its metadata files" >> failed; cat stopped.out; })SH"),
      example("tools/run -batch '-clone,mode=load,src=C:\\s.tov,dst=2' '-PRESERVE=2:1:\\keep.txt' -PRESERVEDEST=1 "
              "'-PFILE=D:\\fpm' -RECOVER"),
      shell("want 7 kept 1 keep.txt keep.txt; want 7 [ -z \"$(ls d/fpm)\" ]; step 7")},
     "[ ! -s failed ] && [ \"$(wc -l < done)\" = 7 ] || { cat failed; for n in 1 2 3 4 5 6 7; do echo \"== $n\"; "
     "cat out.$n; done; exit 1; }"},
    {"Multicast",
     {shell("mkdisk sdb.img && printf 'disk 0 sdb.img\\nvolume C: dir=.\\n' > machine.txt && "
            "TOVRA_MACHINE=$PWD/machine.txt \"$T\" -batch '-clone,mode=create,src=1,dst=C:\\a.tov' > capture.out 2>&1 "
            "|| { cat capture.out; exit 1; }\n"
            "for p in master one two; do mkdir -p peer.$p && truncate -s 64M peer.$p/disk.img && "
            "printf 'disk 0 disk.img\\nvolume C: dir=.\\n' > peer.$p/machine.txt; done; cp a.tov peer.master/"),
      Step{"tools/run -batch '-clone,mode=load,src=C:\\a.tov,dst=1' -MP -MASTER -CLIENTS=2 -SESSION=lab "
           "-BOUNDIP=192.168.1.20:0   # holds C:\\a.tov",
           nullptr, false, nullptr, "master"},
      Step{"tools/run -batch '-clone,mode=load,src=C:\\a.tov,dst=1' -MP -SESSION=lab -BOUNDIP=192.168.1.21:0       "
           "               # each client",
           nullptr, false, nullptr, "one"},
      Step{"tools/run -batch '-clone,mode=load,src=C:\\a.tov,dst=1' -MP -SESSION=lab -BOUNDIP=192.168.1.21:0       "
           "               # each client",
           nullptr, false, nullptr, "two"},
      shell("timeout 300 sh \"$TOVRA_TEST_SOURCE_DIR/tests/TestSupport/peer-namespaces.sh\" \"$PWD\" "
            "master=192.168.1.20 one=192.168.1.21 two=192.168.1.21 > peers.out 2>&1; echo $? > peers.rc; "
            "[ \"$(cat peers.rc)\" = 77 ] && exit 90")},
     "[ \"$(cat peers.rc)\" = 0 ] && has peer.one/disk.img 1 F.TXT 'file 1 of sdb.img' && "
     "has peer.two/disk.img 2 F.TXT 'file 2 of sdb.img' || { cat peers.out peer.*/log; exit 1; }",
     true},
    {"MachineDescription",
     {shell("mkdir -p srv/test/images srv/test/efivars srv/test/srv/data && mkdisk srv/test/images/system.img && "
            "mkdisk srv/test/sdb.img && mkfs.fat -C srv/test/images/data.img 8192 >/dev/null && "
            "truncate -s 1M srv/test/images/tools.iso"),
      Step{"# two disks and a data volume\ndisk 0 images/system.img\ndisk 1 /dev/sdb\nvolume C: dir=/\nvolume D: "
           "dir=/srv/data device=images/data.img\ncdrom 0 images/tools.iso\nfirmware efivars\nwindows "
           "6.1.7601\nservicepack 1\nproduct server",
           nullptr, false, "srv/test/machine.txt"},
      example("TOVRA_MACHINE=/srv/test/machine.txt tools/run -FINGER   # the last action of each of its disks")},
     "ok 2 && [ \"$(grep -c '^  [12]   Not finger-printed' out.2)\" = 2 ] || { cat out.2; exit 1; }"},
};

// Examples no test runs, with the reason.
const std::pair<const char*, const char*> kNotRun[] = {
    {"tools/run     # installs what it needs, builds, and runs the sample machine's job (below)",
     "installs packages and builds a Release program with every core; its job is tools/sample/run-sample, which "
     ".ci/run runs"},
    {"tools/test    # installs what it needs, builds, and runs every test", "runs this test among all the others"},
    {"tools/run", "the sample job, as the first example"},
    {"tools/run -batch '-clone,mode=load,src=@MClab,dst=1' -JADDR=192.168.1.30   # the session \"lab\" of the server "
     "192.168.1.30",
     "needs a TovraCast session server: none ships, and the test's (tests/tovra/src/rml/TestSessionServer.h) runs "
     "inside MulticastSessionTests, not as a program"},
};

std::string readmeText()
{
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    return root == nullptr ? std::string() : readFile(fs::path(root) / "README.md");
}

TEST(ReadmeExamples, EachIsRunOrSaysWhyNot)
{
    const std::string text = readmeText();
    ASSERT_FALSE(text.empty()) << "README.md is not found (TOVRA_TEST_SOURCE_DIR)";
    std::vector<std::string> inReadme = readmeExamples(text);
    std::vector<std::string> known;
    for (const Scenario& s : kScenarios)
        for (const Step& step : s.steps)
            if (step.example != nullptr)
                known.emplace_back(step.example);
    for (const auto& [line, reason] : kNotRun)
        known.emplace_back(line);
    for (std::vector<std::string>* list : {&inReadme, &known}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    std::vector<std::string> unknown;
    std::vector<std::string> gone;
    std::set_difference(inReadme.begin(), inReadme.end(), known.begin(), known.end(), std::back_inserter(unknown));
    std::set_difference(known.begin(), known.end(), inReadme.begin(), inReadme.end(), std::back_inserter(gone));
    for (const std::string& e : unknown)
        ADD_FAILURE() << "a README example no scenario runs:\n" << e;
    for (const std::string& e : gone)
        ADD_FAILURE() << "an example run here that the README does not hold (as written):\n" << e;
}

void PrintTo(const Scenario& s, std::ostream* out)
{
    *out << s.name;
}

class ReadmeScenario : public ImagingRun, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ReadmeScenario, RunsAsWritten)
{
    const Scenario& c = GetParam();
    for (const char* tool : {"sfdisk", "mkfs.fat", "mtools", "python3", "unshare", "ip"})
        if (!toolAvailable(tool == std::string("mtools") ? "mtype" : tool))
            GTEST_SKIP() << tool << " is not installed";
    if (c.network && runTool({"unshare", "-n", "-m", "ip", "link", "set", "lo", "up"}).exitCode != 0)
        GTEST_SKIP() << "no private network and mount namespace can be had here";
    std::string script = kPrologue;
    if (c.network)
        script += kNetwork;
    int number = 0;
    for (const Step& step : c.steps) {
        if (step.example == nullptr) {
            script += std::string(step.shell) + "\n";
            continue;
        }
        const std::string n = std::to_string(++number);
        if (step.file != nullptr) {
            script += "cp example." + n + ".txt " + step.file + "\n";
            writeFile(path("example." + n + ".txt"), withStandIns(step.example) + "\n");
            continue;
        }
        writeFile(path("example." + n + ".sh"), withStandIns(step.example) + "\n");
        if (step.peer != nullptr)
            script += std::string("d=peer.") + step.peer +
                      "; mkdir -p $d && cp -r tools $d/ && printf "
                      "'cd \"$(dirname \"$0\")\" && export TOVRA_MACHINE=$PWD/machine.txt && . ../example." +
                      n + ".sh; r=$?; echo $r > ../rc." + n + "; exit $r\\n' > $d/run.sh\n";
        else if (step.secondary)
            script += "rm -f rc." + n + "; (export TOVRA_MACHINE=$PWD/B/machine.txt && . ./example." + n +
                      ".sh > out." + n + " 2>&1 < /dev/null; echo $? > rc." + n + ") & SECONDARY=$!\n" +
                      "waitport 127.0.0.1 6668\n";
        else
            script += ". ./example." + n + ".sh > out." + n + " 2>&1 < /dev/null; echo $? > rc." + n + "\n";
    }
    script += std::string(c.check) + "\n";
    writeFile(path("scenario.sh"), script);
    writeFile(path("server.py"), kRangeServer);
    std::vector<std::string> command;
    if (c.network)
        command = {"timeout", "600", "unshare", "-n", "-m", "bash"};
    else
        command = {"timeout", "600", "bash"};
    command.push_back(path("scenario.sh").string());
    command.push_back(folder_.path().string());
    command.push_back(TOVRA_PROGRAM_PATH);
    command.push_back(TOVRA_FAILING_WRITES_PATH);
    const ProgramResult result = runTool(command);
    if (result.exitCode == 90)
        GTEST_SKIP() << "the network namespace could not be set up: " << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
