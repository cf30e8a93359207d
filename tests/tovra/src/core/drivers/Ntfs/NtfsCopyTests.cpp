// An NTFS volume made by mkntfs and filled with the ntfs-3g tools, dumped
// into the partition stream and loaded onto partitions of the same, a larger
// and a smaller size; ntfsfix, ntfsresize and ntfscat read the result.
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/WriteGather.h"
#include "Disk/Errors/XDiskError.h"
#include "format/ImageLayout/ImageFileFixture.h"
#include "NtfsTestImage.h"
#include "PreservedRuns.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TestSupport/OwnMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include <sys/xattr.h>

using namespace NtfsTest;
using namespace Tovra;
using namespace Tovra::Ntfs;

namespace {

std::vector<std::uint8_t> ntfscat(const std::string& image, const std::string& file, const std::string& options = "")
{
    const std::string text = output("ntfscat " + options + " '" + image + "' '" + file + "'");
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A destination partition on an image file of its own.
struct Destination {
    bool make(const std::string& path, std::uint64_t megabytes)
    {
        std::filesystem::remove(path);
        std::ofstream(path).close();
        if (::truncate(path.c_str(), static_cast<off_t>(megabytes << 20)) != 0)
            return false;
        device = std::make_shared<FileDevice>(path);
        entry.partitionLink = std::make_shared<FileVolume>(device);
        entry.firstSector = 2048;
        entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
        entry.order = 1;
        drive.drive = 0x81;
        drive.sectorsPerTrack = 63;
        drive.heads = 255;
        return true;
    }
    Tovra::ImageDriveRecord drive;
    Tovra::ImagePartitionRecord entry;
    std::shared_ptr<FileDevice> device;
};

class NtfsCopyTest : public Tovra::Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
    }

    // Small and resident files, one with an alternate data stream, enough
    // files for a non-resident root index, a fragmented and a sparse file.
    void fill(const std::string& image, int files = 40)
    {
        std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
        for (int i = 1; i <= files; ++i) {
            const std::string name = "file" + std::to_string(i) + ".dat";
            contents[name] = randomBytes(static_cast<std::size_t>(700 + 3000 * (i % 7)), static_cast<unsigned>(i));
            writeFile(folder / name, contents[name]);
            script += "ntfscp -q \"$I\" " + name + " " + name + ";";
        }
        script += fragmentedFileScript(folder);
        contents["frag.bin"] = randomBytes(98304, 500);
        writeFile(folder / "frag.bin", contents["frag.bin"]);
        script += "ntfscp -q \"$I\" frag.bin frag.bin;";
        contents["big.bin"] = randomBytes(3 << 20, 501);
        writeFile(folder / "big.bin", contents["big.bin"]);
        script += "ntfscp -q \"$I\" big.bin big.bin;";
        contents["small.txt"] = randomBytes(100, 502);
        contents["sparse.bin"] = randomBytes(20000, 503);
        for (const char* name : {"small.txt", "sparse.bin"}) {
            writeFile(folder / name, contents[name]);
            script += std::string("ntfscp -q \"$I\" ") + name + " " + name + ";";
        }
        stream = randomBytes(9000, 504);
        writeFile(folder / "stream", stream);
        script += "ntfscp -q -N side \"$I\" stream small.txt;";
        script += "ntfsfallocate -o 1048576 -l 65536 \"$I\" sparse.bin;";
        ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);
        contents["sparse.bin"].resize(1048576 + 65536, 0);
        addCompressedFile(image);
    }

    // Files whose runs interleave: piece k of each lies between pieces k of
    // the others, three clusters of 4 KiB a piece (or piece bytes), so that
    // every cache block of their clusters holds pieces of several files.
    void addWovenFiles(const std::string& image, int files, int pieces, int piece = 12288)
    {
        std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
        writeFile(folder / "tiny", std::vector<std::uint8_t>(10, 'x'));
        for (int f = 0; f < files; ++f)
            script += "ntfscp -q \"$I\" tiny woven" + std::to_string(f) + ".bin;";
        for (int k = 0; k < pieces; ++k) {
            for (int f = 0; f < files; ++f)
                script += "ntfsfallocate -o " + std::to_string(k * piece) + " -l " + std::to_string(piece) +
                          " \"$I\" woven" + std::to_string(f) + ".bin;";
        }
        for (int f = 0; f < files; ++f) {
            const std::string name = "woven" + std::to_string(f) + ".bin";
            contents[name] = randomBytes(static_cast<std::size_t>(pieces) * piece, static_cast<unsigned>(600 + f));
            writeFile(folder / name, contents[name]);
            script += "ntfscp -q \"$I\" " + name + " " + name + ";";
        }
        ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);
    }

    // A compressed file, written through an ntfs-3g mount of the image when
    // FUSE works here (ntfscp writes no compressed files).
    void addCompressedFile(const std::string& image)
    {
        const std::string mount = folder / "mnt";
        std::filesystem::create_directory(mount);
        ::TestSupport::ownMountNamespace(); // no other namespace keeps the mount
        if (run("ntfs-3g -o compression '" + image + "' '" + mount + "'") != 0)
            return;
        const std::string directory = mount + "/packed";
        std::filesystem::create_directory(directory);
        std::uint8_t attributes[4] = {};
        if (::getxattr(directory.c_str(), "system.ntfs_attrib_be", attributes, 4) == 4) {
            attributes[2] |= 0x08;
            ::setxattr(directory.c_str(), "system.ntfs_attrib_be", attributes, 4, 0);
        }
        std::vector<std::uint8_t> text;
        const std::string line = "a line that compresses well, again and again\n";
        while (text.size() < 300000)
            text.insert(text.end(), line.begin(), line.end());
        const std::vector<std::uint8_t> noise = randomBytes(70000, 505);
        text.insert(text.end(), noise.begin(), noise.end());
        writeFile(directory + "/text.txt", text);
        run("umount '" + mount + "'");
        ASSERT_NE(output("ntfsinfo -F /packed/text.txt '" + image + "'").find("COMPRESSED"), std::string::npos);
        contents["packed/text.txt"] = text;
    }

    // A 32 MiB volume of 4 KiB clusters holding ten files, as the stream
    // carries it uncompressed.
    void dumpSmallVolume(MemoryUnits& out)
    {
        const std::string image = folder / "source.img";
        ASSERT_TRUE(makeNtfs(image, 32, "-c 4096"));
        fill(image, 10);
        if (HasFatalFailure())
            return;
        dump(image, 0, out);
    }

    // The volume as the stream carries it, compressed at the level.
    void dump(const std::string& image, int level, MemoryUnits& out)
    {
        OpenVolume source;
        ASSERT_TRUE(source.open(image));
        dump(source, level, out);
    }

    void dump(OpenVolume& source, int level, MemoryUnits& out)
    {
        NtfsPacketStream writer(source.driver, &out, nullptr);
        writer.setLevel(level);
        source.startStream(writer);
        source.driver.values.compressStream = level != 0 ? 1 : 0;
        ASSERT_TRUE(dumpVol(source.driver, &source.vol));
        source.driver.stream = nullptr;
    }

    // The stream loaded onto the destination (none: only read and checked).
    // A driver whose engine's surface scan finds the given absolute sectors.
    class ScanningDriver : public DcNtfs {
    public:
        ScanningDriver(Tovra::ClonePoint* source, Tovra::ClonePoint* destination, std::vector<std::uint64_t> bad)
            : DcNtfs(source, destination, nullptr), bad_(std::move(bad))
        {
        }
        void recordBadSectors(Tovra::Disk::BlockDevice&, std::uint64_t, std::vector<std::uint64_t>& found) override
        {
            found.insert(found.end(), bad_.begin(), bad_.end());
        }

    private:
        std::vector<std::uint64_t> bad_;
    };

    void load(MemoryUnits& in, int level, Destination* destination,
              const std::function<void(NtfsDriverContext&, NtfsVolumeInfo*)>& before = {},
              Tovra::ClonePoint* sourcePoint = nullptr, Tovra::ClonePoint* destinationPoint = nullptr,
              std::vector<std::uint64_t> scannedBad = {},
              const std::function<void(NtfsDriverContext&, NtfsVolumeInfo*)>& after = {})
    {
        in.at = 0;
        ScanningDriver driver(sourcePoint, destinationPoint, std::move(scannedBad));
        driver.values.xfrbuflen = kNtfsBuffSize;
        NtfsPacketStream reader(driver, nullptr, &in);
        reader.setLevel(level);
        driver.stream = &reader;
        std::unique_ptr<NtfsVolumeInfo> src = driver.openImageVolume();
        driver.values.compressStream = level != 0 ? 1 : 0;
        NtfsVolumeInfo dst;
        ASSERT_TRUE(InitNewNTFSVolume(driver, destination != nullptr ? &destination->drive : nullptr,
                                      destination != nullptr ? &destination->entry : nullptr, &dst, src.get()));
        if (destination == nullptr)
            dst.tovraDrv = nullptr;
        if (before)
            before(driver, &dst);
        loadVol(driver, src.get(), 0, &dst);
        if (after)
            after(driver, &dst);
        if (destination != nullptr) {
            NTFSWriteBootSectors(driver, &dst);
            finishPendingWrite(&dst);
        }
        EXPECT_EQ(in.at, in.data.size()) << "the whole stream is read";
        cleanupNTFSVolume(driver, &dst);
        cleanupNTFSVolume(driver, src.get());
        driver.stream = nullptr;
    }

    // The runs of $BadClus's $Bad stream (-1: sparse) and the volume's
    // cluster count; empty when the record cannot be read.
    std::vector<std::pair<std::int64_t, std::int64_t>> badClusterRuns(const std::string& path, std::int64_t& clusters,
                                                                      std::int64_t* dataSize = nullptr)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        OpenVolume restored;
        if (!restored.open(path))
            return runs;
        std::vector<std::uint8_t> record(restored.vol.mftrecordsize);
        if (!NTFSReadMFT(restored.driver, &restored.vol, FILE_BADCLUS, record.data()))
            return runs;
        const std::uint8_t* bad = ReadAttributeFromCurMFT(record.data(), restored.vol.mftrecordsize, AT_DATA, "$Bad");
        if (bad == nullptr)
            return runs;
        RunWalker walker(restored.driver, bad);
        DecodedRun run;
        while (walker.next(run))
            runs.emplace_back(run.sparse ? -1 : run.lcn, run.length);
        clusters = restored.vol.volsize / restored.vol.clusterfactor;
        if (dataSize != nullptr)
            *dataSize = lei64(bad + Attr::dataSize);
        return runs;
    }

    // The source copied onto a 48 MiB partition in a new image file.
    void copy(OpenVolume& source, const std::string& path)
    {
        DcNtfs driver(nullptr, nullptr, nullptr);
        driver.values.xfrbuflen = kNtfsBuffSize;
        Destination destination;
        ASSERT_TRUE(destination.make(path, 48));
        NtfsVolumeInfo dst;
        ASSERT_TRUE(InitNewNTFSVolume(driver, &destination.drive, &destination.entry, &dst, &source.vol));
        loadVol(driver, &source.vol, 0, &dst);
        NTFSWriteBootSectors(driver, &dst);
        finishPendingWrite(&dst);
        cleanupNTFSVolume(driver, &dst);
    }

    // As the disk copy does it: the files' clusters gathered and written in
    // disk order. Answers the destination's writes; with refuseLast, the
    // device refuses every write once the files are loaded, before what is
    // still held is written.
    int gatheredCopy(OpenVolume& source, const std::string& path, bool refuseLast = false)
    {
        DcNtfs driver(nullptr, nullptr, nullptr);
        driver.values.xfrbuflen = kNtfsBuffSize;
        Destination destination;
        EXPECT_TRUE(destination.make(path, 48));
        NtfsVolumeInfo dst;
        EXPECT_TRUE(InitNewNTFSVolume(driver, &destination.drive, &destination.entry, &dst, &source.vol));
        startGatheredWrites(driver, &dst);
        loadVol(driver, &source.vol, 0, &dst);
        if (refuseLast) {
            EXPECT_GT(dst.gatheredWrites->heldBytes(), 0u);
            destination.device->failWrites = true;
            EXPECT_THROW(finishGatheredWrites(&dst), Tovra::Disk::XDiskError);
            cleanupNTFSVolume(driver, &dst);
            return destination.device->writes;
        }
        finishGatheredWrites(&dst);
        NTFSWriteBootSectors(driver, &dst);
        finishPendingWrite(&dst);
        cleanupNTFSVolume(driver, &dst);
        return destination.device->writes;
    }

    void expectSound(const std::string& image, const std::string& resizeOptions = "")
    {
        EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0) << output("ntfsfix -n '" + image + "'");
        // ntfsresize accounts every cluster against the bitmap.
        const std::string check = output("ntfsresize -i -f " + resizeOptions + " '" + image + "' 2>&1");
        EXPECT_EQ(run("ntfsresize -i -f " + resizeOptions + " '" + image + "'"), 0) << check;
        EXPECT_NE(check.find("Space in use"), std::string::npos) << check;
        EXPECT_EQ(check.find("inconsistent"), std::string::npos) << check;
        for (const auto& [name, bytes] : contents) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ntfscat(image, name), bytes);
        }
        EXPECT_EQ(ntfscat(image, "small.txt", "-a 0x80 -n side"), stream) << "the alternate data stream";
    }

    Folder folder;
    std::map<std::string, std::vector<std::uint8_t>> contents;
    std::vector<std::uint8_t> stream;
};

TEST_F(NtfsCopyTest, RestoresOntoTheSameALargerAndASmallerPartition)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096 -L SOURCE"));
    fill(image);
    if (HasFatalFailure())
        return;
    for (const int level : {0, 3}) {
        MemoryUnits stream;
        dump(image, level, stream);
        if (HasFatalFailure())
            return;
        for (const std::uint64_t megabytes : {48u, 96u, 24u}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(megabytes) + " MiB");
            Destination destination;
            const std::string path = folder / ("restored" + std::to_string(megabytes) + ".img");
            ASSERT_TRUE(destination.make(path, megabytes));
            load(stream, level, &destination);
            if (HasFatalFailure())
                return;
            expectSound(path);
            EXPECT_NE(output("ntfsinfo -m '" + path + "'").find("SOURCE"), std::string::npos);
        }
    }
}

// Through the disk cache the program puts in front of every disk (2 % of
// the cache memory), a capture and a copy onto another partition read each
// used cluster of the source once; only the MFT records come again, through
// the cache, with what it reads on past them (one device transfer, 1 MiB).
TEST_F(NtfsCopyTest, ACaptureAndACopyReadEachUsedClusterOnce)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096"));
    fill(image);
    addWovenFiles(image, 6, 64);
    if (HasFatalFailure())
        return;
    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    Tovra::Disk::CacheController caches(Corvane::CorvaneMgr::getStaticHandle());
    ASSERT_TRUE(caches.setCache(source.device.get(), 2, -1));
    const auto used =
        static_cast<std::uint64_t>(NTFSGetClusterCount(source.driver, &source.vol, true) * source.vol.clustersize);
    const auto records = static_cast<std::uint64_t>(getMFTSize(source.driver, &source.vol) * source.vol.mftrecordsize);
    const std::uint64_t allowance = records + (1u << 20);
    ASSERT_GT(used, 8u << 20);

    source.device->bytesRead = 0;
    MemoryUnits stream;
    dump(source, 0, stream);
    if (HasFatalFailure())
        return;
    EXPECT_LE(source.device->bytesRead, used + allowance) << "capture of " << used << " bytes in use";

    source.device->bytesRead = 0;
    const std::string path = folder / "copy.img";
    copy(source, path);
    if (HasFatalFailure())
        return;
    EXPECT_LE(source.device->bytesRead, used + allowance) << "copy of " << used << " bytes in use";
    caches.removeCache(source.device.get());
    expectSound(path);
}

// Files written side by side, in pieces of 256 KiB between those of the
// others: the capture reads their runs ahead together while it moves the
// records before them, each used cluster once, and the image loads into a
// sound volume with every file whole.
TEST_F(NtfsCopyTest, ACaptureReadsFilesWovenInLargePiecesAheadAndEachClusterOnce)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096"));
    fill(image);
    addWovenFiles(image, 4, 12, 262144);
    if (HasFatalFailure())
        return;
    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    const auto used =
        static_cast<std::uint64_t>(NTFSGetClusterCount(source.driver, &source.vol, true) * source.vol.clustersize);
    const auto records = static_cast<std::uint64_t>(getMFTSize(source.driver, &source.vol) * source.vol.mftrecordsize);
    source.device->deferAhead = true;
    source.device->bytesRead = 0;
    MemoryUnits stream;
    dump(source, 0, stream);
    if (HasFatalFailure())
        return;
    EXPECT_LE(source.device->bytesRead, used + records + (1u << 20)) << "capture of " << used << " bytes in use";
    EXPECT_GT(source.device->aheadInFlightMost, 5) << "runs read while records are moved";
    EXPECT_EQ(source.device->aheadInFlight, 0) << "every read ahead waited for";

    Destination destination;
    ASSERT_TRUE(destination.make(folder / "restored.img", 48));
    load(stream, 0, &destination);
    if (HasFatalFailure())
        return;
    expectSound(folder / "restored.img");
}

// More FILE records than the first window of them holds, each with a small
// file: the capture reads the next window of records and the next batch of
// runs while it moves the records before them, reads each record and used
// cluster once (the $MFT's clusters as its data, and its records), and the
// image loads into a sound volume with every file whole.
TEST_F(NtfsCopyTest, ACaptureReadsTheNextBatchWhileItMovesOne)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 64, "-c 4096"));
    constexpr int kFiles = 1300;
    std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "r" + std::to_string(i) + ".bin";
        const auto bytes = randomBytes(static_cast<std::size_t>(1200 + 700 * (i % 9)), static_cast<unsigned>(900 + i));
        if (i % 50 == 0)
            contents[name] = bytes;
        writeFile(folder / name, bytes);
        script += "ntfscp -q \"$I\" " + name + " " + name + "; rm " + name + ";";
    }
    ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);
    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    const std::int64_t records = getMFTSize(source.driver, &source.vol);
    ASSERT_GT(records * source.vol.mftrecordsize, kNtfsMftWindow + 8192) << "records of more than one window";
    std::vector<std::uint8_t> mft(source.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(source.driver, &source.vol, FILE_MFT, mft.data()));
    const std::uint8_t* data = findAttribute(mft.data(), source.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    RunWalker walker(source.driver, data);
    DecodedRun piece;
    const auto cluster = static_cast<std::uint64_t>(source.vol.clustersize);
    std::uint64_t mftBytes = 0;
    while (walker.next(piece)) {
        source.device->watched.emplace_back(piece.lcn * cluster, (piece.lcn + piece.length) * cluster);
        mftBytes += piece.length * cluster;
    }

    source.device->deferAhead = true;
    dropMftWindow(&source.vol);
    source.device->watchedBytes = 0;
    source.device->bytesRead = 0;
    MemoryUnits stream;
    dump(source, 0, stream);
    if (HasFatalFailure())
        return;
    EXPECT_GT(source.device->aheadInFlightMost, 1) << "runs read while records are moved";
    EXPECT_EQ(source.device->aheadInFlight, 0) << "every read ahead waited for";
    // The fixed records come first: record 7, then 1 on, a window each.
    EXPECT_LE(source.device->watchedBytes, 2 * mftBytes + 2 * kNtfsMftWindow) << "of " << mftBytes << " in the $MFT";
    EXPECT_GE(source.device->watchedBytes, 2 * mftBytes);

    Destination destination;
    ASSERT_TRUE(destination.make(folder / "restored.img", 64));
    load(stream, 0, &destination);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(run("ntfsfix -n '" + (folder / "restored.img") + "'"), 0);
    for (const auto& [name, bytes] : contents) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ntfscat(folder / "restored.img", name), bytes);
    }
}

// A copy of many files of a few clusters reads their clusters together, in
// the order of the disk, many files to a device read, and moves each file
// whole.
TEST_F(NtfsCopyTest, ACopyReadsTheClustersOfManySmallFilesTogether)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096"));
    fill(image);
    if (HasFatalFailure())
        return;
    constexpr int kSmallFiles = 400;
    std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
    for (int i = 0; i < kSmallFiles; ++i) {
        const std::string name = "few" + std::to_string(i) + ".bin";
        contents[name] = randomBytes(static_cast<std::size_t>(1500 + 2900 * (i % 5)), static_cast<unsigned>(700 + i));
        writeFile(folder / name, contents[name]);
        script += "ntfscp -q \"$I\" " + name + " " + name + ";";
    }
    ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);

    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    source.device->reads = 0;
    const std::string path = folder / "copy.img";
    copy(source, path);
    if (HasFatalFailure())
        return;
    const int reads = source.device->reads;
    // One read a file would be more than kSmallFiles.
    EXPECT_LT(reads, kSmallFiles / 3) << "device reads of the copy";
    expectSound(path);
}

// Onto a partition of its size every run keeps its place: the files whose
// FILE records come first but whose clusters lie last, more than one read
// ahead holds, are read with the others in the order of the disk, in
// transfers of a MiB or more where they lie together, and every file and
// cluster of data is as the source holds it.
TEST_F(NtfsCopyTest, ACopyOntoItsSizeReadsTheDataInDiskOrder)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096"));
    fill(image);
    if (HasFatalFailure())
        return;
    constexpr int kFiles = 150;
    std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
    writeFile(folder / "tiny", std::vector<std::uint8_t>(10, 'x'));
    for (int i = 0; i < kFiles; ++i)
        script += "ntfscp -q \"$I\" tiny late" + std::to_string(i) + ".bin;";
    for (const char* kind : {"early", "late"}) {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = kind + std::to_string(i) + ".bin";
            contents[name] = randomBytes(40960, static_cast<unsigned>((kind[0] == 'e' ? 1000 : 2000) + i));
            writeFile(folder / name, contents[name]);
            script += "ntfscp -q \"$I\" " + name + " " + name + "; rm " + name + ";";
        }
    }
    ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);

    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mft;
    {
        std::vector<std::uint8_t> record(source.vol.mftrecordsize);
        ASSERT_TRUE(NTFSReadMFT(source.driver, &source.vol, FILE_MFT, record.data()));
        const std::uint8_t* data = findAttribute(record.data(), source.vol.mftrecordsize, AT_DATA, true);
        ASSERT_NE(data, nullptr);
        RunWalker walker(source.driver, data);
        DecodedRun piece;
        const auto cluster = static_cast<std::uint64_t>(source.vol.clustersize);
        while (walker.next(piece))
            mft.emplace_back(piece.lcn * cluster, (piece.lcn + piece.length) * cluster);
    }
    source.device->recordReads = true;
    const std::string path = folder / "copy.img";
    copy(source, path);
    if (HasFatalFailure())
        return;
    // The clusters of the files' data hold the source's bytes in their places.
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<std::uint8_t> before = bytesOf(image);
    const std::vector<std::uint8_t> after = bytesOf(path);
    ASSERT_EQ(before.size(), after.size());
    const std::uint32_t size = source.vol.mftrecordsize;
    const auto cluster = static_cast<std::uint64_t>(source.vol.clustersize);
    std::vector<std::uint8_t> record(size);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> files;
    for (std::int64_t n = 16; n < getMFTSize(source.driver, &source.vol); ++n) {
        if (!NTFSReadMFT(source.driver, &source.vol, n, record.data()) || (record[0x16] & 1) == 0)
            continue;
        std::uint8_t* data = findAttribute(record.data(), size, AT_DATA, true);
        if (data == nullptr || !isAttrNonResident(data) || ATTR_COMPRESSED(data))
            continue;
        RunWalker walker(source.driver, data);
        DecodedRun piece;
        while (walker.next(piece)) {
            if (piece.sparse)
                continue;
            const std::uint64_t at = piece.lcn * cluster;
            const std::uint64_t length = piece.length * cluster;
            ASSERT_LE(at + length, before.size());
            EXPECT_TRUE(std::equal(before.begin() + at, before.begin() + at + length, after.begin() + at))
                << "record " << n << ", cluster " << piece.lcn;
            files.emplace_back(at, at + length);
        }
    }
    ASSERT_GT(files.size(), 2u * kFiles);
    // The reads of the files' data, past the FILE records.
    const auto meets = [](const auto& ranges, std::uint64_t first, std::uint64_t bytes) {
        return std::any_of(ranges.begin(), ranges.end(), [first, bytes](const auto& range) {
            return first < range.second && first + bytes > range.first;
        });
    };
    std::uint64_t end = 0;
    int backwards = 0;
    std::uint64_t large = 0;
    for (const auto& [first, bytes] : source.device->readRanges) {
        if (meets(mft, first, bytes) || !meets(files, first, bytes))
            continue;
        backwards += first < end ? 1 : 0;
        large += bytes >= (1u << 20) ? bytes : 0;
        end = first + bytes;
    }
    EXPECT_EQ(backwards, 0) << "data reads before the end of the one before";
    EXPECT_GE(large, 10u << 20) << "bytes read in transfers of a MiB or more";
    expectSound(path);
}

// Files whose pieces interleave reach the destination in far fewer writes
// when gathered, and the volume is as sound; a write refused only when what
// is held goes out fails the copy.
TEST_F(NtfsCopyTest, AGatheredCopyWritesWovenFilesInFewWritesAndAWriteRefusedAtTheEndFails)
{
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 48, "-c 4096"));
    fill(image);
    addWovenFiles(image, 6, 64);
    if (HasFatalFailure())
        return;
    OpenVolume source;
    ASSERT_TRUE(source.open(image));
    const std::string plain = folder / "plain.img";
    const std::string gathered = folder / "gathered.img";
    copy(source, plain);
    const int gatheredWrites = gatheredCopy(source, gathered);
    if (HasFatalFailure())
        return;
    expectSound(gathered);
    EXPECT_EQ(run("cmp -s '" + plain + "' '" + gathered + "'"), 0) << "the same bytes as written file by file";
    // 6 x 64 woven pieces alone are a write each file by file.
    EXPECT_LT(gatheredWrites, 6 * 64 / 2);
    gatheredCopy(source, folder / "refused.img", true);
}

TEST_F(NtfsCopyTest, ClustersOfBadSectorsAreListedInBadClusAndHoldNoData)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    Destination destination;
    const std::string path = folder / "restored.img";
    ASSERT_TRUE(destination.make(path, 32));
    // Partition sectors (8 to a cluster): clusters 5 and 6, one sector of
    // cluster 100, and a range from the middle of cluster 200 into 201,
    // reported twice.
    const std::int64_t first = destination.entry.firstSector;
    load(stream, 0, &destination, [&](NtfsDriverContext& driver, NtfsVolumeInfo* dst) {
        reserveBadSectorRange(driver, dst, first + 40, 16);
        reserveBadSectorRange(driver, dst, first + 803, 1);
        reserveBadSectorRange(driver, dst, first + 1606, 4);
        reserveBadSectorRange(driver, dst, first + 1606, 4);
    });
    if (HasFatalFailure())
        return;
    // ntfsresize counts the five clusters $BadClus lists.
    expectSound(path, "--bad-sectors");
    EXPECT_NE(output("ntfsresize -i -f '" + path + "' 2>&1").find("at least 5 bad sectors"), std::string::npos);

    std::int64_t clusters = 0;
    std::int64_t dataSize = 0;
    const auto runs = badClusterRuns(path, clusters, &dataSize);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
        {-1, 5}, {5, 2}, {-1, 93}, {100, 1}, {-1, 99}, {200, 2}, {-1, clusters - 202}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(dataSize, clusters * 4096);
}

// The same clusters reach $BadClus from the sectors listed on the
// destination point (-BCID) and from the engine's surface scan (-BFC); a
// listed sector outside the partition is passed over, and without the
// switches neither list is looked at.
TEST_F(NtfsCopyTest, ListedAndScannedBadSectorsAreListedInBadClus)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    struct Case {
        bool listed;
        bool scanned;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string("switches ") + (c.listed ? "on" : "off"));
        Destination destination;
        const std::string path = folder / "restored.img";
        ASSERT_TRUE(destination.make(path, 32));
        const auto first = static_cast<std::uint64_t>(destination.entry.firstSector);
        Tovra::ClonePoint source;
        Tovra::ClonePoint target;
        source.setBool("Tovra::BadClusterIdentify", c.listed);
        source.setBool("Tovra::FlagBadBlockCheck", c.scanned);
        // Clusters 5 and 6 (listed out of order), one sector of cluster 100,
        // and one far outside the partition.
        for (std::uint64_t s = first + 55; s >= first + 40; --s)
            target.addSectorRange(s, 1);
        target.addSectorRange(first + 803, 1);
        target.addSectorRange(first + 100000000, 1);
        // From the middle of cluster 200 into 201, found twice.
        const std::vector<std::uint64_t> scanned{first + 1606, first + 1607, first + 1608, first + 1609, first + 1606};
        load(stream, 0, &destination, {}, &source, &target, scanned);
        if (HasFatalFailure())
            return;
        expectSound(path, "--bad-sectors");

        std::int64_t clusters = 0;
        const auto runs = badClusterRuns(path, clusters);
        const std::vector<std::pair<std::int64_t, std::int64_t>> expected =
            c.listed ? std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 5},
                                                                          {5, 2},
                                                                          {-1, 93},
                                                                          {100, 1},
                                                                          {-1, 99},
                                                                          {200, 2},
                                                                          {-1, clusters - 202}}
                     : std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, clusters}};
        EXPECT_EQ(runs, expected);
    }
}

// With "Tovra::enableAsyncWrite" and a destination without a cache, the
// restore's writes go without waiting: each is completed, within the disk
// requests' 30 s, before its buffer takes the next one, and the volume is
// sound.
TEST_F(NtfsCopyTest, AsynchronousWritesAreCompletedBeforeTheirBufferIsReused)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    Tovra::Utilities::ConfigurationServer* server = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    ASSERT_EQ(server->handleArgument("CSB", ":Tovra::enableAsyncWrite=t"),
              Tovra::Utilities::ConfigurationServer::kArgumentApplied);
    Destination destination;
    const std::string path = folder / "restored.img";
    ASSERT_TRUE(destination.make(path, 32));
    destination.device->asyncWrites = true;
    Tovra::ClonePoint source;
    Tovra::ClonePoint target;
    load(stream, 0, &destination, {}, &source, &target);
    server->handleArgument("CSB", ":Tovra::enableAsyncWrite=f");
    if (HasFatalFailure())
        return;
    EXPECT_EQ(destination.device->writesPending, 0);
    ASSERT_FALSE(destination.device->completionTimeouts.empty());
    for (const std::uint32_t timeout : destination.device->completionTimeouts)
        EXPECT_EQ(timeout, 30000u);
    expectSound(path);
}

// The test setting "Tovra::AddBadTest", which no switch of its own sets but
// the generic boolean setter does, lists the absolute sectors 10000 to 10499
// and 11000 to 11499 of the destination disk in $BadClus.
TEST_F(NtfsCopyTest, TestSettingListsItsTwoRangesInBadClus)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    Tovra::Utilities::ConfigurationServer* server = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    ASSERT_EQ(server->handleArgument("CSB", ":Tovra::AddBadTest=t"),
              Tovra::Utilities::ConfigurationServer::kArgumentApplied);
    Destination destination;
    const std::string path = folder / "restored.img";
    ASSERT_TRUE(destination.make(path, 32));
    const std::int64_t first = destination.entry.firstSector;
    Tovra::ClonePoint source;
    Tovra::ClonePoint target;
    load(stream, 0, &destination, {}, &source, &target);
    if (HasFatalFailure())
        return;
    expectSound(path, "--bad-sectors");

    std::int64_t clusters = 0;
    const auto runs = badClusterRuns(path, clusters);
    // 8 sectors to a cluster.
    const std::int64_t a = (10000 - first) / 8;
    const std::int64_t b = (10499 - first) / 8;
    const std::int64_t c = (11000 - first) / 8;
    const std::int64_t d = (11499 - first) / 8;
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
        {-1, a}, {a, b - a + 1}, {-1, c - b - 1}, {c, d - c + 1}, {-1, clusters - d - 1}};
    EXPECT_EQ(runs, expected);
}

// A TxF resource manager's "$Tops" file (100 bytes, and a "$T" stream in
// clusters) is counted as the restore loads its record; with more than one
// the restore says that the secondary ones cannot be renamed. -FTXP (the
// renaming off) counts none. Files of the name without the "$T" stream, or
// with another size, are no such file.
TEST_F(NtfsCopyTest, SecondaryTxfResourceManagersAreShown)
{
    struct Case {
        const char* name;
        std::vector<const char*> logs;   // "$Tops" files with their "$T" streams
        const char* other;               // a "$Tops" file that is none
        bool renaming;
        int counted;
    };
    const Case cases[] = {
        {"one", {"$Tops"}, nullptr, true, 1},
        {"two", {"$Tops", "$TOPS"}, nullptr, true, 2},
        {"two, renaming off", {"$Tops", "$TOPS"}, nullptr, false, 0},
        {"one and a file without its stream", {"$Tops"}, "$tops", true, 1},
    };
    Tovra::Utilities::ConfigurationServer* server = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    writeFile(folder / "hundred", randomBytes(100, 700));
    writeFile(folder / "log", randomBytes(9000, 701));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = folder / "txf.img";
        std::filesystem::remove(image);
        ASSERT_TRUE(makeNtfs(image, 32, "-c 4096"));
        std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
        for (const char* name : c.logs)
            script += std::string("ntfscp -q \"$I\" hundred '") + name + "'; ntfscp -q -N '$T' \"$I\" log '" + name +
                      "';";
        if (c.other != nullptr)
            script += std::string("ntfscp -q \"$I\" hundred '") + c.other + "';";
        ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);
        MemoryUnits stream;
        dump(image, 0, stream);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(server->handleArgument("CSB", c.renaming ? ":Tovra::updateRmGuid=t" : ":Tovra::updateRmGuid=f"),
                  Tovra::Utilities::ConfigurationServer::kArgumentApplied);
        Tovra::ClonePoint source;
        int counted = -1;
        int lastError = -1;
        load(stream, 0, nullptr, {}, &source, nullptr, {}, [&](NtfsDriverContext& driver, NtfsVolumeInfo* dst) {
            counted = dst->secondaryRmCount;
            lastError = driver.getLastErrorId();
        });
        ASSERT_EQ(server->handleArgument("CSB", ":Tovra::updateRmGuid=t"),
                  Tovra::Utilities::ConfigurationServer::kArgumentApplied);
        EXPECT_EQ(counted, c.counted);
        EXPECT_EQ(lastError == static_cast<int>(ERROR_NT_SECONDARY_RM), c.counted > 1);
    }
}

// The image's generation decides how its sparse runs are read: an image of
// this program's version, or of none known, holds no data for them and
// restores whole; read as one of the generations that stored that data
// (versions up to 151 and 300 to 513), the same stream does not fit.
TEST_F(NtfsCopyTest, OnlyALegacyImageHoldsTheDataOfSparseRuns)
{
    MemoryUnits stream;
    const std::string image = folder / "source.img";
    ASSERT_TRUE(makeNtfs(image, 32, "-c 4096"));
    fill(image, 4);
    if (HasFatalFailure())
        return;
    dump(image, 0, stream);
    if (HasFatalFailure())
        return;
    struct Case {
        std::int16_t version;
        bool legacy;
    };
    for (const Case c : {Case{1200, false}, Case{0, false}, Case{514, false}, Case{151, true}, Case{300, true},
                         Case{513, true}}) {
        SCOPED_TRACE(c.version);
        Tovra::ClonePoint source;
        source.getDriveRecord().version = c.version;
        bool failed = false;
        try {
            load(stream, 0, nullptr, {}, &source);
        } catch (const GError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.legacy);
    }
}

// Sectors a recovery filesystem keeps on the destination disk receive no
// data of the restored volume and are free in its bitmap; one in the
// partition's first 16 sectors stops the load before anything is written.
TEST_F(NtfsCopyTest, SectorsARecoveryFilesystemKeepsHoldNoData)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    // Volume sectors 37600 to 42399: clusters 4700 to 5299, where mkntfs
    // and ntfscp put big.bin and where the load, keeping the source's
    // layout on a partition of the same size, writes it again.
    constexpr std::size_t from = 37600;
    constexpr std::size_t count = 4800;
    const std::vector<std::uint8_t> kept = randomBytes(count * 512, 77);
    auto marked = [&](const std::string& path) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(from * 512));
        file.write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
        return file.good();
    };
    auto unchanged = [&](const std::string& path) {
        const std::vector<std::uint8_t> bytes = readFile(path);
        return bytes.size() >= (from + count) * 512 &&
               std::equal(kept.begin(), kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from * 512));
    };
    for (const bool preserve : {false, true}) {
        SCOPED_TRACE(preserve ? "preserved" : "not preserved");
        Destination destination;
        const std::string path = folder / "restored.img";
        ASSERT_TRUE(destination.make(path, 32));
        ASSERT_TRUE(marked(path));
        const auto first = static_cast<std::uint64_t>(destination.entry.firstSector);
        std::unique_ptr<PreservingServer> server;
        if (preserve) {
            server = std::make_unique<PreservingServer>(
                destination.drive.drive,
                std::make_shared<PreservedRuns>(
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>{{first + from, count}}));
            ASSERT_TRUE(server->registered());
        }
        load(stream, 0, &destination);
        SkipSectors::clear();
        if (HasFatalFailure())
            return;
        expectSound(path);
        EXPECT_EQ(unchanged(path), preserve);
    }

    Destination destination;
    const std::string path = folder / "refused.img";
    ASSERT_TRUE(destination.make(path, 32));
    ASSERT_TRUE(marked(path));
    const std::vector<std::uint8_t> before = readFile(path);
    const auto first = static_cast<std::uint64_t>(destination.entry.firstSector);
    PreservingServer server(destination.drive.drive,
                            std::make_shared<PreservedRuns>(std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                {first + 8, 4}, {first + from, count}}));
    ASSERT_TRUE(server.registered());
    int code = 0;
    try {
        load(stream, 0, &destination);
    } catch (const Tovra::GError& error) {
        code = error.getId();
    }
    SkipSectors::clear();
    EXPECT_EQ(code, 27046);
    EXPECT_TRUE(readFile(path) == before) << "nothing is written";
}

// A range to keep that meets the boot file or the boot sector's copy at the
// volume's end (a virtual boot partition's, which the layout adds) stops the
// load before anything is written; one beside them is kept.
TEST_F(NtfsCopyTest, SkipSectorsOnTheBootSectorsAreRefused)
{
    MemoryUnits stream;
    dumpSmallVolume(stream);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        std::int64_t from; // volume sectors; negative from the volume's end
        std::int64_t count;
        int code;
    };
    const Case cases[] = {
        {"the boot file", 8, 16, static_cast<int>(Tovra::Ntfs::ERROR_SKIPSECTORS_OVERLAP_NTFSDATA)},
        {"the boot sector's copy", -4, 4, static_cast<int>(Tovra::Ntfs::ERROR_SKIPSECTORS_OVERLAP_NTFSDATA)},
        {"clusters between them", 40000, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Destination destination;
        const std::string path = folder / "skipped.img";
        ASSERT_TRUE(destination.make(path, 32));
        const std::vector<std::uint8_t> before = readFile(path);
        const std::int64_t first =
            destination.entry.firstSector + (c.from >= 0 ? c.from : destination.entry.sectorCount + c.from);
        SkipSectors::add(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(first + c.count));
        int code = 0;
        try {
            load(stream, 0, &destination);
        } catch (const Tovra::GError& error) {
            code = error.getId();
        }
        SkipSectors::clear();
        EXPECT_EQ(code, c.code);
        if (c.code != 0)
            EXPECT_TRUE(readFile(path) == before) << "nothing is written";
        else
            expectSound(path);
    }
}

class NtfsBootIniTest : public Tovra::Testing::ImageFileFixture {};

TEST_F(NtfsBootIniTest, PartitionNumbersMoveWithThePartition)
{
    NtfsDriverContext driver(nullptr, nullptr);
    struct Case {
        const char* text;
        int from;
        int to;
        const char* expected;
        bool changed;
        int errors;
    };
    const Case cases[] = {
        {"multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\"\r\nmulti(0)disk(0)rdisk(0)PARTITION( 3)\\W\r\n", 2, 1,
         "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nmulti(0)disk(0)rdisk(0)PARTITION( 3)\\W\r\n", true, 0},
        {"rdisk(0)partition(3)\\WINDOWS\r\nrdisk(0)Partition(3)\\B\r\n", 3, 4,
         "rdisk(0)partition(4)\\WINDOWS\r\nrdisk(0)Partition(4)\\B\r\n", true, 0},
        {"rdisk(0)partition(1)\\WINDOWS rdisk(0)partition(1)\\X", 1, 10,
         "rdisk(0)partition(1)\\WINDOWS rdisk(0)partition(1)\\X", false, 1},
        {"rdisk(0)partition(         ", 1, 2, "rdisk(0)partition(         ", false, 1},
        {"rdisk(0)partition(2)\\WINDOWS", 2, 2, "rdisk(0)partition(2)\\WINDOWS", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        const int before = driver.getErrorCount();
        EXPECT_EQ(patchBootIni(driver, text.data(), text.size(), c.from, c.to), c.changed);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(driver.getErrorCount() - before, c.errors);
    }
}

TEST(NtfsLoadRanges, BadSectorRangesOfAPartitionBeyondFourGigaSectorsAreReserved)
{
    DcNtfs driver(nullptr, nullptr, nullptr);
    NtfsVolumeInfo dst;
    constexpr std::int64_t first = 6'000'000'000;
    dst.firstSector = first;
    dst.sectorCount = 1 << 20;
    dst.volsize = dst.sectorCount;
    dst.clusterfactor = 8;
    ASSERT_TRUE(initClusterMap(driver, &dst, &dst.map, dst.sectorCount / 8, false));
    reserveBadSectorRange(driver, &dst, first + 80, 16);
    reserveBadSectorRange(driver, &dst, first - 16, 8);
    reserveBadSectorRange(driver, &dst, first + dst.sectorCount - 4, 100);
    const std::vector<std::pair<std::int64_t, std::int64_t>> wanted = {{10, 2}, {(1 << 17) - 1, 1}};
    EXPECT_EQ(dst.bigRunList, wanted);
    cleanupClusterMap(driver, &dst.map);
}

} // namespace
