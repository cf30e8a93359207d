// An image's file operations applied to a restored NTFS volume: an mkntfs
// volume served by the file-access layer as disk 1, partition 1, its files
// made through the engine, the table read from an image held in memory, and
// the result proved with ntfsls, ntfscat, ntfsfix and ntfsresize.
#include "NtfsImageWriter.h"
#include "NtfsOpsDoubles.h"
#include "ErrorCodeOf.h"

#include "Filesystem/FilesystemTestDoubles.h"
#include "TestSupport/NtfsImageFiles.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Ntfs/NTFSDirectoryNode.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace NtfsOpsTest;
using namespace Tovra;
namespace Fs = Tovra::Filesystem;

constexpr std::int64_t kPartitionStart = 4096;
// The first half of the volume.
constexpr std::uint64_t kKeptSectors = 16384;

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class NtfsFileOperationApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!NtfsTest::haveNtfsTools() || NtfsTest::run("command -v ntfsls") != 0
            || NtfsTest::run("command -v ntfsfix") != 0 || NtfsTest::run("command -v ntfsresize") != 0)
            GTEST_SKIP() << "ntfs-3g tools (mkntfs, ntfsls, ntfscat, ntfsfix, ntfsresize) are not installed";
        image_ = folder_ / "volume.img";
        ASSERT_TRUE(NtfsTest::makeNtfs(image_, 16));
        auto& services = services_.manager();
        ASSERT_TRUE(services.addObject(new Utilities::ResourceManager(), false));
        ASSERT_TRUE(services.addObject(new Utilities::ConfigurationServer(), false));
        files_ = new Fs::LfoFilesystemManagerImp(nullptr, true, console_);
        ASSERT_TRUE(services.addObject(files_, false));
        manager_ = new NtfsFileOperationManager();
        ASSERT_TRUE(services.addObject(manager_, false));
        auto whole = std::make_shared<FilesystemTest::ImageDevice>(image_);
        volume_ = std::make_shared<FilesystemTest::TestVolume>(
            std::make_shared<Disk::BlockDeviceSingleExtent>(services, whole, 0, whole->getBlockCount()), u"1:1");
        auto& events = *dynamic_cast<Disk::VolumeEventManager*>(services.getObjectByName("VolumeEventManager"));
        ASSERT_TRUE(events.notifyVolumeCreated(volume_));

        point_ = std::make_unique<ClonePoint>();
        access_ = std::make_shared<Neighbours>();
        access_->point = point_.get();
        access_->image.assign(kPartitionStart + 512, 0x11);
        setNtfsImageAccess(access_);
        manager_->setSourcePoint(point_.get());
    }
    void TearDown() override
    {
        SkipSectors::clear();
        setNtfsImageAccess(nullptr);
        // Before the filesystem services they observe.
        for (Corvane::CorvaneObject* service : {static_cast<Corvane::CorvaneObject*>(manager_),
                                                static_cast<Corvane::CorvaneObject*>(files_)}) {
            if (service != nullptr && services_.manager().removeObject(service))
                delete service;
        }
    }

    Fs::LfoFilesystemRef view()
    {
        std::u16string inner;
        return files_->makeFromPath(u"1:1:\\", Fs::lfoProprietaryOnly, inner);
    }
    Fs::NTFSFilesystem& engine()
    {
        Fs::FileBasedFilesystemRef mounted = files_->getFileBasedFilesystem(u"1:1:\\");
        EXPECT_TRUE(mounted);
        return dynamic_cast<Fs::NTFSFilesystem&>(*mounted);
    }
    // The record number of the file at the path below the root.
    std::uint64_t recordOf(const Fs::PathComponents& path)
    {
        Fs::FilesystemStatus status;
        Fs::DirectoryEntryRef entry = engine().getRootDirectory();
        for (const std::u16string& name : path)
            entry = entry ? entry->find(status, name) : nullptr;
        auto node = std::dynamic_pointer_cast<Fs::NTFSDirectoryNode>(entry);
        EXPECT_TRUE(node) << narrow(path.empty() ? u"" : path[path.size() - 1]);
        return node ? node->getRecordNumber() : 0;
    }
    void write(Fs::LfoFilesystem& files, const Fs::PathComponents& path, const std::string& data)
    {
        Fs::LfoStreamRef stream = files.openFile(path, Fs::lfoWriteCreateNew, Fs::StreamId(), 0, 0);
        ASSERT_TRUE(stream);
        stream->write(data.data(), static_cast<std::int64_t>(data.size()));
        stream->close();
    }
    // The volume as the tools see it, the layer's mount let go first.
    void release()
    {
        files_->flushFilesystems();
        files_->releaseFilesystemByPath(u"1:1");
    }

    void storeTable(const Bytes& logical)
    {
        ImageDriveRecord record;
        ImagePartitionRecord partition;
        partition.startPosition = kPartitionStart;
        partition.fileOperationOffset = appendInterleaved(access_->image, logical, 97, 23);
        record.partitions.push_back(partition);
        record.endOfImagePosition = static_cast<std::int64_t>(access_->image.size());
        manager_->setDriveRecord(record);
        ASSERT_TRUE(manager_->loadFileOperationTable(0, nullptr));
    }
    std::int64_t storeContent(const Bytes& content)
    {
        return appendInterleaved(access_->image, contentPackets(content, 1000), 1024, 40);
    }

    std::string ls(const std::string& path) { return NtfsTest::output("ntfsls -a '" + image_ + "' -p '" + path + "'"); }
    std::string cat(const std::string& path, const std::string& stream = "")
    {
        const std::string named = stream.empty() ? "" : "-a 0x80 -n '" + stream + "' ";
        return NtfsTest::output("ntfscat " + named + "'" + image_ + "' '" + path + "'");
    }

    NtfsTest::Folder folder_;
    std::string image_;
    FilesystemTest::FilesystemServices services_;
    std::ostringstream console_;
    Fs::LfoFilesystemManagerImp* files_ = nullptr;
    NtfsFileOperationManager* manager_ = nullptr;
    Fs::VolumeRef volume_;
    std::unique_ptr<ClonePoint> point_;
    std::shared_ptr<Neighbours> access_;
};

TEST_F(NtfsFileOperationApply, DeletionsThenAdditionsOnTheRestoredVolume)
{
    {
        Fs::LfoFilesystemRef files = view();
        ASSERT_TRUE(files);
        files->createDirectory({u"olddir"}, 0);
        files->createDirectory({u"olddir", u"deeper"}, 0);
        files->createDirectory({u"Tools"}, 0);
        write(*files, {u"olddir", u"inner.txt"}, "inner");
        write(*files, {u"olddir", u"deeper", u"deepest.txt"}, "deepest");
        write(*files, {u"keep.txt"}, "kept");
        write(*files, {u"gone.txt"}, std::string(20000, 'g'));
        write(*files, {u"Tools", u"old.dll"}, "old tool");
        files->flush();
    }
    {
        // The link through the engine's own nodes.
        Fs::FilesystemStatus status;
        Fs::DirectoryEntryRef root = engine().getRootDirectory();
        Fs::DirectoryEntryRef keep = root->find(status, u"keep.txt");
        ASSERT_TRUE(keep);
        ASSERT_TRUE(root->find(status, u"olddir")->createHardLink(status, u"link.txt", *keep));
    }
    const std::uint64_t olddir = recordOf({u"olddir"});
    const std::uint64_t deeper = recordOf({u"olddir", u"deeper"});
    const std::uint64_t tools = recordOf({u"Tools"});

    const Bytes big = contentOf(40000, 3);
    const std::int64_t bigAt = storeContent(big);
    const std::int64_t smallAt = storeContent(contentOf(10, 4));
    Bytes t;
    // Ascending record numbers: the directory comes before what it holds.
    append(t, deletionRecord(deletionSet(olddir, 1, {{5, u"olddir"}})));
    append(t, deletionRecord(deletionSet(deeper, 1, {{olddir, u"deeper"}})));
    append(t, deletionRecord(deletionSet(recordOf({u"olddir", u"inner.txt"}), 1, {{olddir, u"inner.txt"}})));
    append(t, deletionRecord(deletionSet(recordOf({u"olddir", u"deeper", u"deepest.txt"}), 1,
                                         {{deeper, u"deepest.txt"}})));
    append(t, deletionRecord(deletionSet(recordOf({u"keep.txt"}), 2, {{olddir, u"link.txt"}})));
    append(t, deletionRecord(deletionSet(recordOf({u"gone.txt"}), 1, {{5, u"gone.txt"}, {5, u"never-there"}})));
    append(t, deletionRecord(deletionSet(recordOf({u"Tools", u"old.dll"}), 1, {{tools, u"old.dll"}})));
    append(t, deletionsEnd());
    append(t, pathNode(u"", 3));
    FileSpec programs{u"Program Files", 0, true};
    append(t, fileNode(programs, 2));
    FileSpec bigFile{u"big.bin", 40000};
    bigFile.hidden = true;
    bigFile.streams.push_back({1, u"", bigAt, 40000});
    bigFile.streams.push_back({1, u"extra", smallAt, 10});
    append(t, fileNode(bigFile, 0));
    FileSpec second{u"second.bin", 10};
    second.streams.push_back({1, u"", smallAt, 10});
    append(t, fileNode(second, 0));
    // An existing directory is reused; a cancelled record is passed over
    // and its children still go in.
    FileSpec reused{u"Tools", 0, true};
    append(t, fileNode(reused, 1));
    FileSpec tool{u"new.dll", 10};
    tool.streams.push_back({1, u"", smallAt, 10});
    append(t, fileNode(tool, 0));
    FileSpec cancelled{u"Tools", 0, true, true};
    append(t, fileNode(cancelled, 1));
    FileSpec below{u"below.txt", 10};
    below.streams.push_back({1, u"", smallAt, 10});
    append(t, fileNode(below, 0));
    storeTable(t);
    if (HasFatalFailure())
        return;

    // Sectors a preserving restore keeps: nothing added lands there.
    SkipSectors::add(0, kKeptSectors);
    RecordingListener listener;
    manager_->addListener(&listener);
    manager_->performFileOperations(0, 0, 0);
    manager_->removeListener(&listener);
    release();
    const std::string runs = NtfsTest::output("ntfsinfo -v -F '/Program Files/big.bin' '" + image_ + "'");
    const std::size_t at = runs.find("Runlist:");
    ASSERT_NE(at, std::string::npos) << runs;
    std::istringstream row(runs.substr(runs.find('\n', at) + 1));
    std::string vcn, lcn;
    row >> vcn >> lcn;
    EXPECT_GE(std::stoull(lcn, nullptr, 16) * 8, kKeptSectors) << runs;

    const std::vector<std::string> expectedCalls = {
        // Each file before the directory it is listed in.
        "deletionsStarted", "deletingFile inner.txt", "deletingFile deepest.txt", "deletingFile deeper",
        "deletingFile link.txt", "deletingFile olddir", "deletingFile gone.txt", "deletingFile old.dll",
        "deletionsFinished", "additionsStarted", "addingDirectory Program Files", "addingFile big.bin 40000",
        "addingFile second.bin 10", "addingDirectory Tools", "addingFile new.dll 10", "addingFile below.txt 10",
        "additionsFinished",
    };
    EXPECT_EQ(listener.calls, expectedCalls);

    const std::string root = ls("/");
    EXPECT_EQ(root.find("olddir"), std::string::npos) << root;
    EXPECT_EQ(root.find("gone.txt"), std::string::npos) << root;
    EXPECT_NE(root.find("keep.txt"), std::string::npos) << root;
    EXPECT_NE(root.find("Program Files"), std::string::npos) << root;
    EXPECT_EQ(cat("/keep.txt"), "kept");
    EXPECT_EQ(cat("/Program Files/big.bin"), text(big));
    EXPECT_EQ(cat("/Program Files/big.bin", "extra"), text(contentOf(10, 4)));
    EXPECT_EQ(cat("/Program Files/second.bin"), text(contentOf(10, 4)));
    const std::string toolsList = ls("/Tools");
    EXPECT_EQ(toolsList.find("old.dll"), std::string::npos) << toolsList;
    EXPECT_EQ(cat("/Tools/new.dll"), text(contentOf(10, 4)));
    EXPECT_EQ(cat("/Tools/below.txt"), text(contentOf(10, 4)));
    const std::string info = NtfsTest::output("ntfsinfo -F '/Program Files/big.bin' '" + image_ + "'");
    EXPECT_NE(info.find("HIDDEN"), std::string::npos) << info;
    EXPECT_EQ(NtfsTest::ntfsToolComplaints(image_), "");
}

TEST_F(NtfsFileOperationApply, AFailedApplyKeepsWhatWasDoneAndLeavesASoundVolume)
{
    {
        Fs::LfoFilesystemRef files = view();
        ASSERT_TRUE(files);
        write(*files, {u"gone.txt"}, "gone");
        files->flush();
    }
    const std::int64_t shortAt = storeContent(contentOf(100, 2));
    Bytes t = deletionRecord(deletionSet(recordOf({u"gone.txt"}), 1, {{5, u"gone.txt"}}));
    append(t, deletionsEnd());
    append(t, pathNode(u"", 2));
    FileSpec whole{u"whole.bin", 10};
    whole.streams.push_back({1, u"", shortAt, 10});
    append(t, fileNode(whole, 0));
    // Stored with fewer bytes than its length.
    FileSpec cut{u"cut.bin", 300};
    cut.streams.push_back({1, u"", shortAt, 300});
    append(t, fileNode(cut, 0));
    storeTable(t);
    if (HasFatalFailure())
        return;
    EXPECT_NE(Testing::errorCodeOf([&] { manager_->performFileOperations(0, 0, 0); }), 0);
    release();
    const std::string root = ls("/");
    EXPECT_EQ(root.find("gone.txt"), std::string::npos) << root;
    EXPECT_EQ(cat("/whole.bin"), text(contentOf(10, 2)));
    EXPECT_EQ(NtfsTest::ntfsToolComplaints(image_), "");
}

TEST_F(NtfsFileOperationApply, RefusalsOfTheVolume)
{
    {
        Fs::LfoFilesystemRef files = view();
        ASSERT_TRUE(files);
        files->createDirectory({u"full"}, 0);
        write(*files, {u"full", u"unlisted.txt"}, "unlisted");
        files->flush();
    }
    struct Case {
        const char* what;
        Bytes table;
        int code;
    };
    Bytes notEmpty = deletionRecord(deletionSet(recordOf({u"full"}), 1, {{5, u"full"}}));
    append(notEmpty, deletionsEnd());
    append(notEmpty, pathNode(u"", 0));
    Bytes noParent = deletionsEnd();
    append(noParent, pathNode(u"", 1));
    append(noParent, pathNode(u"missing", 1));
    append(noParent, fileNode(FileSpec{u"f", 0}, 0));
    Bytes noStreams = deletionsEnd();
    append(noStreams, pathNode(u"", 1));
    append(noStreams, fileNode(FileSpec{u"f", 0}, 0));
    const Case cases[] = {
        // A directory the table empties only in part stays, with its file.
        {"a directory that keeps a file", notEmpty, 28015},
        {"an addition below a missing directory", noParent, 28017},
        {"a file record without data streams", noStreams, 28018},
    };
    for (const Case& c : cases) {
        access_->image.assign(kPartitionStart + 512, 0x11);
        storeTable(c.table);
        EXPECT_EQ(Testing::errorCodeOf([&] { manager_->performFileOperations(0, 0, 0); }), c.code) << c.what;
    }
    release();
    EXPECT_EQ(cat("/full/unlisted.txt"), "unlisted");
    EXPECT_EQ(NtfsTest::ntfsToolComplaints(image_), "");

    // A volume of another disk: no mount.
    access_->image.assign(kPartitionStart + 512, 0x11);
    storeTable(notEmpty);
    EXPECT_EQ(Testing::errorCodeOf([&] { manager_->performFileOperations(0, 1, 0); }), 28013);
}

} // namespace
