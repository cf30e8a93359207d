/*
 * Drives the formatter with test volumes and checks four traces of each request: the status code,
 * the announcements seen by the observer, the device's lock requests and the engine's log. A
 * request first needs a type that can write the format; then the format is announced, the device
 * locked, the engine run, and the end announced even after a refused lock. Further tests cover
 * finding boot code in a library's bytes, keeping it for the run and handing it to the engine. The
 * engine log, the boot code cache, the facet's boot code length, WINDIR and the installed machine
 * outlive a test, so the fixtures reset those they use.
 */
#include "TestEngine.h"

#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::ElementsAre;

namespace {

class FilesystemFormatterTest : public ::testing::Test {
protected:
    // The log is shared by the whole process, so lines of an earlier test would otherwise break
    // the exact comparisons.
    FilesystemFormatterTest() { TestEngineLog::get().lines.clear(); }

    TestTypeBuilder builder;
    TempFolder folder;
    FilesystemServices services;
    RecordingObserver observer;
    FilesystemFormatter& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    // Starts at a code that no test expects, so a call that forgets to set the status cannot pass
    // for success, which is 0.
    FilesystemStatus status{99};
};

TEST_F(FilesystemFormatterTest, FormatTypesThatNoTypeWritesAreNotSupported)
{
    const VolumeRef volume = magicVolume(folder, "v", "TESTFS");
    for (FilesystemFormatType type : {fsfNtfs, fsfFat, fsfExt4, fsfLinuxSwap}) {
        // Reset for each type, or the code left by the previous round would satisfy the check.
        status.set(99);
        EXPECT_FALSE(formatter.format(status, volume, false, 2, type, u"x", 0, nullptr, 0, 0));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported) << type;
        std::uint64_t unused = 9;
        EXPECT_FALSE(formatter.checkFormatPossible(status, volume, type, 0, unused));
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    }
    // The refusal comes before anything is announced or locked, so observers such as the manager
    // keep what they know about the volume.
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
    // The log shows the device locked while the engine ran; the check of the device below shows
    // the lock given back afterwards.
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("format locked=2"));
    EXPECT_THAT(observer.lines, ElementsAre("preFormat", "postFormat"));
    // The role matches the 2 passed to format, and both fields are set after a success; the tests
    // of failed formats find the role still 0.
    EXPECT_EQ(node.role, 2);
    EXPECT_EQ(node.format, 7);
    EXPECT_EQ(static_cast<ImageDevice&>(*volume->getBlockDevice()).locked, 0);
    // Recognised afresh after the format.
    EXPECT_EQ(manager.getFilesystemFormatType(volume), fsfXfs);
}

TEST_F(FilesystemFormatterTest, ARefusedLockIsAShareViolation)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    // Makes the device refuse the lock, as if another program held the volume.
    static_cast<ImageDevice&>(*volume->getBlockDevice()).inUseElsewhere = true;
    EXPECT_FALSE(formatter.format(status, volume, true, 2, fsfXfs, u"label", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsShareViolation);
    // The second announcement follows even though nothing was formatted. Without it the manager
    // would go on treating the volume as inaccessible.
    EXPECT_THAT(observer.lines, ElementsAre("preFormat", "postFormat"));
    EXPECT_TRUE(TestEngineLog::get().lines.empty());
    EXPECT_EQ(static_cast<TestVolume&>(*volume).role, 0);
}

TEST_F(FilesystemFormatterTest, NtfsIsFormattedByTheEngine)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    // Starts at 1 so that the 0 expected below must have been written by the call.
    std::uint64_t unused = 1;
    // The check says yes and the format below still fails: it judges whether the type can be
    // written, not whether this volume is large enough.
    EXPECT_TRUE(formatter.checkFormatPossible(status, volume, fsfNtfsWindowsXP, 0, unused));
    EXPECT_EQ(unused, 0u);
    EXPECT_FALSE(formatter.format(status, volume, false, 2, fsfNtfsWindowsXP, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeTooSmall) << "1 MiB holds no $LogFile";
    EXPECT_EQ(static_cast<TestVolume&>(*volume).role, 0);
}

TEST_F(FilesystemFormatterTest, ExtIsFormattedByTheEngine)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    // The same volume goes through two refusals and then a success, so a failed format must not
    // leave it locked or blocked for the next one.
    EXPECT_FALSE(formatter.format(status, volume, false, 2, fsfExt3, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeTooSmall) << "1 MiB holds no journal";
    EXPECT_FALSE(formatter.format(status, volume, false, 2, fsfReiser, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    std::uint64_t unused = 1;
    EXPECT_TRUE(formatter.checkFormatPossible(status, volume, fsfExt2, 0, unused));
    EXPECT_EQ(unused, 0u);
    // ext2 keeps no journal, so the 1 MiB that was too small for ext3 is enough.
    EXPECT_TRUE(formatter.format(status, volume, false, 2, fsfExt2, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(static_cast<TestVolume&>(*volume).format, 11);
    // Closes the loop: the manager recognises what the engine has just written.
    EXPECT_EQ(getFilesystemManager().getFilesystemFormatType(volume), fsfExt2);
}

TEST_F(FilesystemFormatterTest, FatIsFormattedByTheEngine)
{
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    // 1 MiB is 2048 sectors of 512 bytes, so at most 2048 clusters, far below the 65,525 that
    // FAT32 needs. FAT12 accepts such small counts.
    EXPECT_FALSE(formatter.format(status, volume, false, 2, fsfFat32, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeTooSmall) << "1 MiB holds too few clusters";
    EXPECT_TRUE(formatter.format(status, volume, false, 2, fsfFat12, u"x", 0, nullptr, 0, 0));
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(static_cast<TestVolume&>(*volume).format, 4);
}

TEST(FilesystemBootCode, TheFirstSignatureAndTheBytesAfterIt)
{
    // The signature goes in at offset 10 of 100 bytes, which leaves exactly 90 from its start: a
    // request for 90 fits and one for 91 fails.
    std::vector<std::uint8_t> library(100, 0x11);
    const std::uint8_t ntfs[] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S'};
    std::copy(std::begin(ntfs), std::end(ntfs), library.begin() + 10);
    // The first byte after the 7-byte signature (10 + 7). It must come out as out[7], which shows
    // that the copy starts at the signature and not behind it.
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
    // Boot code found by an earlier test would otherwise be returned here.
    FilesystemFormatter::clearBootCodeCache();
    auto& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    // Filled beforehand, so that finding it empty proves that a failed harvest clears the output.
    std::vector<std::uint8_t> out(3, 1);
    EXPECT_FALSE(formatter.harvestBootCode(out, 512, FilesystemFormatter::kBootCodeFat));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(formatter.harvestBootCode(out, 512, 3));
}

// Three outcomes: no type recognises the volume, the type is known but offers no defragmenter, or
// one is created.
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
    EXPECT_NE(controller.createDefragger(status, imageVolume(fat)), nullptr);
    // The status still held fsNotSupported from the call before, so a success has to reset it.
    EXPECT_TRUE(status.ok()) << status.code();
}

} // namespace

namespace {

// The host's format libraries under drive W: of a machine of the test.
class FilesystemBootCodeHarvest : public ::testing::Test {
protected:
    // Builds a Windows folder the formatter can find: drive W: is mapped to the temp folder, and
    // WINDIR points into it. W:\Windows\system32 is then the directory that writeLibrary fills.
    void SetUp() override
    {
        FilesystemFormatter::clearBootCodeCache();
        TestEngineLog::get().lines.clear();
        TestFormatFacet::bootCodeLength() = 0;
        std::filesystem::create_directories(folder.file("Windows/system32"));
        Tovra::Platform::Machine machine;
        Tovra::Platform::Volume volume;
        volume.letter = 'W';
        volume.directory = folder.file("");
        volume.guid.Data1 = 0x4711;
        ASSERT_TRUE(machine.addVolume(volume));
        Tovra::Platform::Machine::install(machine);
        const char* previous = std::getenv("WINDIR");
        hadWindir = previous != nullptr;
        // Copied into a string, because the pointer from getenv may stop being valid once setenv
        // changes the variable. The flag keeps "unset" apart from "set but empty".
        oldWindir = hadWindir ? previous : "";
        ::setenv("WINDIR", "W:\\Windows", 1);
        settings = new Tovra::Utilities::ConfigurationServer();
        services.manager().addObject(settings, false);
    }
    void TearDown() override
    {
        // Restores the exact earlier state; a variable that was unset must be removed again, not
        // left empty.
        if (hadWindir) {
            ::setenv("WINDIR", oldWindir.c_str(), 1);
        } else {
            ::unsetenv("WINDIR");
        }
        Tovra::Platform::Machine::reset();
        FilesystemFormatter::clearBootCodeCache();
        TestFormatFacet::bootCodeLength() = 0;
    }
    // A library with the signature at the offset, followed by numbered bytes.
    void writeLibrary(const std::string& name, const std::vector<std::uint8_t>& signature, std::size_t offset,
                      std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size, 0x90);
        std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        for (std::size_t i = offset + signature.size(); i < size; ++i) {
            // Each byte behind the signature holds its sector's number, counted from 1 at the
            // signature. With offset 100, byte 1124 gives 1024 / 512 + 1 = 3, the third sector.
            bytes[i] = static_cast<std::uint8_t>((i - offset) / 512 + 1);
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a harvest opens it.
        std::ofstream(folder.file("Windows/system32/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TestTypeBuilder builder;
    TempFolder folder;
    FilesystemServices services;
    // Kept so that a test can change a setting between two harvests.
    Tovra::Utilities::ConfigurationServer* settings = nullptr;
    FilesystemFormatter& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    bool hadWindir = false;
    std::string oldWindir;
    const std::vector<std::uint8_t> ntfs = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S'};
    const std::vector<std::uint8_t> fat = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
};

TEST_F(FilesystemBootCodeHarvest, TheLibraryIsReadOnceInARun)
{
    writeLibrary("untfs.dll", ntfs, 3000, 20000);
    std::vector<std::uint8_t> first;
    ASSERT_TRUE(formatter.harvestBootCode(first, 8192, FilesystemFormatter::kBootCodeNtfs));
    ASSERT_EQ(first.size(), 8192u);
    EXPECT_EQ(first[0], 0xEB);
    // With the file gone and harvesting switched off, the second call can succeed from the cache
    // alone.
    std::filesystem::remove(folder.file("Windows/system32/untfs.dll"));
    settings->setBool("BootCode::HarvestBootCode", false);
    std::vector<std::uint8_t> second;
    ASSERT_TRUE(formatter.harvestBootCode(second, 100, FilesystemFormatter::kBootCodeNtfs));
    // The second call asked for 100 bytes and still gets all 8192: the cache returns what it
    // holds, whatever length is asked for.
    EXPECT_EQ(second, first);
    // With the setting off nothing new is read.
    writeLibrary("ufat.dll", fat, 0, 4096);
    // The file exists with its signature at offset 0, so the refusal comes from the setting and
    // not from a missing library.
    EXPECT_FALSE(formatter.harvestBootCode(second, 512, FilesystemFormatter::kBootCodeFat));
}

TEST_F(FilesystemBootCodeHarvest, ASignatureTooCloseToTheEndGivesNothing)
{
    // The signature starts at 12000, leaving 8000 bytes where 8192 are wanted: 192 short, and a
    // partial copy is not returned.
    writeLibrary("untfs.dll", ntfs, 20000 - 8000, 20000);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(formatter.harvestBootCode(out, 8192, FilesystemFormatter::kBootCodeNtfs));
    EXPECT_TRUE(out.empty());
}

TEST_F(FilesystemBootCodeHarvest, FatCodeOfThreeSectorsPassesTheThirdAsTheExtraBlock)
{
    writeLibrary("ufat.dll", fat, 100, 8000);
    const VolumeRef volume = magicVolume(folder, "v", "NOTHING");
    FilesystemStatus status;
    // Makes the test facet ask for two sectors, which leaves the third of the harvested code over
    // as the extra block.
    TestFormatFacet::bootCodeLength() = 1024;
    ASSERT_TRUE(formatter.format(status, volume, false, 2, fsfXfs, u"x", 0, nullptr, 0, FilesystemFormatter::kBootCodeFat));
    // 235 is 0xEB, the first byte of the signature. The extra block is the 512 bytes from offset
    // 1024 on.
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("format locked=2", "boot code 1024 first 235 extra 512 at 1024"));

    // A facet that asks for less gets that much and no extra block.
    TestEngineLog::get().lines.clear();
    TestFormatFacet::bootCodeLength() = 448;
    // The cache ignores the requested length, so it is emptied to make the second format harvest
    // again.
    FilesystemFormatter::clearBootCodeCache();
    ASSERT_TRUE(formatter.format(status, volume, false, 2, fsfXfs, u"x", 0, nullptr, 0, FilesystemFormatter::kBootCodeFat));
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("format locked=2", "boot code 448 first 235 extra 0"));

    // The caller's own boot code is passed as it is.
    TestEngineLog::get().lines.clear();
    const std::uint8_t own[4] = {7, 7, 7, 7};
    // Passes a buffer with its length and 0 as the boot code kind, so the engine gets these four
    // bytes and nothing harvested.
    ASSERT_TRUE(formatter.format(status, volume, false, 2, fsfXfs, u"x", 0, own, 4, 0));
    EXPECT_THAT(TestEngineLog::get().lines, ElementsAre("format locked=2", "boot code 4 first 7 extra 0"));
}

} // namespace
