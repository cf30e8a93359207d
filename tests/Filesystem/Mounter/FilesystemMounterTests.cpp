/*
 * Drives the mounter and checks that a volume has one shared mount, which a later request reuses
 * or turns writable in place. A new mount goes through recognition, the type's mount facet, the
 * announcement and the device lock before the engine is called; each stage can refuse, and the
 * tests look at which traces a refusal leaves. Unmounting runs the other way and is also set off
 * by format and delete events and by the end of the services. Most tests use a test engine that
 * writes to a log shared by the process, so it is cleared before use; the last one mounts a real
 * ext3 image.
 */
#include "TestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::ElementsAre;

namespace {

class FilesystemMounterTest : public ::testing::Test {
protected:
    FilesystemMounterTest() { TestEngineLog::get().lines.clear(); }

    TestTypeBuilder builder;
    TempFolder folder;
    FilesystemServices services;
    RecordingObserver observer;
    FilesystemMounter& mounter = getFilesystemMounter();
    // Starts at a code no test expects, so a status that was not set shows up.
    FilesystemStatus status{99};

    // The cast holds because the volumes of these tests come from magicVolume and imageVolume,
    // whose devices are ImageDevice objects.
    ImageDevice& device(const VolumeRef& volume) { return static_cast<ImageDevice&>(*volume->getBlockDevice()); }
};

TEST_F(FilesystemMounterTest, MountsOnceUnderTheDeviceLock)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    FileBasedFilesystemRef first = mounter.getFilesystem(status, volume, mountReadOnly, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(device(volume).locked, 1);
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("mount locked=1 type=0 force=0"));
    EXPECT_THAT(observer.lines, ElementsAre("preMount", "postMount"));

    // Reset so that the 0 below must come from the path that returns the existing mount.
    status.set(99);
    EXPECT_EQ(mounter.getFilesystem(status, volume, mountReadOnly, false), first);
    EXPECT_EQ(status.code(), 0);
    // Still one request: the second caller shares the first one's lock as well as its mount.
    EXPECT_EQ(device(volume).lockRequests.size(), 1u);
    EXPECT_EQ(mounter.getMountedFilesystem(volume), first);
    EXPECT_TRUE(mounter.isFilesystemMounted(volume));

    // Promoted in place for a writer; a reader gets the read-write mount.
    EXPECT_EQ(mounter.getFilesystem(status, volume, mountReadWrite, false), first);
    // Whoever already holds the read-only reference sees it become writable, because the object is
    // changed and not replaced.
    EXPECT_EQ(first->getMountType(), mountReadWrite);
    EXPECT_EQ(mounter.getFilesystem(status, volume, mountReadOnly, false), first);
    // Asking for read-only access does not turn a writable mount back.
    EXPECT_EQ(first->getMountType(), mountReadWrite);
}

TEST_F(FilesystemMounterTest, AFailedPromotionKeepsTheReadOnlyMount)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTRO");
    FileBasedFilesystemRef mounted = mounter.getFilesystem(status, volume, mountReadOnly, false);
    ASSERT_NE(mounted, nullptr);
    // The caller gets null and the reason in the status, while the existing mount stays usable for
    // those who hold it.
    EXPECT_EQ(mounter.getFilesystem(status, volume, mountReadWrite, false), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
    EXPECT_EQ(mounter.getMountedFilesystem(volume), mounted);
}

TEST_F(FilesystemMounterTest, RefusalsLeaveNoEntry)
{
    const VolumeRef unknown = magicVolume(folder, "u", "NOTHING");
    EXPECT_EQ(mounter.getFilesystem(status, unknown, mountReadOnly, false), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotRecognized);

    // Meta block groups keep an ext volume in the ext4 type, which has no mount facet.
    const std::string ext4 = folder.file("ext4");
    ASSERT_TRUE(makeImage(ext4, 16, "mke2fs -q -F -t ext4 -O ^resize_inode,meta_bg"));
    const VolumeRef ext4Volume = imageVolume(ext4);
    EXPECT_EQ(mounter.getFilesystem(status, ext4Volume, mountReadOnly, false), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    EXPECT_FALSE(mounter.isFilesystemMounted(ext4Volume));
    // Both refusals so far came before the lock and the announcements, so there is nothing to
    // undo.
    EXPECT_TRUE(device(ext4Volume).lockRequests.empty());
    EXPECT_TRUE(observer.lines.empty());

    const VolumeRef busy = magicVolume(folder, "b", "TESTFS");
    device(busy).inUseElsewhere = true;
    // Forcing does not get round a volume in use elsewhere.
    EXPECT_EQ(mounter.getFilesystem(status, busy, mountReadWrite, true), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsShareViolation);
    EXPECT_FALSE(mounter.isFilesystemMounted(busy));
    // The lock is asked for after preMount, so its refusal still has to be followed by a
    // postMount, here without a filesystem.
    EXPECT_THAT(observer.lines, ElementsAre("preMount", "postMount none"));
    EXPECT_TRUE(TestEngineLog::get().lines.empty());
}

// A volume whose recognition failed to read is not one of no known kind:
// its mount raises the device's error, and nothing is mounted or locked.
TEST_F(FilesystemMounterTest, AVolumeThatCannotBeReadRaisesTheDevicesError)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    // Set before the volume is first recognised, so the failure comes up inside the mount call.
    device(volume).failingFrom = 0;
    // A read error arrives as an exception, unlike the refusals above, which return null and set
    // the status.
    EXPECT_THROW(mounter.getFilesystem(status, volume, mountReadOnly, false), Tovra::Disk::XDiskError);
    EXPECT_FALSE(mounter.isFilesystemMounted(volume));
    EXPECT_TRUE(device(volume).lockRequests.empty());
    EXPECT_TRUE(observer.lines.empty());
}

TEST_F(FilesystemMounterTest, ForceNeverDismountsTheHostNorForcesAWriteMount)
{
    const VolumeRef writer = magicVolume(folder, "w", "TESTFS");
    ASSERT_NE(mounter.getFilesystem(status, writer, mountReadWrite, true), nullptr);
    const VolumeRef reader = magicVolume(folder, "r", "TESTFS");
    ASSERT_NE(mounter.getFilesystem(status, reader, mountReadOnly, true), nullptr);
    // Both mounts asked for force. The engine is told force=1 for the reader (type=0) but force=0
    // for the writer (type=1).
    EXPECT_THAT(TestEngineLog::get().lines,
                ElementsAre("mount locked=1 type=1 force=0", "mount locked=1 type=0 force=1"));
    // The force flag is not handed on to the device lock in either mode.
    EXPECT_FALSE(device(writer).lockRequests.at(0).force);
    EXPECT_FALSE(device(reader).lockRequests.at(0).force);
}

TEST_F(FilesystemMounterTest, UnmountNotifiesThenClosesAndUnlocks)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    // Unmounting a volume that was not mounted must do nothing, and must not get in the way of the
    // mount that follows.
    mounter.unmount(volume);
    ASSERT_NE(mounter.getFilesystem(status, volume, mountReadOnly, false), nullptr);
    TestEngineLog::get().lines.clear();
    mounter.unmount(volume);
    // The engine hears of the unmount while it is still open, and closes after that.
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("preUnmount", "close"));
    EXPECT_FALSE(mounter.isFilesystemMounted(volume));
    EXPECT_EQ(mounter.getMountedFilesystem(volume), nullptr);
    EXPECT_EQ(device(volume).locked, 0);

    // A format announced for a mounted volume unmounts it first.
    ASSERT_NE(mounter.getFilesystem(status, volume, mountReadOnly, false), nullptr);
    getFilesystemEventManager().notifyPreFilesystemFormat(volume);
    EXPECT_FALSE(mounter.isFilesystemMounted(volume));
    // Ends the announced format. Until then the manager treats the volume as inaccessible, and the
    // mount on the next line could not recognise it.
    getFilesystemEventManager().notifyPostFilesystemFormat(volume);
    ASSERT_NE(mounter.getFilesystem(status, volume, mountReadOnly, false), nullptr);
    getFilesystemEventManager().prepareForVolumeDelete(volume, false);
    EXPECT_FALSE(mounter.isFilesystemMounted(volume));
}

TEST_F(FilesystemMounterTest, TheDumpListsTheMounts)
{
    std::ostringstream empty;
    mounter.diagnostic(empty);
    EXPECT_EQ(empty.str(), "FilesystemMounter diagnostic...\n===============================\n\n\n");
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    ASSERT_NE(mounter.getFilesystem(status, volume, mountReadOnly, false), nullptr);
    std::ostringstream dump;
    mounter.diagnostic(dump);
    // The mounter writes the volume's description and then lets the mounted filesystem add its own
    // lines.
    EXPECT_EQ(dump.str(), "FilesystemMounter diagnostic...\n===============================\n\n"
                          "Volume 1\nVolumePos: 1:1\nDriveLetter: \nDescription: test volume\n"
                          "Filesystem diagnostic...\ntest filesystem\n\n\n");
}

TEST_F(FilesystemMounterTest, SettingTheVolumeNameAnnouncesOnlyASuccess)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    FileBasedFilesystemRef mounted = mounter.getFilesystem(status, volume, mountReadOnly, false);
    // Drops the announcements of the mount, so that what follows concerns the name alone.
    observer.lines.clear();
    mounted->setVolumeName(status, u"new");
    EXPECT_EQ(status.code(), FilesystemStatus::fsFilesystemNotWriteable);
    EXPECT_TRUE(observer.lines.empty());
    // The result can be ignored: the promotion changes the object that mounted already refers to.
    mounter.getFilesystem(status, volume, mountReadWrite, false);
    mounted->setVolumeName(status, u"new");
    EXPECT_EQ(status.code(), 0);
    EXPECT_THAT(observer.lines, ElementsAre("nameChange"));
}

TEST(FilesystemMounterEnd, TheServiceUnmountsEveryVolumeWhenItEnds)
{
    TestEngineLog::get().lines.clear();
    TestTypeBuilder builder;
    TempFolder folder;
    // Declared outside the inner block so that the volumes outlive the services and their locks
    // can be looked at afterwards.
    std::vector<VolumeRef> volumes = {magicVolume(folder, "a", "TESTFS"), magicVolume(folder, "b", "TESTFS")};
    {
        FilesystemServices services;
        FilesystemStatus status;
        for (const VolumeRef& volume : volumes) {
            ASSERT_NE(getFilesystemMounter().getFilesystem(status, volume, mountReadOnly, false), nullptr);
        }
    }
    // Counts the closes instead of comparing the whole log, which leaves the order of the unmounts
    // open.
    EXPECT_EQ(std::count(TestEngineLog::get().lines.begin(), TestEngineLog::get().lines.end(), "close"), 2);
    for (const VolumeRef& volume : volumes) {
        EXPECT_EQ(static_cast<ImageDevice&>(*volume->getBlockDevice()).locked, 0);
    }
}

TEST(FilesystemExtMount, TheExtEngineJudgesTheSuperBlockForTheModeAsked)
{
    TempFolder folder;
    FilesystemServices services;
    FilesystemMounter& mounter = getFilesystemMounter();
    const std::string file = folder.file("ext3");
    ASSERT_TRUE(makeImage(file, 16, "mke2fs -q -F -t ext3"));
    FilesystemStatus status;
    // A clean volume mounts for writing.
    const VolumeRef clean = imageVolume(file);
    EXPECT_NE(mounter.getFilesystem(status, clean, mountReadWrite, false), nullptr);
    EXPECT_EQ(status.code(), 0);
    // Lets go of the volume before its image is edited through another file handle.
    mounter.unmount(clean);

    // Not cleanly unmounted (state 0): refused for writing even when forced.
    std::FILE* image = std::fopen(file.c_str(), "r+b");
    // The ext superblock starts at byte 1024 and its 16-bit state field is 58 bytes in, at byte
    // 1082. A clean volume has the value 1 there, so zeroing the low byte marks it as not cleanly
    // unmounted.
    std::fseek(image, 1024 + 58, SEEK_SET);
    std::fputc(0, image);
    std::fclose(image);
    // Each attempt wraps the file in a new volume, so neither a cached recognition nor an existing
    // mount can answer for the changed superblock.
    EXPECT_EQ(mounter.getFilesystem(status, imageVolume(file), mountReadWrite, true), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsPermissionDenied);
    EXPECT_EQ(mounter.getFilesystem(status, imageVolume(file), mountReadOnly, false), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsPermissionDenied);
    // For the same unclean image, force makes the difference in read-only mode alone.
    EXPECT_NE(mounter.getFilesystem(status, imageVolume(file), mountReadOnly, true), nullptr);
    EXPECT_EQ(status.code(), 0);
}

} // namespace
