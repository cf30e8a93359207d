// The filesystem manager over image files the host's mkfs tools made.
#include "FilesystemTestDoubles.h"

#include "Disk/Errors/XDiskError.h"
#include "Filesystem/Neutral/FilesystemFacets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;

namespace {

// One row of the table: the image's file name in the temp folder (also the trace label), the size
// handed to makeImage, the tool's command line, and the three answers the manager must give.
// Labels are UTF-16 because getVolumeName is compared with them directly.
struct Made {
    const char* name;
    std::uint64_t megabytes;
    const char* command;
    FilesystemFormatType type;
    const char16_t* label;
    // The position of the recognising type in the manager's order.
    int typeIndex;
};

// Each FAT width has its own type (positions 1 to 3), while the ext rows share position 4. The
// ext4 row expects fsfExt3 because the tool gives it a journal. The FAT32 row needs one-sector
// clusters: 64 MiB makes close to 130,000 of them, well above the 65,525 that separate FAT32 from
// FAT16.
const Made kImages[] = {
    {"fat12", 4, "mkfs.fat -F 12 -n FATTWELVE", fsfFat12, u"FATTWELVE", 1},
    {"fat16", 32, "mkfs.fat -F 16 -n FATSIXTEEN", fsfFat16, u"FATSIXTEEN", 2},
    {"fat32", 64, "mkfs.fat -F 32 -s 1 -n FATTHIRTY2", fsfFat32, u"FATTHIRTY2", 3},
    {"ext2", 16, "mke2fs -q -F -t ext2 -L extzwei", fsfExt2, u"extzwei", 4},
    {"ext3", 16, "mke2fs -q -F -t ext3 -L extdrei", fsfExt3, u"extdrei", 4},
    // A modern ext4 is the ext type's, for the ext copy driver to judge.
    {"ext4", 32, "mke2fs -q -F -t ext4 -L extvier", fsfExt3, u"extvier", 4},
    {"ntfs", 16, "mkntfs -q -Q -F -L NtfsLabel", fsfNtfsWindowsXP, u"NtfsLabel", 0},
    {"swap", 8, "mkswap -L swaplabel", fsfLinuxSwap, u"swaplabel", 6},
};

class FilesystemRecognition : public ::testing::Test {
protected:
    TempFolder folder;
    // Members are built in this order, so the services exist before the two references below are
    // looked up, and they end before the folder of images does.
    FilesystemServices services;
    FilesystemManager& manager = getFilesystemManager();
    const FilesystemTypeManager& types = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemTypeManager>();

    // The volume of the image made, null with a failure when it could not be.
    VolumeRef madeVolume(const Made& made)
    {
        const std::string file = folder.file(made.name);
        // ADD_FAILURE rather than an ASSERT, which cannot be used in a function returning a value.
        // The null volume lets the caller go on to the next row.
        if (!makeImage(file, made.megabytes, made.command)) {
            ADD_FAILURE() << "could not make the image with " << made.command;
            return {};
        }
        return imageVolume(file);
    }
};

TEST_F(FilesystemRecognition, EachToolsFilesystemIsReportedWithItsTypeAndLabel)
{
    for (const Made& made : kImages) {
        SCOPED_TRACE(made.name);
        const VolumeRef volume = madeVolume(made);
        if (!volume)
            continue;
        EXPECT_EQ(manager.getFilesystemFormatType(volume), made.type);
        EXPECT_EQ(manager.getVolumeName(volume), made.label);
        // Compares addresses: the answer has to be the very type object at that position, not just
        // one of the same kind.
        EXPECT_EQ(manager.getFilesystemType(volume), &types.getTypeAt(static_cast<std::size_t>(made.typeIndex)));
        const FilesystemInfoRef info = manager.getFilesystemInfo(volume);
        // Has to stop the test here, since the next lines dereference the info.
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->cleanlyShutdown);
        EXPECT_TRUE(info->noHardError);
        EXPECT_FALSE(manager.isVolumeInaccessible(volume));
    }
}

TEST_F(FilesystemRecognition, AnXfsVolumeAndAnEmptyOneAreNotRecognised)
{
    const std::string xfs = folder.file("xfs");
    // Recent mkfs.xfs releases refuse anything below 300 MB, hence the size.
    ASSERT_TRUE(makeImage(xfs, 300, "mkfs.xfs -q -f -L xfslabel"));
    const std::string empty = folder.file("empty");
    // The command "true" writes nothing, so the image stays as makeImage created it.
    ASSERT_TRUE(makeImage(empty, 4, "true"));
    for (const std::string& file : {xfs, empty}) {
        const VolumeRef volume = imageVolume(file);
        EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfUnknown);
        EXPECT_EQ(manager.getFilesystemType(volume), nullptr);
        EXPECT_EQ(manager.getFilesystemInfo(volume), nullptr);
        EXPECT_EQ(manager.getVolumeName(volume), u"");
        // Unrecognised and inaccessible are separate answers: this volume was read without an
        // error and no type claimed it.
        EXPECT_FALSE(manager.isVolumeInaccessible(volume));
        // Nothing is cached: each question reads the volume again.
        auto& device = static_cast<ImageDevice&>(*volume->getBlockDevice());
        // Counted after the five questions above, so an answer kept from any of them would leave
        // the count unchanged and fail the check below.
        const int reads = device.reads;
        manager.getFilesystemFormatType(volume);
        EXPECT_GT(device.reads, reads);
    }
    std::ostringstream dump;
    manager.diagnostic(dump);
    // Neither volume is listed, although both were asked about: the dump holds just the heading.
    EXPECT_EQ(dump.str(), "FilesystemManager diagnostic...\n===============================\n\n\n");
}

TEST_F(FilesystemRecognition, ExtVolumesWithExt4FeaturesAreExtAndMetaBlockGroupsExt4)
{
    // Extents, 64-bit (which needs extents), flexible block groups or
    // metadata checksums leave the volume ext2 without a journal and ext3
    // with one; meta block groups alone make it ext4.
    const struct {
        // Passed to -O on top of the ext2 defaults; a leading ^ switches a feature off. The
        // meta_bg row must also drop resize_inode, because mke2fs rejects the two together.
        const char* features;
        FilesystemFormatType type;
    } cases[] = {{"^has_journal,extent", fsfExt2},  {"^has_journal,extent,64bit", fsfExt2},
                 {"^has_journal,flex_bg", fsfExt2}, {"^has_journal,metadata_csum", fsfExt2},
                 {"has_journal,extent", fsfExt3},   {"^has_journal,^resize_inode,meta_bg", fsfExt4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        const std::string file = folder.file("ext");
        // The same file is rewritten for each row. The check below wraps it in a new volume each
        // time, so no answer from the row before can be returned.
        ASSERT_TRUE(makeImage(file, 16, std::string("mke2fs -q -F -t ext2 -O ") + c.features));
        EXPECT_EQ(manager.getFilesystemFormatType(imageVolume(file)), c.type);
    }
}

TEST_F(FilesystemRecognition, AnUncleanFat16VolumeReportsItsFlags)
{
    const std::string file = folder.file("fat16");
    ASSERT_TRUE(makeImage(file, 32, "mkfs.fat -F 16 -n DIRTY"));
    // FAT[1]: clear the clean-shutdown and no-hard-error bits.
    std::fstream image(file, std::ios::in | std::ios::out | std::ios::binary);
    char boot[512];
    image.read(boot, sizeof boot);
    // The reserved sector count, little-endian at bytes 14 and 15 of the boot sector. Going
    // through uint8_t keeps a byte above 0x7F from being sign-extended into the other one.
    const std::uint16_t reserved = static_cast<std::uint8_t>(boot[14]) | static_cast<std::uint8_t>(boot[15]) << 8;
    // The first FAT follows the reserved sectors, and entry 1 of a 16-bit FAT is 2 bytes in. With
    // 4 reserved sectors that is 4 * 512 + 2 = 2050.
    image.seekp(reserved * 512 + 2);
    // The bytes FF 3F read as 0x3FFF: bit 15 (clean shutdown) and bit 14 (no hard error) are zero,
    // and the rest of the end-of-chain value stays set.
    const char second[2] = {static_cast<char>(0xFF), 0x3F};
    image.write(second, 2);
    // Flushes the change to the file before the manager reads it through its own device.
    image.close();
    const FilesystemInfoRef info = manager.getFilesystemInfo(imageVolume(file));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->formatType, fsfFat16);
    EXPECT_FALSE(info->cleanlyShutdown);
    EXPECT_FALSE(info->noHardError);
}

TEST_F(FilesystemRecognition, AnswersAreCachedUntilAFormatOrADeletion)
{
    const std::string file = folder.file("fat");
    ASSERT_TRUE(makeImage(file, 32, "mkfs.fat -F 16 -n FIRST"));
    // Built by hand so that the dump below has known values: the path gives "DriveLetter: E:" and
    // the second argument gives "VolumePos: 1:2".
    auto node = std::make_shared<TestVolume>(std::make_shared<ImageDevice>(file, 512, u"E:\\Volume"), u"1:2");
    const VolumeRef volume = node;
    auto& device = static_cast<ImageDevice&>(*volume->getBlockDevice());
    const FilesystemInfoRef first = manager.getFilesystemInfo(volume);
    const int reads = device.reads;
    // The same info object comes back, and the read count two lines on confirms that neither
    // answer went to the device.
    EXPECT_EQ(manager.getFilesystemInfo(volume), first);
    EXPECT_EQ(manager.getVolumeName(volume), u"FIRST");
    EXPECT_EQ(device.reads, reads);

    std::ostringstream dump;
    manager.diagnostic(dump);
    EXPECT_EQ(dump.str(), "FilesystemManager diagnostic...\n===============================\n\n"
                          "Volume 1\nVolumePos: 1:2\nDriveLetter: E:\nDescription: test volume\n"
                          "Type:        fsfFat16\nName:        FIRST\n\n\n");

    // Rewritten behind the manager's back: still the cached answer.
    ASSERT_TRUE(makeImage(file, 32, "mke2fs -q -F -t ext2 -L second"));
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfFat16);

    FilesystemEventManager& events = getFilesystemEventManager();
    // Drops the cached answer and marks the volume inaccessible until the matching post-format
    // call.
    events.notifyPreFilesystemFormat(volume);
    EXPECT_TRUE(manager.isVolumeInaccessible(volume));
    EXPECT_EQ(manager.getFilesystemType(volume), nullptr);
    EXPECT_EQ(manager.getFilesystemInfo(volume), nullptr);
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfUnknown);
    EXPECT_EQ(manager.getVolumeName(volume), u"");
    // All the questions during the announced format were answered without touching the device,
    // whose contents may be half written then.
    EXPECT_EQ(device.reads, reads);
    std::ostringstream inaccessible;
    manager.diagnostic(inaccessible);
    EXPECT_NE(inaccessible.str().find("Description: test volume\nVolume Inaccessible\n\n"), std::string::npos);

    // Lifts the mark. No format ran here; the next question simply reads the ext2 image written
    // earlier and caches that.
    events.notifyPostFilesystemFormat(volume);
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfExt2);
    EXPECT_EQ(manager.getVolumeName(volume), u"second");

    ASSERT_TRUE(makeImage(file, 32, "mkswap -L third"));
    // Forgets the cached ext2 answer without blocking the volume, so the next question reads the
    // swap area.
    events.prepareForVolumeDelete(volume, false);
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfLinuxSwap);
}

TEST_F(FilesystemRecognition, AFormatAnnouncedForAnUnknownVolumeMakesItInaccessible)
{
    const std::string file = folder.file("fat");
    ASSERT_TRUE(makeImage(file, 4, "mkfs.fat -F 12"));
    const VolumeRef volume = imageVolume(file);
    getFilesystemEventManager().notifyPreFilesystemFormat(volume);
    EXPECT_TRUE(manager.isVolumeInaccessible(volume));
    // The mark is set without trying to recognise the volume first.
    EXPECT_EQ(static_cast<ImageDevice&>(*volume->getBlockDevice()).reads, 0);
}

TEST_F(FilesystemRecognition, AVolumeOfTwoBlocksIsNeverRecognised)
{
    const std::string file = folder.file("tiny");
    ASSERT_TRUE(makeImage(file, 0, "true"));
    // 1024 bytes are two blocks of 512. The manager answers from the size alone, as the read count
    // of 0 shows.
    ASSERT_EQ(::truncate(file.c_str(), 1024), 0);
    const VolumeRef volume = imageVolume(file);
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfUnknown);
    EXPECT_EQ(static_cast<ImageDevice&>(*volume->getBlockDevice()).reads, 0);
}

// A volume that cannot be read is not one of no known kind: it is
// inaccessible, and whoever needs it gets the device's error.
TEST_F(FilesystemRecognition, AVolumeThatCannotBeReadKeepsTheDevicesError)
{
    for (const Made& made : kImages) {
        SCOPED_TRACE(made.name);
        const VolumeRef volume = madeVolume(made);
        if (!volume)
            continue;
        // Set before the first question, so that recognition itself meets the failing reads
        // instead of a cached answer.
        static_cast<ImageDevice&>(*volume->getBlockDevice()).failingFrom = 0;
        EXPECT_EQ(manager.getFilesystemType(volume), nullptr);
        EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfUnknown);
        EXPECT_TRUE(manager.isVolumeInaccessible(volume));
        try {
            manager.raiseReadError(volume);
            // Reached if raiseReadError returns normally, which would mean the device's error was
            // lost.
            ADD_FAILURE() << "no error";
        } catch (const Tovra::Disk::XDiskError& error) {
            std::ostringstream text;
            error.describe(text);
            EXPECT_NE(text.str().find("could not be read"), std::string::npos) << text.str();
        }
        // Being formatted, it answers as an unrecognised volume.
        manager.preFilesystemFormat(volume);
        EXPECT_NO_THROW(manager.raiseReadError(volume));
    }
    // A volume read whole that no type claims raises nothing.
    const std::string blank = folder.file("blank");
    ASSERT_TRUE(makeImage(blank, 4, "true"));
    const VolumeRef volume = imageVolume(blank);
    // The first question asked of this volume, so the call cannot rely on an earlier recognition
    // having found it readable.
    EXPECT_NO_THROW(manager.raiseReadError(volume));
    EXPECT_FALSE(manager.isVolumeInaccessible(volume));
}

} // namespace
