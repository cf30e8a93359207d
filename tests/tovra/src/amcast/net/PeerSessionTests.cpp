// Multicast peers in network namespaces of their own: a primary multicasts
// an image file, the clients receive it byte for byte. The peers are this
// binary's PeerChild.Run, started by peer-namespaces.sh inside unshare -rn.
#include "tovra/src/amcast/net/ClientList.h"
#include "tovra/src/amcast/net/MulticastPeer.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Platform/Heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace Tovra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageSize = 8 * 1024 * 1024 + 123;

std::vector<std::uint8_t> imageBytes()
{
    std::vector<std::uint8_t> bytes(kImageSize);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

class QuietStatus : public Status {
public:
    void showStatus(const std::string& text) override
    {
        std::fprintf(stderr, "%ld %s\n", static_cast<long>(std::time(nullptr) % 1000), text.c_str());
    }
    void setPhase(int) override {}
    int pollCancel() override { return 0; }
};

// Milliseconds of the machine's steady clock, the same in every namespace.
long long steadyMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

const char* env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr std::size_t kPiece = 512;
constexpr std::size_t kPieces = 5;

// One peer, in its own namespace: "master" starts as the primary, "peer"
// negotiates, "client" is an intruder of another session that must not be
// served. Writes "role.N" and the bytes it received to "out.N". With the
// prefix "fast" it sends at a fixed speed; with "sync" the primary sends
// kPieces small pieces, each followed by a sync, and a client takes a
// while over each piece, as a restore does over an image's header.
TEST(PeerChild, Run)
{
    std::string role = env("MCAST_PEER_ROLE");
    if (role.empty())
        GTEST_SKIP() << "runs only inside a peer session";
    const bool pieces = role.rfind("sync", 0) == 0;
    if (pieces)
        role = role.substr(4);
    // "small": a computer of little free memory, so that a primary's history
    // holds its least (1,000 packets).
    const bool small = role.rfind("small", 0) == 0;
    if (small)
        role = role.substr(5);
    // "fast": a fixed speed of 100 MB/s, which the bridge cannot reach.
    const bool fast = role.rfind("fast", 0) == 0;
    if (fast)
        role = role.substr(4);
    const std::string number = env("MCAST_PEER_NUMBER");
    const fs::path folder = env("MCAST_PEER_FOLDER");
    if (small) {
        const fs::path meminfo = folder / ("meminfo." + number);
        std::ofstream(meminfo) << "MemTotal: 18000 kB\nMemAvailable: 18000 kB\n";
        Platform::setMeminfoPath(meminfo.string());
    }
    QuietStatus status;
    const bool intruder = role == "intruder";
    MulticastPeer peer("224.2.0.3:402", &status, env("MCAST_PEER_SESSION"), 0, intruder ? 1 : 2, 1, 10, fast ? 100 : 0,
                       "198.18.0." + number + ":0", env("MCAST_PEER_SECRET"));
    const MulticastRole got = peer.negotiate(intruder ? 0 : 1, 0, role == "master" ? 0 : 2);
    std::ofstream(folder / ("role." + number)) << static_cast<int>(got);
    auto image = imageBytes();
    if (pieces)
        image.resize(kPiece * kPieces);
    if (got == kRoleMaster && pieces) {
        for (std::size_t at = 0; at < image.size(); at += kPiece) {
            peer.write(image.data() + at, kPiece);
            peer.flush();
            peer.sync();
        }
        peer.disconnect(1, got);
    } else if (got == kRoleMaster) {
        for (std::size_t at = 0; at < image.size(); at += 65536)
            peer.write(image.data() + at, std::min<std::size_t>(65536, image.size() - at));
        peer.flush();
        peer.sync();
        std::ofstream(folder / ("synced." + number)) << steadyMilliseconds();
        peer.disconnect(1, got);
    } else if (got == kRoleClient) {
        std::vector<std::uint8_t> received(image.size());
        for (std::size_t at = 0; at < received.size();) {
            const std::size_t n = std::min<std::size_t>(pieces ? kPiece : 100000, received.size() - at);
            ASSERT_EQ(peer.read(received.data() + at, n), n);
            at += n;
            if (pieces)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ofstream(folder / ("read." + number)) << steadyMilliseconds();
        std::ofstream out(folder / ("out." + number), std::ios::binary);
        out.write(reinterpret_cast<const char*>(received.data()), static_cast<std::streamsize>(received.size()));
        peer.leave();
        peer.disconnect(1, got);
    }
    // When this peer ended.
    std::ofstream(folder / ("ended." + number)) << steadyMilliseconds();
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the peers ("role:session:number[:secret[:loss]]"), each as this
// binary's PeerChild.Run in a namespace of its own, with ":loss" losing 3%
// of the large datagrams it receives; 77 when namespaces cannot be had.
int runSession(const std::vector<std::string>& peers, const fs::path& folder)
{
    const std::string source =
        std::getenv("TOVRA_TEST_SOURCE_DIR") != nullptr ? std::getenv("TOVRA_TEST_SOURCE_DIR") : "";
    std::string command = "unshare -rn sh " + source + "/tests/TestSupport/peer-namespaces.sh " + folder.string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto fieldsOf = [](const std::string& p) {
        std::vector<std::string> fields;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t end = p.find(':', at);
            fields.push_back(p.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : end + 1;
        }
        fields.resize(5);
        return fields;
    };
    // The session's own peers start once the listening scripts have joined
    // the group, so that a slow start on a busy machine misses nothing.
    std::string awaitListeners;
    for (const std::string& p : peers) {
        const std::vector<std::string> fields = fieldsOf(p);
        if (fields[0] == "watcher" || fields[0] == "hostile")
            awaitListeners += "while [ ! -e " + (folder / ("peer." + fields[2]) / "listening").string() +
                              " ]; do sleep 0.05; done\n";
    }
    for (const std::string& p : peers) {
        const std::vector<std::string> fields = fieldsOf(p);
        const std::string peer = fields[4].empty() ? fields[2] : fields[2] + ":" + fields[4];
        fs::create_directories(folder / ("peer." + fields[2]));
        static const std::map<std::string, std::string> scripts = {{"hostile", "hostile-peer.py"},
                                                                   {"watcher", "sync-watcher.py"},
                                                                   {"flood", "flood-peer.py"}};
        if (const auto script = scripts.find(fields[0]); script != scripts.end()) {
            std::ofstream(folder / ("peer." + fields[2]) / "run.sh")
                << "exec python3 " << source << "/tests/tovra/src/amcast/net/" << script->second << " 224.2.0.3 402 198.18.0."
                << fields[2] << " " << fields[1] << " " << folder.string() << "\n";
            command += " " + peer;
            continue;
        }
        std::ofstream(folder / ("peer." + fields[2]) / "run.sh")
            << awaitListeners << "MCAST_PEER_ROLE=" << fields[0] << " MCAST_PEER_SESSION=" << fields[1]
            << " MCAST_PEER_NUMBER=" << fields[2] << " MCAST_PEER_SECRET=" << fields[3]
            << " MCAST_PEER_FOLDER=" << folder.string() << " exec " << self << " --gtest_filter=PeerChild.Run\n";
        command += " " + peer;
    }
    command += " 2>" + (folder / "session.err").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PeerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("unshare -rn ip link add br9 type bridge >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no network namespace with a bridge can be made here";
        char pattern[] = "/tmp/mcastpeers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        if (!folder_.empty())
            fs::remove_all(folder_);
    }
    void expectReceived(const std::string& number, std::size_t size = kImageSize)
    {
        const fs::path out = folder_ / ("out." + number);
        ASSERT_TRUE(fs::exists(out)) << readText(folder_ / ("peer." + number) / "log");
        std::ifstream in(out, std::ios::binary);
        const std::vector<std::uint8_t> got(std::istreambuf_iterator<char>(in), {});
        auto image = imageBytes();
        image.resize(size);
        EXPECT_TRUE(got == image) << "peer " << number;
    }
    // The session of a primary (1) and two clients (2, 3) that lose
    // datagrams ends well, and both clients hold the whole image. The
    // primary's sync after the last packet ends only once each client has
    // read the whole image: a client that still misses packets at the end
    // does not acknowledge it (they are resent at once instead of in the
    // disconnect phase, seconds apart).
    void expectBothReceiveUnderLoss(const std::vector<std::string>& peers)
    {
        if (std::system("command -v nft >/dev/null") != 0)
            GTEST_SKIP() << "nft is not installed";
        const int result = runSession(peers, folder_);
        if (result == 77)
            GTEST_SKIP() << readText(folder_ / "session.err");
        EXPECT_EQ(result, 0) << readText(folder_ / "session.err") << readText(folder_ / "peer.2/log")
                             << readText(folder_ / "peer.3/log");
        expectReceived("2");
        expectReceived("3");
        const auto at = [&](const std::string& name) { return std::stoll("0" + readText(folder_ / name)); };
        ASSERT_GT(at("synced.1"), 0);
        for (const char* n : {"2", "3"})
            EXPECT_GE(at("synced.1"), at(std::string("read.") + n)) << "client " << n << " read the end after the sync";
    }
    fs::path folder_;
};

TEST_F(PeerSession, APrimaryServesTwoClientsAndAnotherSessionIsNotServed)
{
    // "a" and "b" hash to the same session id; peer 5 lacks the secret.
    const int result =
        runSession({"master:a:1:k1", "peer:a:2:k1", "peer:a:3:k1", "intruder:b:4:k1", "intruder:a:5:k2"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err");
    EXPECT_EQ(readText(folder_ / "role.1"), "0") << readText(folder_ / "peer.1/log");
    EXPECT_EQ(readText(folder_ / "role.2"), "1") << readText(folder_ / "peer.2/log");
    EXPECT_EQ(readText(folder_ / "role.3"), "1") << readText(folder_ / "peer.3/log");
    EXPECT_EQ(readText(folder_ / "role.4"), "3") << readText(folder_ / "peer.4/log");
    EXPECT_EQ(readText(folder_ / "role.5"), "3") << readText(folder_ / "peer.5/log");
    expectReceived("2");
    expectReceived("3");
}

// A computer on the group sends datagrams of another session, short
// headers, lengths past the datagram, a stranger's repair requests for old
// and unsent numbers and sync acknowledgements (hostile-peer.py): the
// session goes on and the clients receive the image unchanged.
TEST_F(PeerSession, HostileDatagramsDoNotDisturbTheSession)
{
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const int result = runSession({"master:lab:1", "peer:lab:2", "peer:lab:3", "hostile:lab:4"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err") << readText(folder_ / "peer.4/log");
    EXPECT_EQ(readText(folder_ / "role.1"), "0") << readText(folder_ / "peer.1/log");
    const std::string hostile = readText(folder_ / "peer.4/log");
    unsigned long data = 0;
    unsigned long again = 0;
    const std::size_t at = hostile.find("data ");
    ASSERT_NE(at, std::string::npos) << hostile;
    ASSERT_EQ(std::sscanf(hostile.c_str() + at, "data %lu first again %lu", &data, &again), 2) << hostile;
    EXPECT_GT(data, 1000u) << "the hostile peer saw no session";
    // The clients' own repairs start at the packets they missed.
    EXPECT_LE(again, 2u) << "the stranger's repair requests had the history sent again";
    expectReceived("2");
    expectReceived("3");
}

// Each sync request reaches the clients while their readers are still busy
// with the piece before it: the clients answer it once they have taken the
// piece, so the primary never has to send a request again (a watcher on the
// group lists the requests in the order they went out).
TEST_F(PeerSession, ASyncEndsWithTheFirstRequestWhenTheClientsAreBusy)
{
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const int result = runSession({"syncmaster:lab:1", "syncpeer:lab:2", "syncpeer:lab:3", "watcher:lab:4"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err");
    EXPECT_EQ(readText(folder_ / "role.1"), "0") << readText(folder_ / "peer.1/log");
    const std::string watched = readText(folder_ / "peer.4/log");
    EXPECT_EQ(watched.substr(0, watched.find('\n') + 1), "syncs 1 2 3 4 5\n") << readText(folder_ / "peer.1/log");
    expectReceived("2", kPiece * kPieces);
    expectReceived("3", kPiece * kPieces);
}

// A computer floods the group with datagrams that are not the session's
// (flood-peer.py) until the primary has ended: the clients receive the
// image, and the primary ends soon after its clients, instead of waiting
// out its sync and disconnect time-outs for leaving packets the flood hid.
TEST_F(PeerSession, AFloodOfStrangersDatagramsDoesNotKeepThePrimaryRunning)
{
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const int result = runSession({"master:lab:1", "peer:lab:2", "peer:lab:3", "flood:lab:4"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err") << readText(folder_ / "peer.4/log");
    EXPECT_EQ(readText(folder_ / "role.1"), "0") << readText(folder_ / "peer.1/log");
    expectReceived("2");
    expectReceived("3");
    const auto ended = [&](const char* n) { return std::stoll("0" + readText(folder_ / (std::string("ended.") + n))); };
    const long long clients = std::max(ended("2"), ended("3"));
    ASSERT_GT(clients, 0);
    // Generous for a loaded machine; the time-outs it waited out are 300 s
    // (sync) and 60 s (disconnect).
    RecordProperty("primaryEndedAfterClientsMs", std::to_string(ended("1") - clients));
    EXPECT_LT(ended("1") - clients, 45000) << readText(folder_ / "peer.4/log");
}

// Both clients lose 3% of the data datagrams the primary sends as fast as
// the bridge takes them, and more when their receive buffers overflow:
// only what they miss is resent, once for all the requests that name it,
// so the resends stay near what the clients lost between them (a watcher
// on the group counts the data packets; each client counts its losses),
// where the primary used to send its history again for every out-of-order
// arrival (over a hundred times the image).
TEST_F(PeerSession, UnderLossEachGapIsResentOnce)
{
    if (std::system("python3 -c '' >/dev/null 2>&1 && command -v nft >/dev/null") != 0)
        GTEST_SKIP() << "python3 or nft is not installed";
    const int result =
        runSession({"fastmaster:lab:1", "peer:lab:2::loss", "peer:lab:3::loss", "watcher:lab:4"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err");
    expectReceived("2");
    expectReceived("3");
    unsigned long numbers = 0;
    unsigned long sent = 0;
    const std::string watched = readText(folder_ / "peer.4/log");
    const std::size_t at = watched.find("data ");
    ASSERT_NE(at, std::string::npos) << watched;
    ASSERT_EQ(std::sscanf(watched.c_str() + at, "data %lu sent %lu", &numbers, &sent), 2) << watched;
    // The watcher itself drops datagrams when the machine is busy; half of
    // the image's numbers show it watched the whole session.
    EXPECT_GT(numbers, kImageSize / 1400 / 2) << watched;
    unsigned long lost = 0;
    std::string losses;
    for (const char* n : {"2", "3"}) {
        const std::string text = readText(folder_ / (std::string("peer.") + n) / "losses");
        unsigned long dropped = 0;
        unsigned long overflowed = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "dropped %lu overflowed %lu", &dropped, &overflowed), 2) << text;
        // The rule dropped some of what reached each client.
        EXPECT_GT(dropped, 0u) << "peer " << n;
        lost += dropped + overflowed;
        losses += std::string("peer ") + n + ": " + text;
    }
    RecordProperty("watched", watched + losses);
    // Resent: what the watcher saw beyond one packet per number; a tenth
    // of the image more for a request that came again while its answer
    // was still on the way.
    EXPECT_LE(sent - std::min(sent, numbers), lost + numbers / 10) << watched << losses;
}

// At a fifth lost, many resent packets are lost again, several in a row
// and at the very end, where nothing new follows them: each is resent
// again once its first copy would have come, and both clients get the
// whole image (a resend that looks at each number only once leaves a
// client waiting for a primary that has gone).
TEST_F(PeerSession, PacketsLostAgainAfterTheirResendAreResentUntilTheyCome)
{
    expectBothReceiveUnderLoss({"fastmaster:lab:1", "peer:lab:2::loss=20", "peer:lab:3::loss=20"});
}

// A primary whose history holds only 1,000 packets sends as fast as it can
// to two clients that lose 3%: new data waits while a client is far behind,
// so neither falls out of the history (which would end it with "too slow"),
// and both get the whole image.
TEST_F(PeerSession, ClientsBehindUnderLossAreWaitedForAndNotDropped)
{
    expectBothReceiveUnderLoss({"smallfastmaster:lab:1", "peer:lab:2::loss", "peer:lab:3::loss"});
}

TEST_F(PeerSession, WithoutAPrimaryThePeersElectOne)
{
    const int result = runSession({"peer:lab:1", "peer:lab:2", "peer:lab:3"}, folder_);
    if (result == 77)
        GTEST_SKIP() << readText(folder_ / "session.err");
    EXPECT_EQ(result, 0) << readText(folder_ / "session.err");
    int masters = 0;
    for (const char* n : {"1", "2", "3"}) {
        const std::string role = readText(folder_ / (std::string("role.") + n));
        if (role == "0")
            ++masters;
        else {
            EXPECT_EQ(role, "1") << readText(folder_ / (std::string("peer.") + n) / "log");
            expectReceived(n);
        }
    }
    EXPECT_EQ(masters, 1);
}

} // namespace
} // namespace Tovra
