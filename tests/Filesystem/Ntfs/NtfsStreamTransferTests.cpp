// Reads and writes of files through the engine's streams, as the file-access
// layer makes them, on volumes of 512- and 4096-byte sectors that ntfs-3g
// filled: a file fragmented around deleted ones, a sparse one, one
// initialised only in part, one ending inside a cluster, compressed and
// resident ones. What is read equals ntfscat's bytes; a large transfer of an
// uncompressed file reaches the device past the block cache, a run at a
// time, and the cache stays true to what was written either way.
#include "NtfsMountVolume.h"

#include "Disk/Cache/CacheController.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExtent.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

// Both sizes are in bytes.
struct NtfsStreamTransferGeometry {
    std::uint32_t sector;
    std::uint32_t cluster;
};

// gtest takes only letters, digits and underscores in such a name, and names must differ; the
// first geometry gives Sectors512Clusters1024.
std::string ntfsStreamTransferDescribe(const ::testing::TestParamInfo<NtfsStreamTransferGeometry>& info)
{
    return "Sectors" + std::to_string(info.param.sector) + "Clusters" + std::to_string(info.param.cluster);
}

std::vector<std::uint8_t> ntfsStreamTransferBytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The files the volumes hold, by path.
const char* const kFiles[] = {"/fragmented", "/grow", "/sparse", "/tail", "/small.txt", "/comp/c1", "/comp/c2"};

// A 12 MiB volume of the geometry. While fragmented is written its only free
// clusters are the second halves of 16 KiB files cut to 8 KiB; then the
// filler goes. grow gets clusters past its initialised size from ntfsfallocate.
bool makeFilledVolume(const std::string& image, const std::string& mount, const NtfsStreamTransferGeometry& g)
{
    // The tools are looked for before the image is made, and any failure returns false, which
    // SetUp turns into a skip.
    if (!haveNtfsTools() || run("command -v ntfs-3g && command -v fusermount && command -v setfattr") != 0 ||
        !makeNtfs(image, 12, "-s " + std::to_string(g.sector) + " -c " + std::to_string(g.cluster)))
        return false;
    std::filesystem::create_directory(mount);
    // One && chain, so a failing step fails the fill; only filler may fail, as it is meant to hit
    // the full volume. The 160 cuts free 1280 KiB in 8 KiB pieces, room enough for the 800000
    // bytes of fragmented. sparse has data from 300 * 4096 = 1228800 on and one byte at its end,
    // with holes around. comp gets the compressed attribute before c1 and c2 are made, so that
    // they inherit it; c1 is random and hardly compresses, c2 repeats one word.
    return inFuseMount(image, mount,
                       "for i in $(seq 1 160); do head -c 16384 /dev/urandom > g$i; done"
                       " && (head -c 100M /dev/zero > filler 2>/dev/null; true)"
                       " && for i in $(seq 1 160); do truncate -s 8192 g$i; done"
                       " && head -c 800000 /dev/urandom > fragmented && rm filler"
                       " && head -c 500000 /dev/urandom > grow && truncate -s 3000000 sparse"
                       " && head -c 600000 /dev/urandom | dd of=sparse bs=4096 seek=300 conv=notrunc 2>/dev/null"
                       " && printf x | dd of=sparse bs=1 seek=2999999 conv=notrunc 2>/dev/null"
                       " && head -c 654321 /dev/urandom > tail && echo small > small.txt"
                       " && mkdir comp && setfattr -n system.ntfs_attrib_be -v 0x00000800 comp"
                       " && head -c 100000 /dev/urandom > comp/c1 && yes hello | head -c 600000 > comp/c2") == 0 &&
           run("ntfsfallocate -f -l 1200000 '" + image + "' /grow") == 0;
}

// The engine's getStreamHandle takes a record number, so the path is resolved through ntfsinfo; 0
// stands for no match.
std::uint64_t ntfsStreamTransferRecordOf(const std::string& image, const std::string& path)
{
    const std::string text = output("ntfsinfo -F '" + path + "' '" + image + "' 2>/dev/null");
    std::smatch m;
    return std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)")) ? std::stoull(m[1]) : 0;
}

std::vector<std::uint8_t> ntfsStreamTransferCatOf(const std::string& image, const std::string& path)
{
    return ntfsStreamTransferBytesOf(output("ntfscat '" + image + "' '" + path + "' 2>/dev/null"));
}

// The volume of an image over a file device with a block cache in front.
struct CachedVolume {
    // Members are initialised in the order they are declared, not the order written here: device
    // has to come before node, and node before volume.
    CachedVolume(const std::string& image, std::uint32_t sector, bool writable)
        : device(std::make_shared<FileDevice>(image, 0, 0, sector)), node(std::make_shared<FileVolume>(device)),
          volume(std::make_unique<NTFSFilesystem>(node, 0x0300))
    {
        // Set before the first read, so that the boot sector too is read with the cache in place.
        caches.setCache(device.get(), 50, -1);
        std::vector<std::uint8_t> boot(sector);
        device->read(0, 1, boot.data());
        FilesystemStatus status;
        if (writable)
            volume->promoteReadOnlyToReadWrite(status);
        // A constructor can't return a result, so ok carries it and the tests assert it before
        // they use the volume. The stream server is only started once the boot sector was
        // accepted.
        ok = volume->initialiseFilesystemConstants(boot.data()) && volume->initialiseStreamServer();
    }
    // Everything written back through the cache, then the cache itself.
    ~CachedVolume()
    {
        // The order matters: the volume has to go while its cache still exists. The device is a
        // member and outlives this body, so its pointer is still valid for removeCache.
        volume.reset();
        caches.removeCache(device.get());
    }
    // 0x80 is NTFS's type code for $DATA.
    NTFSStreamHandle data(std::uint64_t record)
    {
        return volume->getStreamServer()->getStreamHandle(record, 0x80, u"");
    }
    // Real runs of the unnamed $DATA.
    std::size_t runs(const NTFSStreamHandle& handle)
    {
        // The sum goes over all ranges, as an attribute's runs can be split between several. A
        // range that is not non-resident fails the cast and is passed over; virtual extents are
        // holes and take no device read, so they are not counted.
        std::size_t n = 0;
        auto& attribute = *handle.getAttribute();
        for (std::uint32_t i = 0; i < attribute.getRangeCount(); ++i) {
            auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(attribute.getRange(i)->range);
            if (!range)
                continue;
            auto list = range->getExtentList();
            for (auto at = list->begin(); at != list->end(); ++at)
                n += at->second->isVirtual() ? 0 : 1;
        }
        return n;
    }

    // Declared first and so destroyed last, after the volume, node and device that work through
    // it.
    Tovra::Disk::CacheController caches{Corvane::CorvaneMgr::getStaticHandle(), 8u << 20};
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> node;
    std::unique_ptr<NTFSFilesystem> volume;
    bool ok = false;
};

// Filling a volume through a FUSE mount is slow, so the filled image is kept and a test gets its
// own copy, which it may write to.
class NtfsStreamTransfer : public ::testing::TestWithParam<NtfsStreamTransferGeometry> {
protected:
    void SetUp() override
    {
        // One filled volume per geometry for the whole run.
        static std::map<std::uint32_t, std::string> made;
        // Static, so the filled images last for the whole run, unlike folder_, which belongs to
        // one test.
        static Folder folder;
        const NtfsStreamTransferGeometry g = GetParam();
        // The key is the sector size alone. Geometries have to differ in it, or the second would
        // be given the first one's image.
        auto found = made.find(g.sector);
        if (found == made.end()) {
            const std::string image = folder / ("filled" + std::to_string(g.sector) + ".img");
            const bool filled = makeFilledVolume(image, folder / ("m" + std::to_string(g.sector)), g);
            // A failed fill is remembered as an empty path, so later tests of that geometry skip
            // at once and do not try again.
            found = made.emplace(g.sector, filled ? image : "").first;
        }
        if (found->second.empty())
            GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, setfattr and /dev/fuse are needed)";
        std::filesystem::copy_file(found->second, image_, std::filesystem::copy_options::overwrite_existing);
    }

    // Has to stay above image_, whose initialiser uses it.
    Folder folder_;
    std::string image_ = folder_ / "volume.img";
};

// Windows of a file of the length: (offset, count).
std::vector<std::pair<std::uint64_t, std::uint64_t>> windowsOf(std::uint64_t length)
{
    // Unsigned, so the subtraction is only done when it can't wrap; a file of six bytes gets 0.
    const std::uint64_t nearEnd = length > 1500 ? length - 1500 : 0;
    // 0x80000 is the size from which the read test expects the cache to be passed. 513 starts
    // inside a sector of either geometry; 4095 + 0x80001 = 528384 starts one byte before a 4 KiB
    // boundary and ends on one. The windows near the end ask for more than is left or for a few
    // bytes inside it, and the last two start at or past the end, where nothing is stored.
    return {{0, length},   {0, 0x80000},      {513, 700000}, {4095, 0x80001}, {length / 3, 65536},
            {12345, 1000}, {nearEnd, 700000}, {nearEnd, 3},  {length, 4096},  {length + 4096, 600000}};
}

// The content of a window is compared with ntfscat's bytes, and the device's counters tell which
// way the read took.
TEST_P(NtfsStreamTransfer, ReadsGiveNtfscatsBytesAndLargeOnesGoPastTheCacheInWholeRuns)
{
    CachedVolume v(image_, GetParam().sector, false);
    ASSERT_TRUE(v.ok);
    bool sawFragments = false;
    bool sawCompressed = false;
    bool sawUninitialised = false;
    bool sawSparse = false;
    for (const char* path : kFiles) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> expected = ntfsStreamTransferCatOf(image_, path);
        const NTFSStreamHandle handle = v.data(ntfsStreamTransferRecordOf(image_, path));
        ASSERT_TRUE(handle.hasAttribute());
        NTFSAttribute& attribute = *handle.getAttribute();
        ASSERT_EQ(attribute.getLength(), expected.size());
        const bool compressed = attribute.isCompressed();
        // A resident attribute's data lies in its FILE record, so it has no runs to count.
        const std::size_t runs = attribute.isResident() ? 0 : v.runs(handle);
        // These four flags only record which kinds of file the loop met; they are checked after
        // it.
        sawFragments = sawFragments || (!compressed && runs > 3);
        sawCompressed = sawCompressed || compressed;
        sawUninitialised = sawUninitialised || attribute.getValidDataLength() < attribute.getLength();
        sawSparse = sawSparse || (attribute.isSparse() && !compressed);
        NTFSStreamProxy proxy(handle, 0);
        for (const auto& [offset, count] : windowsOf(expected.size())) {
            SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(count));
            // Filled with 0xEE so that holes and bytes past the initialised size must really be
            // written as zeros. In a zeroed buffer, a read that left them alone would pass.
            std::vector<std::uint8_t> window(static_cast<std::size_t>(count), 0xEE);
            // The counters run on over the device's life, so a read is judged by the difference.
            const int reads = v.device->reads;
            const int uncached = v.device->uncachedReads;
            FilesystemStatus status;
            const std::int64_t got = proxy.readAt(status, static_cast<std::int64_t>(offset), window.data(),
                                                  static_cast<std::int64_t>(count));
            EXPECT_TRUE(status.ok());
            // Clips the window to the file. For tail, 654321 bytes long, the window at 652821 asks
            // for 700000 and must return 1500. The comparison first keeps the subtraction from
            // wrapping for windows past the end.
            const std::uint64_t stored = offset < expected.size() ? std::min(count, expected.size() - offset) : 0;
            ASSERT_EQ(static_cast<std::uint64_t>(got), stored);
            if (stored != 0) {
                EXPECT_TRUE(std::equal(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(stored),
                                       expected.begin() + static_cast<std::ptrdiff_t>(offset)));
            }
            const int deviceReads = v.device->reads - reads;
            const int pastCache = v.device->uncachedReads - uncached;
            // What decides is the number of bytes the file can give, not the number asked for:
            // 700000 asked near the end yields 1500 and goes through the cache.
            if (stored >= 0x80000 && !compressed && !attribute.isResident()) {
                // A read per run at most; a partial cluster at either end
                // takes its whole sectors and a partial one.
                EXPECT_EQ(pastCache, deviceReads);
                // The 4 allows two extra reads at either end. Holes and the uninitialised part
                // need no read, hence an upper bound and not an exact count.
                EXPECT_LE(static_cast<std::size_t>(deviceReads), runs + 4);
            } else {
                EXPECT_EQ(pastCache, 0) << "through the cache";
            }
        }
    }
    // Without this the test could pass on a volume whose files turned out neither fragmented nor
    // sparse. The four digits printed tell which kind was not met.
    EXPECT_TRUE(sawFragments && sawCompressed && sawUninitialised && sawSparse)
        << sawFragments << sawCompressed << sawUninitialised << sawSparse;
}

// Writes of both sizes alternate on the same files, so data left stale in the cache by a large
// write, or on the device by a small one, shows up in one of the two ways of reading back.
TEST_P(NtfsStreamTransfer, WritesLargeAndSmallReadBackThroughEitherPathAndAsNtfscatGivesThem)
{
    std::mt19937 random(GetParam().sector);
    // All calls draw on one generator, so a later write over the same range brings other bytes and
    // can be told from the earlier one. The seed makes the sequence repeatable.
    const auto noise = [&](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    };
    // Declared outside the block because the final comparison with ntfscat needs it after the
    // volume has closed.
    std::map<std::string, std::vector<std::uint8_t>> model;
    {
        CachedVolume v(image_, GetParam().sector, true);
        ASSERT_TRUE(v.ok);
        // (file, offset, count): across runs, from inside a cluster, past
        // the initialised size (the gap reads as zeros), small over large.
        const std::tuple<const char*, std::uint64_t, std::size_t> writes[] = {
            {"/fragmented", 1000, 600000}, {"/fragmented", 7777, 3000}, {"/fragmented", 100000, 0x80000},
            {"/fragmented", 799000, 1000}, {"/grow", 600000, 0x80007},  {"/grow", 10, 5},
            {"/tail", 0, 654321},          {"/tail", 60001, 17}};
        // Declared after v, so the proxies are destroyed before the volume they read from. A file
        // keeps one proxy for all its writes.
        std::map<std::string, std::shared_ptr<NTFSStreamProxy>> open;
        for (const auto& [path, offset, count] : writes) {
            SCOPED_TRACE(std::string(path) + " " + std::to_string(offset) + " + " + std::to_string(count));
            // The first lookup inserts a null entry. That is the moment to take the file's bytes
            // from ntfscat, as the engine has not written to it yet.
            auto& proxy = open[path];
            if (!proxy) {
                model[path] = ntfsStreamTransferCatOf(image_, path);
                proxy = std::make_shared<NTFSStreamProxy>(v.data(ntfsStreamTransferRecordOf(image_, path)), 2);
            }
            const std::vector<std::uint8_t> bytes = noise(count);
            FilesystemStatus status;
            ASSERT_EQ(proxy->writeAt(status, static_cast<std::int64_t>(offset), bytes.data(),
                                     static_cast<std::int64_t>(count)),
                      static_cast<std::int64_t>(count));
            EXPECT_TRUE(status.ok());
            // The model is not resized, so a write in the table has to end within its file. The
            // closest are 799000 + 1000 = 800000 and the whole of tail; 600000 + 0x80007 = 1124295
            // stays below grow's 1200000.
            std::copy(bytes.begin(), bytes.end(), model[path].begin() + static_cast<std::ptrdiff_t>(offset));
            // The whole file read back large (past the cache) and in small pieces (through it).
            std::vector<std::uint8_t>& want = model[path];
            // The three files are all longer than 0x80000 bytes, so one read of the whole is a
            // large one.
            std::vector<std::uint8_t> whole(want.size());
            EXPECT_EQ(proxy->readAt(status, 0, whole.data(), static_cast<std::int64_t>(whole.size())),
                      static_cast<std::int64_t>(whole.size()));
            EXPECT_TRUE(whole == want);
            std::vector<std::uint8_t> pieces(want.size());
            // 40000 is below the large size and no multiple of a cluster, so pieces start and end
            // inside clusters. The last is clipped to what is left. The returned counts are not
            // looked at; the comparison below judges the bytes.
            for (std::size_t at = 0; at < pieces.size(); at += 40000)
                proxy->readAt(status, static_cast<std::int64_t>(at), pieces.data() + at,
                              static_cast<std::int64_t>(std::min<std::size_t>(40000, pieces.size() - at)));
            EXPECT_TRUE(pieces == want);
        }
    }
    // Runs after v is destroyed, when everything has been written back; before that ntfscat could
    // miss what was still in the cache.
    for (const auto& [path, want] : model)
        EXPECT_TRUE(ntfsStreamTransferCatOf(image_, path) == want) << path;
    EXPECT_EQ(ntfsToolComplaints(image_), "");
}

// With 1024-byte clusters of two 512-byte sectors, part of a cluster can still hold a whole
// sector; with 4096 for both, a cluster is a single sector.
INSTANTIATE_TEST_SUITE_P(Geometries, NtfsStreamTransfer,
                         ::testing::Values(NtfsStreamTransferGeometry{512, 1024},
                                           NtfsStreamTransferGeometry{4096, 4096}),
                         ntfsStreamTransferDescribe);

} // namespace
