// The FAT defragmenter on mkfs.fat volumes of each type, mounted through the
// mounter and reached through the type's defrag facet: the volume bitmap,
// the extents of files and folders, and moves of a file's middle, a file's
// start and a folder's start, after which fsck.fat is clean and mtools reads
// every file as before; refused moves leave the image byte for byte.
#include "FatTestGraph.h"
#include "FilesystemTestDoubles.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Fat/FatDefrag.h"
#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include <gtest/gtest.h>

namespace {

using namespace FatTest;
using Status = Fs::FilesystemStatus;

using FatDefragLayout = ImageLayout;

// A run of a file: vcn is its position in the file and lcn its place on the volume, both in
// clusters. LCN 0 is the first data cluster, so the FAT entry of an LCN is lcn + 2.
struct FatDefragExtent {
    std::int64_t vcn;
    std::int64_t lcn;
    std::int64_t length;
    bool operator==(const FatDefragExtent&) const = default;
};

// The i / 7 term makes the text repeat after 182 letters and not after 2. As 512 is no multiple of
// 182, neighbouring clusters differ, and a move that swaps or loses a cluster shows when the file
// is compared.
std::string fatDefragPattern(std::size_t n, int seed)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 13 + i / 7 + static_cast<std::size_t>(seed)) % 26);
    return s;
}

class FatDefragTest : public ::testing::TestWithParam<FatDefragLayout> {
protected:
    // mtools fills the image before it is mounted, so that the tools and the engine do not write
    // to it at the same time.
    void SetUp() override
    {
        image_ = folder_.file("v.img");
        if (!makeFatImage(image_, GetParam().megabytes, GetParam().options) ||
            !mtools("mmd -i '" + image_ + "' ::/DIR"))
            GTEST_SKIP() << "mkfs.fat or mtools is not available";
        // Both tools have worked by now, so a failure from here on is a real one and not a reason
        // to skip.
        ASSERT_TRUE(mtools("mmd -i '" + image_ + "' ::/DIR/SUB"));
        put("DIR/SUB/LEAF.TXT", "leaf");
        put("DIR/NOTE.TXT", fatDefragPattern(3000, 1));
        services_.manager().addObject(new Tovra::Hal::LargeMemoryAllocationFactory(services_.manager()), false);
        services_.manager().addObject(new Tovra::Hal::ManagedLargeMemoryAllocationFactory(services_.manager()), false);
        volume_ = FilesystemTest::imageVolume(image_);
        mount();
    }
    // Runs after a skipped SetUp too, when volume_ is still null. The defragmenter and the typed
    // pointer are let go before the volume is unmounted.
    void TearDown() override
    {
        defrag_.reset();
        fs_.reset();
        if (volume_)
            Fs::getFilesystemMounter().unmount(volume_);
    }
    // Sets three views of one mounted volume: the general engine, its FAT type and the
    // defragmenter built on that. Tests that need another mode call unmount first and then this
    // with their type.
    void mount(std::int32_t type = Fs::mountReadWrite)
    {
        Status status;
        engine_ = Fs::getFilesystemMounter().getFilesystem(status, volume_, type, false);
        ASSERT_TRUE(engine_) << status.code();
        // Gives null if the mounter picked a filesystem that is not FAT, which the next line
        // reports.
        fs_ = std::dynamic_pointer_cast<Fs::FatProprietaryFilesystem>(engine_);
        ASSERT_TRUE(fs_);
        defrag_ = std::make_shared<Fs::FatDefrag>(fs_);
        cluster_ = static_cast<std::size_t>(fs_->getClusterSize());
    }
    // Lets go of the three pointers, each before the one it was made from, then unmounts. After
    // this the outside tools can read the image, but the helpers that go through engine_ or
    // defrag_ need a new mount.
    void unmount()
    {
        defrag_.reset();
        fs_.reset();
        engine_.reset();
        Fs::getFilesystemMounter().unmount(volume_);
    }
    // For use while the volume is not mounted, since mcopy changes the image behind the engine's
    // back.
    void put(const std::string& path, const std::string& data)
    {
        const std::string local = folder_.file("put.tmp");
        // The unnamed stream is closed at the end of this statement, so the data is in the file
        // before mcopy reads it.
        std::ofstream(local, std::ios::binary) << data;
        ASSERT_TRUE(mtools("mcopy -o -i '" + image_ + "' '" + local + "' '::/" + path + "'")) << path;
    }
    std::string mtype(const std::string& path) { return mtoolsOutput("mtype -i '" + image_ + "' '::/" + path + "'"); }
    // With -n fsck.fat changes nothing, and an exit code of 0 means it found no errors.
    bool fsckClean() { return TestSupport::runQuiet("fsck.fat -n '" + image_ + "'") == 0; }
    std::string fsckOutput() { return TestSupport::commandOutput("fsck.fat -n '" + image_ + "' 2>&1"); }

    // Looks up one name after the other from the root; an empty path gives the root itself.
    Fs::DirectoryEntryRef entry(const std::vector<std::u16string>& path)
    {
        Status status;
        Fs::DirectoryEntryRef at = engine_->getRootDirectory();
        for (const auto& name : path) {
            at = at->find(status, name);
            EXPECT_TRUE(at) << status.code();
        }
        return at;
    }
    // A folder is opened by id 0 for reading whatever access was asked for. The access argument
    // counts for files alone.
    Fs::StreamRef stream(const std::vector<std::u16string>& path, int access = Fs::streamReadWrite)
    {
        Status status;
        Fs::DirectoryEntryRef at = entry(path);
        Fs::StreamRef result = at->isDirectory() ? at->getStream(status, 0u, Fs::streamRead, 0)
                                                 : at->getStream(status, Fs::StreamId(), access, 0);
        EXPECT_TRUE(result) << status.code();
        return result;
    }
    // A new file of the data, written through the engine.
    void create(const std::u16string& name, const std::string& data)
    {
        Status status;
        Fs::DirectoryEntryRef file = engine_->getRootDirectory()->createFile(status, name, 0);
        ASSERT_TRUE(file) << status.code();
        Fs::StreamRef s = file->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0);
        // Empty data writes nothing and expects 0 back, which leaves a file without clusters, as
        // the test of extents needs.
        ASSERT_EQ(s->writeAt(status, 0, data.data(), static_cast<std::int64_t>(data.size())),
                  static_cast<std::int64_t>(data.size()));
    }
    // Turns the returned buffer into extents. It holds a 32-bit count at 0, the starting VCN at 8
    // and then 16 bytes per extent: the VCN after it and its LCN. No length is stored, so it comes
    // from the difference: start 0 with the pairs (3, 40) and (5, 90) gives {0, 40, 3} and {3, 90,
    // 2}.
    std::vector<FatDefragExtent> extents(const Fs::StreamRef& s, std::int64_t from = 0, std::uint32_t capacity = 64,
                                         bool* complete = nullptr, std::int64_t* start = nullptr)
    {
        std::vector<std::uint8_t> buffer(16 + 16 * capacity);
        Status status;
        bool done = false;
        EXPECT_TRUE(defrag_->getRetrievalPointers(status, s, from, buffer.data(), capacity, done));
        EXPECT_TRUE(status.ok());
        std::vector<FatDefragExtent> result;
        std::int64_t vcn = static_cast<std::int64_t>(Tovra::Core::loadLittleEndian64(&buffer[8]));
        // The start the call reports, which the tests compare with the one they asked for.
        if (start != nullptr)
            *start = vcn;
        for (std::uint32_t i = 0; i < Tovra::Core::loadLittleEndian32(buffer.data()); ++i) {
            const auto next = static_cast<std::int64_t>(Tovra::Core::loadLittleEndian64(&buffer[16 + 16 * i]));
            const auto lcn = static_cast<std::int64_t>(Tovra::Core::loadLittleEndian64(&buffer[24 + 16 * i]));
            result.push_back({vcn, lcn, next - vcn});
            vcn = next;
        }
        if (complete != nullptr)
            *complete = done;
        return result;
    }
    // The first free run of at least count clusters, as an LCN.
    std::int64_t freeRun(std::int64_t count, std::int64_t from = 0)
    {
        // Scans the table as it is now and reserves nothing, so a result holds until something
        // else allocates. It is -1 if there is no such run.
        const std::int64_t total = static_cast<std::int64_t>(fs_->getTotalDataClusters());
        std::int64_t run = 0;
        for (std::int64_t lcn = from; lcn < total; ++lcn) {
            // A zero entry is a free cluster; any other value starts the count again. For a run of
            // 3 with LCN 5 in use and 6 to 8 free, the count reaches 3 at 8 and gives 8 - 3 + 1 =
            // 6.
            run = fs_->getGraph().tableSet->getEntry(static_cast<std::uint64_t>(lcn) + 2) == 0 ? run + 1 : 0;
            if (run == count)
                return lcn - count + 1;
        }
        return -1;
    }
    // Passes the result and the status code back separately, so that a test can check both. With
    // copied set, the defragmenter takes the data to be at the target already.
    bool move(const Fs::StreamRef& s, std::int64_t vcn, std::int64_t lcn, std::uint32_t count, int& code,
              bool copied = false)
    {
        Status status;
        const bool moved = defrag_->moveFileData(status, s, vcn, lcn, count, copied);
        code = status.code();
        return moved;
    }

    // Members are destroyed from the last to the first, so the defragmenter and the engine go
    // before the volume, and the folder with the image goes last.
    DiskTest::TempFolder folder_;
    FilesystemTest::FilesystemServices services_;
    std::string image_;
    Fs::VolumeRef volume_;
    Fs::FileBasedFilesystemRef engine_;
    std::shared_ptr<Fs::FatProprietaryFilesystem> fs_;
    std::shared_ptr<Fs::FatDefrag> defrag_;
    std::size_t cluster_ = 0;
};

TEST_P(FatDefragTest, TheFacetGivesADefragmenterOfTheMountedVolume)
{
    // Asks the controller for the defragmenter of the volume, while the fixture builds a FatDefrag
    // itself. This checks that the mounted type offers one.
    Fs::FilesystemDefragController controller;
    Status status;
    EXPECT_TRUE(controller.createDefragger(status, volume_));
    EXPECT_TRUE(status.ok()) << status.code();
}

TEST_P(FatDefragTest, TheBitmapShowsEveryClusterInUseRunByRun)
{
    const std::int64_t total = static_cast<std::int64_t>(fs_->getTotalDataClusters());
    Status status;
    // Taken before the bad cluster is marked below, so that the bitmap must show exactly one more.
    const std::int64_t inUse =
        (fs_->getTotalBytes(status) - fs_->getFreeBytes(status)) / static_cast<std::int64_t>(cluster_);
    // A bad cluster counts as in use.
    const std::int64_t bad = freeRun(1, 40);
    // Written straight into the table, past the free-cluster server.
    fs_->getGraph().tableSet->setEntry(static_cast<std::uint64_t>(bad) + 2,
                                       fs_->getGraph().classifier->getBadClusterMarker());
    std::int64_t count = -1;
    bool complete = true;
    // With no buffer the call still succeeds and gives the number of clusters from the start on:
    // from 3, total - 3.
    EXPECT_TRUE(defrag_->getVolumeBitmap(status, 3, nullptr, 0, count, complete));
    EXPECT_EQ(count, total - 3);

    // 16 bytes of header, one bit per cluster, and spare bytes for the rounding. The 0xEE filler
    // keeps a byte that was not written from passing as a run of free clusters.
    std::vector<std::uint8_t> buffer(16 + static_cast<std::size_t>(total / 8) + 2, 0xEE);
    // Four bytes have room for 32 clusters, so the call succeeds but reports the map as
    // incomplete. The header still gives the full size of the volume.
    EXPECT_TRUE(defrag_->getVolumeBitmap(status, 0, buffer.data(), 4, count, complete));
    EXPECT_EQ(count, 32);
    EXPECT_FALSE(complete);
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(&buffer[0]), 0u);
    EXPECT_EQ(Tovra::Core::loadLittleEndian64(&buffer[8]), static_cast<std::uint64_t>(total));

    EXPECT_TRUE(defrag_->getVolumeBitmap(status, 0, buffer.data(), buffer.size() - 16, count, complete));
    EXPECT_EQ(count, total);
    EXPECT_TRUE(complete);
    std::int64_t used = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        // The lowest bit comes first: LCN 10 is bit 2 of byte 17, after the 16-byte header.
        const bool set = (buffer[16 + i / 8] >> (i % 8)) & 1;
        used += set ? 1 : 0;
        EXPECT_EQ(set, fs_->getGraph().tableSet->getEntry(static_cast<std::uint64_t>(i) + 2) != 0) << i;
    }
    EXPECT_TRUE((buffer[16 + bad / 8] >> (bad % 8)) & 1);
    EXPECT_EQ(used, inUse + 1);
    // A negative start is an invalid argument, even with a proper buffer.
    EXPECT_FALSE(defrag_->getVolumeBitmap(status, -1, buffer.data(), 4, count, complete));
    EXPECT_EQ(status.code(), Status::fsInvalidArgument);
}

TEST_P(FatDefragTest, ExtentsOfAFragmentedFileStartAtTheExtentAsked)
{
    // Written a cluster at a time in turn, A gets three runs.
    create(u"A.BIN", "");
    // Both files exist but are empty before the first write, so the order of the writes decides
    // how their clusters alternate.
    create(u"B.BIN", "");
    {
        const Fs::StreamRef a = stream({u"A.BIN"});
        const Fs::StreamRef b = stream({u"B.BIN"});
        Status status;
        // Rounds 0, 2 and 4 write clusters 0, 1 and 2 of A, and rounds 1 and 3 write clusters 0
        // and 1 of B. Each cluster of B lands between two of A.
        for (int i = 0; i < 5; ++i) {
            const std::string piece = fatDefragPattern(cluster_, i);
            const Fs::StreamRef& to = i % 2 == 0 ? a : b;
            const std::int64_t at = static_cast<std::int64_t>(cluster_) * (i / 2);
            ASSERT_EQ(to->writeAt(status, at, piece.data(), static_cast<std::int64_t>(cluster_)),
                      static_cast<std::int64_t>(cluster_));
        }
    }
    const Fs::StreamRef a = stream({u"A.BIN"});
    bool complete = false;
    const std::vector<FatDefragExtent> all = extents(a, 0, 64, &complete);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(complete);
    // Room for two of the three extents gives the first two and no completion, so a caller knows
    // to ask again from where they end.
    EXPECT_EQ(extents(a, 0, 2, &complete).size(), 2u);
    EXPECT_FALSE(complete);
    std::int64_t start = -1;
    // Every extent here is one cluster long, so VCN 1 is the start of the second extent, and the
    // reported start equals the VCN asked for.
    EXPECT_EQ(extents(a, 1, 64, &complete, &start), std::vector<FatDefragExtent>(all.begin() + 1, all.end()));
    EXPECT_EQ(start, 1);
    // VCN 7 lies past the end of this three-cluster file. That is no error: the start comes back
    // as asked and the answer counts as complete.
    extents(a, 7, 64, &complete, &start);
    EXPECT_EQ(start, 7);
    EXPECT_TRUE(complete);

    // An empty file and a root without clusters have none.
    create(u"EMPTY.TXT", "");
    EXPECT_TRUE(extents(stream({u"EMPTY.TXT"}), 2, 64, &complete, &start).empty());
    EXPECT_EQ(start, 2);
    Status status;
    // On FAT12 and FAT16 the root lies in a fixed area outside the clusters and rootCluster is 0.
    // On FAT32 it is a chain and has extents.
    const Fs::StreamRef root = engine_->getRootDirectory()->getStream(status, 0u, Fs::streamRead, 0);
    ASSERT_TRUE(root);
    const std::vector<FatDefragExtent> rootExtents = extents(root, 0, 64, &complete, &start);
    EXPECT_EQ(rootExtents.empty(), fs_->getGraph().rootCluster == 0);
    EXPECT_EQ(start, 0);
    // Without a buffer this call fails, unlike getVolumeBitmap, which then just counts.
    EXPECT_FALSE(defrag_->getRetrievalPointers(status, a, 0, nullptr, 4, complete));
    EXPECT_EQ(status.code(), Status::fsInvalidArgument);
}

TEST_P(FatDefragTest, MovedFilesAndFoldersReadAsBefore)
{
    // Six full clusters and 100 bytes take seven clusters, so the last one is partly filled.
    const std::string big = fatDefragPattern(cluster_ * 6 + 100, 3);
    create(u"BIG.BIN", big);
    int code = 0;
    {
        // The middle of a file: the entry keeps its first cluster.
        const Fs::StreamRef s = stream({u"BIG.BIN"});
        const std::vector<FatDefragExtent> before = extents(s);
        const std::int64_t target = freeRun(3, 30);
        // The search for the target began at LCN 30, away from the file's own clusters, so that
        // the moved run stays an extent of its own, as the check of after[1] needs.
        ASSERT_TRUE(move(s, 2, target, 3, code)) << code;
        const std::vector<FatDefragExtent> after = extents(s);
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after.front().lcn, before.front().lcn);
        EXPECT_EQ(after[1], (FatDefragExtent{2, target, 3}));
        Status status;
        std::string back(big.size(), '\0');
        // Read through the stream opened before the move, which has to follow the file to its new
        // clusters.
        EXPECT_EQ(s->readAt(status, 0, back.data(), static_cast<std::int64_t>(back.size())),
                  static_cast<std::int64_t>(back.size()));
        EXPECT_EQ(back, big);
        // Its start: the entry follows.
        const std::int64_t head = freeRun(2, target + 10);
        // Moving the first cluster changes where the file begins, so the directory entry must
        // change too. mtype finds the file through that entry once the volume is unmounted.
        ASSERT_TRUE(move(s, 0, head, 2, code)) << code;
        EXPECT_EQ(extents(s).front(), (FatDefragExtent{0, head, 2}));
    }
    // A folder's start: its "." and its subfolder's "..".
    const std::int64_t folder = freeRun(1, freeRun(1) + 50);
    // Three places name a folder's first cluster: the entry in its parent, its own dot entry and
    // the dot-dot entry of SUB. One left at the old cluster would be an error to fsck.fat.
    ASSERT_TRUE(move(stream({u"DIR"}), 0, folder, 1, code)) << code;
    EXPECT_EQ(extents(stream({u"DIR"})).front().lcn, folder);
    // Still found by its new place, and its files still open.
    EXPECT_TRUE(entry({u"DIR", u"SUB", u"LEAF.TXT"}));
    // The tools below read the image file itself, so everything the engine holds has to be written
    // out and the volume let go first.
    engine_->flush();
    unmount();
    EXPECT_TRUE(fsckClean()) << fsckOutput();
    EXPECT_EQ(mtype("BIG.BIN"), big);
    EXPECT_EQ(mtype("DIR/NOTE.TXT"), fatDefragPattern(3000, 1));
    EXPECT_EQ(mtype("DIR/SUB/LEAF.TXT"), "leaf");
}

TEST_P(FatDefragTest, MovesThatWouldOverwriteOrCrossLinkAreRefused)
{
    const std::string big = fatDefragPattern(cluster_ * 4, 5);
    create(u"BIG.BIN", big);
    // The new file has to be in the image before the copy is taken. Otherwise the last flush would
    // write it out and the comparison would fail with no move made.
    engine_->flush();
    const std::vector<std::uint8_t> before = readBytes(image_);
    const Fs::StreamRef s = stream({u"BIG.BIN"});
    const std::vector<FatDefragExtent> own = extents(s);
    const std::int64_t other = extents(stream({u"DIR", u"NOTE.TXT"})).front().lcn;
    const std::int64_t total = static_cast<std::int64_t>(fs_->getTotalDataClusters());
    Status status;
    const Fs::StreamRef root = engine_->getRootDirectory()->getStream(status, 0u, Fs::streamRead, 0);
    // The free runs are looked up once, while the table is built. They stay right because no case
    // may change the volume. The case past the file's end asks for VCN 2 to 5 of a file that ends
    // at 3, and the one past the volume's end needs LCN total, one beyond the last.
    const struct {
        const char* what;
        Fs::StreamRef stream;
        std::int64_t vcn;
        std::int64_t lcn;
        std::uint32_t count;
    } cases[] = {
        {"onto another file", s, 0, other, 1},
        {"onto its own later clusters", s, 0, own.front().lcn + 1, 2},
        {"past the volume's end", s, 0, total - 1, 2},
        {"past the file's end", s, 2, freeRun(4, 30), 4},
        {"no clusters", s, 1, freeRun(1, 30), 0},
        {"the root's start", root, 0, freeRun(1, 30), 1},
        {"a stream of another engine", nullptr, 0, freeRun(1, 30), 1},
    };
    for (const auto& c : cases) {
        int code = 0;
        EXPECT_FALSE(move(c.stream, c.vcn, c.lcn, c.count, code)) << c.what;
        // All of these report an invalid argument, so the code does not tell a caller which rule
        // was broken.
        EXPECT_EQ(code, Status::fsInvalidArgument) << c.what;
    }
    // Clusters already at the target are left as they are.
    int code = -1;
    // A move to where the cluster already is succeeds, and the comparison below shows that it
    // writes nothing.
    EXPECT_TRUE(move(s, 0, own.front().lcn, 1, code));
    engine_->flush();
    EXPECT_EQ(readBytes(image_), before);
    EXPECT_EQ(extents(s), own);
}

TEST_P(FatDefragTest, DataAlreadyCopiedIsOnlyRelinked)
{
    create(u"BIG.BIN", fatDefragPattern(cluster_ * 3, 7));
    const Fs::StreamRef s = stream({u"BIG.BIN"});
    const std::int64_t target = freeRun(1, 60);
    int code = 0;
    // Cluster 1 of three is relinked, so links on both sides of it change while its old data stays
    // behind.
    ASSERT_TRUE(move(s, 1, target, 1, code, true)) << code;
    EXPECT_EQ(extents(s)[1], (FatDefragExtent{1, target, 1}));
    // The target's bytes were never written: the file now reads them.
    std::string middle(cluster_, 'x');
    Status status;
    s->readAt(status, static_cast<std::int64_t>(cluster_), middle.data(), static_cast<std::int64_t>(cluster_));
    // The pattern has no zero bytes, so zeros show that the old data was not copied. The buffer
    // started out as x, so they also show that the read filled it.
    EXPECT_EQ(middle, std::string(cluster_, '\0'));
}

TEST_P(FatDefragTest, AReadOnlyMountMovesNothing)
{
    // The fixture mounts for writing, so the volume has to be let go and mounted again.
    unmount();
    mount(Fs::mountReadOnly);
    int code = 0;
    // The stream is opened for reading, as the mount allows. The code expected below names the
    // mount as the reason and not the arguments, which would be valid on a writable volume.
    EXPECT_FALSE(move(stream({u"DIR", u"NOTE.TXT"}, Fs::streamRead), 0, freeRun(1, 30), 1, code));
    EXPECT_EQ(code, Status::fsFilesystemNotWriteable);
}

TEST_P(FatDefragTest, TheRootEndIsPastTheFat32RootClusters)
{
    const std::uint64_t end = defrag_->getRootDirectoryEnd();
    // A FAT12 or FAT16 root takes no clusters, so its end is 0.
    if (fs_->getGraph().rootCluster == 0) {
        EXPECT_EQ(end, 0u);
        return;
    }
    // The end is in sectors from the start of the data area. A root at cluster 2 with one cluster
    // of one sector ends at 1 * (2 - 2 + 1) = 1.
    EXPECT_EQ(end, std::uint64_t{fs_->getGraph().bpb.getSectorsPerCluster()} *
                       (fs_->getGraph().rootCluster - 2 + fs_->getRootDirectoryClusterCount()));
    // A 512-byte cluster holds 16 directory entries, and the few in this root fit in one.
    EXPECT_EQ(fs_->getRootDirectoryClusterCount(), 1u);
}

// The sizes follow from the cluster limits with one 512-byte sector per cluster. 2 megabytes are
// 4096 sectors, which fall below 4085 clusters once the system areas are taken off. 34 megabytes
// are 69632 sectors, which still leave more than 65525.
INSTANTIATE_TEST_SUITE_P(Types, FatDefragTest,
                         ::testing::Values(FatDefragLayout{"fat12", "-F 12 -s 1", 2},
                                           FatDefragLayout{"fat16", "-F 16 -s 1", 5},
                                           FatDefragLayout{"fat32", "-F 32 -s 1", 34}),
                         [](const auto& fatDefragInfo) { return std::string(fatDefragInfo.param.name); });

} // namespace
