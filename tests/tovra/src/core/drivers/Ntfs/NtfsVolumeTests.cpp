#include "format/ImageLayout/ImageFileFixture.h"
#include "NtfsTestImage.h"

#include "Utilities/Codecs/Glob.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"
#include "tovra/src/core/drivers/Ntfs/Check/LogFileCheck.h"
#include "tovra/src/core/drivers/Ntfs/Check/SkipListNtfsVolume.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NTUpdateSequenceArray.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RecordRunsAhead.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunRoomNeed.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "tovra/src/core/run/Progress/ProgressCallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>

using namespace NtfsTest;
using namespace Tovra;
using namespace Tovra::Ntfs;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;
using Tovra::Core::storeLittleEndian64;

namespace {

// The $DATA (or a named stream) of a record, read whole through the engine.
std::vector<std::uint8_t> engineData(OpenVolume& v, std::int64_t record, const char* stream = nullptr)
{
    std::vector<std::uint8_t> mft(v.vol.mftrecordsize);
    EXPECT_TRUE(NTFSReadMFT(v.driver, &v.vol, record, mft.data()));
    const std::uint8_t* attr = nullptr;
    std::vector<std::uint8_t> probe(1);
    std::int64_t got = 0;
    NTFSReadAttribute(v.driver, &v.vol, mft.data(), AT_DATA, stream, 0, 0, probe.data(), &got, &attr);
    if (attr == nullptr)
        return {};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(attrValueSize(attr)) + 1);
    EXPECT_TRUE(NTFSReadAttribute(v.driver, &v.vol, mft.data(), AT_DATA, stream, 0,
                                  static_cast<std::int64_t>(data.size()), data.data(), &got));
    data.resize(static_cast<std::size_t>(got));
    return data;
}

std::int64_t lookUp(OpenVolume& v, const char* name)
{
    std::vector<std::uint8_t> root(v.vol.mftrecordsize);
    EXPECT_TRUE(NTFSReadMFT(v.driver, &v.vol, FILE_ROOT, root.data()));
    std::int64_t record = -1;
    if (!NTFSGetDirByName(v.driver, &v.vol, root.data(), name, std::strlen(name), record))
        return -1;
    return record;
}

// The device's reads of the attribute's clusters are counted from here on.
void watchRuns(OpenVolume& v, const std::uint8_t* attribute)
{
    RunWalker walker(v.driver, attribute);
    DecodedRun run;
    const auto cluster = static_cast<std::uint64_t>(v.vol.clustersize);
    while (walker.next(run))
        v.device->watched.emplace_back(run.lcn * cluster, (run.lcn + run.length) * cluster);
    v.device->watchedBytes = 0;
}

std::vector<std::uint8_t> ntfscat(const std::string& image, const std::string& file, const std::string& options = "")
{
    const std::string text = output("ntfscat " + options + " '" + image + "' '" + file + "'");
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The used clusters as ntfs-3g reads the volume's bitmap.
std::int64_t usedClustersByNtfs3g(const std::string& image, std::int64_t clusters)
{
    const std::string text = output("ntfscat -i 6 '" + image + "'");
    const std::vector<std::uint8_t> bitmap(text.begin(), text.end());
    std::int64_t used = 0;
    for (std::int64_t c = 0; c < clusters && static_cast<std::size_t>(c / 8) < bitmap.size(); ++c)
        used += (bitmap[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1;
    return used;
}

class NtfsVolumeTest : public Tovra::Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
    }
    Folder folder;
};

TEST_F(NtfsVolumeTest, OpensMkntfsVolumesOfEveryClusterSize)
{
    struct Case {
        int clusterSize;
        std::uint64_t megabytes;
    };
    for (const Case c : {Case{512, 16}, Case{1024, 16}, Case{4096, 32}, Case{65536, 64}}) {
        SCOPED_TRACE(c.clusterSize);
        const std::string image = folder / ("c" + std::to_string(c.clusterSize) + ".img");
        ASSERT_TRUE(makeNtfs(image, c.megabytes, "-L LABEL123456 -c " + std::to_string(c.clusterSize)));
        OpenVolume v;
        ASSERT_TRUE(v.open(image));
        EXPECT_EQ(v.vol.initialised, 1);
        EXPECT_EQ(v.vol.state(), VOL_OK);
        EXPECT_EQ(v.vol.blocksize, 512);
        EXPECT_EQ(v.vol.clustersize, c.clusterSize);
        EXPECT_EQ(v.vol.clusterfactor, c.clusterSize / 512);
        EXPECT_EQ(v.vol.clustersizeShift, std::countr_zero(static_cast<unsigned>(c.clusterSize)));
        EXPECT_EQ(v.vol.mftrecordsize, 1024);
        EXPECT_EQ(v.vol.indexrecordsize, 4096);
        EXPECT_EQ(v.vol.indexclustperrecord,
                  c.clusterSize <= 4096 ? 4096 / c.clusterSize : 4096 / 512);
        EXPECT_EQ(v.vol.version, 0x400);
        EXPECT_EQ(v.vol.bootSectorCopyOffset, v.vol.volsize);
        // Labels are cut to 10 characters.
        EXPECT_STREQ(v.vol.volumeLabel.data(), "LABEL12345");
        EXPECT_EQ(v.vol.bootIni, -1);
        const std::int64_t clusters = v.vol.volsize / v.vol.clusterfactor;
        EXPECT_EQ(v.vol.map.ceiling, clusters);
        EXPECT_EQ(v.vol.map.readOnly, 1);
        const std::int64_t used = usedClustersByNtfs3g(image, clusters);
        EXPECT_EQ(v.vol.sectorsInUse, used * v.vol.clusterfactor);
        EXPECT_EQ(NTFSGetClusterCount(v.driver, &v.vol, false), clusters - used);
        EXPECT_EQ(v.entry.sectorsUsed, v.vol.sectorsInUse);
        EXPECT_TRUE(v.entry.gflags & Ntfs::CF_NTFS);
        std::int64_t bitmapClusters = 0, bitmapBytes = 0;
        retBitMapSizeClusters(&v.vol, bitmapClusters, bitmapBytes);
        EXPECT_EQ(v.vol.bitmapUsedBytes, bitmapBytes);
        EXPECT_GE(getMFTSize(v.driver, &v.vol), 16);
        EXPECT_EQ(v.driver.getErrorCount(), 0);
        // A second open of an opened record reads nothing.
        const int reads = v.device->reads;
        EXPECT_TRUE(InitExistingNTFSVolume(v.driver, &v.drive, &v.entry, &v.vol, true));
        EXPECT_EQ(v.device->reads, reads);
    }
}

TEST_F(NtfsVolumeTest, RefusesWhatIsNotAnOpenableNtfsVolume)
{
    const std::string image = folder / "v.img";
    ASSERT_TRUE(makeNtfs(image, 16));
    {
        // A partition shorter than the file system.
        OpenVolume v;
        v.device = std::make_shared<FileDevice>(image, 0, 8 << 20);
        v.entry.partitionLink = std::make_shared<FileVolume>(v.device);
        v.entry.sectorCount = static_cast<std::int64_t>(v.device->getBlockCount());
        EXPECT_FALSE(InitExistingNTFSVolume(v.driver, &v.drive, &v.entry, &v.vol, true));
    }
    {
        // No partition to read from.
        OpenVolume v;
        v.entry.sectorCount = 32768;
        EXPECT_FALSE(InitExistingNTFSVolume(v.driver, &v.drive, &v.entry, &v.vol, true));
    }
    std::vector<std::uint8_t> bytes = readFile(image);
    // The OEM id in lower case is accepted; another is not.
    std::memcpy(&bytes[3], "ntfs", 4);
    writeFile(image, bytes);
    {
        OpenVolume v;
        EXPECT_TRUE(v.open(image));
    }
    std::memcpy(&bytes[3], "FAT3", 4);
    writeFile(image, bytes);
    {
        OpenVolume v;
        EXPECT_FALSE(v.open(image));
    }
    std::memcpy(&bytes[3], "NTFS", 4);
    // Three sectors per cluster: marked bad while copying, else left alone.
    bytes[0x0D] = 3;
    writeFile(image, bytes);
    {
        OpenVolume v;
        EXPECT_TRUE(v.open(image));
        EXPECT_EQ(v.vol.state(), VOL_OK);
        EXPECT_FALSE(v.entry.gflags & Ntfs::CF_NTFS);
    }
    {
        Tovra::ClonePoint source;
        source.setBool("Tovra::FlagCloneInProgressIndicator", true);
        OpenVolume v(&source);
        EXPECT_TRUE(v.open(image));
        EXPECT_EQ(v.vol.state(), VOL_BAD);
        EXPECT_EQ(v.driver.getLastErrorId(), static_cast<int>(ERROR_BAD_NTFS_CLUSTER_SIZE_DETECTED));
    }
}

// A volume with resident, fragmented, sparse and multi-stream files and a
// root directory whose index no longer fits its record.
class FilledVolumeTest : public NtfsVolumeTest {
protected:
    static constexpr int kFiles = 24;

    void SetUp() override
    {
        NtfsVolumeTest::SetUp();
        if (IsSkipped())
            return;
        image = folder / "filled.img";
        ASSERT_TRUE(makeNtfs(image, 32, "-c 4096"));
        std::string script = "set -e; cd '" + (folder / "") + "'; I='" + image + "';";
        for (int i = 1; i <= kFiles; ++i) {
            const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat";
            contents[name] = randomBytes(8192, static_cast<unsigned>(i));
            writeFile(folder / name, contents[name]);
            script += "ntfscp -q \"$I\" " + name + " " + name + ";";
        }
        // Space taken in turns by two files: frag.bin gets one run per turn,
        // then its data is written into them.
        script += fragmentedFileScript(folder);
        contents["frag.bin"] = randomBytes(98304, 100);
        writeFile(folder / "frag.bin", contents["frag.bin"]);
        script += "ntfscp -q \"$I\" frag.bin frag.bin;";
        contents["small.txt"] = randomBytes(100, 101);
        contents["sparse.bin"] = randomBytes(20000, 102);
        contents["boot.ini"] = {'[', 'b', 'o', 'o', 't', ']', '\n'};
        stream = randomBytes(9000, 103);
        for (const char* name : {"small.txt", "sparse.bin", "boot.ini"}) {
            writeFile(folder / name, contents[name]);
            script += std::string("ntfscp -q \"$I\" ") + name + " " + name + ";";
        }
        writeFile(folder / "stream", stream);
        script += "ntfscp -q -N side \"$I\" stream small.txt;";
        script += "ntfsfallocate -o 1048576 -l 65536 \"$I\" sparse.bin;";
        ASSERT_EQ(run("bash -c '" + shellEscape(script) + "'"), 0);
        contents["sparse.bin"].resize(1048576 + 65536, 0);
        ASSERT_TRUE(volume.open(image));
    }


    std::string image;
    std::map<std::string, std::vector<std::uint8_t>> contents;
    std::vector<std::uint8_t> stream;
    OpenVolume volume;
};

TEST_F(FilledVolumeTest, FileDataMatchesNtfscat)
{
    for (const auto& [name, bytes] : contents) {
        SCOPED_TRACE(name);
        const std::int64_t record = lookUp(volume, name.c_str());
        ASSERT_GE(record, 64);
        const std::vector<std::uint8_t> data = engineData(volume, record);
        EXPECT_EQ(data, bytes);
        EXPECT_EQ(data, ntfscat(image, name));
    }
    const std::int64_t small = lookUp(volume, "small.txt");
    EXPECT_EQ(engineData(volume, small, "side"), stream);
    EXPECT_EQ(engineData(volume, small, "side"), ntfscat(image, "small.txt", "-a 0x80 -n side"));
    EXPECT_EQ(volume.vol.bootIni, lookUp(volume, "boot.ini"));
}

TEST_F(FilledVolumeTest, RunListsAndRecords)
{
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    // The fragmented file's runs cover its allocation and map every VCN.
    const std::int64_t frag = lookUp(volume, "frag.bin");
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    const std::uint8_t* data = findAttribute(mft.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    RunWalker walker(volume.driver, data);
    DecodedRun decoded;
    int runs = 0;
    std::int64_t clusters = 0;
    while (walker.next(decoded)) {
        ++runs;
        for (std::int64_t v = decoded.vcn; v < decoded.vcn + decoded.length; ++v) {
            std::int64_t start = 0, length = 0, lcn = 0, real = 0;
            ASSERT_TRUE(VCNtoLCN(volume.driver, data, v, start, length, lcn, real));
            EXPECT_EQ(start, decoded.vcn);
            EXPECT_EQ(lcn, decoded.lcn);
            EXPECT_EQ(real, decoded.length);
        }
        clusters += decoded.length;
    }
    EXPECT_FALSE(walker.leftArea());
    EXPECT_GT(runs, 3);
    EXPECT_EQ(clusters, lei64(data + Attr::lastVcn) + 1);
    std::int64_t count = 0;
    EXPECT_EQ(getAttributeAverageRunLength(volume.driver, &volume.vol, data, count), clusters * 4096 / runs);
    EXPECT_EQ(count, runs);
    std::int64_t start = 0, length = 0, lcn = 0, real = 0;
    EXPECT_FALSE(VCNtoLCN(volume.driver, data, clusters, start, length, lcn, real));

    // The sparse file's hole maps to no clusters.
    const std::int64_t sparse = lookUp(volume, "sparse.bin");
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, sparse, mft.data()));
    data = findAttribute(mft.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(ATTR_COMPRESSED(data));
    ASSERT_TRUE(VCNtoLCN(volume.driver, data, 100, start, length, lcn, real));
    EXPECT_EQ(real, 0);

    // Names of records, and the root index beyond its record.
    std::uint16_t flags = 0;
    EXPECT_EQ(readMFTFilename(volume.driver, &volume.vol, 64, flags), "f01.dat");
    EXPECT_TRUE(flags & FileRecord::inUse);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_ROOT, mft.data()));
    EXPECT_NE(findAttribute(mft.data(), volume.vol.mftrecordsize, AT_INDEX_ALLOCATION, true), nullptr);
    // Record 0 written back is what the next read of it answers.
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, 0, mft.data()));
    EXPECT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, 0, mft.data(), true));
    std::vector<std::uint8_t> again(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, 0, again.data()));
    EXPECT_EQ(again, mft);
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
}

TEST_F(FilledVolumeTest, DirectoryLookUps)
{
    std::vector<std::uint8_t> root(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_ROOT, root.data()));
    std::set<std::int64_t> expected;
    for (int i = 1; i <= kFiles; ++i) {
        const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".dat";
        EXPECT_EQ(lookUp(volume, name.c_str()), 63 + i) << name;
        expected.insert(63 + i);
    }
    // Without regard to case, and names that are not there.
    EXPECT_EQ(lookUp(volume, "F07.DAT"), 70);
    EXPECT_EQ(lookUp(volume, "Frag.Bin"), lookUp(volume, "frag.bin"));
    EXPECT_EQ(lookUp(volume, "f25.dat"), -1);
    EXPECT_EQ(lookUp(volume, "a.dat"), -1);
    EXPECT_EQ(lookUp(volume, "zzz"), -1);
    EXPECT_EQ(lookUp(volume, "$MFT"), 0);

    Tovra::Utilities::Glob pattern(u"F*.DAT", true);
    std::vector<std::int64_t> found;
    EXPECT_TRUE(NTFSGetDirByPattern(volume.driver, &volume.vol, root.data(), pattern, found));
    EXPECT_EQ(std::set<std::int64_t>(found.begin(), found.end()), expected);
    Tovra::Utilities::Glob none(u"Q*", true);
    found.clear();
    EXPECT_FALSE(NTFSGetDirByPattern(volume.driver, &volume.vol, root.data(), none, found));
}

TEST_F(FilledVolumeTest, PartialReadsAndWrites)
{
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    const auto& bytes = contents["frag.bin"];
    // Unaligned ranges, across runs, and past the end.
    for (const auto& [offset, length] : {std::pair<std::int64_t, std::int64_t>{700, 100}, {8190, 9000},
                                        {4095, 40000}, {98290, 100}, {98304, 10}}) {
        SCOPED_TRACE(offset);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length) + 16, 0xEE);
        std::int64_t got = -1;
        ASSERT_TRUE(NTFSReadAttribute(volume.driver, &volume.vol, mft.data(), AT_DATA, nullptr, offset, length,
                                      buffer.data(), &got));
        const std::int64_t expected = std::max<std::int64_t>(0, std::min<std::int64_t>(length, 98304 - offset));
        ASSERT_EQ(got, expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, bytes.begin() + offset));
        EXPECT_EQ(buffer[static_cast<std::size_t>(got)], 0xEE);
    }
    // A write is rounded up to whole sectors from the caller's buffer.
    std::vector<std::uint8_t> patch(512, 0x5A);
    std::int64_t written = 0;
    ASSERT_TRUE(NTFSWriteAttribute(volume.driver, &volume.vol, mft.data(), frag, AT_DATA, nullptr, 8192, 100,
                                   patch.data(), &written));
    EXPECT_EQ(written, 512);
    std::vector<std::uint8_t> expected = bytes;
    std::fill(expected.begin() + 8192, expected.begin() + 8192 + 512, 0x5A);
    EXPECT_EQ(ntfscat(image, "frag.bin"), expected);

    // A resident write rewrites the record; ntfs-3g reads it back.
    const std::int64_t small = lookUp(volume, "small.txt");
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, small, mft.data()));
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_TRUE(NTFSWriteAttribute(volume.driver, &volume.vol, mft.data(), small, AT_DATA, nullptr, 10, 5,
                                   text.data(), &written));
    EXPECT_EQ(written, 5);
    expected = contents["small.txt"];
    std::copy(text.begin(), text.end(), expected.begin() + 10);
    EXPECT_EQ(ntfscat(image, "small.txt"), expected);
    EXPECT_EQ(run("ntfsfix -n '" + image + "'"), 0);
}

TEST_F(FilledVolumeTest, DirtyVolumeIsRefusedUnlessOverridden)
{
    // Set the dirty bit through the engine; ntfs-3g sees it.
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_VOLUME, mft.data()));
    const std::uint8_t* info = findAttribute(mft.data(), volume.vol.mftrecordsize, AT_VOLUME_INFORMATION, false);
    ASSERT_NE(info, nullptr);
    std::uint8_t flags[2];
    std::memcpy(flags, info + loadLittleEndian16(info + Attr::valueOffset) + 0x0A, 2);
    flags[0] |= 1;
    std::int64_t written = 0;
    ASSERT_TRUE(NTFSWriteAttribute(volume.driver, &volume.vol, mft.data(), FILE_VOLUME, AT_VOLUME_INFORMATION,
                                   nullptr, 0x0A, 2, flags, &written));
    // The mirror is the load's to rebuild; here the record is copied by hand.
    std::vector<std::uint8_t> bytes = readFile(image);
    const auto at = static_cast<std::ptrdiff_t>(volume.vol.mftCluster() * 4096 + 3 * 1024);
    const auto mirror = static_cast<std::ptrdiff_t>(volume.vol.mftMirrorCluster() * 4096 + 3 * 1024);
    std::copy(bytes.begin() + at, bytes.begin() + at + 1024, bytes.begin() + mirror);
    writeFile(image, bytes);
    EXPECT_NE(output("ntfsinfo -f -m '" + image + "'").find("Volume Flags: 0x0001"), std::string::npos);

    Tovra::ClonePoint source;
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    auto& batch = Tovra::legacyRunFlags().batch;
    const bool oldBatch = batch;
    struct Case {
        bool batch;
        bool ignore;
        bool stateCheck;
        std::int16_t state;
    };
    // Batch runs are checked too; -NTIC lets it through; without the state
    // check nothing is looked at.
    for (const Case c : {Case{false, false, true, VOL_BAD}, Case{true, false, true, VOL_BAD},
                         Case{true, true, true, VOL_OK}, Case{false, false, false, VOL_OK}}) {
        SCOPED_TRACE(testing::Message() << c.batch << c.ignore << c.stateCheck);
        batch = c.batch;
        OpenVolume v(&source);
        v.driver.values.ignoreCHKDSKBit = c.ignore ? 1 : 0;
        ASSERT_TRUE(v.open(image, c.stateCheck));
        EXPECT_EQ(v.vol.state(), c.state);
        if (c.state == VOL_BAD) {
            EXPECT_EQ(v.driver.getLastErrorId(), static_cast<int>(ERROR_CHKDISK_BIT_SET_VOLUME_UNSTABLE));
            EXPECT_EQ(v.driver.values.chkdskWarning, 0);
        }
    }
    batch = oldBatch;
    EXPECT_EQ(run("ntfsfix -d '" + image + "'"), 0);
    OpenVolume clean(&source);
    ASSERT_TRUE(clean.open(image));
    EXPECT_EQ(clean.vol.state(), VOL_OK);
}

TEST_F(FilledVolumeTest, FailedReadsAreNeverData)
{
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    // The device fails: the read raises or fails, and hands nothing back as
    // data (the records read with the root's are let go first).
    dropMftWindow(&volume.vol);
    volume.device->failReads = true;
    bool ok = false;
    try {
        ok = NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data());
    } catch (...) {
        ok = false;
    }
    EXPECT_FALSE(ok);
    volume.device->failReads = false;
    // Without a partition handle nothing is read or written.
    const auto handle = volume.vol.partitionHandle;
    volume.vol.partitionHandle.reset();
    std::vector<std::uint8_t> sector(512);
    EXPECT_FALSE(ReadPhysSectors(volume.driver, &volume.vol, 0, 1, sector.data()));
    EXPECT_FALSE(WritePhysSectors(volume.driver, &volume.vol, 0, 1, sector.data()));
    EXPECT_FALSE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    volume.vol.partitionHandle = handle;
    // Past the partition: a failure while asked, internal error 25041 while copying.
    const std::int64_t end = volume.vol.sectorCount * 512;
    std::vector<std::uint8_t> buffer(2048);
    EXPECT_TRUE(ReadNTFSVolume(volume.driver, &volume.vol, end - 1024, 1000, buffer.data()));
    EXPECT_FALSE(ReadNTFSVolume(volume.driver, &volume.vol, end - 512, 1000, buffer.data()));
    Tovra::ClonePoint source;
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    source.setBool("Corvane::noWrite", true);
    OpenVolume copying(&source);
    ASSERT_TRUE(copying.open(image));
    try {
        ReadNTFSVolume(copying.driver, &copying.vol, end - 512, 1000, buffer.data());
        ADD_FAILURE() << "no error";
    } catch (const Tovra::GError& error) {
        EXPECT_EQ(error.getId(), 25041);
    }
    // Flag No Write: the first write stops the operation.
    try {
        WriteNTFSVolume(copying.driver, &copying.vol, 0, 100, buffer.data());
        ADD_FAILURE() << "no error";
    } catch (const Tovra::GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_CANNOT_WRITE_NTFS_WITH_FLAG_NO_WRITE));
    }
}

TEST_F(FilledVolumeTest, DamagedRecords)
{
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> bytes = readFile(image);
    const std::int64_t at = volume.vol.mftCluster() * 4096 + frag * 1024;
    std::vector<std::uint8_t> mft(1024);
    auto reopen = [&](auto change) {
        std::vector<std::uint8_t> damaged = bytes;
        change(damaged.data() + at);
        writeFile(image, damaged);
        auto v = std::make_unique<OpenVolume>();
        EXPECT_TRUE(v->open(image));
        return v;
    };
    // "BAAD", and a stride whose end does not carry the sequence number.
    auto v = reopen([](std::uint8_t* r) { std::memcpy(r, "BAAD", 4); });
    EXPECT_FALSE(NTFSReadMFT(v->driver, &v->vol, frag, mft.data()));
    v = reopen([](std::uint8_t* r) { r[1022] ^= 0xFF; });
    EXPECT_FALSE(NTFSReadMFT(v->driver, &v->vol, frag, mft.data()));
    // An attribute of length 0 or one past the record ends the walk with a
    // damaged-volume error, never a loop.
    for (const std::uint32_t length : {0u, 0x10000u}) {
        v = reopen([length](std::uint8_t* r) { storeLittleEndian32(r + loadLittleEndian16(r + 0x14) + 4, length); });
        ASSERT_TRUE(NTFSReadMFT(v->driver, &v->vol, frag, mft.data()));
        try {
            findAttribute(mft.data(), 1024, AT_DATA, true);
            ADD_FAILURE() << "no error";
        } catch (const Tovra::GError& error) {
            EXPECT_EQ(error.getId(), static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED));
        }
    }
    writeFile(image, bytes);
}

TEST_F(FilledVolumeTest, LogFileOfAFreshVolumeIsClean)
{
    std::vector<std::uint8_t> log(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_LOGFILE, log.data()));
    const std::uint8_t* data = findAttribute(log.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(checkNtfsLogFileInUse(volume.driver, &volume.vol, log.data(), lei64(data + Attr::allocatedSize)));
    // A log whose first page cannot be read cannot be checked: in use.
    std::vector<std::uint8_t> small(volume.vol.mftrecordsize);
    const std::int64_t record = lookUp(volume, "small.txt");
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, record, small.data()));
    EXPECT_TRUE(checkNtfsLogFileInUse(volume.driver, &volume.vol, small.data(), 100));
}

TEST_F(FilledVolumeTest, VolumeCheckBeforeCapture)
{
    EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry), 2);
    EXPECT_EQ(volume.driver.getErrorCount(), 0);
    EXPECT_GT(volume.vol.totalRootMftRecs, 16);
    EXPECT_EQ(volume.vol.totalNonCopiedBytes, 0);
    EXPECT_EQ(volume.vol.map.readOnly, 1);
    EXPECT_EQ(volume.vol.map.nodesInUse, 1u);

    const std::int64_t clusterSize = volume.vol.clustersize;
    volume.vol.clustersize = 131072;
    EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry), 0);
    EXPECT_EQ(volume.driver.getLastErrorId(), static_cast<int>(ERROR_UNHANDLED_NTFS_CLUSTER_SIZE));
    volume.vol.clustersize = clusterSize;

    // frag.bin's first run moved so that it ends one cluster past the partition.
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    std::vector<std::uint8_t> original = mft;
    std::uint8_t* data = findAttribute(mft.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    std::uint8_t* pairs = data + loadLittleEndian16(data + Attr::mappingPairsOffset);
    ASSERT_EQ(pairs[0], 0x21);
    const std::int64_t lcn = volume.vol.sectorCount / volume.vol.clusterfactor - pairs[1] + 1;
    storeLittleEndian16(pairs + 2, static_cast<std::uint16_t>(lcn));
    ASSERT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, frag, mft.data(), true));
    EXPECT_EQ(checkBitmap(volume.driver, &volume.vol), 0);
    EXPECT_EQ(volume.driver.getLastErrorId(),
              static_cast<int>(ERROR_VOLUME_ADDRESSES_CLUSTERS_BEYOND_PARTITION_BOUNDARY));
    EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry), 1);

    // An attribute of length 0 ends the walk with a damaged-volume error.
    mft = original;
    storeLittleEndian32(mft.data() + loadLittleEndian16(mft.data() + 0x14) + 4, 0);
    ASSERT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, frag, mft.data(), true));
    EXPECT_EQ(checkBitmap(volume.driver, &volume.vol), 0);
    EXPECT_EQ(volume.driver.getLastErrorId(), static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED));
    ASSERT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, frag, original.data(), true));
    EXPECT_EQ(checkBitmap(volume.driver, &volume.vol), 2);
}

// What the check tells the cloner's display: the files it is told of, and
// whether each was ended.
class CheckDisplay : public ProgressCallback {
public:
    void onProgress0(std::uint64_t) override {}
    void onMessage(const std::string&) override {}
    void prePartitionClone(ClonePoint*) override {}
    void postPartitionClone(ClonePoint*) override {}
    void preFileClone(ClonePoint*, const std::u16string& name, std::uint64_t) override
    {
        files.emplace_back(name.begin(), name.end());
    }
    void fileClone(ClonePoint*, const std::u16string&) override {}
    void postFileClone(ClonePoint*, const std::u16string& name) override
    {
        ended.emplace_back(name.begin(), name.end());
    }
    void recordBadSectors(Disk::BlockDevice&, std::uint64_t, std::vector<std::uint64_t>&) override {}
    std::vector<std::string> files;
    std::vector<std::string> ended;
};

// The check's percentage is the display's current file: "  0% complete"
// first, then each higher percentage once with a dot for every 3 percent,
// and the full bar of 33 dots at the end; each percentage's file ends.
TEST_F(FilledVolumeTest, VolumeCheckShowsItsPercentage)
{
    CheckDisplay display;
    volume.driver.progressDisplay = &display;
    EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry), 2);
    volume.driver.progressDisplay = nullptr;
    ASSERT_GE(display.files.size(), 3u);
    EXPECT_EQ(display.files.front(), "  0% complete");
    EXPECT_EQ(display.files.back(), "100% complete " + std::string(33, '.'));
    const std::int64_t records = getMFTSize(volume.driver, &volume.vol);
    std::vector<std::string> expected;
    unsigned shown = 0;
    for (std::int64_t i = 0; i < records; ++i) {
        const auto p = static_cast<unsigned>(i * 1000 / (records * 10));
        if (p <= shown)
            continue;
        shown = p;
        char text[64];
        std::snprintf(text, sizeof text, "%3u%% complete %s", p, std::string(p / 3, '.').c_str());
        expected.emplace_back(text);
    }
    expected.push_back(display.files.back());
    EXPECT_EQ(std::vector<std::string>(display.files.begin() + 1, display.files.end()), expected);
    EXPECT_EQ(display.ended, expected);
}

// The room the load needs, taken in the check's walk of the FILE records,
// is what a walk of its own finds, with and without a run that does not fit
// (frag.bin's record left without room to split a run, the used clusters
// made few), and the walk reads the records no more than the check alone.
TEST_F(FilledVolumeTest, TheCheckTakesTheRoomInItsOwnWalk)
{
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    storeLittleEndian32(mft.data() + FileRecord::bytesAllocated,
                        Core::loadLittleEndian32(mft.data() + FileRecord::bytesInUse) + 8);
    ASSERT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, frag, mft.data(), true));
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_MFT, mft.data()));
    const std::uint8_t* data = findAttribute(mft.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    watchRuns(volume, data);

    const std::int64_t used = volume.vol.sectorsInUse;
    const std::int64_t factor = volume.vol.clusterfactor;
    for (const std::int64_t inUse : {used, 27 * factor}) {
        SCOPED_TRACE(inUse);
        volume.vol.sectorsInUse = inUse;
        dropMftWindow(&volume.vol);
        volume.device->watchedBytes = 0;
        EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry), 2);
        const std::uint64_t checkAlone = volume.device->watchedBytes;

        dropMftWindow(&volume.vol);
        volume.device->watchedBytes = 0;
        RunRoomNeed room(volume.vol);
        EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry, &room), 2);
        EXPECT_EQ(volume.device->watchedBytes, checkAlone) << "the FILE records read by the check and the room";
        EXPECT_GT(checkAlone, 0u);
        EXPECT_EQ(room.sectors(), runRoomNeed(volume.driver, &volume.vol));
        // 27 clusters in use leave room for 30: frag.bin's runs of 4 end beyond.
        if (inUse != used) {
            EXPECT_GT(room.sectors(), 30 * factor);
        }
    }
    volume.vol.sectorsInUse = used;
}

// A record whose attribute has length 0: the check shows the damaged volume
// and the room raises it once the check has ended, as the walk of its own
// after the check did.
TEST_F(FilledVolumeTest, ADamagedRecordFailsTheCheckAndTheRoomAsBefore)
{
    const std::int64_t frag = lookUp(volume, "frag.bin");
    std::vector<std::uint8_t> mft(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, frag, mft.data()));
    storeLittleEndian32(mft.data() + loadLittleEndian16(mft.data() + 0x14) + 4, 0);
    ASSERT_TRUE(NTFSRewriteMFT(volume.driver, &volume.vol, frag, mft.data(), true));
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged);
        const int errors = volume.driver.getErrorCount();
        RunRoomNeed room(volume.vol);
        int id = 0;
        try {
            EXPECT_EQ(checkVol(volume.driver, &volume.vol, &volume.entry, merged ? &room : nullptr), 1);
            EXPECT_EQ(volume.driver.getLastErrorId(), static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED));
            runRoomNeed(volume.driver, &volume.vol);
        } catch (const Tovra::GError& error) {
            id = error.getId();
        }
        EXPECT_EQ(id, static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED));
        EXPECT_EQ(volume.driver.getLastErrorId(), static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED));
        EXPECT_EQ(volume.driver.getErrorCount(), errors + 1) << "the damage is shown once";
        EXPECT_EQ(volume.vol.map.nodesInUse, 1u) << "the map left as the check leaves it";
    }
}

// A $LogFile whose one client still has a dirty page table: a restart page
// and the client's restart record written into the log's clusters.
TEST_F(FilledVolumeTest, LogFileInUseIsRefusedUnlessOverridden)
{
    std::vector<std::uint8_t> log(volume.vol.mftrecordsize);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, FILE_LOGFILE, log.data()));
    const std::uint8_t* data = findAttribute(log.data(), volume.vol.mftrecordsize, AT_DATA, true);
    ASSERT_NE(data, nullptr);
    const std::int64_t logSize = lei64(data + Attr::allocatedSize);
    std::int64_t start = 0, length = 0, lcn = 0, real = 0;
    ASSERT_TRUE(VCNtoLCN(volume.driver, data, 0, start, length, lcn, real));
    ASSERT_GE(length * 4096, 8 * 4096);
    const std::int64_t at = lcn * 4096;

    const std::uint64_t lsn = 0x808; // record at byte 0x40 of the log page at 0x4000
    auto restartPage = [&](std::uint16_t flags) {
        std::vector<std::uint8_t> page(4096, 0);
        NTUpdateSequenceArray array(page.data(), "RSTR", 0x1E, 4096);
        storeLittleEndian32(&page[0x10], 4096);
        storeLittleEndian32(&page[0x14], 4096);
        storeLittleEndian16(&page[0x18], 0x30);
        storeLittleEndian16(&page[0x1A], 1);
        storeLittleEndian16(&page[0x1C], 1);
        std::uint8_t* area = &page[0x30];
        storeLittleEndian64(area, lsn);
        storeLittleEndian16(area + 8, 1);
        storeLittleEndian16(area + 0x0C, 0);
        storeLittleEndian16(area + 0x0E, flags);
        storeLittleEndian32(area + 0x10, 44);
        storeLittleEndian16(area + 0x16, 0x30);
        storeLittleEndian16(area + 0x24, 0x30);
        storeLittleEndian16(area + 0x26, 0x40);
        storeLittleEndian64(area + 0x30 + 8, lsn);
        storeLittleEndian16(area + 0x30 + 0x12, 0xFFFF);
        array.pack();
        return page;
    };
    auto recordPage = [&](std::uint32_t dirtyLength, std::uint16_t usaCount) {
        std::vector<std::uint8_t> page(4096, 0);
        NTUpdateSequenceArray array(page.data(), "RCRD", 0x28, 4096);
        std::uint8_t* header = &page[0x40];
        storeLittleEndian64(header, lsn);
        storeLittleEndian32(header + 0x18, 64);
        storeLittleEndian16(header + 0x1E, 0);
        storeLittleEndian32(header + 0x20, 2);
        storeLittleEndian32(header + 0x30 + 0x38, dirtyLength);
        array.pack();
        storeLittleEndian16(&page[6], usaCount);
        return page;
    };
    const std::vector<std::uint8_t> original = readFile(image);
    auto withLog = [&](std::uint16_t flags, std::uint32_t dirty, std::uint16_t usaCount) {
        std::vector<std::uint8_t> bytes = original;
        const auto restart = restartPage(flags);
        const auto records = recordPage(dirty, usaCount);
        std::copy(restart.begin(), restart.end(), bytes.begin() + at);
        std::copy(records.begin(), records.end(), bytes.begin() + at + 0x4000);
        writeFile(image, bytes);
        return checkNtfsLogFileInUse(volume.driver, &volume.vol, log.data(), logSize);
    };
    EXPECT_FALSE(withLog(0x0001, 0, 9));
    // Cleanly dismounted: clean whatever the client holds.
    EXPECT_FALSE(withLog(0x0003, 8, 9));
    // A log page whose update sequence does not cover it cannot be checked.
    EXPECT_TRUE(withLog(0x0001, 0, 5));
    EXPECT_TRUE(withLog(0x0001, 8, 9));

    Tovra::ClonePoint source;
    source.setBool("Tovra::FlagCloneInProgressIndicator", true);
    auto& batch = Tovra::legacyRunFlags().batch;
    struct Case {
        bool batch;
        bool ignore;
        std::int16_t state;
    };
    for (const Case c : {Case{false, false, VOL_BAD}, Case{true, false, VOL_BAD}, Case{true, true, VOL_OK}}) {
        SCOPED_TRACE(testing::Message() << c.batch << c.ignore);
        batch = c.batch;
        OpenVolume v(&source);
        v.driver.values.ignoreBadLog = c.ignore ? 1 : 0;
        ASSERT_TRUE(v.open(image));
        EXPECT_EQ(v.vol.state(), c.state);
        if (c.state == VOL_BAD) {
            EXPECT_EQ(v.driver.getLastErrorId(), static_cast<int>(ERROR_NTFS_LOGFILE_FLUSHED_RESTART));
        }
    }
    batch = false;
    writeFile(image, original);
}

} // namespace

TEST_F(NtfsVolumeTest, RootSwapAndHibernationFilesAreLeftOutOfTheCopy)
{
    const std::string image = folder / "skip.img";
    ASSERT_TRUE(makeNtfs(image, 32));
    writeFile(folder / "page", randomBytes(3 << 20, 1));
    writeFile(folder / "hiber", randomBytes(2 << 20, 2));
    writeFile(folder / "keep", randomBytes(1 << 20, 3));
    ASSERT_EQ(run("cd '" + folder / "" + "' && ntfscp -q skip.img page pagefile.sys && ntfscp -q skip.img hiber hiberfil.sys"
                  " && ntfscp -q skip.img keep keep.bin"),
              0);
    OpenVolume v;
    ASSERT_TRUE(v.open(image));
    const std::int64_t hiber = lookUp(v, "hiberfil.sys");
    const std::int64_t page = lookUp(v, "pagefile.sys");
    ASSERT_GT(hiber, 0);
    ASSERT_GT(page, 0);

    Tovra::clearExcludedMftRecords();
    setupExclusionList(v.driver, &v.vol);
    // In table order: the hibernation file first.
    ASSERT_EQ(Tovra::getExcludedMftRecordCount(), 2u);
    EXPECT_TRUE(Tovra::isExcludedMftRecord(static_cast<std::uint64_t>(hiber)));
    EXPECT_TRUE(Tovra::isExcludedMftRecord(static_cast<std::uint64_t>(page)));
    EXPECT_FALSE(Tovra::isExcludedMftRecord(static_cast<std::uint64_t>(lookUp(v, "keep.bin"))));

    // The check counts their data as not copied: at least the 5 MiB of the two files.
    EXPECT_EQ(checkVol(v.driver, &v.vol, &v.entry), 2);
    EXPECT_GE(v.vol.totalNonCopiedBytes, 5 << 20);
    EXPECT_LT(v.vol.totalNonCopiedBytes, 6 << 20);
    Tovra::clearExcludedMftRecords();
}

namespace {

// Mapping pairs for (lcn, clusters) runs, ended by the terminator.
std::vector<std::uint8_t> mappingPairs(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs)
{
    auto bytesOf = [](std::int64_t v) {
        int n = 1;
        while (n < 8 && (v < -(std::int64_t(1) << (8 * n - 1)) || v >= (std::int64_t(1) << (8 * n - 1))))
            ++n;
        return n;
    };
    std::vector<std::uint8_t> pairs;
    std::int64_t lcn = 0;
    for (const auto& [start, length] : runs) {
        const std::int64_t delta = start - lcn;
        const int l = bytesOf(length);
        const int o = bytesOf(delta);
        pairs.push_back(static_cast<std::uint8_t>(o << 4 | l));
        for (int i = 0; i < l; ++i)
            pairs.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        for (int i = 0; i < o; ++i)
            pairs.push_back(static_cast<std::uint8_t>(delta >> (8 * i)));
        lcn = start;
    }
    pairs.push_back(0);
    return pairs;
}

// The FILE records of a volume image as its $MFT holds them, update
// sequences undone; record 0 first.
std::vector<std::vector<std::uint8_t>> recordsOnImage(const std::vector<std::uint8_t>& bytes, std::int64_t mftOffset,
                                                      std::int64_t records)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (std::int64_t n = 0; n < records; ++n) {
        std::vector<std::uint8_t> record(bytes.begin() + mftOffset + n * 1024, bytes.begin() + mftOffset + (n + 1) * 1024);
        NTUpdateSequenceArray(record.data(), 1024).unpack();
        out.push_back(std::move(record));
    }
    return out;
}

} // namespace

// The $MFT cut into runs at the given VCNs, every other piece moved to free
// clusters (its old place overwritten): each record reads as it was, also one
// whose two halves lie in different runs, in any order; a record rewritten
// reads back as written.
TEST_F(NtfsVolumeTest, RecordsOfAFragmentedMftReadWholeInAnyOrder)
{
    struct Case {
        const char* options;
        std::vector<std::int64_t> cuts;
    };
    const Case cases[] = {
        {"-c 512", {7}},             // record 3 in two runs
        {"-c 512", {1, 2, 9, 20}},   // runs of one cluster, halves of records 0 and 4 apart
        {"-c 1024", {5, 6, 13}},     // whole records, a run of one record
        {"-c 4096", {2}},            // four records a cluster
    };
    const std::string image = folder / "fragmented.img";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(makeNtfs(image, 64, c.options));
        std::vector<std::uint8_t> bytes = readFile(image);
        const std::int64_t C = loadLittleEndian16(&bytes[0x0B]) * bytes[0x0D];
        const auto mftLcn = static_cast<std::int64_t>(Core::loadLittleEndian64(&bytes[0x30]));
        std::vector<std::uint8_t> master(bytes.begin() + mftLcn * C, bytes.begin() + mftLcn * C + 1024);
        ASSERT_TRUE(NTUpdateSequenceArray(master.data(), 1024).unpack());
        std::uint8_t* data = findAttribute(master.data(), 1024, AT_DATA, true);
        ASSERT_NE(data, nullptr);
        const std::int64_t records = attrValueSize(data) / 1024;
        const std::int64_t clusters = lei64(data + Attr::lastVcn) + 1;
        const std::vector<std::vector<std::uint8_t>> before = recordsOnImage(bytes, mftLcn * C, records);

        // Free clusters past the $MFT, as many as it has, from an odd one on.
        const std::string text = output("ntfscat -i 6 '" + image + "'");
        std::int64_t free = -1;
        for (std::int64_t f = mftLcn + clusters + 1; free < 0 && (f + clusters) / 8 < std::int64_t(text.size()); f += 2) {
            bool clear = true;
            for (std::int64_t k = 0; clear && k < clusters; ++k)
                clear = ((static_cast<std::uint8_t>(text[static_cast<std::size_t>((f + k) / 8)]) >> ((f + k) % 8)) & 1) == 0;
            if (clear)
                free = f;
        }
        ASSERT_GT(free, 0);
        std::vector<std::int64_t> edges = c.cuts;
        edges.insert(edges.begin(), 0);
        edges.push_back(clusters);
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
            const std::int64_t vcn = edges[i];
            const std::int64_t length = edges[i + 1] - vcn;
            if (i % 2 == 0) {
                runs.emplace_back(mftLcn + vcn, length);
                continue;
            }
            std::memcpy(&bytes[(free + vcn) * C], &bytes[(mftLcn + vcn) * C], length * C);
            std::memset(&bytes[(mftLcn + vcn) * C], 0xEE, length * C);
            runs.emplace_back(free + vcn, length);
        }
        // The longer pairs push the attributes after $DATA on.
        const std::vector<std::uint8_t> pairs = mappingPairs(runs);
        const std::uint16_t pairsAt = loadLittleEndian16(data + Attr::mappingPairsOffset);
        const std::uint32_t oldLength = attrLength(data);
        const auto newLength = static_cast<std::uint32_t>((pairsAt + pairs.size() + 7) / 8 * 8);
        const auto after = static_cast<std::uint32_t>(data - master.data()) + oldLength;
        const std::uint32_t inUse = Core::loadLittleEndian32(master.data() + FileRecord::bytesInUse);
        ASSERT_LE(inUse + newLength - oldLength, 1024u - 8);
        std::memmove(data + newLength, master.data() + after, inUse - after);
        std::memset(data + pairsAt, 0, newLength - pairsAt);
        std::memcpy(data + pairsAt, pairs.data(), pairs.size());
        storeLittleEndian32(data + Attr::length, newLength);
        storeLittleEndian32(master.data() + FileRecord::bytesInUse, inUse + newLength - oldLength);
        std::vector<std::uint8_t> packed = master;
        NTUpdateSequenceArray(packed.data(), 1024).pack();
        // Record 0 moves with its run when the first piece moves; it stays at mftLcn here.
        std::memcpy(&bytes[mftLcn * C], packed.data(), 1024);
        writeFile(image, bytes);

        OpenVolume v;
        ASSERT_TRUE(v.open(image));
        std::vector<std::uint8_t> record(1024);
        ASSERT_TRUE(NTFSReadMFT(v.driver, &v.vol, 0, record.data()));
        EXPECT_EQ(record, master);
        std::vector<std::int64_t> order;
        for (std::int64_t n = 1; n < records; ++n)
            order.push_back(n);
        for (std::int64_t n = records - 1; n >= 1; --n)
            order.push_back(n);
        for (std::int64_t n = 1; n < records; n += 3)
            order.push_back(records - n);
        for (const std::int64_t n : order) {
            SCOPED_TRACE(n);
            std::fill(record.begin(), record.end(), 0);
            ASSERT_TRUE(NTFSReadMFT(v.driver, &v.vol, n, record.data()));
            EXPECT_EQ(record, before[static_cast<std::size_t>(n)]);
        }
        EXPECT_FALSE(NTFSReadMFT(v.driver, &v.vol, records, record.data()));

        // A record read through the window, rewritten, reads as written.
        const std::int64_t changed = records / 2;
        ASSERT_TRUE(NTFSReadMFT(v.driver, &v.vol, changed, record.data()));
        record[0x100] ^= 0x5A;
        const std::vector<std::uint8_t> written = record;
        ASSERT_TRUE(NTFSRewriteMFT(v.driver, &v.vol, changed, record.data(), true));
        std::vector<std::uint8_t> again(1024);
        ASSERT_TRUE(NTFSReadMFT(v.driver, &v.vol, changed, again.data()));
        EXPECT_EQ(again, written);
    }
}

// A look ahead from inside the window of FILE records stops at its end:
// the window stays on the records about to be moved.
TEST_F(FilledVolumeTest, LookAheadKeepsTheRecordWindow)
{
    const std::int64_t records = getMFTSize(volume.driver, &volume.vol);
    ASSERT_GT(records, 30);
    std::vector<std::uint8_t> record(volume.vol.mftrecordsize);
    dropMftWindow(&volume.vol);
    ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, 16, record.data()));
    ASSERT_EQ(volume.vol.mftWindowFirst, 16);
    // A window of 8 records: the rest of the volume's lie past it.
    volume.vol.mftWindowRecords = std::min<std::int64_t>(volume.vol.mftWindowRecords, 8);
    ASSERT_EQ(volume.vol.mftWindowRecords, 8);
    NtfsRunReader reader(volume.driver, &volume.vol);
    RecordRunsAhead ahead(volume.driver, &volume.vol, reader);
    ahead.lookAhead(18, records);
    EXPECT_EQ(volume.vol.mftWindowFirst, 16);
    EXPECT_EQ(volume.vol.mftWindowRecords, 8);
    // The next look ahead, past the window, takes a window of its own.
    ahead.lookAhead(24, records);
    EXPECT_EQ(volume.vol.mftWindowFirst, 24);
    for (std::int64_t n : {std::int64_t{24}, std::int64_t{25}, records - 1}) {
        ASSERT_TRUE(NTFSReadMFT(volume.driver, &volume.vol, n, record.data()));
        EXPECT_EQ(volume.vol.mftWindowFirst, 24) << n;
    }
}

// The transfers of runs far apart are all in flight before the first is
// waited for, each read once; when they fail, every run is read when asked.
TEST_F(FilledVolumeTest, RunsFarApartAreReadAheadAtOnce)
{
    const std::int64_t C = volume.vol.clustersize;
    const std::vector<std::pair<std::int64_t, std::int64_t>> runs = {{40, 2}, {10, 1}, {60, 1}, {20, 3}};
    const std::vector<std::uint8_t> bytes = readFile(image);
    volume.device->deferAhead = true;
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "arriving");
        volume.device->failAhead = fail;
        volume.device->aheadInFlightMost = 0;
        NtfsRunReader reader(volume.driver, &volume.vol);
        volume.device->reads = 0;
        reader.readAhead(runs);
        EXPECT_EQ(volume.device->aheadInFlightMost, 4);
        EXPECT_EQ(volume.device->aheadInFlight, 0);
        EXPECT_EQ(volume.device->reads, 0);
        for (const auto& [lcn, length] : runs) {
            reader.startRun(lcn, length);
            std::vector<std::uint8_t> run(static_cast<std::size_t>(length * C));
            ASSERT_TRUE(reader.read(lcn, 0, length * C, run.data()));
            EXPECT_TRUE(std::equal(run.begin(), run.end(), bytes.begin() + lcn * C));
        }
        EXPECT_EQ(volume.device->reads, fail ? 4 : 0);
    }
    volume.device->deferAhead = false;
}

// Runs read ahead come back as the volume holds them, also from inside a run;
// only their clusters are read, runs that meet in one transfer up to its
// largest, and a run past the partition is left to be read when asked for.
TEST_F(FilledVolumeTest, RunsReadAheadInTheOrderOfTheDisk)
{
    using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char* what;
        Runs runs;
        int reads;
        std::int64_t clustersRead;
    };
    const std::int64_t C = volume.vol.clustersize;
    const std::int64_t clusters = volume.vol.sectorCount * volume.vol.blocksize / C;
    const std::int64_t most = kNtfsRunWindow / C;
    const Case cases[] = {
        {"apart, unsorted", {{40, 2}, {10, 1}, {20, 3}}, 3, 6},
        {"meeting and overlapping", {{12, 3}, {10, 2}, {13, 1}, {30, 1}}, 2, 6},
        {"past the partition", {{clusters - 1, 2}, {5, 1}}, 1, 1},
        {"meeting beyond one transfer", {{100, most / 2 + 1}, {101 + most / 2, most / 2}}, 2, most + 1},
    };
    const std::vector<std::uint8_t> bytes = readFile(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NtfsRunReader reader(volume.driver, &volume.vol);
        volume.device->reads = 0;
        volume.device->bytesRead = 0;
        reader.readAhead(c.runs);
        EXPECT_EQ(volume.device->reads, c.reads);
        EXPECT_EQ(static_cast<std::int64_t>(volume.device->bytesRead), c.clustersRead * C);
        for (const auto& [lcn, length] : c.runs) {
            if (lcn + length > clusters)
                continue;
            reader.startRun(lcn, length);
            std::vector<std::uint8_t> run(static_cast<std::size_t>(length * C));
            ASSERT_TRUE(reader.read(lcn, 0, length * C, run.data()));
            EXPECT_TRUE(std::equal(run.begin(), run.end(), bytes.begin() + lcn * C));
            std::vector<std::uint8_t> inside(100);
            ASSERT_TRUE(reader.read(lcn + length - 1, C - 612, 100, inside.data()));
            EXPECT_TRUE(std::equal(inside.begin(), inside.end(), bytes.begin() + (lcn + length) * C - 612));
        }
        EXPECT_EQ(volume.device->reads, c.reads);
    }
}
