// The program as multicast peers (-MP), each in a network namespace of its
// own on one bridge (peer-namespaces.sh): peers with the image and peers
// with an empty C: restore one FAT disk, the clients
// dropping 3% of the large datagrams they receive when nft is here. Proved
// with fsck.fat and mtools.
#include "ImagingRun.h"

#include <cstdlib>
#include <map>
#include <sys/wait.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = 16u << 20;
const std::string kLab = " -SESSION=lab -IP=224.2.0.3:402";
const std::string kOther = " -SESSION=other -IP=224.2.0.3:402";

const std::vector<File> kLabFiles = {{"README.TXT", "one image to every peer\n"},
                                     {"DATA.BIN", randomBytes(2500000, 53)}};
const std::vector<File> kOtherFiles = {{"OTHER.TXT", "another session's image\n"},
                                       {"OTHER.BIN", randomBytes(300000, 54)}};

class MulticastPeers : public ImagingRun {
protected:
    void SetUp() override
    {
        for (const char* tool : {"unshare", "ip", "mkfs.fat", "mcopy", "fsck.fat"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (runTool({"unshare", "-rn", "ip", "link", "add", "br9", "type", "bridge"}).exitCode != 0)
            GTEST_SKIP() << "no network namespace with a bridge can be had here";
        ImagingRun::SetUp();
    }

    struct Image {
        std::string base;
        std::vector<std::string> files;
    };

    // A FAT16 disk with the files captured into base.tov (and its span
    // files with a -SPLIT switch).
    Image captureImage(const std::string& base, const std::vector<File>& files, const std::string& split = {})
    {
        const fs::path source = folder_.makeImage("source-" + base + ".img", kDiskBytes);
        std::string out;
        EXPECT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(source) + " >/dev/null", &out)) << out;
        for (const File& f : files) {
            writeFile(path(f.name), f.data);
            EXPECT_TRUE(shellOk("mcopy -i " + quoted(source) + " " + quoted(path(f.name)) + " ::/" + f.name, &out))
                << out;
        }
        describe({source.string()});
        std::vector<std::string> switches = {"-clone,mode=create,src=1,dst=C:\\" + base + ".tov"};
        if (!split.empty())
            switches.push_back(split);
        const ProgramResult capture = program(switches);
        captured_ = capture.exitCode == 0;
        EXPECT_EQ(capture.exitCode, 0) << capture.output;
        Image image{base, spans(base)};
        image.files.push_back(base + ".tov");
        return image;
    }

    // peer.N with a blank disk and C: on its folder, holding the image's
    // files (named disk...); its run.sh restores C:\disk.tov onto that disk with
    // -JL:I=mp.log and the switches given.
    fs::path makePeer(int number, const std::string& switches, const Image& image = {})
    {
        const std::string name = "peer." + std::to_string(number);
        const fs::path dir = path(name);
        fs::create_directories(dir);
        const fs::path disk = folder_.makeImage(name + "/disk.img", kDiskBytes);
        for (const std::string& file : image.files)
            fs::copy_file(path(file), dir / ("disk" + file.substr(image.base.size())));
        writeFile(dir / "machine.txt", "disk 0 \"" + disk.string() + "\"\nvolume C: dir=\"" + dir.string() + "\"\n");
        writeFile(dir / "run.sh", "TOVRA_MACHINE=" + quoted(dir / "machine.txt") + " exec " + TOVRA_PROGRAM_PATH +
                                      " -batch '-clone,mode=load,src=C:\\disk.tov,dst=1' -JL:I=mp.log " + switches +
                                      "\n");
        return disk;
    }

    // Runs the peers ("N", or "N:loss" for 3% loss) at once; false with a
    // skip when the namespaces or the loss rule cannot be had. Each peer's
    // exit code is checked on its own.
    bool runPeers(const std::vector<std::string>& peers)
    {
        const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
        std::string command = std::string("timeout 200 unshare -rn sh ") +
                              quoted(fs::path(root != nullptr ? root : "") / "tests/TestSupport/peer-namespaces.sh") +
                              " " + quoted(folder_.path());
        for (const std::string& p : peers)
            command += " " + (toolAvailable("nft") ? p : p.substr(0, p.find(':')));
        command += " >" + quoted(path("peers.err")) + " 2>&1";
        const int status = std::system(command.c_str());
        const int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (result == 77)
            return false;
        EXPECT_TRUE(result == 0 || result == 1) << result << ": " << readFile(path("peers.err"));
        return true;
    }

    std::string peerText(int number, const std::string& name) const
    {
        const fs::path file = path("peer." + std::to_string(number)) / name;
        return fs::exists(file) ? readFile(file) : std::string();
    }

    void expectRestored(int number, const fs::path& disk, const std::vector<File>& files)
    {
        EXPECT_EQ(peerText(number, "rc"), "0\n") << "peer " << number << ":\n"
                                                 << peerText(number, "log") << peerText(number, "mp.log");
        std::string out;
        ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(disk) + " 2>&1", &out)) << "peer " << number << ": " << out;
        for (const File& f : files) {
            const fs::path back = disk.parent_path() / ("back-" + f.name);
            ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(disk) + " ::/" + f.name + " " + quoted(back), &out)) << out;
            EXPECT_EQ(readFile(back), f.data) << "peer " << number << " " << f.name;
        }
    }

    bool captured_ = false;
};

// Two sessions on one group and port at once: the primary of "lab" serves
// its two clients (losing datagrams) a spanned image; the three peers of
// "other", each with its own image and no -MASTER, elect one primary that
// serves the other two. Neither session's peers take the other's image.
TEST_F(MulticastPeers, APrimaryServesItsClientsWhileAnotherSessionElectsItsOwn)
{
    const Image lab = captureImage("lab", kLabFiles, "-SPLIT=2");
    ASSERT_TRUE(captured_);
    ASSERT_EQ(lab.files.size(), 2u) << "the image is not spanned";
    const Image other = captureImage("other", kOtherFiles);
    ASSERT_TRUE(captured_);

    const fs::path disk1 = makePeer(1, "-MP -MASTER -CLIENTS=2" + kLab + " -BOUNDIP=198.18.0.1:0", lab);
    std::map<int, fs::path> disks;
    for (int n : {2, 3})
        disks[n] = makePeer(n, "-MP" + kLab + " -BOUNDIP=198.18.0." + std::to_string(n) + ":0");
    for (int n : {4, 5, 6})
        disks[n] = makePeer(n, "-MP -CLIENTS=2" + kOther + " -BOUNDIP=198.18.0." + std::to_string(n) + ":0", other);

    if (!runPeers({"1", "2:loss", "3:loss", "4", "5:loss", "6"}))
        GTEST_SKIP() << readFile(path("peers.err"));
    expectRestored(1, disk1, kLabFiles);
    EXPECT_NE(peerText(1, "mp.log").find("Client connected: "), std::string::npos) << peerText(1, "mp.log");
    for (int n : {2, 3})
        expectRestored(n, disks[n], kLabFiles);
    int primaries = 0;
    int clients = 0;
    for (int n : {4, 5, 6}) {
        expectRestored(n, disks[n], kOtherFiles);
        const std::string log = peerText(n, "mp.log");
        primaries += log.find("Client connected: ") != std::string::npos ? 1 : 0;
        clients += log.find("Master: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(clients, 2);
}

// Waits for the elected primary (its log names its clients) and for both
// clients' disks to have taken bytes of the stream, then kills the
// primary's program and marks the time in "killed". The clients asked
// for a read time-out of one minute; 80 seconds later both still wait
// (else exit 3), and they are killed too.
const char* const kKillPrimary = R"SH(
f=$1
for i in $(seq 2400); do
    primary=""
    for n in 1 2 3; do grep -q "Client connected: " "$f/peer.$n/mp.log" 2>/dev/null && primary=$n; done
    if [ -n "$primary" ] && [ -s "$f/peer.$primary/prog.pid" ]; then
        written=1
        for n in 1 2 3; do
            [ "$n" = "$primary" ] && continue
            d=$f/peer.$n/disk.img
            cmp -s -n "$(stat -c %s "$d")" "$d" /dev/zero && written=0
        done
        if [ $written = 1 ]; then
            kill -9 "$(cat "$f/peer.$primary/prog.pid")"
            echo "$primary" > "$f/killed"
            end=$(($(date +%s) + 80))
            while [ "$(date +%s)" -lt $end ]; do
                for n in 1 2 3; do
                    [ "$n" = "$primary" ] && continue
                    [ -e "$f/peer.$n/rc" ] && { echo "client $n ended" >&2; exit 3; }
                done
                sleep 0.2
            done
            for n in 1 2 3; do
                [ "$n" = "$primary" ] || kill -9 "$(cat "$f/peer.$n/prog.pid")"
            done
            exit 0
        fi
    fi
    sleep 0.05
done
echo "no primary served its clients" >&2
exit 1
)SH";

// Two peers hold the image, a third does not; they elect a primary, which
// is killed once both clients are writing what it sent. A read time-out
// below ten minutes is ten: the clients, given one minute, still wait
// 80 seconds later; the one without the image never stood for primary
// nor opened it.
TEST_F(MulticastPeers, ClientsWhosePrimaryIsKilledWaitTenMinutesAtLeast)
{
    // At one MB/s after the burst the pacing allows for the seconds of the
    // election: some seconds of stream are left when the clients begin.
    const std::vector<File> files = {{"DATA.BIN", randomBytes(12000000, 61)}};
    const Image image = captureImage("lost", files);
    ASSERT_TRUE(captured_);
    for (int n : {1, 2, 3}) {
        makePeer(n, "-MP -CLIENTS=2 -BSL=1 -READTIMEOUT=1 -SESSION=lost -BOUNDIP=198.18.0." + std::to_string(n) + ":0",
                 n == 3 ? Image{} : image);
        const fs::path run = path("peer." + std::to_string(n)) / "run.sh";
        writeFile(run, "echo $$ > prog.pid\n" + readFile(run));
    }
    writeFile(path("kill.sh"), kKillPrimary);
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    const fs::path peers = fs::path(root != nullptr ? root : "") / "tests/TestSupport/peer-namespaces.sh";
    const std::string command =
        "timeout 250 unshare -rn sh -c 'sh \"$1\" \"$2\" 1 2 3 & p=$!; sh \"$2/kill.sh\" \"$2\"; "
        "k=$?; wait $p; r=$?; [ $k = 0 ] || exit $((k + 1)); exit $r' sh " +
        quoted(peers) + " " + quoted(folder_.path()) + " >" + quoted(path("peers.err")) + " 2>&1";
    const int status = std::system(command.c_str());
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result == 77)
        GTEST_SKIP() << readFile(path("peers.err"));
    std::string logs = readFile(path("peers.err"));
    for (int n : {1, 2, 3})
        logs += "peer " + std::to_string(n) + " (" + peerText(n, "rc") + "):\n" + peerText(n, "log") +
                peerText(n, "mp.log");
    ASSERT_EQ(result, 1) << logs;
    const int primary = std::stoi(readFile(path("killed")));
    EXPECT_NE(primary, 3) << "the peer without the image was elected";
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(peerText(n, "rc"), "137\n") << "peer " << n << ":\n" << peerText(n, "log") << peerText(n, "mp.log");
        EXPECT_EQ(peerText(n, "log").find("Cannot open image file"), std::string::npos) << "peer " << n;
    }
    EXPECT_EQ(peerText(3, "mp.log").find("Becoming a negotiating master"), std::string::npos) << peerText(3, "mp.log");
}

} // namespace
} // namespace Tovra::Testing
