// In-place grow and shrink of mkfs.fat volumes of each type holding files:
// fsck.fat is clean afterwards, minfo shows the new size, and mtools reads
// every file and folder as before. A FAT32 root that does not lie at the
// volume's start is moved, never confused with another cluster; a resize
// whose clusters in use would leave the data area is refused untouched.
#include "FatTestGraph.h"
#include "FilesystemTestDoubles.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatDefrag.h"
#include "Filesystem/Fat/FatFormatter.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/FatStandardFormatter.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Fat/FatVolumeResizer.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace FatTest;
using Status = Fs::FilesystemStatus;

// Makes repeatable text from a length and a seed. It repeats every 11 bytes, since 7 * 11 + 1 = 78
// is a multiple of 26. As 11 does not divide 512, neighbouring sectors hold different text, and
// swapped ones show up.
std::string fatResizePattern(std::size_t n, int seed)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 11 + static_cast<std::size_t>(seed)) % 26);
    return s;
}

// Each test builds a volume with make or the engine's formatter, adds files through put, mounts
// it, resizes, drops its pointer and unmounts. Then the outside tools judge the image. The map of
// files is the record of what must still be readable.
class FatResize : public ::testing::Test {
protected:
    // A volume of the sectors in a file of the megabytes; files put behind a
    // deleted filler of the clusters, so the volume's start is free.
    bool make(const std::string& options, std::uint64_t megabytes, std::uint64_t sectors, std::size_t fillerBytes)
    {
        image_ = folder_.file("v.img");
        std::remove(image_.c_str());
        // mkfs.fat counts in blocks of 1 KiB, hence half the sectors. The file may be longer than
        // the volume: 24576 sectors in a 16 MiB file leave 8192 to grow into.
        if (TestSupport::runQuiet("truncate -s " + std::to_string(megabytes) + "M '" + image_ + "' && mkfs.fat " +
                                  options + " '" + image_ + "' " + std::to_string(sectors / 2)) != 0 ||
            !mtools("minfo -i '" + image_ + "' ::"))
            return false;
        // A test may call make more than once, and files of the previous volume must not be
        // expected on the new one.
        files_.clear();
        if (fillerBytes != 0)
            put("FILLER", std::string(fillerBytes, 'f'));
        mtools("mmd -i '" + image_ + "' ::/DIR");
        mtools("mmd -i '" + image_ + "' ::/DIR/SUB");
        put("DIR/SUB/Deep file name.txt", fatResizePattern(5000, 1));
        put("BIG.BIN", fatResizePattern(300000, 2));
        put("DIR/NOTE.TXT", "note");
        // Long names take several directory entries: these twenty files need three each, 1920
        // bytes in all, so with clusters of 512 bytes the folder itself is a chain that a resize
        // must keep.
        for (int i = 0; i < 20; ++i)
            put("DIR/File number " + std::to_string(i) + ".txt", fatResizePattern(700 + i, i));
        if (fillerBytes != 0) {
            mtools("mdel -i '" + image_ + "' ::/FILLER");
            // Forgotten here as well, or expectIntact would look for the deleted file.
            files_.erase("FILLER");
        }
        return true;
    }
    void put(const std::string& path, const std::string& data)
    {
        const std::string local = folder_.file("put.tmp");
        // The temporary stream is closed at the end of the statement, so mcopy finds the complete
        // file.
        std::ofstream(local, std::ios::binary) << data;
        // A failed assertion leaves this function but not its caller; the file is then not
        // recorded in the map.
        ASSERT_TRUE(mtools("mcopy -o -i '" + image_ + "' '" + local + "' '::/" + path + "'")) << path;
        files_[path] = data;
    }
    std::shared_ptr<Fs::FatProprietaryFilesystem> mount()
    {
        volume_ = FilesystemTest::imageVolume(image_);
        Status status;
        auto fs = std::dynamic_pointer_cast<Fs::FatProprietaryFilesystem>(
            Fs::getFilesystemMounter().getFilesystem(status, volume_, Fs::mountReadWrite, false));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed mount gives
        // back null and the caller has to check it.
        EXPECT_TRUE(fs) << status.code();
        return fs;
    }
    // Callers drop their own pointer to the filesystem first, then unmount, and read the image
    // after that.
    void unmount() { Fs::getFilesystemMounter().unmount(volume_); }
    std::uint32_t bootField32(std::size_t offset)
    {
        return Tovra::Core::loadLittleEndian32(&readBytes(image_)[offset]);
    }
    std::uint32_t totalSectors()
    {
        const std::vector<std::uint8_t> boot = readBytes(image_);
        const std::uint32_t small = Tovra::Core::loadLittleEndian16(&boot[0x13]);
        // The 16-bit field holds totals below 65536 and is zero for larger volumes, which use the
        // 32-bit field. A size of 9000 comes from the first, 81920 from the second.
        return small != 0 ? small : Tovra::Core::loadLittleEndian32(&boot[0x20]);
    }
    // fsck.fat clean and every file as it was put.
    void expectIntact(const std::string& what)
    {
        const std::string fsck = TestSupport::commandOutput("fsck.fat -n '" + image_ + "' 2>&1; echo rc=$?");
        EXPECT_NE(fsck.find("rc=0"), std::string::npos) << what << "\n" << fsck;
        // The contents are compared inside EXPECT_TRUE, so a failure names the path and does not
        // print hundreds of kilobytes.
        for (const auto& [path, data] : files_)
            EXPECT_TRUE(mtoolsOutput("mtype -i '" + image_ + "' '::/" + path + "'") == data) << what << " " << path;
    }

    // Declared first and so destroyed last: the volume is released before the folder with its
    // image goes away.
    DiskTest::TempFolder folder_;
    FilesystemTest::FilesystemServices services_;
    std::string image_;
    Fs::VolumeRef volume_;
    std::map<std::string, std::string> files_;
};

TEST_F(FatResize, VolumesGrowAndShrinkInPlace)
{
    // Sizes are in sectors. The growing rows need a filler, because the FAT expands into the data
    // area: from 70000 to 81920 clusters is about 93 more sectors for each FAT, 186 for both, and
    // 400 clusters were freed.
    const struct {
        const char* what;
        const char* options;
        std::uint64_t megabytes;
        std::uint64_t sectors;
        std::size_t filler;
        std::uint64_t newSize;
    } cases[] = {
        {"FAT12 shrunk", "-F 12 -s 4", 8, 16384, 0, 9000},   {"FAT16 grown", "-F 16 -s 4", 16, 24576, 64 * 2048, 32768},
        {"FAT16 shrunk", "-F 16 -s 4", 16, 32768, 0, 20480}, {"FAT32 grown", "-F 32 -s 1", 40, 70000, 400 * 512, 81920},
        {"FAT32 shrunk", "-F 32 -s 1", 40, 81920, 0, 70000},
    };
    for (const auto& c : cases) {
        if (!make(c.options, c.megabytes, c.sectors, c.filler))
            GTEST_SKIP() << "mkfs.fat or mtools is not available";
        const std::uint32_t fatBefore = Fs::FatBpb(readBytes(image_).data()).getSectorsPerFat();
        auto fs = mount();
        ASSERT_TRUE(fs) << c.what;
        std::vector<Tovra::Filesystem::ResizeExtent> extents;
        fs->getResizeExtents(static_cast<std::int64_t>(c.newSize), extents);
        // One extent is expected whether the volume grows or shrinks.
        ASSERT_EQ(extents.size(), 1u) << c.what;
        EXPECT_TRUE(fs->canResize(static_cast<std::int64_t>(c.newSize))) << c.what;
        ASSERT_TRUE(fs->resize(static_cast<std::int64_t>(c.newSize))) << c.what;
        // The table set counts the new clusters and reads the new table.
        Fs::FatTableSet& resized = *fs->getGraph().tableSet;
        // Count, FAT size and entries are copied while the resized filesystem is still mounted.
        // Further down they are compared with a fresh mount, so stale state in memory would show
        // as a difference from the disk.
        const std::uint64_t resizedCount = resized.getEntryCount();
        const std::uint64_t resizedFat = resized.getChunkManager().getSectorsPerFat();
        std::vector<std::uint32_t> resizedEntries;
        for (std::uint64_t i = 0; i < resizedCount; ++i)
            resizedEntries.push_back(resized.getEntry(i));
        fs->flush();
        fs.reset();
        unmount();
        EXPECT_EQ(totalSectors(), c.newSize) << c.what;
        // The FAT took its new size: the data area's start moved.
        EXPECT_NE(Fs::FatBpb(readBytes(image_).data()).getSectorsPerFat(), fatBefore) << c.what;
        expectIntact(c.what);
        // The resized volume mounts again, its size as told.
        fs = mount();
        ASSERT_TRUE(fs) << c.what;
        Status status;
        // The cluster count is widened before the multiplication, which could otherwise overflow
        // 32 bits.
        EXPECT_EQ(static_cast<std::uint64_t>(fs->getTotalBytes(status)),
                  std::uint64_t{fs->getGraph().bpb.getDataClusterCount()} * fs->getClusterSize());
        Fs::FatTableSet& mounted = *fs->getGraph().tableSet;
        // The table has two reserved entries in front of the first data cluster, hence the 2.
        EXPECT_EQ(resizedCount, std::uint64_t{fs->getGraph().bpb.getDataClusterCount()} + 2) << c.what;
        EXPECT_EQ(resizedCount, mounted.getEntryCount()) << c.what;
        EXPECT_EQ(resizedFat, fs->getGraph().bpb.getSectorsPerFat()) << c.what;
        std::vector<std::uint32_t> mountedEntries;
        for (std::uint64_t i = 0; i < mounted.getEntryCount(); ++i)
            mountedEntries.push_back(mounted.getEntry(i));
        EXPECT_EQ(resizedEntries, mountedEntries) << c.what;
        fs.reset();
        unmount();
    }
}

TEST_F(FatResize, AFat32RootAwayFromTheStartMovesToClusterTwo)
{
    // With one sector per cluster the root directory, which holds few entries, fits in cluster 2
    // alone, so a single sector has to be copied. The freed filler leaves room for the grown FAT.
    if (!make("-F 32 -s 1", 40, 70000, 400 * 512))
        GTEST_SKIP() << "mkfs.fat or mtools is not available";
    // The root's cluster copied to a free cluster far behind; cluster 2 freed.
    std::vector<std::uint8_t> bytes = readBytes(image_);
    const Fs::FatBpb bpb(bytes.data());
    const std::uint32_t moved = 60000;
    const std::size_t fat = std::size_t{bpb.getReservedSectorCount()} * 512;
    const std::size_t fatBytes = std::size_t{bpb.getSectorsPerFat()} * 512;
    ASSERT_EQ(bpb.getRootCluster(), 2u);
    // The target must be free, or the copy below would overwrite a file.
    ASSERT_EQ(Tovra::Core::loadLittleEndian32(&bytes[fat + moved * 4]), 0u);
    std::memcpy(&bytes[std::size_t{bpb.getSectorOfCluster(moved)} * 512],
                &bytes[std::size_t{bpb.getSectorOfCluster(2)} * 512], 512);
    // Both FATs get the same change, as fsck.fat compares them. Cluster 2 becomes free, and the
    // new cluster is an end of chain by itself.
    for (std::size_t copy = 0; copy < 2; ++copy) {
        Tovra::Core::storeLittleEndian32(&bytes[fat + copy * fatBytes + 2 * 4], 0);
        Tovra::Core::storeLittleEndian32(&bytes[fat + copy * fatBytes + moved * 4], 0x0FFFFFFF);
    }
    Tovra::Core::storeLittleEndian32(&bytes[0x2C], moved);
    // The backup boot sector in sector 6 names the root cluster too and has to agree with the
    // first.
    Tovra::Core::storeLittleEndian32(&bytes[6 * 512 + 0x2C], moved);
    writeBytes(image_, bytes);
    // Proves that the volume edited by hand is valid, so a later failure belongs to the resize.
    ASSERT_EQ(TestSupport::runQuiet("fsck.fat -n '" + image_ + "'"), 0);

    auto fs = mount();
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->resize(81920));
    fs.reset();
    unmount();
    // The root is back at cluster 2, which the test had left free.
    EXPECT_EQ(bootField32(0x2C), 2u);
    expectIntact("root moved");
    // Listing the root by name shows that the directory's contents moved along with the cluster
    // number.
    EXPECT_NE(mtoolsOutput("mdir -i '" + image_ + "' ::/").find("BIG      BIN"), std::string::npos);
}

TEST_F(FatResize, AResizeThatWouldLoseDataLeavesTheVolumeAsItWas)
{
    // Files lie at the volume's start, where the grown FAT goes, and at its
    // end, which the shrink cuts off.
    if (!make("-F 16 -s 4", 16, 24576, 0))
        GTEST_SKIP() << "mkfs.fat or mtools is not available";
    // 9,000,000 bytes take 4395 clusters of four sectors, or 17580 sectors. With the 588 of
    // BIG.BIN that is 18168, so some data must lie beyond sector 18000.
    put("TAIL.BIN", fatResizePattern(9'000'000, 9));
    // Taken before the mount, so the comparison at the end also covers what mounting, the refused
    // calls and the flush might write.
    const std::vector<std::uint8_t> before = readBytes(image_);
    auto fs = mount();
    ASSERT_TRUE(fs);
    EXPECT_FALSE(fs->resize(32768));
    // canResize judges the size by itself and says yes; resize also looks at the clusters in use
    // and refuses.
    EXPECT_TRUE(fs->canResize(18000));
    EXPECT_FALSE(fs->resize(18000));
    // The FAT type never changes: FAT16 of too few clusters, or none at all.
    for (const std::int64_t size : {std::int64_t{16340}, std::int64_t{60}, std::int64_t{0}}) {
        // 16340 sectors would be 4085 clusters if nothing lay in front of the data area. The boot
        // sector, FATs and root directory take some, so the count falls below the FAT16 minimum.
        EXPECT_FALSE(fs->canResize(size)) << size;
        EXPECT_FALSE(fs->resize(size)) << size;
    }
    // The current size needs nothing.
    EXPECT_TRUE(fs->resize(24576));
    fs->flush();
    fs.reset();
    unmount();
    // Byte for byte the same: a refused resize must find out before its first write.
    EXPECT_EQ(readBytes(image_), before);
    expectIntact("refused");
}

TEST_F(FatResize, LimitsAndSizeChecksFollowTheFatType)
{
    if (!make("-F 16 -s 4", 40, 70000, 0))
        GTEST_SKIP() << "mkfs.fat or mtools is not available";
    auto fs = mount();
    ASSERT_TRUE(fs);
    Status status;
    const std::int64_t clusterBytes = static_cast<std::int64_t>(fs->getClusterSize());
    // Clusters in use, from the byte totals the filesystem reports.
    const std::int64_t used = (fs->getTotalBytes(status) - fs->getFreeBytes(status)) / clusterBytes;
    const Tovra::Filesystem::ResizeLimits limits = fs->getResizeLimits();
    // Five percent above the clusters in use, cut to whole clusters and then turned into sectors.
    // With 110 clusters, 115.5 becomes 115 and the minimum is 460.
    EXPECT_EQ(limits.minimum, static_cast<std::int64_t>(static_cast<double>(used) * 1.05) * 4);
    // A limit of 2 TiB in sectors of 512 bytes, which is 2 to the power of 32.
    EXPECT_EQ(limits.maximum, (std::int64_t{1} << 41) / 512);
    // Sizes move in steps of one cluster, here four sectors.
    EXPECT_EQ(limits.granularity, 4u);
    // FAT16 stays FAT16: 4084 clusters are refused, a size whose own
    // clusters reach 4085 is not.
    EXPECT_FALSE(fs->canResize(16336));
    EXPECT_TRUE(fs->canResize(16500));
    // The extra sectors alone make 65525 clusters, one more than FAT16 can have.
    EXPECT_FALSE(fs->canResize(70000 + 65525 * 4));
    fs.reset();
    unmount();

    if (!make("-F 12 -s 8", 10, 20000, 0))
        GTEST_SKIP() << "mkfs.fat is not available";
    fs = mount();
    ASSERT_TRUE(fs);
    // The current size is no resize for canResize, and it yields no extents below, although resize
    // itself accepts the current size.
    EXPECT_FALSE(fs->canResize(20000));
    EXPECT_TRUE(fs->canResize(10000));
    // 3000 sectors are at most 375 clusters of eight, and FAT12 has no lower bound on its count
    // that would stop this.
    EXPECT_TRUE(fs->canResize(3000));
    std::vector<Tovra::Filesystem::ResizeExtent> extents;
    fs->getResizeExtents(20000, extents);
    EXPECT_TRUE(extents.empty());
    fs.reset();
    unmount();
}

TEST_F(FatResize, AVolumeFormattedByTheEngineIsDefragmentedGrownAndShrunk)
{
    // FAT16 of 12 MiB formatted by the engine, its file then given 16 MiB.
    image_ = folder_.file("v.img");
    // The engine does the formatting here, so mkfs.fat is not needed and mtools alone decides
    // whether the test is skipped.
    if (TestSupport::runQuiet("truncate -s 12M '" + image_ + "'") != 0 || !mtools("which minfo >/dev/null"))
        GTEST_SKIP() << "mtools is not available";
    {
        Status status;
        Fs::FatFormatParameters parameters;
        ASSERT_TRUE(Fs::FatStandardFormatter::fat16().getFormatParameters(
            status, FilesystemTest::imageVolume(image_, 512), u"engine", 0, nullptr, 0, nullptr, 0, parameters));
        // The formatter runs while the file is still 12 MiB long, so the volume has 24576 sectors
        // or fewer and the space added next lies behind it.
        Fs::FatFormatter(parameters).format(true);
    }
    ASSERT_EQ(TestSupport::runQuiet("truncate -s 16M '" + image_ + "'"), 0);
    put("FILLER", std::string(200000, 'f'));
    ASSERT_TRUE(mtools("mmd -i '" + image_ + "' ::/DIR"));
    put("DIR/Long name of a file.txt", fatResizePattern(9000, 3));
    put("BIG.BIN", fatResizePattern(400000, 4));
    ASSERT_TRUE(mtools("mdel -i '" + image_ + "' ::/FILLER"));
    // The deleted filler leaves free clusters at the start for the larger FAT.
    files_.erase("FILLER");
    expectIntact("formatted");

    // Registered before the mount, in the one test here that also runs the defragmenter.
    services_.manager().addObject(new Tovra::Hal::LargeMemoryAllocationFactory(services_.manager()), false);
    services_.manager().addObject(new Tovra::Hal::ManagedLargeMemoryAllocationFactory(services_.manager()), false);
    auto fs = mount();
    ASSERT_TRUE(fs);
    {
        // BIG.BIN's first clusters go to free clusters in the middle, which
        // neither the grown FAT nor the cut tail reach.
        Status status;
        Fs::DirectoryEntryRef big = fs->getRootDirectory()->find(status, u"BIG.BIN");
        ASSERT_TRUE(big);
        Fs::StreamRef stream = big->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0);
        ASSERT_TRUE(stream);
        Fs::FatDefrag defrag(fs);
        // Half the data clusters, well behind the start where the files were put and still in
        // front of the 20480 sectors left by the later shrink.
        const auto middle = static_cast<std::int64_t>(fs->getTotalDataClusters() / 2);
        EXPECT_TRUE(defrag.moveFileData(status, stream, 0, middle, 40, false)) << status.code();
        EXPECT_TRUE(status.ok()) << status.code();
    }
    // The block above has ended, so the stream, the directory entry and the defragmenter have let
    // go before the filesystem is dropped.
    fs->flush();
    fs.reset();
    unmount();
    // Checked between the two steps, so damage by the move is not blamed on the resize.
    expectIntact("moved");

    // First up to the full 16 MiB, then down to 10 MiB. Each round mounts anew, so the shrink
    // starts from what the growth left on disk.
    for (const std::uint64_t size : {std::uint64_t{32768}, std::uint64_t{20480}}) {
        fs = mount();
        ASSERT_TRUE(fs);
        ASSERT_TRUE(fs->resize(static_cast<std::int64_t>(size))) << size;
        fs.reset();
        unmount();
        EXPECT_EQ(totalSectors(), size);
        expectIntact(std::to_string(size));
    }
}

} // namespace
