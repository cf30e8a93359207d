/*
 * Checks the file-access layer over the program's own filesystem engine by running it against FAT
 * and NTFS images built with outside tools. The FAT tests share a fixture that formats an image,
 * fills it and mounts it, then drive the layer by path, by directory entry and by stream. The NTFS
 * tests build their images themselves and skip when the tools are missing. Expected failures are
 * caught by failureOf, which gives back a status code, a name and a flag to compare. Where a test
 * checks what reached the image, it flushes and unmounts first, and only then lets the outside
 * tools read the result.
 */
#include "FatImageFixture.h"
#include "TestEngine.h"

#include "Disk/DiskTestDoubles.h"
#include "Filesystem/Fat/FatFileStream.h"
#include "Filesystem/Fat/FatProprietaryStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proprietary/ProprietaryLfoDefrag.h"
#include "Filesystem/Proprietary/ProprietaryLfoStream.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "TestSupport/ShellCommand.h"
#include "Utilities/ConfigurationServer.h"

#include <gmock/gmock.h>

#include <fstream>
#include <set>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::UnorderedElementsAre;

namespace {

constexpr int kStatusNotADirectory = FilesystemStatus::fsNotADirectory;
constexpr int kStatusMissing = FilesystemStatus::fsDoesNotExist;

// Walks the iterator for the pattern "*" and gathers the names into a set, so callers compare
// contents without depending on the order in which the engine lists them. A name listed twice
// would collapse into one and go unnoticed here.
std::set<std::u16string> proprietaryLfoFilesystemNames(const LfoDirectoryEntryRef& directory)
{
    std::set<std::u16string> result;
    auto iterator = directory->getIterator(u"*");
    for (; !iterator->atEnd(); iterator->positionAtNext())
        result.insert(iterator->get()->getName());
    EXPECT_TRUE(iterator->atEnd());
    return result;
}

class ProprietaryFatTest : public FatImageTest {
protected:
    void SetUp() override
    {
        // Four sectors of 512 bytes make a cluster of 2048 bytes. The allocation unit, alignment
        // and free cluster figures expected in the tests below depend on this, so changing -s
        // means changing them too.
        makeFat("-F 12 -s 4 -n TOVRA");
        // A skip raised inside a helper returns only from that helper, so SetUp has to look for it
        // and stop before it touches an image that was not made.
        if (IsSkipped())
            return;
        makeDirectory("/DIR");
        put("/DIR/Hello World \xc3\xbc.txt", "long name with a space and a non-ASCII letter");
        // 5000 bytes need three clusters of 2048 (two hold only 4096), so reading the file back
        // has to follow a cluster chain.
        put("/DATA.BIN", std::string(5000, 'd'));
        put("/README", "short");
        fs = mount();
        ASSERT_TRUE(fs);
    }
    std::shared_ptr<ProprietaryLfoFilesystem> fs;
};

TEST_F(ProprietaryFatTest, ReadsWhatMtoolsWrote)
{
    EXPECT_EQ(proprietaryLfoFilesystemNames(fs->getRootDirectory()),
              (std::set<std::u16string>{u"DIR", u"DATA.BIN", u"README"}));
    // The path is given in lower case on purpose: lookup ignores case, while the entry found still
    // reports its name as it is stored.
    auto file = fs->getDirectoryEntry({u"dir", u"hello world \u00fc.txt"});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getName(), u"Hello World \u00fc.txt");
    EXPECT_TRUE(file->hasAlternateName());
    EXPECT_EQ(file->getSize(), 45);
    auto stream = fs->openFile({u"DIR", u"Hello World \u00fc.txt"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    EXPECT_EQ(readAll(stream), "long name with a space and a non-ASCII letter");
    EXPECT_TRUE(stream->isEof());
    EXPECT_EQ(readAll(fs->openFile({u"DATA.BIN"}, lfoReadOpenExisting, StreamId(), 0, 0)), std::string(5000, 'd'));

    auto readme = fs->getDirectoryEntry({u"README"});
    // README already fits the 8.3 form, so the alternate name equals the real one and the entry
    // reports that it has no separate alternate.
    EXPECT_EQ(readme->getAlternateName(), u"README");
    EXPECT_FALSE(readme->hasAlternateName());
    EXPECT_EQ(readme->getNumberOfHardLinks(), 1u);
    EXPECT_EQ(fs->getDirectoryEntry({u"DIR"})->getNumberOfHardLinks(), 1u);
    EXPECT_EQ(fs->getAllocationUnit(), 2048u);
    EXPECT_EQ(fs->getPreferredAlignment(), 2048u);
    EXPECT_FALSE(fs->supportsNoNativeBuffering());
    EXPECT_GT(fs->getTotalBytes(), fs->getFreeBytes());
}

TEST_F(ProprietaryFatTest, WalksPathsAsTheLayerAsks)
{
    // An empty path stands for the root directory in both lookups; it is neither an error nor a
    // null result.
    EXPECT_TRUE(fs->getDirectoryEntry({})->isDirectory());
    EXPECT_TRUE(fs->findDirectoryEntry({})->isDirectory());

    // Each case pairs a path with the status and the component that must be blamed. For README/x
    // that is README, because the walk cannot go below a file; for DIR/missing/x it is "missing",
    // the first component not found, and not the last one.
    const struct {
        PathComponents path;
        int code;
        std::u16string name;
    } cases[] = {
        {{u"README", u"x"}, kStatusNotADirectory, u"README"},
        {{u"missing"}, kStatusMissing, u"missing"},
        {{u"DIR", u"missing", u"x"}, kStatusMissing, u"missing"},
    };
    for (const auto& c : cases) {
        const Failure failure = failureOf([&] { fs->getDirectoryEntry(c.path); });
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.name, c.name);
        EXPECT_TRUE(failure.open);
        // The find variant gives null for the same paths, whether a component is missing or is a
        // file standing where a directory is needed.
        EXPECT_FALSE(fs->findDirectoryEntry(c.path));
    }

    // With openFileIfFound even a missing parent directory gives null, unlike openFile with
    // lfoIfFound just below.
    EXPECT_FALSE(fs->openFileIfFound({u"missing", u"x"}, lfoReadOpenExisting, StreamId(), 0, 0));
    // The walk to the parent raises whatever the flags say.
    EXPECT_EQ(failureOf([&] { fs->openFile({u"missing", u"x"}, lfoReadOpenExisting, StreamId(), 0, lfoIfFound); })
                  .code,
              kStatusMissing);
    // The root has no name to open as a file, so the empty path that works for directory lookups
    // counts as missing here.
    EXPECT_EQ(failureOf([&] { fs->openFile({}, lfoReadOpenExisting, StreamId(), 0, 0); }).code, kStatusMissing);
    EXPECT_FALSE(fs->openFileIfFound({}, lfoReadOpenExisting, StreamId(), 0, 0));
    // Parents are not created on the way: only the last component may be new.
    EXPECT_EQ(failureOf([&] { fs->createDirectory({u"missing", u"NEW"}, 0); }).code, kStatusMissing);
}

TEST_F(ProprietaryFatTest, OpenModesOnExistingAndMissingFiles)
{
    const PathComponents readme{u"README"};
    EXPECT_EQ(failureOf([&] { fs->openFile({u"NEW.TXT"}, lfoReadWriteOpenExisting, StreamId(), 0, 0); }).code,
              kStatusMissing);
    // Here the parent exists and only the file is missing, so lfoIfFound turns the failure above
    // into a null stream. The directory entry's openFileIfFound must agree.
    EXPECT_FALSE(fs->openFile({u"NEW.TXT"}, lfoReadWriteOpenExisting, StreamId(), 0, lfoIfFound));
    EXPECT_FALSE(fs->getRootDirectory()->openFileIfFound(u"NEW.TXT", lfoReadWriteOpenExisting, StreamId(), 0, 0));
    // A named stream of a missing file is never created.
    EXPECT_FALSE(fs->getRootDirectory()->openFileIfFound(u"NEW.TXT", lfoReadWriteTruncateOrCreate,
                                                         StreamId(1, u"named"), 0, 0));

    EXPECT_EQ(failureOf([&] { fs->openFile(readme, lfoReadWriteCreateNew, StreamId(), 0, 0); }).code,
              FilesystemStatus::fsAlreadyExists);
    // Opening with open-or-create must leave existing contents alone. This has to run before the
    // truncating open that follows, which empties the same file.
    EXPECT_EQ(readAll(fs->openFile(readme, lfoReadWriteOpenOrCreate, StreamId(), 0, 0)), "short");
    auto truncated = fs->openFile(readme, lfoReadWriteTruncateOrCreate, StreamId(), 0, 0);
    EXPECT_EQ(truncated->getLength(), 0);
    // A truncating open of a directory is refused, and the lookup after it confirms that DIR was
    // not replaced by a file.
    EXPECT_EQ(failureOf([&] { fs->openFile({u"DIR"}, lfoReadWriteTruncateOrCreate, StreamId(), 0, 0); }).code,
              FilesystemStatus::fsPermissionDenied);
    EXPECT_TRUE(fs->getDirectoryEntry({u"DIR"})->isDirectory());

    // Opening a stream on an entry already in hand has its own statuses: the file exists, so what
    // can clash or be missing is the stream. The unnamed stream is already there, and a named one
    // is reported as missing by an exception even with lfoIfFound.
    auto root = fs->getDirectoryEntry({});
    auto entry = root->find(u"DATA.BIN");
    EXPECT_EQ(failureOf([&] { entry->openStream(StreamId(), lfoReadWriteCreateNew, 0, 0); }).code,
              FilesystemStatus::fsStreamExists);
    EXPECT_EQ(failureOf([&] { entry->openStream(StreamId(2, u"x"), lfoReadWriteOpenExisting, 0, lfoIfFound); }).code,
              FilesystemStatus::fsStreamDoesNotExist);
}

TEST_F(ProprietaryFatTest, StreamsKeepTheirPositionAndRefuseWritesWhenReadOnly)
{
    auto reader = fs->openFile({u"DATA.BIN"}, lfoReadOpenExisting, StreamId(), 0, 0);
    // A position other than zero is set first, so that the check after the three refused calls can
    // show that none of them moved it.
    reader->setPos(10);
    char byte = 0;
    const Failure failure = failureOf([&] { reader->write(&byte, 1); });
    EXPECT_EQ(failure.code, FilesystemStatus::fsStreamNotWriteable);
    // A refused operation on an open stream clears this flag, whereas failed path lookups set it.
    EXPECT_FALSE(failure.open);
    EXPECT_EQ(failure.name, u"DATA.BIN");
    EXPECT_EQ(failureOf([&] { reader->setLength(); }).code, FilesystemStatus::fsStreamNotWriteable);
    EXPECT_EQ(failureOf([&] { reader->setAllocatedLength(1); }).code, FilesystemStatus::fsStreamNotWriteable);
    EXPECT_EQ(reader->getPos(), 10);
    // The file is 5000 bytes long, so 5000 is exactly its end. A position beyond the end is
    // accepted as well and still counts as end of file.
    reader->setPos(5000);
    EXPECT_TRUE(reader->isEof());
    reader->setPos(6000);
    EXPECT_TRUE(reader->isEof());

    auto writer = fs->openFile({u"NEW.TXT"}, lfoReadWriteTruncateOrCreate, StreamId(), 0, 0);
    EXPECT_EQ(writer->write("written by tovra", 16), 16);
    EXPECT_EQ(writer->getPos(), 16);
    // setLength takes the current position as the new length. Moving to 100 grows the file from 16
    // to 100 bytes; going back to 16 cuts it to the text again, which is why the later read from
    // the image expects no padding.
    writer->setPos(100);
    writer->setLength();
    EXPECT_EQ(writer->getLength(), 100);
    writer->setPos(16);
    writer->setLength();
    fs->createDirectory({u"DIR", u"SUB"}, 0);
    // The stream is a temporary, so this reference to it is gone at the end of the statement,
    // before the flush below.
    fs->openFile({u"DIR", u"SUB", u"X.TXT"}, lfoWriteCreateNew, StreamId(), 0, 0)->write("x", 1);
    // An open file is not deleted.
    EXPECT_NE(failureOf([&] { fs->remove({u"DATA.BIN"}); }).code, -1);
    // The reader is what kept DATA.BIN open. Once it is released, the same remove call has to
    // succeed.
    reader.reset();
    fs->remove({u"DATA.BIN"});
    fs->flush();
    // The image is read from outside next, so the engine has to let go of it first.
    unmount();

    EXPECT_EQ(get("/NEW.TXT"), "written by tovra");
    EXPECT_EQ(get("/DIR/SUB/X.TXT"), "x");
    EXPECT_EQ(get("/DATA.BIN"), "<missing>");
    EXPECT_TRUE(fsckClean());
}

TEST_F(ProprietaryFatTest, ReadOnlyWrappersNeverFlush)
{
    // A read-only wrapper's flush writes nothing, nor does the writable
    // volume's while nothing changed; after a change its flush writes.
    auto& device = static_cast<ImageDevice&>(*volume->getBlockDevice());
    // The count starts after mounting, so writes made while the image was set up or mounted do not
    // matter.
    const int writes = device.writes;
    // This second wrapper sits on the same engine volume as fs, so one device counter sees the
    // writes of both.
    ProprietaryLfoFilesystem readOnly(engineVolume, true);
    readOnly.flush();
    // Promotion reports success, yet the wrapper's flush still must not write.
    EXPECT_TRUE(readOnly.promoteReadOnlyToReadWrite());
    readOnly.flush();
    EXPECT_EQ(device.writes, writes);
    fs->flush();
    EXPECT_EQ(device.writes, writes);
    fs->openFile({u"CHANGED.TXT"}, lfoWriteCreateNew, StreamId(), 0, 0)->write("x", 1);
    fs->flush();
    EXPECT_GT(device.writes, writes);
}

// An engine volume whose free space cannot be read.
class UnreadableFreeSpace : public TestFilesystem {
public:
    using TestFilesystem::TestFilesystem;
    std::int64_t getFreeBytes(FilesystemStatus& status) override
    {
        // The error travels in the status; the 0 returned with it must not be taken for a full
        // volume.
        status.set(FilesystemStatus::fsDeviceError);
        return 0;
    }
    // Cluster size still gets a valid answer, which leaves the free space query as the one this
    // class makes fail.
    std::uint64_t getClusterSize() override { return 2048; }
};

TEST_F(ProprietaryFatTest, AFailedQueryIsRaisedAndGivesNoDefragmenter)
{
    // The wrapper is writable, so being read-only cannot be the reason that no defragmenter is
    // given.
    ProprietaryLfoFilesystem failing(std::make_shared<UnreadableFreeSpace>(volume, mountReadWrite, forceNone, true),
                                     false);
    const Failure failure = failureOf([&] { failing.getFreeBytes(); });
    EXPECT_EQ(failure.code, FilesystemStatus::fsDeviceError);
    EXPECT_TRUE(failure.open);
    // The query concerns the whole volume, so there is no file or path component to name.
    EXPECT_EQ(failure.name, u"");
    // Asking for a defragmenter when the free space is unreadable gives null instead of raising
    // the failure.
    EXPECT_FALSE(failing.getDefragger());
}

TEST_F(ProprietaryFatTest, TheDefragmenterKeepsItsFiguresAndFindsTheEngineStream)
{
    auto defragger = fs->getDefragger();
    ASSERT_TRUE(defragger);
    const std::uint64_t freeClusters = defragger->getFreeClusters();
    EXPECT_EQ(freeClusters * 2048, static_cast<std::uint64_t>(fs->getFreeBytes()));
    EXPECT_EQ(defragger->getClusterSize(), 2048u);
    EXPECT_EQ(defragger->getBytesPerSector(), 512u);
    EXPECT_EQ(defragger->getClusterBaseInSectors(), engineVolume->getClusterBaseInSectors());
    // 8192 bytes fill exactly four clusters of 2048, and an entry in the fixed root directory of
    // FAT12 takes no cluster of its own. The defragmenter obtained earlier keeps its old figure,
    // while a new one reports four fewer; code that needs current numbers has to ask for a new
    // one.
    fs->openFile({u"BIG.BIN"}, lfoWriteCreateNew, StreamId(), 0, 0)->write(std::string(8192, 'b').data(), 8192);
    EXPECT_EQ(defragger->getFreeClusters(), freeClusters);
    EXPECT_EQ(fs->getDefragger()->getFreeClusters(), freeClusters - 4);

    // The proxy wraps the same back-end, so README is opened once through it and once directly.
    // engineStream must find the engine's stream behind either, and both must lead to one shared
    // file stream object, hence the comparison of addresses.
    UnifiedLfoFilesystem proxy(FilesystemDescriptor{}, fs, false, false);
    auto viaProxy = proxy.openFile({u"README"}, lfoReadOpenExisting, StreamId(), lfoShareRead, 0);
    auto direct = fs->openFile({u"README"}, lfoReadOpenExisting, StreamId(), lfoShareRead, 0);
    auto* proxied = dynamic_cast<FatProprietaryStream*>(ProprietaryLfoDefrag::engineStream(viaProxy).get());
    auto* own = dynamic_cast<FatProprietaryStream*>(ProprietaryLfoDefrag::engineStream(direct).get());
    // dynamic_cast gives null for a stream of another kind, so both pointers are checked before
    // they are used.
    ASSERT_TRUE(proxied && own);
    EXPECT_EQ(&proxied->getFileStream(), &own->getFileStream());
    EXPECT_FALSE(ProprietaryLfoDefrag::engineStream(nullptr));
}

// NTFS volumes are mounted by the program's own engine and read by path
// through the file-access layer; system files and DOS names stay hidden.
class ProprietaryNtfsTest : public ::testing::Test {
protected:
    // The fixture keeps ownership of the settings object. TearDown takes it out of the manager
    // before deleting it, so the manager is not left with a pointer to a deleted object.
    void SetUp() override { services.manager().addObject(settings, false); }
    void TearDown() override
    {
        services.manager().removeObject(settings);
        delete settings;
    }
    TempFolder folder;
    FilesystemServices services;
    Tovra::Utilities::ConfigurationServer* settings = new Tovra::Utilities::ConfigurationServer();
};

TEST_F(ProprietaryNtfsTest, VolumesAreMountedAndReadByTheOwnEngine)
{
    const std::string file = folder.file("ntfs.img");
    // Missing tools lead to a skip and not a failure. ntfscp is looked up separately because it is
    // needed only after the image has been made.
    if (!makeImage(file, 16, "mkntfs -q -F -Q -L OWN") || !run("command -v ntfscp"))
        GTEST_SKIP() << "mkntfs or ntfscp missing";
    const std::string local = folder.file("local.txt");
    std::ofstream(local, std::ios::binary) << std::string(10000, 'n');
    // The file is copied in before the engine mounts the volume, so the engine reads data that
    // another NTFS implementation wrote.
    ASSERT_TRUE(run("ntfscp -q '" + file + "' '" + local + "' '/Long File Name.txt'"));
    const VolumeRef volume = imageVolume(file);
    const FilesystemInfoRef info = getFilesystemManager().getFilesystemInfo(volume);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->volumeName, u"OWN");
    FilesystemStatus status;
    const FileBasedFilesystemRef engine = getFilesystemMounter().getFilesystem(status, volume, mountReadOnly, false);
    ASSERT_TRUE(engine) << status.code();
    EXPECT_TRUE(status.ok());
    EXPECT_TRUE(engine->isNtfs());
    auto fs = std::make_shared<ProprietaryLfoFilesystem>(engine, true);
    // An exact match of the set proves the hiding: any system file of the NTFS root that showed up
    // would make the sets differ.
    EXPECT_EQ(proprietaryLfoFilesystemNames(fs->getRootDirectory()), (std::set<std::u16string>{u"Long File Name.txt"}));
    EXPECT_EQ(readAll(fs->openFile({u"long file name.TXT"}, lfoReadOpenExisting, StreamId(), lfoShareRead, 0)),
              std::string(10000, 'n'));
    EXPECT_EQ(fs->getDirectoryEntry({u"Long File Name.txt"})->getSize(), 10000);
    // The statuses are the same constants as in the FAT path test, so callers need not know which
    // engine is below.
    EXPECT_EQ(failureOf([&] { fs->getDirectoryEntry({u"missing.txt"}); }).code, kStatusMissing);
    EXPECT_EQ(failureOf([&] { fs->getDirectoryEntry({u"Long File Name.txt", u"x"}); }).code, kStatusNotADirectory);
}

// A hard link made through the file-access layer (the proxy over the own
// engine's back-end) names the file in another directory; a link to a
// directory or to a file of another volume (NTFS or FAT) is refused and
// changes nothing.
TEST_F(ProprietaryNtfsTest, HardLinksThroughTheLayerNameTheSameFile)
{
    const std::string file = folder.file("ntfs.img");
    const std::string other = folder.file("other.img");
    const std::string fat = folder.file("fat.img");
    // The copy from /dev/null gives the FAT image an empty FAT.TXT, which is enough as a link
    // target because only its being on another volume matters.
    if (!makeImage(file, 16, "mkntfs -q -F -Q") || !makeImage(other, 16, "mkntfs -q -F -Q") ||
        !makeImage(fat, 2, "mkfs.fat") || !run("MTOOLS_SKIP_CHECK=1 mcopy -i '" + fat + "' /dev/null ::/FAT.TXT") ||
        !run("sh -c 'command -v ntfscp && command -v ntfsls && command -v ntfsinfo && command -v ntfsfix'"))
        GTEST_SKIP() << "the NTFS tools are missing";
    // The closing "end" differs from the filler, so a read that loses or damages the tail of these
    // 6003 bytes does not compare equal.
    const std::string data = std::string(6000, 'h') + "end";
    const std::string local = folder.file("local.txt");
    std::ofstream(local, std::ios::binary) << data;
    ASSERT_TRUE(run("ntfscp -q '" + file + "' '" + local + "' '/Original.txt'"));
    ASSERT_TRUE(run("ntfscp -q '" + other + "' '" + local + "' '/Elsewhere.txt'"));
    const std::string tool = "PATH=/usr/sbin:/sbin:$PATH ";
    // Error output is merged in, so when a check fails the message shows what the tool complained
    // about.
    const auto listing = [&](const std::string& path) {
        return TestSupport::commandOutput(tool + "ntfsls -p '" + path + "' '" + file + "' 2>&1");
    };
    const VolumeRef volumes[] = {imageVolume(file), imageVolume(other), imageVolume(fat)};
    // Builds the full stack for one volume: engine, back-end, proxy. A failed mount is recorded
    // and gives null, because fatal assertions cannot be used in a function that returns a value;
    // the caller stops on the null.
    const auto layer = [&](const VolumeRef& volume) {
        FilesystemStatus status;
        const FileBasedFilesystemRef engine =
            getFilesystemMounter().getFilesystem(status, volume, mountReadWrite, false);
        EXPECT_TRUE(engine) << status.code();
        return engine
                   ? std::make_shared<UnifiedLfoFilesystem>(FilesystemDescriptor{},
                                                            std::make_shared<ProprietaryLfoFilesystem>(engine, false),
                                                            false, false)
                   : nullptr;
    };
    {
        // The layers live in a block of their own, so these references are dropped before the
        // volumes are unmounted.
        const auto fs = layer(volumes[0]);
        const auto elsewhere = layer(volumes[1]);
        const auto onFat = layer(volumes[2]);
        ASSERT_TRUE(fs && elsewhere && onFat);
        // The directory is created and flushed before the snapshot is taken; otherwise its own
        // writes would look like changes made by the refused links.
        const LfoDirectoryEntryRef links = fs->createDirectory({u"Links"}, 0);
        fs->flush();
        const std::vector<std::uint8_t> before = DiskTest::fileBytes(file);
        // Refused: a directory, files of other volumes; with the engine's statuses.
        EXPECT_EQ(failureOf([&] { links->createHardLink(u"Folder link", fs->getDirectoryEntry({u"Links"})); }).code,
                  FilesystemStatus::fsNotSupported);
        EXPECT_EQ(failureOf([&] {
                      links->createHardLink(u"Foreign.txt", elsewhere->getDirectoryEntry({u"Elsewhere.txt"}));
                  }).code,
                  FilesystemStatus::fsInvalidArgument);
        EXPECT_EQ(failureOf([&] { links->createHardLink(u"Fat.txt", onFat->getDirectoryEntry({u"FAT.TXT"})); }).code,
                  FilesystemStatus::fsInvalidArgument);
        // Flushing pushes out whatever a refused call might have left pending, so the byte
        // comparison would catch it.
        fs->flush();
        // Comparing inside EXPECT_TRUE keeps the bytes of a whole image out of the failure output.
        EXPECT_TRUE(DiskTest::fileBytes(file) == before) << "nothing changed";

        const LfoDirectoryEntryRef original = fs->getDirectoryEntry({u"Original.txt"});
        const LfoDirectoryEntryRef link = links->createHardLink(u"Second.txt", original);
        ASSERT_TRUE(link);
        // One count for the original name and one for the new link.
        EXPECT_EQ(link->getNumberOfHardLinks(), 2u);
        EXPECT_TRUE(
            readAll(fs->openFile({u"Links", u"Second.txt"}, lfoReadOpenExisting, StreamId(), lfoShareRead, 0)) == data);
        fs->flush();
    }
    // The tools below read the image file directly, so the volumes are unmounted first.
    for (const VolumeRef& volume : volumes)
        getFilesystemMounter().unmount(volume);
    // With -n, ntfsfix only reports and writes nothing, so the image examined afterwards is still
    // what the engine left.
    EXPECT_TRUE(run("ntfsfix -n '" + file + "'"))
        << TestSupport::commandOutput(tool + "ntfsfix -n '" + file + "' 2>&1");
    EXPECT_NE(listing("/").find("Original.txt"), std::string::npos) << listing("/");
    const std::string links = listing("/Links");
    EXPECT_NE(links.find("Second.txt"), std::string::npos) << links;
    // The refused names must also be absent on disk, as seen by a tool that does not use the
    // engine.
    EXPECT_EQ(links.find("Folder link"), std::string::npos) << links;
    EXPECT_EQ(links.find("Foreign.txt"), std::string::npos) << links;
    EXPECT_EQ(links.find("Fat.txt"), std::string::npos) << links;
    // Both names must give the same contents and a count of 2. The text searched for, with its tab
    // and space, follows the output format of ntfsinfo.
    for (const std::string path : {"/Original.txt", "/Links/Second.txt"}) {
        EXPECT_TRUE(TestSupport::commandOutput(tool + "ntfscat '" + file + "' '" + path + "'") == data) << path;
        const std::string info = TestSupport::commandOutput(tool + "ntfsinfo -F '" + path + "' '" + file + "' 2>&1");
        EXPECT_NE(info.find("Number of Hard Links:\t 2"), std::string::npos) << info;
    }
}

// The FAT engine makes no hard links: the layer answers "not supported".
TEST_F(ProprietaryFatTest, HardLinksAreNotSupported)
{
    auto root = fs->getRootDirectory();
    EXPECT_EQ(failureOf([&] { root->createHardLink(u"LINK.BIN", fs->getDirectoryEntry({u"DATA.BIN"})); }).code,
              FilesystemStatus::fsNotSupported);
    // The second try uses a subdirectory and the call's extra argument, to show that neither
    // changes the answer.
    EXPECT_EQ(failureOf([&] {
                  fs->getDirectoryEntry({u"DIR"})->createHardLink(u"LINK.BIN", fs->getDirectoryEntry({u"DATA.BIN"}),
                                                                  u"1");
              }).code,
              FilesystemStatus::fsNotSupported);
    // A refused link must leave no entry behind in the root.
    EXPECT_FALSE(root->find(u"LINK.BIN"));
}

} // namespace
