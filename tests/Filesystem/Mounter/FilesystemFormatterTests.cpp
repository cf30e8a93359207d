#include "TestEngine.h"

#include "Filesystem/Formatter/FilesystemFormatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::ElementsAre;

namespace {

class FilesystemFormatterTest : public ::testing::Test {
protected:
    FilesystemFormatterTest() { TestEngineLog::get().lines.clear(); }

    TestTypeBuilder builder;
    TempFolder folder;
    FilesystemServices services;
    RecordingObserver observer;
    FilesystemFormatter& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    FilesystemStatus status{99};
};

TEST_F(FilesystemFormatterTest, FormatTypesThatNoTypeWritesAreNotSupported)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    for (FilesystemFormatType type : {fsfNtfs, fsfFat, fsfExt4, fsfLinuxSwap}) {
        status.set(99);
        EXPECT_FALSE(formatter.format(status, volume, false, 2, type, u"x", 0, nullptr, 0, 0));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported) << type;
        std::uint64_t unused = 9;
        EXPECT_FALSE(formatter.checkFormatPossible(status, volume, type, 0, unused));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    }
    EXPECT_TRUE(observer.lines.empty());
    EXPECT_TRUE(static_cast<ImageDevice&>(*volume->getBlockDevice()).lockRequests.empty());
}

TEST_F(FilesystemFormatterTest, AFormatRunsLockedBetweenItsAnnouncements)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    auto& node = static_cast<TestVolume&>(*volume);
    FilesystemManager& manager = getFilesystemManager();
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfUnknown);
    EXPECT_TRUE(formatter.format(status, volume, false, 2, fsfXfs, u"label", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), 0);
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("format locked=2"));
    EXPECT_THAT(observer.lines, ElementsAre("preFormat", "postFormat"));
    EXPECT_EQ(node.role, 2);
    EXPECT_EQ(node.format, 7);
    EXPECT_EQ(static_cast<ImageDevice&>(*volume->getBlockDevice()).locked, 0);
    // Recognised afresh after the format.
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfXfs);
}

TEST_F(FilesystemFormatterTest, ARefusedLockIsAShareViolation)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    static_cast<ImageDevice&>(*volume->getBlockDevice()).inUseElsewhere = true;
    EXPECT_FALSE(formatter.format(status, volume, true, 2, fsfXfs, u"label", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsShareViolation);
    EXPECT_THAT(observer.lines, ElementsAre("preFormat", "postFormat"));
    EXPECT_TRUE(TestEngineLog::get().lines.empty());
    EXPECT_EQ(static_cast<TestVolume&>(*volume).role, 0);
}

TEST_F(FilesystemFormatterTest, EnginesThatAreNotHereFormatNothing)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    for (FilesystemFormatType type : {fsfFat12, fsfFat32, fsfNtfsWindowsXP, fsfExt3}) {
        EXPECT_FALSE(formatter.format(status, volume, false, 2, type, u"x", 0, nullptr, 0, 0));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotImplemented) << type;
    }
    EXPECT_EQ(static_cast<TestVolume&>(*volume).role, 0);
    std::uint64_t unused = 0;
    EXPECT_FALSE(formatter.checkFormatPossible(status, volume, fsfExt2, 0, unused));
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotImplemented);
}

TEST(FilesystemBootCode, TheFirstSignatureAndTheBytesAfterIt)
{
    std::vector<std::uint8_t> library(100, 0x11);
    const std::uint8_t ntfs[] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S'};
    std::copy(std::begin(ntfs), std::end(ntfs), library.begin() + 10);
    library[17] = 0x42;
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(FilesystemFormatter::findBootCode(library, FilesystemFormatter::kBootCodeNtfs, 90, out));
    ASSERT_EQ(out.size(), 90u);
    EXPECT_EQ(out[0], 0xEB);
    EXPECT_EQ(out[7], 0x42);
    EXPECT_FALSE(FilesystemFormatter::findBootCode(library, FilesystemFormatter::kBootCodeNtfs, 91, out));
    EXPECT_FALSE(FilesystemFormatter::findBootCode(library, FilesystemFormatter::kBootCodeFat, 10, out));
}

TEST(FilesystemBootCode, WithoutLibrariesNothingIsHarvested)
{
    FilesystemServices services;
    FilesystemFormatter::clearBootCodeCache();
    auto& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    std::vector<std::uint8_t> out(3, 1);
    EXPECT_FALSE(formatter.harvestBootCode(out, 512, FilesystemFormatter::kBootCodeFat));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(formatter.harvestBootCode(out, 512, 3));
}

TEST(FilesystemDefragControllerTest, StatusByType)
{
    TempFolder folder;
    FilesystemServices services;
    auto& controller = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemDefragController>();
    FilesystemStatus status;
    EXPECT_EQ(controller.createDefragger(status, magicVolume(folder, "u", "NOTHING")), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotRecognized);
    const std::string ext2 = folder.file("ext2");
    ASSERT_TRUE(makeImage(ext2, 16, "mke2fs -q -F -t ext2"));
    EXPECT_EQ(controller.createDefragger(status, imageVolume(ext2)), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    const std::string fat = folder.file("fat");
    ASSERT_TRUE(makeImage(fat, 4, "mkfs.fat -F 12"));
    EXPECT_EQ(controller.createDefragger(status, imageVolume(fat)), nullptr);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotImplemented);
}

} // namespace
