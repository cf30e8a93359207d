/*
 * Moves, reserves and resizes clusters of real NTFS images through the engine, then has the
 * ntfs-3g tools judge the result. The fixture fills one image once for its suite and records the
 * digests of its files; its tests change copies and compare the digests afterwards. A typical test
 * opens the volume in an inner block, changes it and lets the volume close, because the tools and
 * the raw sector reads see only what has reached the image. The free helpers turn the
 * defragmenter's binary answers into extents and flags, from which the tests pick their targets.
 * The tests without the fixture format small or sparse volumes of their own.
 */
#include "NtfsEngineVolume.h"
#include "TestEngine.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Filesystem/Defrag/FilesystemDefragController.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSDefrag.h"
#include "Filesystem/Proprietary/ProprietaryLfoFilesystem.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>

using namespace Tovra::Filesystem;
using namespace NtfsTest;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;

namespace {

// One run of a stream: the clusters from vcn up to but not including next lie at lcn onwards, so
// {4, 9, 100} puts five clusters at LCN 100 to 104. In a hole lcn is -1. The defaulted comparison
// lets whole run lists be compared with EXPECT_EQ.
struct NtfsResizeExtent {
    std::int64_t vcn;
    std::int64_t next;
    std::int64_t lcn;
    bool operator==(const NtfsResizeExtent&) const = default;
};

// Collects the runs from the given VCN by asking for 64 at a time until the defragmenter reports
// the end. When a call is refused, the result holds what came before it, so an empty list can mean
// a refused call or a stream without extents.
std::vector<NtfsResizeExtent> extentsOf(NTFSDefrag& defrag, const StreamRef& stream, std::int64_t from = 0)
{
    // A 16-byte header, then 16 bytes per extent. The count is at offset 0 and the starting VCN at
    // 8; extent i has its next VCN at 16 + 16 * i and its LCN 8 bytes later.
    std::vector<std::uint8_t> buffer(16 + 16 * 64);
    std::vector<NtfsResizeExtent> out;
    for (bool end = false; !end;) {
        FilesystemStatus status;
        if (!defrag.getRetrievalPointers(status, stream, from, buffer.data(), 64, end))
            break;
        const std::uint32_t count = loadLittleEndian32(buffer.data());
        std::int64_t vcn = static_cast<std::int64_t>(loadLittleEndian64(buffer.data() + 8));
        // An extent stores where it ends but not where it starts; its start is the end of the one
        // before, or the header's VCN for the first.
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto next = static_cast<std::int64_t>(loadLittleEndian64(buffer.data() + 16 + 16 * i));
            out.push_back({vcn, next, static_cast<std::int64_t>(loadLittleEndian64(buffer.data() + 24 + 16 * i))});
            vcn = next;
        }
        // The next call goes on at the first VCN not yet mapped. An answer without extents would
        // leave it where it is, so the check below ends the loop in that case.
        from = vcn;
        if (count == 0)
            break;
    }
    return out;
}

// The defragmenter's volume bitmap from LCN 0, one flag per cluster.
std::vector<bool> inUseMap(NTFSDefrag& defrag)
{
    FilesystemStatus status;
    std::int64_t count = 0;
    bool complete = false;
    // Room for 65,536 bytes of bitmap after the 16-byte header, which is 524,288 clusters. A
    // larger volume would be cut there, as the complete flag is not looked at; the volumes
    // searched here are of 16 MiB.
    std::vector<std::uint8_t> buffer(16 + (1 << 16));
    if (!defrag.getVolumeBitmap(status, 0, buffer.data(), buffer.size() - 16, count, complete))
        return {};
    // Sized by the count the call returned and not by the buffer, so the bytes behind the last
    // cluster are not read as free clusters.
    std::vector<bool> map(static_cast<std::size_t>(count));
    for (std::size_t c = 0; c < map.size(); ++c)
        map[c] = (buffer[16 + c / 8] >> (c % 8) & 1) != 0;
    return map;
}

// The first free run of the length at or after the LCN.
std::int64_t freeRunOf(NTFSDefrag& defrag, std::int64_t length, std::int64_t from = 0)
{
    // This map shows the MFT zone as in use, so a run found here lies outside the zone while the
    // zone is in force. The map is read anew for each search and therefore takes in earlier moves.
    const std::vector<bool> map = inUseMap(defrag);
    std::int64_t run = 0;
    for (auto c = static_cast<std::size_t>(from); c < map.size(); ++c) {
        // A cluster in use sets the count back to 0. With length 3 and clusters 5, 6 and 7 free,
        // the count reaches 3 at c = 7 and the result is 7 - 3 + 1 = 5.
        run = map[c] ? 0 : run + 1;
        if (run == length)
            return static_cast<std::int64_t>(c) - length + 1;
    }
    // No run is long enough; callers assert that the result is not negative before using it as an
    // LCN.
    return -1;
}

// The first cluster in use at or after the LCN.
std::int64_t firstInUseAfter(NTFSDefrag& defrag, std::int64_t from)
{
    const std::vector<bool> map = inUseMap(defrag);
    for (auto c = static_cast<std::size_t>(from); c < map.size(); ++c)
        if (map[c])
            return static_cast<std::int64_t>(c);
    return -1;
}

// Files, streams and directories of a volume filled through ntfs-3g: a
// fragmented file in the holes of a full volume, an index over several
// blocks, a sparse file, a compressed file, a stream, a file with enough
// hard links for an attribute list, clusters allocated past a file's end.
class NtfsResizeTest : public ::testing::Test {
protected:
    // Builds the shared image through a script and leaves filled_ false when a tool is absent or a
    // step fails, so the tests skip instead of failing.
    static void SetUpTestSuite()
    {
        if (!haveNtfsTools() || run("command -v ntfs-3g") != 0 || run("command -v fusermount") != 0 ||
            run("command -v sha256sum") != 0)
            return;
        folder_ = new Folder;
        image_ = *folder_ / "filled.img";
        const std::string mount = *folder_ / "m";
        std::filesystem::create_directory(mount);
        if (!makeNtfs(image_, 16))
            return;
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        const std::string mounted = "ntfs-3g -o streams_interface=windows '" + image_ + "' '" + mount + "'";
        // Also used when filling fails, so that the script does not end with the image still
        // mounted.
        const std::string unmount = "fusermount -u '" + mount + "'";
        // Full, then every other small file deleted: the fragmented file
        // takes the holes, and f2's clusters past its end what they leave.
        const std::string fill =
            "cd '" + mount +
            "' && for i in $(seq 1 40); do head -c 9000 /dev/urandom > f$i; done"
            " && (dd if=/dev/zero of=filler bs=64k 2>/dev/null; dd if=/dev/zero of=filler2 bs=4k 2>/dev/null; true)"
            " && for i in $(seq 1 2 40); do rm f$i; done && head -c 200000 /dev/urandom > fragmented";
        // Second stage, with the fillers gone and room again. 120 more links to one file bring the
        // attribute list, and one byte written at 1,500,000 leaves holes on both sides of it in
        // sparse. The setfattr call marks the folder compressed before c1 is made in it; its
        // failure is tolerated, and c1 is then stored plain.
        const std::string rest =
            "cd '" + mount +
            "' && rm filler filler2"
            " && mkdir many && for i in $(seq 1 80); do echo $i > many/entry-with-a-long-name-$i; done"
            " && truncate -s 3000000 sparse && printf x | dd of=sparse bs=1 seek=1500000 conv=notrunc 2>/dev/null"
            " && echo body > ads.txt && head -c 20000 /dev/urandom > ads.txt:alt"
            " && mkdir comp && (setfattr -n system.ntfs_attrib_be -v 0x00000800 comp 2>/dev/null; true)"
            " && yes hello | head -c 300000 > comp/c1"
            " && echo t > linked && for i in $(seq 1 120); do ln linked link-$i; done"
            " && head -c 1500000 /dev/urandom > large";
        const std::string scriptFile = *folder_ / "fill.sh";
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete before it runs. ntfsfallocate works on the image itself and so stands between
        // the two mounts: with -n it keeps f2's size of 9,000 bytes while 24,000 bytes are
        // allocated, which are 6 clusters of 4,096.
        std::ofstream(scriptFile) << "set -e\n"
                                  << mounted << "\n"
                                  << "(" << fill << ") || { " << unmount << "; exit 1; }\n"
                                  << unmount << "\n"
                                  << "ntfsfallocate -f -n -l 24000 '" << image_ << "' /f2\n"
                                  << mounted << "\n"
                                  << "(" << rest << ") || { " << unmount << "; exit 1; }\n"
                                  << unmount << "\n";
        filled_ = run("PATH=/usr/sbin:$PATH sh '" + scriptFile + "'") == 0;
        // Taken once from the untouched image; expectVolumeWhole compares the copies with it.
        if (filled_)
            digests_ = digestsOf(image_);
    }
    static void TearDownTestSuite()
    {
        // Also runs when the suite setup returned early; folder_ is then null, and deleting null
        // does nothing.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!filled_)
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, sha256sum and /dev/fuse are needed)";
    }
    // The sha256 of every file and stream as ntfscat reads them.
    static std::string digestsOf(const std::string& image)
    {
        std::string script = "for f in fragmented sparse ads.txt comp/c1 linked large";
        // The even numbers alone, since the odd ones were deleted to make the holes.
        for (int i = 2; i <= 40; i += 2)
            script += " f" + std::to_string(i);
        // A sample of the folder: 1, 8, 15 and so on up to 78. Entry 2 is not in it, which lets a
        // test overwrite that file and still expect the recorded digests.
        for (int i = 1; i <= 80; i += 7)
            script += " many/entry-with-a-long-name-" + std::to_string(i);
        script += "; do printf '%s ' $f; ntfscat -f '" + image +
                  "' $f | sha256sum; done;"
                  " ntfscat -f -n alt '" +
                  image + "' ads.txt | sha256sum";
        const std::string scriptFile = *folder_ / "digest.sh";
        std::ofstream(scriptFile) << script << '\n';
        return output("sh '" + scriptFile + "'");
    }
    // Every byte kept, ntfsfix finds nothing to mend and ntfsresize no
    // cluster mismatch.
    static void expectVolumeWhole(const std::string& image)
    {
        // Needs the engine's volume closed or flushed, since the tools read the image file. A test
        // that changes a digested file's contents on purpose cannot use this check.
        EXPECT_EQ(digestsOf(image), digests_);
        EXPECT_EQ(ntfsToolComplaints(image), "");
    }
    // A copy of the filled image under the given name, replacing one left there. Tests write to
    // copies because image_ is shared by the suite.
    std::string copy(const std::string& name)
    {
        const std::string path = *folder_ / name;
        std::filesystem::copy_file(image_, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // The file's MFT record number, read from ntfsinfo's "Dumping Inode" line, or 0 when no such
    // line is printed.
    static std::uint64_t inode(const std::string& image, const std::string& path)
    {
        const std::string text = output("ntfsinfo -F '" + path + "' '" + image + "'");
        std::smatch m;
        return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
    // The number in the first "fragments:" of ntfsinfo's verbose dump, or 0 when there is none. It
    // is a count made apart from the engine's own run map.
    static std::size_t fragmentsByNtfsinfo(const std::string& image, const std::string& path)
    {
        const std::string text = output("ntfsinfo -v -F '" + path + "' '" + image + "'");
        std::smatch m;
        return std::regex_search(text, m, std::regex("fragments: ([0-9]+)")) ? std::stoul(m[1]) : 0;
    }
    // Reads one 512-byte sector straight from the image. The vector starts as zeros, so a read
    // past the end of the file gives zeros and not a shorter vector.
    static std::vector<std::uint8_t> sector(const std::string& image, std::uint64_t number)
    {
        std::vector<std::uint8_t> bytes(512);
        std::ifstream(image, std::ios::binary)
            .seekg(static_cast<std::streamoff>(number * 512))
            .read(reinterpret_cast<char*>(bytes.data()), 512);
        return bytes;
    }

    // Shared by the suite's tests and set before the first of them; after that the tests read them
    // without changing them.
    static inline Folder* folder_ = nullptr;
    static inline std::string image_;
    static inline bool filled_ = false;
    static inline std::string digests_;
};

} // namespace

TEST_F(NtfsResizeTest, TheDefragmenterJoinsAFragmentedFileIntoOneRun)
{
    const std::string image = copy("joined.img");
    // A file that was in one piece from the start would let the test pass without moving anything.
    ASSERT_GT(fragmentsByNtfsinfo(image, "/fragmented"), 3u);
    const std::uint64_t record = inode(image, "/fragmented");
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSDefrag defrag(v.volume);
        const StreamRef stream = v.stream(record);
        const std::vector<NtfsResizeExtent> before = extentsOf(defrag, stream);
        ASSERT_GT(before.size(), 3u);
        // The last run's end is the stream's length in clusters: 200,000 bytes take 49 clusters of
        // 4,096.
        const std::int64_t length = before.back().next;
        const std::int64_t target = freeRunOf(defrag, length);
        ASSERT_GE(target, 0);
        // The runs go one by one to target plus their own VCN, so a run at VCN 12 lands 12
        // clusters into the target and the pieces meet without gaps. The list was taken before the
        // first move and still names the old places for the check below.
        for (const NtfsResizeExtent& e : before) {
            FilesystemStatus status;
            ASSERT_TRUE(defrag.moveFileData(status, stream, e.vcn, target + e.vcn,
                                            static_cast<std::uint32_t>(e.next - e.vcn), false))
                << status.code();
        }
        EXPECT_EQ(extentsOf(defrag, stream), (std::vector<NtfsResizeExtent>{{0, length, target}}));
        // The old clusters are free, the new ones taken.
        EXPECT_TRUE(v.clusters().areClustersAllocatedAt(target, static_cast<std::uint64_t>(length)));
        // The target run was free before the first move, so it cannot overlap an old run, and both
        // this check and the one above can hold.
        for (const NtfsResizeExtent& e : before)
            EXPECT_TRUE(v.clusters().areClustersFreeAt(e.lcn, static_cast<std::uint64_t>(e.next - e.vcn)));
        // Written out before the block ends, since ntfsinfo and ntfscat read the image next.
        v.volume->flush();
    }
    EXPECT_EQ(fragmentsByNtfsinfo(image, "/fragmented"), 1u);
    expectVolumeWhole(image);
}

// A stream of single clusters scattered over its base and extension
// records: the run map goes on from range to range, and moving every run
// next to the one before rewrites each range's runs in its own record.
TEST_F(NtfsResizeTest, ARunListOverSeveralRecordsIsJoinedRangeByRange)
{
    const std::string image = copy("ranges.img");
    const std::string path = "/many/entry-with-a-long-name-2";
    std::vector<std::uint8_t> bytes(1200000);
    // Declared outside the block because the engine's range count is compared with ntfsinfo's
    // fragments after the volume has closed.
    std::size_t ranges = 0;
    // The i / 4096 term gives neighbouring clusters different contents. Without it they would all
    // be alike, as 131 * 4096 is a multiple of 256, and a cluster moved to the wrong place would
    // go unnoticed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 4096);
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        // On for this one write, so that its clusters are scattered and the run list outgrows a
        // single record. It goes off again before the moves.
        v.volume->setForceFragmentation(true);
        NTFSStreamHandle handle = v.volume->getStreamServer()->getStreamHandle(inode(image, path), 0x80, u"");
        ASSERT_TRUE(handle.hasAttribute());
        ASSERT_EQ(handle.getAttribute()->writeAt(0, bytes.data(), bytes.size(), true), bytes.size());
        v.volume->setForceFragmentation(false);
        // With a single range the test would not reach the step from one record's runs to the
        // next.
        ASSERT_GT(handle.getAttribute()->getRangeCount(), 1u);
        NTFSDefrag defrag(v.volume);
        const StreamRef stream = v.stream(inode(image, path));
        const std::vector<NtfsResizeExtent> before = extentsOf(defrag, stream);
        const std::int64_t length = before.back().next;
        // Rounded up to whole clusters: (1,200,000 + 4,095) / 4,096 = 293.
        ASSERT_EQ(length, (1200000 + 4095) / 4096);
        ASSERT_GT(before.size(), 100u);
        const std::int64_t target = freeRunOf(defrag, length);
        ASSERT_GE(target, 0);
        // As each run goes directly behind the one moved before it, the runs within a range can
        // join while the range borders stay.
        for (const NtfsResizeExtent& e : before) {
            FilesystemStatus status;
            ASSERT_TRUE(defrag.moveFileData(status, stream, e.vcn, target + e.vcn,
                                            static_cast<std::uint32_t>(e.next - e.vcn), false));
        }
        // One run per range, each going on where the one before ends.
        const std::vector<NtfsResizeExtent> after = extentsOf(defrag, stream);
        // Read after the moves, because it is compared with the run map as it is now and with what
        // ntfsinfo counts later.
        ranges = handle.getAttribute()->getRangeCount();
        EXPECT_EQ(after.size(), ranges);
        // The ranges keep their runs apart in the map, but a constant distance between LCN and VCN
        // proves that the clusters form one unbroken stretch.
        for (const NtfsResizeExtent& e : after)
            EXPECT_EQ(e.lcn, target + e.vcn);
        EXPECT_EQ(after.back().next, length);
        v.volume->flush();
    }
    const std::string stored = output("ntfscat -f '" + image + "' '" + path + "'");
    // The sizes are compared first, so memcmp does not run past the end of a shorter output.
    EXPECT_TRUE(stored.size() == bytes.size() && std::memcmp(stored.data(), bytes.data(), bytes.size()) == 0);
    EXPECT_EQ(fragmentsByNtfsinfo(image, path), ranges);
    // Holds although this test rewrote a file, because entry 2 is not among the digested ones.
    expectVolumeWhole(image);
}

TEST_F(NtfsResizeTest, RunMapsFollowTheRunsFromAnyVcnAndRefusedMovesChangeNothing)
{
    const std::string image = copy("runs.img");
    const std::uint64_t record = inode(image, "/fragmented");
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSDefrag defrag(v.volume);
        const StreamRef stream = v.stream(record);
        const std::vector<NtfsResizeExtent> before = extentsOf(defrag, stream);
        ASSERT_GT(before.size(), 3u);
        // From inside the second run: its rest first, then the others whole.
        const std::int64_t inside = before[1].vcn + 1;
        std::vector<NtfsResizeExtent> expected(before.begin() + 1, before.end());
        // Both the VCN and the LCN advance by one. A run {4, 9, 100} asked for from VCN 5 must
        // come back as {5, 9, 101}.
        expected.front() = {inside, before[1].next, before[1].lcn + 1};
        EXPECT_EQ(extentsOf(defrag, stream, inside), expected);

        // Two extents at a time: the first call says the end is not reached.
        std::vector<std::uint8_t> buffer(16 + 32);
        FilesystemStatus status;
        // Starts as true so that the false expected below must have been written by the call.
        bool end = true;
        ASSERT_TRUE(defrag.getRetrievalPointers(status, stream, 0, buffer.data(), 2, end));
        EXPECT_EQ(loadLittleEndian32(buffer.data()), 2u);
        EXPECT_FALSE(end);

        // A sparse file's hole reads as LCN -1.
        const std::vector<NtfsResizeExtent> sparse = extentsOf(defrag, v.stream(inode(image, "/sparse")));
        ASSERT_FALSE(sparse.empty());
        // The file's first written byte is at 1,500,000, so it begins with a hole. The run map
        // must still cover the whole length: 3,000,000 bytes are 733 clusters.
        EXPECT_EQ(sparse.front().lcn, -1);
        EXPECT_EQ(sparse.back().next, (3000000 + 4095) / 4096);

        // Clusters allocated past the data length are mapped too: 9,000 bytes in 6 clusters.
        EXPECT_EQ(extentsOf(defrag, v.stream(inode(image, "/f2"))).back().next, 6);

        // Past the end, and a stream of no attribute: status 37.
        EXPECT_FALSE(defrag.getRetrievalPointers(status, stream, before.back().next, buffer.data(), 2, end));
        EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
        // Set back to ok, otherwise the code left by the refusal above would satisfy the next
        // check even if the call set nothing.
        status.set(FilesystemStatus::fsOk);
        EXPECT_FALSE(defrag.getRetrievalPointers(status, v.stream(5, 0x80, u"absent"), 0, buffer.data(), 2, end));
        EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);

        // A resident stream has no extents.
        ASSERT_TRUE(defrag.getRetrievalPointers(status, v.stream(inode(image, "/ads.txt")), 0, buffer.data(), 2, end));
        // Zero extents and the end reached count as success, unlike the two refusals above: the
        // stream exists, but its few bytes lie in its MFT record.
        EXPECT_EQ(loadLittleEndian32(buffer.data()), 0u);
        EXPECT_TRUE(end);

        // Moves refused: status 37, the runs and the clusters as they were.
        const auto first = static_cast<std::uint32_t>(before[0].next);
        // One cluster more than the first run has. The partly blocked target, inUse - first + 1,
        // then starts inside this free run and meets a cluster in use with its last cluster alone.
        // With 3 clusters and LCN 110 in use it starts at 108 and covers 108, 109 and 110.
        const std::int64_t free = freeRunOf(defrag, first + 1);
        ASSERT_GE(free, 0);
        const std::int64_t inUse = firstInUseAfter(defrag, free);
        ASSERT_GT(inUse, free);
        const std::int64_t sparseHole = sparse.front().vcn;
        // A move that must be refused. A null detail means that the status text is not checked,
        // not that there must be none.
        struct Case {
            const char* what;
            StreamRef stream;
            std::int64_t vcn;
            std::int64_t lcn;
            std::uint32_t count;
            const char* detail;
        };
        // The cases share one free target where the target is not the point, so that the stream,
        // the VCN or the count has to be the cause of the refusal. The case past the runs starts
        // at the stream's last cluster and asks for two.
        const std::vector<Case> cases = {
            {"into clusters in use", stream, 0, 0, first, nullptr},
            // The run's last cluster would land on the first one in use after the free run.
            {"partly into clusters in use", stream, 0, inUse - first + 1, first, nullptr},
            {"past the stream's runs", stream, before.back().next - 1, free, 2, nullptr},
            {"no clusters", stream, 0, free, 0, nullptr},
            {"a sparse run", v.stream(inode(image, "/sparse")), sparseHole, free, 1, nullptr},
            {"a resident stream", v.stream(inode(image, "/ads.txt")), 0, free, 1, nullptr},
            {"$Boot, which holds the boot sector", v.stream(7), 0, free, 1, nullptr},
            // 16 records of 1,024 bytes are 4 clusters.
            {"the start of $MFT by 3 clusters", v.stream(0), 0, free, 3,
             "MFT File start extent < 16 file records in length in clusters"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // A new status for each case, so that no code or detail carries over from the one
            // before.
            FilesystemStatus status;
            EXPECT_FALSE(defrag.moveFileData(status, c.stream, c.vcn, c.lcn, c.count, false));
            EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
            if (c.detail != nullptr) {
                auto detail = std::dynamic_pointer_cast<Tovra::Core::ErrorString>(status.getDetail());
                ASSERT_TRUE(detail);
                EXPECT_EQ(detail->getText(), c.detail);
            }
        }
        // Compared once after the whole table: a case that moved even part of the stream would
        // show here, and one that kept target clusters would show in the next line.
        EXPECT_EQ(extentsOf(defrag, stream), before);
        EXPECT_TRUE(v.clusters().areClustersFreeAt(free, first + 1));
        v.volume->flush();
    }
    expectVolumeWhole(image);

    // Mounted read-only: not writeable (20), nothing moves, nor does the size change.
    EngineVolume v(image, false);
    ASSERT_TRUE(v.ok);
    NTFSDefrag defrag(v.volume);
    const StreamRef stream = v.stream(record);
    const std::vector<NtfsResizeExtent> before = extentsOf(defrag, stream);
    FilesystemStatus status;
    // The target is free and fits the run, so the mount mode is what must refuse this move.
    EXPECT_FALSE(defrag.moveFileData(status, stream, 0, freeRunOf(defrag, before[0].next),
                                     static_cast<std::uint32_t>(before[0].next), false));
    EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
    EXPECT_EQ(extentsOf(defrag, stream), before);
    EXPECT_FALSE(v.volume->resize(static_cast<std::int64_t>(v.volume->getNumberSectors() / 2)));
    // The volume and its cluster server hold the total separately, and a resize given up halfway
    // could leave them different.
    EXPECT_EQ(v.volume->getTotalClusters(), v.clusters().getTotalClusters());
}

TEST_F(NtfsResizeTest, TheVolumeBitmapShowsTheMftZoneAndMovesOfTheMftStartRewriteTheBootSector)
{
    const std::string image = copy("mft.img");
    // Kept outside the block because the boot sector is compared with them once the volume has
    // closed.
    std::int64_t mftTarget = -1;
    std::int64_t mirrorTarget = -1;
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        NTFSDefrag defrag(v.volume);
        const std::uint64_t total = v.volume->getTotalClusters();
        FilesystemStatus status;
        std::int64_t count = 0;
        bool complete = true;
        // Without a buffer the call still succeeds and gives the number of clusters from the
        // starting LCN on.
        ASSERT_TRUE(defrag.getVolumeBitmap(status, 0, nullptr, 0, count, complete));
        EXPECT_EQ(count, static_cast<std::int64_t>(total));

        // From LCN 13: the map starts at 16; 100 bytes hold 800 clusters.
        std::vector<std::uint8_t> buffer(16 + 1024);
        // The map starts at a whole bitmap byte, so LCN 13 goes up to 16. The header's second
        // value counts the clusters left from there to the volume's end, while count tells how
        // many fitted into the 100 bytes.
        ASSERT_TRUE(defrag.getVolumeBitmap(status, 13, buffer.data(), 100, count, complete));
        EXPECT_EQ(loadLittleEndian64(buffer.data()), 16u);
        EXPECT_EQ(loadLittleEndian64(buffer.data() + 8), total - 16);
        EXPECT_EQ(count, 800);
        EXPECT_FALSE(complete);
        // 1,024 bytes hold 8,192 clusters, more than this 16 MiB volume has, so the map is
        // complete. It stays in the buffer for the comparison below.
        ASSERT_TRUE(defrag.getVolumeBitmap(status, 8, buffer.data(), 1024, count, complete));
        EXPECT_EQ(count, static_cast<std::int64_t>(total - 8));
        EXPECT_TRUE(complete);

        std::int64_t zoneStart = 0;
        std::int64_t zoneLength = 0;
        ASSERT_TRUE(defrag.getReserved(zoneStart, zoneLength));
        ASSERT_GT(zoneLength, 0);
        // Record 6 is $Bitmap. The engine has changed nothing so far, so what ntfscat reads from
        // the image matches the mounted volume.
        const std::string text = output("ntfscat -f -i 6 '" + image + "'");
        const std::vector<std::uint8_t> stored(text.begin(), text.end());
        // The lowest bit of a byte is its first cluster: cluster 13 is bit 5 of byte 1.
        const auto bit = [](const std::uint8_t* bytes, std::uint64_t n) { return (bytes[n / 8] >> (n % 8) & 1) != 0; };
        // The zone is free on the volume and in use in the map; every other cluster as $Bitmap has it.
        ASSERT_GE(stored.size() * 8, total);
        // Starts at 8 because the buffer was filled from LCN 8, so cluster c is bit c - 8 behind
        // the 16-byte header, while $Bitmap counts from 0.
        for (std::uint64_t c = 8; c < total; ++c) {
            const bool inZone =
                c >= static_cast<std::uint64_t>(zoneStart) && c < static_cast<std::uint64_t>(zoneStart + zoneLength);
            if (inZone) {
                ASSERT_FALSE(bit(stored.data(), c)) << c;
            }
            ASSERT_EQ(bit(buffer.data() + 16, c - 8), inZone || bit(stored.data(), c)) << c;
        }

        // The zone given up: its clusters are free for the moves.
        v.clusters().removeMFTZoneReservation();
        // Must come before the searches below, since the map would otherwise show the zone's
        // clusters as taken.
        EXPECT_FALSE(defrag.getReserved(zoneStart, zoneLength));
        const std::vector<NtfsResizeExtent> mft = extentsOf(defrag, v.stream(0));
        const std::vector<NtfsResizeExtent> mirror = extentsOf(defrag, v.stream(1));
        ASSERT_FALSE(mft.empty());
        ASSERT_EQ(mirror.size(), 1u);
        // The whole first run is moved. A move of less than the first 16 records, which are 4
        // clusters, would be refused.
        const std::int64_t run = mft.front().next;
        mftTarget = freeRunOf(defrag, run, 3000);
        ASSERT_GE(mftTarget, 0);
        ASSERT_TRUE(defrag.moveFileData(status, v.stream(0), 0, mftTarget, static_cast<std::uint32_t>(run), false));
        EXPECT_EQ(v.volume->getMftStartLcn(), static_cast<std::uint64_t>(mftTarget));
        // The zone's start follows $MFT to its new place.
        EXPECT_EQ(v.clusters().getMFTZoneStart(), mftTarget);
        // Searched after $MFT has moved, so the run found cannot overlap its new clusters.
        mirrorTarget = freeRunOf(defrag, mirror.front().next, 3500);
        ASSERT_GE(mirrorTarget, 0);
        ASSERT_TRUE(defrag.moveFileData(status, v.stream(1), 0, mirrorTarget,
                                        static_cast<std::uint32_t>(mirror.front().next), false));
        EXPECT_EQ(v.volume->getMft2StartLcn(), static_cast<std::uint64_t>(mirrorTarget));
        v.volume->flush();
    }
    const std::vector<std::uint8_t> boot = sector(image, 0);
    // The boot sector holds the LCN of $MFT at 0x30 and that of $MFTMirr at 0x38. A driver finds
    // both through these fields, so moving either file without rewriting them would make the
    // volume unreadable.
    EXPECT_EQ(loadLittleEndian64(boot.data() + 0x30), static_cast<std::uint64_t>(mftTarget));
    EXPECT_EQ(loadLittleEndian64(boot.data() + 0x38), static_cast<std::uint64_t>(mirrorTarget));
    // The mirror where it went holds the first records as $MFT has them now.
    const auto bytesAt = [&image](std::uint64_t offset, std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        std::ifstream(image, std::ios::binary)
            .seekg(static_cast<std::streamoff>(offset))
            .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        return bytes;
    };
    // The byte at 0x0D is the number of sectors per cluster: 8 sectors of 512 bytes give 4,096.
    const std::uint64_t cluster = std::uint64_t{512} * boot[0x0D];
    // The first four file records of 1,024 bytes, which $MFTMirr repeats.
    const std::size_t mirrored = 4 * 1024;
    EXPECT_EQ(bytesAt(static_cast<std::uint64_t>(mirrorTarget) * cluster, mirrored),
              bytesAt(static_cast<std::uint64_t>(mftTarget) * cluster, mirrored));
    expectVolumeWhole(image);
}

TEST_F(NtfsResizeTest, ShrunkInPlaceToTheMinimumAndGrownOntoALargerPartition)
{
    const std::string image = copy("resized.img");
    std::uint64_t sectors = 0;
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        const ResizeLimits limits = v.volume->getResizeLimits();
        const std::uint64_t total = v.clusters().getTotalClusters();
        const std::uint64_t used = total - v.clusters().getFreeClusters();
        // The expected minimum is worked out apart from the engine: the clusters in use plus 5
        // percent, cut to a whole number and capped at the total, but not below the end of the MFT
        // zone. 1,000 clusters in use give 1,050, and a zone ending at 1,200 raises that to 1,200.
        std::uint64_t minimum =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(used) * 1.05), total);
        const NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
        ASSERT_TRUE(zone);
        minimum = std::max(minimum, zone->getStart() + zone->getLength());
        // The limits are in sectors, 8 to a cluster.
        EXPECT_EQ(limits.minimum, static_cast<std::int64_t>(minimum * 8));
        EXPECT_EQ(limits.maximum, std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(limits.granularity, 8u);

        const std::vector<std::uint8_t> boot = sector(image, 0);
        const std::uint64_t current = v.volume->getNumberSectors();
        // The same sectors: nothing to do, no backup to write.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(v.volume->resize(static_cast<std::int64_t>(current)));
        // No console line shows that the resize stopped before doing any work. The next two checks
        // show that the boot sector stays as it was.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(v.volume->updateBackupBootSector());
        EXPECT_EQ(sector(image, 0), boot);
        // Larger than the partition: refused.
        EXPECT_FALSE(v.volume->resize(static_cast<std::int64_t>(current * 2)));
        // The refusal comes from the image file, which is only as long as the present partition;
        // it is lengthened before the volume is grown further down.
        EXPECT_EQ(v.volume->getNumberSectors(), current);

        const std::uint64_t oldTotal = v.volume->getTotalClusters();
        sectors = static_cast<std::uint64_t>(limits.minimum);
        ASSERT_LT(sectors, v.volume->getNumberSectors() / 2);
        // Data to move: the fragmented file, and clusters past the end of f2.
        NTFSDefrag defrag(v.volume);
        // Both files must have their last run above the new end. Otherwise the shrink would only
        // cut off free space, and moving data would go untested.
        for (const char* path : {"/fragmented", "/f2"})
            ASSERT_GT(extentsOf(defrag, v.stream(inode(image, path))).back().lcn,
                      static_cast<std::int64_t>(sectors / 8))
                << path;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(v.volume->resize(static_cast<std::int64_t>(sectors)));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Truncating NTFS filesystem...\nResizing NTFS filesystem...\n");
        // One cluster is taken off and the rest rounded down to a multiple of 8, which fills whole
        // bytes of $Bitmap. 8,000 sectors are 1,000 clusters, then 999, then 992. The partition's
        // last sector thus lies behind the volume's last cluster and can hold the backup boot
        // sector.
        const std::uint64_t clusters = (sectors / 8 - 1) / 8 * 8;
        EXPECT_EQ(v.volume->getTotalClusters(), clusters);
        EXPECT_EQ(v.clusters().getTotalClusters(), clusters);
        EXPECT_EQ(v.volume->getNumberSectors(), clusters * 8);
        EXPECT_LT(clusters, oldTotal);
        // A separate step after the resize; the comparison of the partition's last sector with
        // sector 0 below depends on it.
        EXPECT_TRUE(v.volume->updateBackupBootSector());
        // Again to the same partition: the clusters are those it has.
        EXPECT_TRUE(v.volume->resize(static_cast<std::int64_t>(sectors)));
        EXPECT_TRUE(v.volume->updateBackupBootSector());
    }
    // The partition ends after the backup boot sector.
    std::filesystem::resize_file(image, sectors * 512);
    // Read after the cut, so the sector compared is the last one of the image.
    EXPECT_EQ(sector(image, sectors - 1), sector(image, 0));
    expectVolumeWhole(image);

    // 48 MiB in sectors: 48 * 2,048 = 98,304.
    const std::uint64_t larger = 48 << 11;
    std::filesystem::resize_file(image, larger * 512);
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        const std::uint64_t before = v.volume->getTotalClusters();
        const std::uint64_t freeBefore = v.clusters().getFreeClusters();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(v.volume->resize(static_cast<std::int64_t>(larger)));
        // Growing has nothing to truncate, so the first of the two console lines is missing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resizing NTFS filesystem...\n");
        // 98,304 sectors are 12,288 clusters; less one and rounded down to a multiple of 8 they
        // become 12,280.
        const std::uint64_t clusters = (larger / 8 - 1) / 8 * 8;
        EXPECT_EQ(v.volume->getTotalClusters(), clusters);
        // The free count rises by exactly the clusters added, so growing uses up none for itself.
        // 12,280 bits are 1,535 bytes, and a single cluster holds that much of $Bitmap.
        EXPECT_EQ(v.clusters().getFreeClusters(), freeBefore + (clusters - before));
        EXPECT_TRUE(v.volume->updateBackupBootSector());
        // $Bitmap: the added clusters free, the bits past the last cluster set.
        const std::uint64_t length = NTFSClusterServer::getBitmapSizeInBytes(clusters);
        EXPECT_EQ(v.clusters().getBitmap()->getStream()->getLength(), length);
        EXPECT_EQ(v.clusters().getBitmap()->countFreeBits(before, clusters - before), clusters - before);
    }
    EXPECT_EQ(sector(image, larger - 1), sector(image, 0));
    // The digests recorded before the shrink still hold after both resizes, so the files moved
    // below the new end kept their bytes.
    expectVolumeWhole(image);
    const std::string info = output("ntfsinfo -m '" + image + "'");
    EXPECT_NE(info.find("Volume Size in Clusters: " + std::to_string((larger / 8 - 1) / 8 * 8)), std::string::npos)
        << info;
}

TEST_F(NtfsResizeTest, AShrinkWithoutRoomBelowTheNewEndFailsAndTheVolumeKeepsItsSize)
{
    const std::string image = copy("tooSmall.img");
    const std::vector<std::uint8_t> boot = sector(image, 0);
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        // With the zone given up, the clusters in use are what stands in the way of the shrink,
        // not the reservation.
        v.clusters().removeMFTZoneReservation();
        const std::uint64_t total = v.volume->getTotalClusters();
        const std::uint64_t used = total - v.clusters().getBitmap()->getFreeBits();
        // Half as many clusters as are in use cannot hold them.
        const std::uint64_t sectors = used * 8 / 2;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(v.volume->resize(static_cast<std::int64_t>(sectors)));
        // The second console line must be missing: the shrink fails while making room, before the
        // size is changed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Truncating NTFS filesystem...\n");
        EXPECT_EQ(v.volume->getTotalClusters(), total);
        EXPECT_EQ(v.clusters().getTotalClusters(), total);
    }
    // Read after the volume has closed, so a boot sector written late would show as well.
    EXPECT_EQ(sector(image, 0), boot);
    expectVolumeWhole(image);

    // A cluster in use that no file maps cannot be moved: the size stays.
    EngineVolume v(copy("stray.img"));
    ASSERT_TRUE(v.ok);
    const std::uint64_t total = v.volume->getTotalClusters();
    const std::int64_t minimum = v.volume->getResizeLimits().minimum;
    ASSERT_TRUE(v.clusters().areClustersFreeAt(static_cast<std::int64_t>(total) - 10, 1));
    // Taken directly from the cluster server near the volume's end, without a file that maps it.
    // The shrink finds the cluster in use but has no stream through which to move it.
    ASSERT_TRUE(v.clusters().allocate(static_cast<std::int64_t>(total) - 10, 1));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.volume->resize(minimum));
    // Fetched only to end the capture; the text is not compared here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v.volume->getTotalClusters(), total);
    EXPECT_TRUE(v.clusters().areClustersAllocatedAt(static_cast<std::int64_t>(total) - 10, 1));
}

// A sparse image of 2,097,152 sectors grown onto 4,194,304 and shrunk to
// 3,145,728: every figure of the boot sector and $Bitmap as the arithmetic
// gives it, the backup in the partition's last sector; nothing lies above
// the shrunk end, so nothing moves.
TEST(NtfsResizeGeometry, GrownToTwiceAndShrunkWithNothingToMove)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    Folder folder;
    const std::string image = folder / "sparse.img";
    ASSERT_TRUE(makeNtfs(image, 1024));
    // The fixture's sector function is a protected member, so a test without the fixture needs its
    // own.
    const auto sectorOf = [&image](std::uint64_t number) {
        std::vector<std::uint8_t> bytes(512);
        std::ifstream(image, std::ios::binary)
            .seekg(static_cast<std::streamoff>(number * 512))
            .read(reinterpret_cast<char*>(bytes.data()), 512);
        return bytes;
    };
    // The partition in sectors, the cluster count it must lead to and the console text of the
    // resize.
    struct Step {
        std::uint64_t partition;
        std::uint64_t clusters;
        const char* console;
    };
    // 4,194,304 sectors are 524,288 clusters; less one and rounded down to a multiple of 8 they
    // become 524,280. In the same way 3,145,728 sectors give 393,216 and then 393,208.
    const std::vector<Step> steps = {
        {4194304, 524280, "Resizing NTFS filesystem...\n"},
        {3145728, 393208, "Truncating NTFS filesystem...\nResizing NTFS filesystem...\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.partition);
        // The image may grow here but not shrink. A smaller partition is cut further down, after
        // the volume has drawn back from the part that goes.
        std::filesystem::resize_file(image, std::max(std::filesystem::file_size(image), step.partition * 512));
        std::vector<NtfsResizeExtent> mirror;
        {
            EngineVolume v(image);
            ASSERT_TRUE(v.ok);
            NTFSDefrag defrag(v.volume);
            // Taken before the resize, to show afterwards that $MFTMirr stayed where it was.
            mirror = extentsOf(defrag, v.stream(1));
            testing::internal::CaptureStdout();
            ASSERT_TRUE(v.volume->resize(static_cast<std::int64_t>(step.partition)));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), step.console);
            EXPECT_EQ(v.volume->getTotalClusters(), step.clusters);
            EXPECT_EQ(v.volume->getNumberSectors(), step.clusters * 8);
            EXPECT_EQ(v.clusters().getBitmap()->getStream()->getLength(),
                      NTFSClusterServer::getBitmapSizeInBytes(step.clusters));
            EXPECT_EQ(extentsOf(defrag, v.stream(1)), mirror);
            // $Bad is as long as the volume and holds no cluster.
            std::vector<std::pair<std::int64_t, std::int64_t>> bad;
            v.volume->getBadClusters(bad);
            EXPECT_TRUE(bad.empty());
            const std::vector<NtfsResizeExtent> badRuns = extentsOf(defrag, v.stream(8, 0x80, u"$Bad"));
            ASSERT_EQ(badRuns.size(), 1u);
            // A single hole over the whole volume: VCN 0 up to the new cluster count, with LCN -1.
            // It must follow the size both ways.
            EXPECT_EQ(badRuns.front(), (NtfsResizeExtent{0, static_cast<std::int64_t>(step.clusters), -1}));
            EXPECT_TRUE(v.volume->updateBackupBootSector());
        }
        std::filesystem::resize_file(image, step.partition * 512);
        // The sector count at 0x28 covers the clusters alone: 524,280 * 8 = 4,194,240. The
        // partition's last sector, 4,194,303, lies behind that and holds the backup.
        EXPECT_EQ(loadLittleEndian64(sectorOf(0).data() + 0x28), step.clusters * 8);
        EXPECT_EQ(sectorOf(step.partition - 1), sectorOf(0));
        EXPECT_EQ(ntfsToolComplaints(image), "");
    }
}

// Clusters reserved where they lie (the MFT zone given up first) are in
// use on the volume until they are given back, when the zone returns.
TEST(NtfsReservedExtents, AReservedExtentIsInUseUntilItIsGivenBack)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    Folder folder;
    const std::string image = folder / "reserve.img";
    ASSERT_TRUE(makeNtfs(image, 8));
    // Reads the cluster's bit from $Bitmap in the image, so it needs a flush first. A cluster
    // beyond the bitmap counts as not in use.
    const auto bitmapBit = [&image](std::uint64_t cluster) {
        const std::string bitmap = output("ntfscat -f -i 6 '" + image + "'");
        return cluster / 8 < bitmap.size() && (static_cast<std::uint8_t>(bitmap[cluster / 8]) >> (cluster % 8) & 1);
    };
    std::int64_t first = 0;
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        {
            // A handle held here would keep the zone in force.
            const NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
            ASSERT_TRUE(zone);
            // Long enough for 16 clusters to be taken from 8 clusters into the zone, with some of
            // the zone left on both sides.
            ASSERT_GT(zone->getLength(), 40u);
            first = static_cast<std::int64_t>(zone->getStart() + 8);
        }
        const std::uint64_t total = v.clusters().getTotalClusters();
        FilesystemStatus status;
        // Measured while the zone is in force, and compared again once it has returned.
        const std::int64_t freeBefore = v.volume->getFreeBytes(status);
        // Past the end: refused, the zone kept.
        EXPECT_THROW(v.volume->reserveClusterExtent(static_cast<std::int64_t>(total) - 4, 8), XNTFSUnexpectedError);
        EXPECT_TRUE(v.clusters().getMFTZoneReservation());

        v.volume->reserveClusterExtent(first, 16);
        EXPECT_FALSE(v.clusters().getMFTZoneReservation());
        EXPECT_TRUE(v.clusters().areClustersAllocatedAt(first, 16));
        // 16 clusters fewer and no more: the end of the zone does not itself change the free
        // bytes.
        EXPECT_EQ(v.volume->getFreeBytes(status),
                  freeBefore - 16 * static_cast<std::int64_t>(v.volume->getBytesPerCluster()));
        v.volume->flush();
        // The first and the last cluster of the extent, to catch one that is off by one at either
        // end.
        EXPECT_TRUE(bitmapBit(static_cast<std::uint64_t>(first)));
        EXPECT_TRUE(bitmapBit(static_cast<std::uint64_t>(first) + 15));

        v.volume->unreserveClusterExtent(first, 16);
        // The zone is found again over them.
        const NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
        ASSERT_TRUE(zone);
        // The zone must cover the whole extent again; clusters left in use would have split it or
        // cut it short.
        EXPECT_LE(zone->getStart(), static_cast<std::uint64_t>(first));
        EXPECT_GE(zone->getStart() + zone->getLength(), static_cast<std::uint64_t>(first) + 16);
        EXPECT_EQ(v.volume->getFreeBytes(status), freeBefore);
        v.volume->flush();
    }
    EXPECT_FALSE(bitmapBit(static_cast<std::uint64_t>(first)));
    EXPECT_EQ(ntfsToolComplaints(image), "");
}

// An extent over clusters in use takes only the free ones; given back, the
// clusters in use stay their files'.
TEST(NtfsReservedExtents, ClustersInUseStayInUseWhenTheExtentIsGivenBack)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    Folder folder;
    const std::string image = folder / "reserve.img";
    ASSERT_TRUE(makeNtfs(image, 8));
    {
        EngineVolume v(image);
        ASSERT_TRUE(v.ok);
        const std::uint64_t total = v.clusters().getTotalClusters();
        FilesystemStatus status;
        const std::int64_t freeBefore = v.volume->getFreeBytes(status);
        // The whole volume: the boot sector, $MFT and the rest are in use.
        v.volume->reserveClusterExtent(0, static_cast<std::int64_t>(total));
        // What was free is now reserved and what was in use stays so, hence nothing is left.
        EXPECT_EQ(v.volume->getFreeBytes(status), 0);
        // Given back in two parts, the second overlapping the first.
        v.volume->unreserveClusterExtent(0, static_cast<std::int64_t>(total / 2));
        // With 2,000 clusters the first call gives back 0 to 999 and this one 500 to 1,999. The
        // 500 clusters named twice must be counted as freed once.
        v.volume->unreserveClusterExtent(static_cast<std::int64_t>(total / 4), static_cast<std::int64_t>(total) -
                                                                                    static_cast<std::int64_t>(total / 4));
        // More than before would mean that clusters belonging to files had been freed along with
        // the reserved ones.
        EXPECT_EQ(v.volume->getFreeBytes(status), freeBefore);
        // Cluster 0 holds the boot sector. It lay inside the reserved extent but was in use
        // beforehand, so it must not become free.
        EXPECT_TRUE(v.clusters().areClustersAllocatedAt(0, 1));
        v.volume->flush();
    }
    EXPECT_EQ(ntfsToolComplaints(image), "");
}

namespace {
// A new 8 MiB mkntfs volume of an image file, with the file-access services.
struct NewVolume {
    // The order of the members matters: image needs folder, and volume needs image. They are
    // destroyed in reverse, so the volume is gone before the folder that holds its file.
    FilesystemTest::TempFolder folder;
    FilesystemTest::FilesystemServices services;
    std::string image = folder.file("ntfs.img");
    // Null when mkntfs fails; the tests assert on it before they use the volume.
    VolumeRef volume =
        FilesystemTest::makeImage(image, 8, "mkntfs -q -F -Q") ? FilesystemTest::imageVolume(image) : nullptr;
};
} // namespace

// The NTFS type's defragmenter is the engine's over the volume the mounter
// gives for writing; without one, none, with the mounter's status.
TEST(NtfsDefragFacet, ADefragmenterComesOnlyWithTheVolumeMountedForWriting)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    const NewVolume made;
    ASSERT_TRUE(made.volume);
    const VolumeRef& volume = made.volume;
    FilesystemStatus mountStatus;
    // Finds out whether this volume mounts for writing here. The file system returned is dropped
    // at the end of the statement, so that the controller makes its own mount.
    const bool mounts = getFilesystemMounter().getFilesystem(mountStatus, volume, mountReadWrite, false) != nullptr;
    auto& controller = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemDefragController>();
    FilesystemStatus status;
    const FilesystemDefragRef defrag = controller.createDefragger(status, volume);
    EXPECT_EQ(defrag != nullptr, mounts);
    // Both outcomes are tested: ok when the volume mounts, otherwise the very code the mounter
    // gave above.
    EXPECT_EQ(status.code(), mounts ? FilesystemStatus::fsOk : mountStatus.code());
    if (defrag) {
        EXPECT_NE(dynamic_cast<NTFSDefrag*>(defrag.get()), nullptr);
    }
}

// The file-access layer's defragmenter of a mounted NTFS volume counts
// the volume's clusters and its free ones as the volume has them.
TEST(NtfsDefragFacet, TheFileAccessDefragmenterHasTheVolumesFigures)
{
    if (!haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    const NewVolume made;
    ASSERT_TRUE(made.volume);
    FilesystemStatus status;
    const FileBasedFilesystemRef engine =
        getFilesystemMounter().getFilesystem(status, made.volume, mountReadWrite, false);
    // Skipped and not failed, since the test is about the figures and not about mounting.
    if (!engine)
        GTEST_SKIP() << "the volume does not mount for writing here";
    auto* volume = dynamic_cast<NTFSFilesystem*>(engine.get());
    ASSERT_NE(volume, nullptr);
    ProprietaryLfoFilesystem files(engine, false);
    const std::uint64_t cluster = volume->getBytesPerCluster();
    LfoFilesystemDefragRef defrag = files.getDefragger();
    ASSERT_TRUE(defrag);
    EXPECT_EQ(defrag->getClusterSize(), cluster);
    EXPECT_EQ(defrag->getTotalClusters(), volume->getTotalClusters());
    // The layers count in different units: clusters in the defragmenter, bytes in the file-access
    // layer.
    EXPECT_EQ(defrag->getTotalClusters() * cluster, static_cast<std::uint64_t>(files.getTotalBytes()));
    const std::uint64_t free = defrag->getFreeClusters();
    EXPECT_EQ(free * cluster, static_cast<std::uint64_t>(files.getFreeBytes()));
    EXPECT_GT(free, 0u);
    // Clusters kept out of use are no longer free.
    const std::optional<std::uint64_t> start = volume->getClusterServer()->getBitmap()->findContiguousRun(8, 0);
    // A free run of 8 clusters must exist, as the reservation counts only clusters that were free;
    // with some already in use the count would fall by less than 8.
    ASSERT_TRUE(start);
    volume->reserveClusterExtent(static_cast<std::int64_t>(*start), 8);
    // A new defragmenter is fetched for each figure, so the count is taken after the reservation.
    EXPECT_EQ(files.getDefragger()->getFreeClusters(), free - 8);
    volume->unreserveClusterExtent(static_cast<std::int64_t>(*start), 8);
    EXPECT_EQ(files.getDefragger()->getFreeClusters(), free);
}

// Over a volume of another engine the defragmenter answers nothing and
// leaves the caller's values as they were.
TEST(NtfsDefragFacet, ADefragmenterOfAnotherEnginesVolumeAnswersNothing)
{
    NTFSDefrag defrag(std::make_shared<FilesystemTest::TestFilesystem>(nullptr, mountReadWrite, forceNone, true));
    FilesystemStatus status(FilesystemStatus::fsOk, nullptr);
    // An odd starting value, as is the 0xAB filling of the buffer, so that a write of 0 would be
    // noticed.
    std::int64_t count = 7;
    bool complete = false;
    std::vector<std::uint8_t> buffer(32, 0xAB);
    EXPECT_FALSE(defrag.getVolumeBitmap(status, 0, buffer.data(), 16, count, complete));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0xAB));
    // Refusing the bitmap leaves the status alone, whereas the refused run map at the end sets the
    // code for an invalid argument.
    EXPECT_TRUE(status.ok());
    std::int64_t first = 0;
    EXPECT_FALSE(defrag.getReserved(first, count));
    EXPECT_FALSE(defrag.getRetrievalPointers(status, nullptr, 0, buffer.data(), 1, complete));
    EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
}
