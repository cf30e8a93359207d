/*
 * Checks the recovery filesystem service and its "PF:" view against a temporary host folder and a
 * drive in memory. A test writes a catalogue of preserved files to the persistence folder,
 * registers the server so that it finds the catalogue, and then reads the files through the
 * filesystem manager as a read-only tree. The catalogue has to be persisted before the server is
 * registered. The drive's sectors hold recognisable bytes, so data read through the view can be
 * traced to the sectors it came from. Server, filesystem manager and drive meet in one CorvaneMgr,
 * which the fixture builds for each test.
 */
#include "Disk/TestDrive.h"

#include "Core/ExtLib/FileError.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Platform/HostFileTestSupport.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace Fs = Tovra::Filesystem;

// The least a catalogue needs to take in a file: name and size vary, the rest is fixed. The three
// times differ (5, 6 and 7), so that fields mixed up on the way could be told apart.
struct File : Fs::DirectoryEntryDescriptor {
    File(std::u16string n, std::int64_t s) : name(std::move(n)), size(s) {}
    std::u16string getName() override { return name; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return size; }
    Utilities::DateTime getModifiedDateTime() override { return Utilities::DateTime(5); }
    Utilities::DateTime getLastAccessedDateTime() override { return Utilities::DateTime(6); }
    Utilities::DateTime getCreationDateTime() override { return Utilities::DateTime(7); }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isArchive() override { return false; }
    bool isFile() override { return true; }
    bool isDirectory() override { return false; }
    std::u16string name;
    std::int64_t size;
};

// Turns a call's outcome into a number the case table can compare: 0 if nothing was thrown, the
// filesystem status if the error carries one, and -1 for a file error with another payload.
// Exceptions of other types pass through and fail the test.
std::int32_t statusOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ExtLib::XFileOpenError& error) {
        const auto* payload = dynamic_cast<const Fs::ErrorFilesystemError*>(error.getError().get());
        return payload != nullptr ? payload->status.code() : -1;
    }
    return 0;
}

class RecoveryServerTest : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        // This is the folder that the path T:\fpm below names, and it must exist before a
        // catalogue can be persisted in it.
        ASSERT_EQ(::mkdir((dir_ + "/fpm").c_str(), 0700), 0);
        resetLayoutState();
        preservationOptions().preserveMetadataDir = "T:\\fpm";
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ConfigurationServer(), false));
        ASSERT_TRUE(manager_->addObject(new Hal::LargeMemoryAllocationFactory(*manager_), false));
        ASSERT_TRUE(manager_->addObject(new Hal::ManagedLargeMemoryAllocationFactory(*manager_), false));
        files_ = new Fs::LfoFilesystemManagerImp(&roots_);
        ASSERT_TRUE(manager_->addObject(files_, false));
        drive_ = std::make_shared<TestDrive>(1, 2048, 512);
        // Each sector is filled with the low byte of its own number: sector 100 holds 100, sector
        // 256 holds 0 again. A byte read back thus names its sector as long as a test stays below
        // 256.
        for (std::size_t s = 0; s < 2048; ++s)
            std::memset(drive_->storage.data() + s * 512, static_cast<int>(s & 0xFF), 512);
        auto* disks = new TestDiskManager();
        disks->drives = {drive_};
        ASSERT_TRUE(manager_->addObject(disks, false));
    }
    void TearDown() override
    {
        // Looks up the current server and not the one a test registered, since
        // resetRecoveryFilesystemServer puts a new one in its place. It is removed and deleted
        // while the manager still exists.
        if (auto* server = findRecoveryFilesystemServer()) {
            manager_->removeObject(server);
            delete server;
        }
        manager_.reset();
        resetLayoutState();
        HostFolderTest::TearDown();
    }

    // Data\Backup\disk.bin over sectors 100..103 (1,900 bytes) and
    // DataOld\b.bin, written to the persistence folder.
    void persistCatalogue()
    {
        // The path is split here: the returned filesystem covers the volume, and inner receives
        // the remaining path on it, which is looked up as the target directory.
        std::u16string inner;
        Fs::LfoFilesystemRef volume = files_->makeFromPath(u"T:\\fpm", 0, inner);
        ASSERT_TRUE(volume);
        auto catalogue =
            std::make_shared<Fs::RecoveryFilesystem>(drive_, volume, volume->getDirectoryEntry(Fs::splitPath(inner)));
        // 1,900 bytes take three full sectors (1,536) and 364 bytes of a fourth, which is why the
        // entry below gets the run {100, 4}.
        File disk(u"disk.bin", 1900);
        File other(u"b.bin", 10);
        catalogue->addDirectoryEntry(disk, u"Data\\Backup", false, u"", u"", 8, {{100, 4}}, 0);
        catalogue->addDirectoryEntry(other, u"DataOld", false, u"", u"", 0, {{200, 1}}, 0);
        // This writes the files the server will look for. The catalogue object itself ends with
        // this function, so what a server shows later was read back from the folder.
        catalogue->ensurePersistence();
    }
    RecoveryFilesystemServer* registerServer()
    {
        auto* server = new RecoveryFilesystemServer();
        // This is an EXPECT because an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(manager_->addObject(server, false));
        return server;
    }
    // The view of the recovered files, or an empty reference if no catalogue is registered under
    // that name.
    Fs::LfoFilesystemRef pf()
    {
        std::u16string inner;
        return files_->makeFromPath(u"PF:\\", 0, inner);
    }
    // Names in the iterator's own order. A directory that gives no iterator counts as empty.
    std::vector<std::u16string> list(const Fs::LfoDirectoryEntryRef& directory, const std::u16string& pattern = u"*")
    {
        std::vector<std::u16string> names;
        const Fs::LfoDirectoryIteratorRef it = directory->getIterator(pattern);
        for (; it && !it->atEnd(); it->positionAtNext())
            names.push_back(it->get()->getName());
        return names;
    }

    // files_ is built with a pointer to this object. It is declared ahead of manager_ so that it
    // is destroyed after it, members being destroyed in reverse order.
    Fs::Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Fs::LfoFilesystemManagerImp* files_ = nullptr;
    std::shared_ptr<TestDrive> drive_;
};

TEST_F(RecoveryServerTest, WithoutPersistenceFilesTheServiceHoldsNothing)
{
    RecoveryFilesystemServer* server = registerServer();
    EXPECT_FALSE(server->hasRecoveryFilesystem());
    EXPECT_FALSE(server->isRecoveryFilesystemOnDisk(1));
    EXPECT_FALSE(pf());
    // The reset replaces the service, so a server is found again below. The pointer taken earlier
    // must not be used from here on.
    resetRecoveryFilesystemServer();
    ASSERT_NE(findRecoveryFilesystemServer(), nullptr);
    EXPECT_FALSE(findRecoveryFilesystemServer()->hasRecoveryFilesystem());
}

TEST_F(RecoveryServerTest, AFoundCatalogueIsReadThroughPF)
{
    persistCatalogue();
    RecoveryFilesystemServer* server = registerServer();
    ASSERT_TRUE(server->hasRecoveryFilesystem());
    // The drive was created with number 1 and the catalogue was made over it, so the service
    // claims disk 1 and no other.
    EXPECT_TRUE(server->isRecoveryFilesystemOnDisk(1));
    EXPECT_FALSE(server->isRecoveryFilesystemOnDisk(0));
    // Two calls must give the same object, not a catalogue loaded anew each time.
    EXPECT_EQ(server->getExistingRecoveryFilesystem(), server->getExistingRecoveryFilesystem());
    const std::vector<RecoveredFile> recovered = server->getExistingRecoveryFiles();
    ASSERT_EQ(recovered.size(), 2u);
    EXPECT_TRUE(recovered[0].isImage);
    EXPECT_EQ(recovered[0].path, u"Data\\Backup\\disk.bin");

    std::u16string inner;
    Fs::LfoFilesystemRef view = files_->makeFromPath(u"PF:\\Data\\Backup\\disk.bin", 0, inner);
    ASSERT_TRUE(view);
    const Fs::LfoStreamRef stream =
        view->openFile(Fs::splitPath(inner), Fs::lfoReadOpenExisting, Fs::StreamId(1), Fs::lfoShareRead, 0);
    ASSERT_TRUE(stream);
    std::vector<std::uint8_t> data(4096);
    // More is asked for than exists: the read stops at the file's 1,900 bytes, not at the 2,048 of
    // its four sectors.
    ASSERT_EQ(stream->read(data.data(), 4096), 1900) << "the image is read to its end";
    EXPECT_EQ(data[0], 100);
    // Offset 1899 lies in the fourth sector of the run (1899 / 512 = 3), which is sector 103.
    EXPECT_EQ(data[1899], 103);
    EXPECT_TRUE(stream->isEof());

    // A fresh service registers its own view under the same name.
    resetRecoveryFilesystemServer();
    server = findRecoveryFilesystemServer();
    ASSERT_TRUE(server && server->hasRecoveryFilesystem());
    EXPECT_TRUE(pf());
    // Releasing has to drop the catalogue and the registered view together, or PF: would still
    // lead to a catalogue that is gone.
    server->releaseRecoveryFilesystem();
    EXPECT_FALSE(server->getExistingRecoveryFilesystem());
    EXPECT_FALSE(pf()) << "no view names a dropped catalogue";
}

TEST_F(RecoveryServerTest, TheViewIsAReadOnlyTreeOfThePreservedFiles)
{
    persistCatalogue();
    registerServer();
    const Fs::LfoFilesystemRef view = pf();
    ASSERT_TRUE(view);
    const Fs::LfoDirectoryEntryRef root = view->getRootDirectory();
    EXPECT_EQ(root->getName(), u"");
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(list(root), (Names{u"Data", u"DataOld"}));
    // The lower-case name finds "Data", so lookups ignore case.
    const Fs::LfoDirectoryEntryRef data = view->getDirectoryEntry({u"data"});
    EXPECT_TRUE(data->isDirectory());
    EXPECT_TRUE(data->isWritable());
    EXPECT_EQ(data->getSize(), 0);
    // "Data" is also the beginning of "DataOld". Children must be matched by whole path
    // components, or b.bin would turn up here.
    EXPECT_EQ(list(data), Names{u"Backup"}) << "not DataOld's file";
    const Fs::LfoDirectoryEntryRef backup = data->find(u"Backup");
    ASSERT_TRUE(backup);
    EXPECT_EQ(list(backup, u"DISK.BIN"), Names{u"disk.bin"});
    // A pattern is taken as a whole name, ignoring case. Apart from the lone "*" used by default,
    // wildcards are not expanded, so d* finds nothing.
    EXPECT_EQ(list(backup, u"d*"), Names{});
    EXPECT_FALSE(view->findDirectoryEntry({u"nothing"}));

    const Fs::PathComponents file{u"Data", u"Backup", u"disk.bin"};
    struct Case {
        const char* what;
        std::function<void()> call;
        std::int32_t status;
    };
    // None of these calls may change anything, because the steps after the loop rely on the
    // complete tree. A writing mode raises an error even through openFileIfFound.
    const Case cases[] = {
        {"absent path", [&] { view->getDirectoryEntry({u"nothing"}); }, Fs::FilesystemStatus::fsDoesNotExist},
        {"writing mode", [&] { view->openFile(file, Fs::lfoReadWriteOpenExisting, Fs::StreamId(1), 0, 0); },
         Fs::FilesystemStatus::fsStreamNotWriteable},
        {"writing mode, if found",
         [&] { view->openFileIfFound(file, Fs::lfoWriteOpenExisting, Fs::StreamId(1), 0, 0); },
         Fs::FilesystemStatus::fsStreamNotWriteable},
        {"named stream", [&] { view->openFile(file, Fs::lfoReadOpenExisting, Fs::StreamId(1, u"x"), 0, 0); },
         Fs::FilesystemStatus::fsStreamDoesNotExist},
        {"a directory", [&] { view->openFile({u"Data"}, Fs::lfoReadOpenExisting, Fs::StreamId(1), 0, 0); },
         Fs::FilesystemStatus::fsStreamDoesNotExist},
        {"directory not empty", [&] { view->remove({u"Data"}); }, Fs::FilesystemStatus::fsDirectoryNotEmpty},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusOf(c.call), c.status) << c.what;
    // The same missing stream that made openFile throw gives an empty reference here.
    EXPECT_FALSE(view->openFileIfFound(file, Fs::lfoReadOpenExisting, Fs::StreamId(1, u"x"), 0, 0));

    const Fs::LfoStreamRef stream = view->openFile(file, Fs::lfoReadOpenExisting, Fs::StreamId(1), 0, 0);
    std::vector<std::uint8_t> out(100);
    // Ten bytes are left between 1890 and 1900, so a request for 100 is cut to 10.
    stream->setPos(1890);
    EXPECT_EQ(stream->read(out.data(), 100), 10);
    EXPECT_TRUE(stream->isEof());
    EXPECT_EQ(stream->read(out.data(), 100), 0);
    // A position past the end is accepted at first; the next read moves nothing and brings it back
    // to the file's size.
    stream->setPos(5000);
    EXPECT_EQ(stream->read(out.data(), 100), 0);
    EXPECT_EQ(stream->getPos(), 1900);
    EXPECT_EQ(stream->write(out.data(), 10), 0);

    // Neither call raises an error or takes effect: the file is still found as disk.bin when it is
    // removed below.
    backup->setHidden(true);
    backup->renameChild(u"disk.bin", u"x.bin");
    EXPECT_FALSE(backup->createChildDirectory(u"new", 0));
    // The total counts the preserved sectors, four for disk.bin and one for b.bin.
    EXPECT_EQ(view->getTotalBytes(), 5 * 512);
    EXPECT_EQ(view->getFreeBytes(), 0);

    // Removing the file frees its sectors; then its folders can go.
    const auto catalogue = findRecoveryFilesystemServer()->getExistingRecoveryFilesystem();
    // The order is from the file upwards, because a directory that still has entries refuses to be
    // removed, as the table above showed.
    view->remove(file);
    EXPECT_EQ(catalogue->getDirectoryEntryCount(), 1u);
    std::int64_t start = 0;
    catalogue->findNextForwardRunInUse(0, start);
    // With 100 to 103 freed, the first run still in use is b.bin's sector 200.
    EXPECT_EQ(start, 200);
    // The folder stays in the tree, now empty, until it is removed itself.
    EXPECT_EQ(list(backup), Names{});
    view->remove({u"Data", u"Backup"});
    view->remove({u"Data"});
    EXPECT_EQ(list(view->getRootDirectory()), Names{u"DataOld"});
}

} // namespace
} // namespace Tovra::Testing
