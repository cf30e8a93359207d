// A mounted FAT volume through the neutral entry, iterator and stream
// interfaces on mkfs.fat images of every type (and 4096-byte sectors):
// folders and files made, written across cluster ends, shortened, renamed
// (long, 8.3, a change of case), deleted, with mdir, mtype and fsck.fat
// agreeing after each step; dirty volumes and bad input refused.
#include "FatTestGraph.h"
#include "FilesystemTestDoubles.h"
#include "TestSupport/FatChainEnds.h"

#include "Filesystem/Fat/FatMountFacet.h"
#include "Filesystem/Fat/FatProprietaryFilesystem.h"
#include "Filesystem/Fat/FatTableChunkOwnerMounted.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <utility>

namespace {

using namespace FatTest;
using Status = Fs::FilesystemStatus;

using FatAdapterLayout = ImageLayout;

class FatAdapter : public ::testing::TestWithParam<FatAdapterLayout> {
protected:
    void SetUp() override
    {
        image_ = folder_.file("v.img");
        if (!makeFatImage(image_, GetParam().megabytes, GetParam().options))
            GTEST_SKIP() << "mkfs.fat is not available";
        RecordProperty("layout", GetParam().options);
    }

    Fs::FileBasedFilesystemRef mount(Status& status, std::int32_t type = Fs::mountReadWrite, std::int32_t force = 0,
                                     std::shared_ptr<Tovra::Disk::BlockDevice> device = nullptr)
    {
        volume_ = device ? std::make_shared<FilesystemTest::TestVolume>(std::move(device))
                         : FilesystemTest::imageVolume(image_, GetParam().sectorBytes);
        const FatBpbType fat = fatType();
        std::unique_ptr<Fs::FilesystemMountFacet> facet;
        if (fat == 12)
            facet = std::make_unique<Fs::Fat12MountFacet>();
        else if (fat == 16)
            facet = std::make_unique<Fs::Fat16MountFacet>();
        else
            facet = std::make_unique<Fs::Fat32MountFacet>();
        return facet->mount(status, volume_, std::make_shared<Fs::FilesystemInfo>(), type, force);
    }
    using FatBpbType = std::uint32_t;
    FatBpbType fatType() { return Fs::FatBpb(readBytes(image_).data()).getFatType(); }

    std::string run(const std::string& command) { return mtoolsOutput(command + " -i '" + image_ + "' ::/"); }
    std::string mtype(const std::string& path) { return mtoolsOutput("mtype -i '" + image_ + "' '::/" + path + "'"); }
    std::string mdir(const std::string& path) { return mtoolsOutput("mdir -a -i '" + image_ + "' '::/" + path + "'"); }
    bool fsckClean()
    {
        return TestSupport::runQuiet("fsck.fat -n -v '" + image_ + "'") == 0 &&
               TestSupport::commandOutput("fsck.fat -n '" + image_ + "' 2>&1").find("differences") == std::string::npos;
    }
    std::string fsckOutput() { return TestSupport::commandOutput("fsck.fat -n -v '" + image_ + "' 2>&1"); }
    // A new file in the root with the data.
    static void writeFile(Fs::FileBasedFilesystem& fs, const std::u16string& name, const std::string& data)
    {
        Status status;
        Fs::DirectoryEntryRef file = fs.getRootDirectory()->createFile(status, name, 0);
        ASSERT_TRUE(file) << status.code();
        Fs::StreamRef stream = file->getStream(status, Fs::StreamId(), Fs::streamWrite, 0);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->writeAt(status, 0, data.data(), static_cast<std::int64_t>(data.size())),
                  static_cast<std::int64_t>(data.size()));
    }

    DiskTest::TempFolder folder_;
    std::string image_;
    Fs::VolumeRef volume_;
};

std::string fatAdapterPattern(std::size_t n)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 13 + i / 7) % 26);
    return s;
}

TEST_P(FatAdapter, FilesAndFoldersAgreeWithMtoolsAfterEachChange)
{
    Status status;
    Fs::FileBasedFilesystemRef fs = mount(status);
    ASSERT_TRUE(fs) << status.code();
    const std::uint64_t cluster = fs->getClusterSize();
    Fs::DirectoryEntryRef root = fs->getRootDirectory();
    Fs::DirectoryEntryRef folder = root->createDirectory(status, u"My Folder", 0);
    ASSERT_TRUE(folder) << status.code();
    EXPECT_FALSE(root->createDirectory(status, u"MY FOLDER", 0));
    EXPECT_EQ(status.code(), 1);
    const std::string data = fatAdapterPattern(static_cast<std::size_t>(cluster * 3 + cluster / 2));
    {
        Fs::DirectoryEntryRef file = folder->createFile(status, u"A long file name.txt", 0);
        ASSERT_TRUE(file) << status.code();
        Fs::StreamRef stream = file->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->writeAt(status, 0, data.data(), 100), 100);
        EXPECT_EQ(stream->writeAt(status, 100, data.data() + 100, static_cast<std::int64_t>(data.size() - 100)),
                  static_cast<std::int64_t>(data.size() - 100));
        EXPECT_FALSE(file->getStream(status, Fs::StreamId(), Fs::streamRead, 1)) << "exclusive while open";
        EXPECT_EQ(status.code(), 32);
    }
    Fs::DirectoryEntryRef small = root->createFile(status, u"SMALL.TXT", 0);
    ASSERT_TRUE(small);
    small->getStream(status, Fs::StreamId(), Fs::streamWrite, 0)->writeAt(status, 0, "hello", 5);
    fs->flush();
    EXPECT_EQ(mtype("My Folder/A long file name.txt"), data);
    EXPECT_EQ(mtype("SMALL.TXT"), "hello");
    EXPECT_NE(mdir("").find("SMALL    TXT"), std::string::npos);
    EXPECT_TRUE(fsckClean()) << fsckOutput();

    // Shortened, renamed (8.3, a change of case, a long name), deleted.
    {
        Fs::DirectoryEntryRef file = folder->find(status, u"a LONG file name.TXT");
        ASSERT_TRUE(file) << status.code();
        Fs::StreamRef stream = file->getStream(status, 0u, Fs::streamReadWrite, 0);
        stream->setLength(status, static_cast<std::int64_t>(cluster + 7));
        EXPECT_TRUE(status.ok());
    }
    folder->renameChild(status, u"A long file name.txt", u"SHORT.BIN");
    EXPECT_TRUE(status.ok()) << status.code();
    root->renameChild(status, u"SMALL.TXT", u"Small.txt");
    EXPECT_TRUE(status.ok());
    fs->flush();
    EXPECT_EQ(mtype("My Folder/SHORT.BIN"), data.substr(0, cluster + 7));
    const std::string listing = mdir("");
    EXPECT_NE(listing.find("SMALL    TXT"), std::string::npos) << "the 8.3 name is kept: " << listing;
    EXPECT_NE(listing.find("Small.txt"), std::string::npos) << listing;
    EXPECT_TRUE(fsckClean()) << fsckOutput();

    Fs::DirectoryIteratorRef it = folder->getIterator(status, u"*");
    ASSERT_TRUE(it && !it->atEnd());
    EXPECT_EQ(it->get(status)->getName(), u"SHORT.BIN");
    it->renameAt(status, u"Back to a long name.bin");
    folder->deleteChild(status, u"missing");
    EXPECT_EQ(status.code(), 2);
    root->deleteChild(status, u"My Folder");
    EXPECT_EQ(status.code(), 7);
    folder->deleteChild(status, u"back to a long name.BIN");
    EXPECT_TRUE(status.ok()) << status.code();
    root->deleteChild(status, u"My Folder");
    EXPECT_TRUE(status.ok()) << status.code();
    fs->flush();
    EXPECT_EQ(mdir("").find("My Folder"), std::string::npos);
    EXPECT_TRUE(fsckClean()) << fsckOutput();
    const std::int64_t held = fatType() == 32 ? 2 : 1; // SMALL.TXT, and the FAT32 root
    EXPECT_EQ(fs->getFreeBytes(status) + held * static_cast<std::int64_t>(cluster), fs->getTotalBytes(status));

    fs->doSetVolumeName(status, u"Photos");
    EXPECT_TRUE(status.ok());
    fs->flush();
    EXPECT_NE(TestSupport::commandOutput("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image_ + "' ::").find("PHOTOS"),
              std::string::npos);
    EXPECT_TRUE(fsckClean()) << fsckOutput();
}

TEST_P(FatAdapter, ReadOnlyAndDirtyVolumesAreRefusedWithTheirStatus)
{
    Status status;
    {
        Fs::FileBasedFilesystemRef fs = mount(status, Fs::mountReadOnly);
        ASSERT_TRUE(fs);
        EXPECT_FALSE(fs->getRootDirectory()->createFile(status, u"x.txt", 0));
        EXPECT_EQ(status.code(), 20);
        EXPECT_FALSE(fs->getRootDirectory()->find(status, u"a*b"));
        EXPECT_EQ(status.code(), 35);
    }
    // Small images only: the whole image is read and compared.
    if (fatType() == 12 || GetParam().megabytes > 64)
        return;
    // The clean-shutdown bit cleared in entry 1 of every FAT.
    std::vector<std::uint8_t> bytes = readBytes(image_);
    const Fs::FatBpb bpb(bytes.data());
    for (std::uint32_t copy = 0; copy < bpb.getFatCount(); ++copy) {
        const std::size_t at =
            (bpb.getReservedSectorCount() + copy * bpb.getSectorsPerFat()) * std::size_t{bpb.getBytesPerSector()};
        if (fatType() == 16)
            bytes[at + 3] &= 0x7F;
        else
            bytes[at + 7] &= 0xF7;
    }
    writeBytes(image_, bytes);
    EXPECT_FALSE(mount(status));
    EXPECT_EQ(status.code(), 21);
    EXPECT_EQ(readBytes(image_), bytes) << "nothing written";
    EXPECT_TRUE(mount(status, Fs::mountReadOnly, Fs::forceMount)) << "forced";
}

// Used and total clusters as fsck.fat counts them.
std::pair<std::int64_t, std::int64_t> fsckClusters(const std::string& image)
{
    const std::string out = TestSupport::commandOutput("fsck.fat -n '" + image + "' 2>&1");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"((\d+)/(\d+) clusters)")))
        return {-1, -1};
    return {std::stoll(m[1]), std::stoll(m[2])};
}

// A reservation over files' clusters and free ones takes only the free ones:
// what is written meanwhile lands elsewhere, and given back (two reservations
// overlapping, given back in parts) the files keep their clusters and the
// free count is fsck.fat's.
TEST_P(FatAdapter, AReservationGivesBackOnlyTheClustersItTook)
{
    const Fs::FatBpb bpb(readBytes(image_).data());
    const std::size_t cluster = std::size_t{bpb.getBytesPerSector()} * bpb.getSectorsPerCluster();
    const std::string kept = fatAdapterPattern(cluster * 3 + cluster / 2);
    const std::string small = fatAdapterPattern(cluster / 3).substr(5);
    for (const auto& [name, data] : {std::pair{"kept.bin", kept}, std::pair{"small.txt", small}}) {
        const std::string host = folder_.file(name);
        writeBytes(host, std::vector<std::uint8_t>(data.begin(), data.end()));
        ASSERT_TRUE(mtools("mcopy -i '" + image_ + "' '" + host + "' ::/"));
    }
    const auto [used, total] = fsckClusters(image_);
    ASSERT_GT(used, 0);
    // Data clusters 0 to used - 1 hold the files (and the FAT32 root, first).
    const std::int64_t end = used + 6;
    const std::size_t root = bpb.getFatType() == 32 ? 1 : 0;
    const std::size_t rangeAt = std::size_t{bpb.getFirstDataSector()} * bpb.getBytesPerSector();
    const auto rangeBytes = [&] {
        const std::vector<std::uint8_t> bytes = readBytes(image_);
        return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(rangeAt + root * cluster),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(rangeAt + end * cluster));
    };
    const std::vector<std::uint8_t> before = rangeBytes();

    Status status;
    Fs::FileBasedFilesystemRef fs = mount(status);
    ASSERT_TRUE(fs) << status.code();
    const auto freeClusters = [&] { return fs->getFreeBytes(status) / static_cast<std::int64_t>(cluster); };
    const auto write = [&](const std::u16string& name, const std::string& data) { writeFile(*fs, name, data); };
    const std::int64_t freeBefore = freeClusters();
    EXPECT_EQ(freeBefore, total - used);
    fs->reserveClusterExtent(0, used + 3);
    fs->reserveClusterExtent(2, end - 2);
    EXPECT_EQ(freeClusters(), freeBefore - 6);
    const std::string first = fatAdapterPattern(cluster * 2 + 9);
    write(u"first.bin", first);
    fs->flush();
    EXPECT_TRUE(rangeBytes() == before) << "nothing written inside the reservation (the root apart)";

    // The files' clusters alone: nothing of theirs is given back.
    fs->unreserveClusterExtent(0, used);
    EXPECT_EQ(freeClusters(), freeBefore - 6 - 3);
    // A cluster in the middle of the first reservation's run, then the rest.
    fs->unreserveClusterExtent(used + 1, 1);
    fs->unreserveClusterExtent(0, end + 100);
    EXPECT_EQ(freeClusters(), freeBefore - 3);
    const std::string more = fatAdapterPattern(cluster * 8 + 1).substr(1);
    write(u"more.bin", more);
    fs->flush();
    const std::int64_t freeAfter = freeClusters();
    fs.reset();

    EXPECT_TRUE(fsckClean()) << fsckOutput();
    EXPECT_EQ(mtype("kept.bin"), kept);
    EXPECT_EQ(mtype("small.txt"), small);
    EXPECT_EQ(mtype("first.bin"), first);
    EXPECT_EQ(mtype("more.bin"), more);
    const auto [usedAfter, totalAfter] = fsckClusters(image_);
    EXPECT_EQ(freeAfter, totalAfter - usedAfter);
    EXPECT_EQ(usedAfter, used + 3 + 8);
}

// The image, whose blocks in mediaErrors fail with a media error (Windows
// error 23) and those in otherErrors with an error of another kind.
class FlakyImageDevice : public FilesystemTest::ImageDevice {
public:
    using ImageDevice::ImageDevice;
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        for (std::uint64_t block = request.start; block < request.start + request.count; ++block) {
            if (mediaErrors.count(block) != 0)
                throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorWin32>(23));
            if (otherErrors.count(block) != 0)
                throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("gone"));
        }
        return ImageDevice::handleRead(request);
    }
    std::set<std::uint64_t> mediaErrors;
    std::set<std::uint64_t> otherErrors;
};

// The scan marks the free clusters the device cannot read as bad, a file's
// never, and the free count stays fsck.fat's; a failure that is no media
// error ends it; a read-only volume refuses to mark.
TEST_P(FatAdapter, TheScanMarksOnlyUnreadableFreeClustersBad)
{
    const Fs::FatBpb bpb(readBytes(image_).data());
    const std::uint64_t perCluster = bpb.getSectorsPerCluster();
    const std::size_t cluster = std::size_t{bpb.getBytesPerSector()} * perCluster;
    const std::string data = fatAdapterPattern(cluster * 2);
    const std::string host = folder_.file("data.bin");
    writeBytes(host, std::vector<std::uint8_t>(data.begin(), data.end()));
    ASSERT_TRUE(mtools("mcopy -i '" + image_ + "' '" + host + "' ::/"));
    const auto [used, total] = fsckClusters(image_);
    ASSERT_GT(total, used + 10);
    // Data clusters counted from 0: the file's last, a free one, and a free
    // one in a later group of 256 where the volume has one.
    const std::int64_t far = std::min<std::int64_t>(total - 1, used + 300);
    const auto sectorOf = [&](std::int64_t c) { return bpb.getFirstDataSector() + std::uint64_t(c) * perCluster; };

    auto device = std::make_shared<FlakyImageDevice>(image_, GetParam().sectorBytes);
    device->mediaErrors = {sectorOf(used - 1), sectorOf(used + 3) + perCluster - 1, sectorOf(far)};
    Status status;
    Fs::FileBasedFilesystemRef fs = mount(status, Fs::mountReadWrite, 0, device);
    ASSERT_TRUE(fs) << status.code();
    const std::int64_t freeBefore = fs->getFreeBytes(status);
    fs->scanForBadClusters();
    std::vector<std::pair<std::int64_t, std::int64_t>> bad;
    fs->getBadClusters(bad);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{used + 3 + 2, 1}, {far + 2, 1}};
    EXPECT_EQ(bad, expected);
    EXPECT_EQ(fs->getFreeBytes(status), freeBefore - 2 * static_cast<std::int64_t>(cluster));

    // A failure of another kind ends the scan with the device's error.
    device->otherErrors = {sectorOf(used + 5)};
    EXPECT_THROW(fs->scanForBadClusters(), Tovra::Disk::XDiskError);
    device->otherErrors.clear();
    fs->flush();
    fs.reset();
    EXPECT_TRUE(fsckClean()) << fsckOutput();
    EXPECT_EQ(mtype("data.bin"), data);
    EXPECT_EQ(fsckClusters(image_).first, used + 2);

    auto readOnly = std::make_shared<FlakyImageDevice>(image_, GetParam().sectorBytes);
    readOnly->mediaErrors = {sectorOf(used + 6)};
    fs = mount(status, Fs::mountReadOnly, 0, readOnly);
    ASSERT_TRUE(fs) << status.code();
    try {
        fs->scanForBadClusters();
        ADD_FAILURE() << "marked on a read-only volume";
    } catch (const Fs::XFatError& error) {
        EXPECT_EQ(error.getStatus().code(), Fs::FilesystemStatus::fsFilesystemNotWriteable);
    }
}

// Files written while the FAT runs over another owner's chunks, and after
// the volume's own are back, all land on the disk.
TEST_P(FatAdapter, AnotherChunkOwnerForAWhileLosesNothing)
{
    Status status;
    Fs::FileBasedFilesystemRef fs = mount(status);
    ASSERT_TRUE(fs) << status.code();
    auto* volume = static_cast<Fs::FatProprietaryFilesystem*>(fs.get());
    const std::shared_ptr<Fs::FatTableChunkOwner> own = volume->getGraph().chunkOwner;
    const auto write = [&](const std::u16string& name, const std::string& data) { writeFile(*fs, name, data); };
    const std::string first = fatAdapterPattern(70000);
    const std::string second = fatAdapterPattern(5000).substr(3);
    write(u"first.bin", first);
    const Fs::FatBpb bpb(readBytes(image_).data());
    EXPECT_THROW(volume->replaceFatTableChunkOwner(std::make_shared<Fs::FatTableChunkOwnerMounted>(512)), Fs::XFatError)
        << "chunks smaller than the table's";
    volume->replaceFatTableChunkOwner(std::make_shared<Fs::FatTableChunkOwnerMounted>(
        bpb.getBytesPerSector() * volume->getGraph().parser->getSectorsPerChunk()));
    EXPECT_NE(volume->getGraph().chunkOwner, own);
    write(u"second.bin", second);
    volume->restoreFatTableChunkOwner();
    EXPECT_EQ(volume->getGraph().chunkOwner, own);
    fs->flush();
    fs.reset();
    EXPECT_TRUE(fsckClean()) << fsckOutput();
    EXPECT_EQ(mtype("first.bin"), first);
    EXPECT_EQ(mtype("second.bin"), second);
}

// Files whose chains the FAT sends into the first cluster of a file in a
// folder, or round in a loop: deleting, emptying and shortening them leaves
// the other file whole; a loop fails with status 40 and the volume as it
// was.
TEST_P(FatAdapter, DamagedChainsNeverCostAnotherFile)
{
    const Fs::FatBpb bpb(readBytes(image_).data());
    const std::size_t cluster = std::size_t{bpb.getBytesPerSector()} * bpb.getSectorsPerCluster();
    ASSERT_TRUE(mtools("mmd -i '" + image_ + "' ::/keep"));
    const auto copy = [&](const std::string& name, const std::string& data) {
        const std::string host = folder_.file("host.bin");
        writeBytes(host, std::vector<std::uint8_t>(data.begin(), data.end()));
        ASSERT_TRUE(mtools("mcopy -o -i '" + image_ + "' '" + host + "' '::/" + name + "'"));
    };
    const char* const names[] = {"deleted.bin", "emptied.bin", "shortened.bin"};
    std::map<std::string, std::string> victims;
    for (const char* name : names) {
        victims[name] = fatAdapterPattern(cluster * 2 + victims.size() + 1).substr(victims.size());
        copy(std::string("keep/") + name, victims[name]);
        copy(name, fatAdapterPattern(cluster * 3));
    }
    copy("loop.bin", fatAdapterPattern(cluster * 3));
    const auto chainEnds = [&](const std::string& name) {
        const std::string out = mtoolsOutput("mshowfat -i '" + image_ + "' '::/" + name + "'");
        const auto ends = TestSupport::fatChainEnds(out);
        EXPECT_NE(ends.first, 0u) << out;
        return ends;
    };
    {
        FatGraph g(readBytes(image_));
        for (const char* name : names)
            g.tableSet->setEntry(chainEnds(name).second, chainEnds(std::string("keep/") + name).first);
        const auto [first, last] = chainEnds("loop.bin");
        g.tableSet->setEntry(last, first);
        g.tableSet->flush();
        writeBytes(image_, g.bytes());
    }
    const std::vector<std::uint8_t> damaged = readBytes(image_);

    Status status;
    Fs::FileBasedFilesystemRef fs = mount(status);
    ASSERT_TRUE(fs) << status.code();
    Fs::DirectoryEntryRef root = fs->getRootDirectory();
    // A loop: nothing changes, whichever way the file goes.
    root->deleteChild(status, u"loop.bin");
    EXPECT_EQ(status.code(), 40);
    {
        Fs::StreamRef stream = root->find(status, u"loop.bin")->getStream(status, 0u, Fs::streamReadWrite, 0);
        ASSERT_TRUE(stream);
        stream->setLength(status, 0);
        EXPECT_EQ(status.code(), 40);
    }
    fs->flush();
    EXPECT_TRUE(readBytes(image_) == damaged) << "the volume changed";

    root->deleteChild(status, u"deleted.bin");
    EXPECT_TRUE(status.ok()) << status.code();
    for (const auto& [name, length] :
         {std::pair{u"emptied.bin", std::size_t{0}}, std::pair{u"shortened.bin", cluster}}) {
        Fs::StreamRef stream = root->find(status, name)->getStream(status, 0u, Fs::streamReadWrite, 0);
        ASSERT_TRUE(stream);
        stream->setLength(status, static_cast<std::int64_t>(length));
        EXPECT_TRUE(status.ok()) << status.code();
    }
    fs->flush();
    root.reset();
    fs.reset();
    for (const char* name : names)
        EXPECT_EQ(mtype(std::string("keep/") + name), victims[name]) << name;
    EXPECT_EQ(mtype("shortened.bin"), fatAdapterPattern(cluster * 3).substr(0, cluster));
    EXPECT_EQ(mtype("emptied.bin"), "");
    EXPECT_EQ(mtoolsOutput("mdir -b -i '" + image_ + "' ::/deleted.bin"), "");
    // The loop is all fsck.fat still finds.
    const std::string fsck = fsckOutput();
    EXPECT_NE(fsck.find("/LOOP.BIN\n  Circular cluster chain"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("/KEEP"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("Free cluster summary wrong"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("Reclaimed"), std::string::npos) << fsck;
}

// A name in one case per part is an 8.3 entry with the case flags of byte
// 12, as mtools makes it; mixed case takes a long name. mtools shows each
// as made, and the names mtools makes read back as it made them.
TEST_P(FatAdapter, NamesKeepTheirCaseBothWays)
{
    Status status;
    const std::vector<std::u16string> made = {u"keep.txt", u"KEEP.bin", u"Mixed.Txt", u"UPPER.TXT"};
    {
        Fs::FileBasedFilesystemRef fs = mount(status);
        ASSERT_TRUE(fs) << status.code();
        Fs::DirectoryEntryRef docs = fs->getRootDirectory()->createDirectory(status, u"docs", 0);
        ASSERT_TRUE(docs) << status.code();
        for (const std::u16string& name : made)
            ASSERT_TRUE(docs->createFile(status, name, 0)) << status.code();
        docs.reset();
        fs->flush();
    }
    const std::string listing = mtoolsOutput("mdir -/ -a -b -i '" + image_ + "' ::/");
    for (const char* name : {"docs/", "docs/keep.txt", "docs/KEEP.bin", "docs/Mixed.Txt", "docs/UPPER.TXT"})
        EXPECT_NE(listing.find(std::string("::/") + name + "\n"), std::string::npos) << name << "\n" << listing;
    EXPECT_NE(mdir("docs").find("Mixed.Txt"), std::string::npos) << "no long name";
    EXPECT_TRUE(fsckClean()) << fsckOutput();

    mtoolsOutput("mmd -i '" + image_ + "' ::/docs/sub ::/docs/Other");
    Fs::FileBasedFilesystemRef fs = mount(status);
    ASSERT_TRUE(fs) << status.code();
    Fs::DirectoryEntryRef docs = fs->getRootDirectory()->find(status, u"DOCS");
    ASSERT_TRUE(docs) << status.code();
    std::set<std::u16string> found;
    for (Fs::DirectoryIteratorRef it = docs->getIterator(status, u"*"); !it->atEnd(); it->positionAtNext(status))
        found.insert(it->get(status)->getName());
    std::set<std::u16string> expected(made.begin(), made.end());
    expected.insert({u"sub", u"Other"});
    EXPECT_EQ(found, expected);

    // Renamed to an 8.3 name in upper case, the lower-case flags go.
    docs->renameChild(status, u"keep.txt", u"RENAMED.TXT");
    EXPECT_TRUE(status.ok()) << status.code();
    docs.reset();
    fs->flush();
    fs.reset();
    EXPECT_NE(mtoolsOutput("mdir -/ -a -b -i '" + image_ + "' ::/").find("::/docs/RENAMED.TXT\n"), std::string::npos);
    EXPECT_TRUE(fsckClean()) << fsckOutput();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FatAdapter,
    ::testing::Values(FatAdapterLayout{"Fat12", "-F 12", 2, 512}, FatAdapterLayout{"Fat16", "-F 16", 16, 512},
                      FatAdapterLayout{"Fat32", "-F 32 -s 1", 40, 512},
                      FatAdapterLayout{"Fat16With4096ByteSectors", "-F 16 -S 4096", 64, 4096},
                      FatAdapterLayout{"Fat32With4096ByteSectors", "-F 32 -S 4096 -s 1", 300, 4096}),
    [](const ::testing::TestParamInfo<FatAdapterLayout>& fatAdapterInfo) {
        return std::string(fatAdapterInfo.param.name);
    });

} // namespace

namespace {

// A write-back that fails where no caller hears of it (a stream let go)
// fails the volume's next flush, and every one after.
TEST_F(Fat16Volume, AFailedWriteBackFailsTheVolumesFlush)
{
    Fs::FatProprietaryFilesystem* volume = nullptr;
    Status status;
    auto node = std::make_shared<DiskTest::DevicePartitionNode>(graph_->device);
    Fs::FileBasedFilesystemRef fs = Fs::Fat16MountFacet().mount(status, node, nullptr, Fs::mountReadWrite, 0);
    ASSERT_TRUE(fs) << status.code();
    volume = static_cast<Fs::FatProprietaryFilesystem*>(fs.get());
    {
        Fs::DirectoryEntryRef file = fs->getRootDirectory()->createFile(status, u"data.bin", 0);
        Fs::StreamRef stream = file->getStream(status, Fs::StreamId(), Fs::streamWrite, 0);
        EXPECT_EQ(stream->writeAt(status, 0, "abc", 3), 3);
        // Every data sector fails from now on.
        for (std::uint64_t s = volume->getClusterBaseInSectors(); s < graph_->device->getBlockCount(); ++s)
            graph_->device->badBlocks.insert(s);
    }
    EXPECT_THROW(fs->flush(), Fs::XFatError);
    graph_->device->badBlocks.clear();
    try {
        fs->flush();
        ADD_FAILURE() << "the failure is kept";
    } catch (const Fs::XFatError& error) {
        EXPECT_EQ(error.getStatus().code(), Fs::FilesystemStatus::fsDeviceError);
    }
}

} // namespace
