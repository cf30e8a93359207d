#include "Core/Exception.h"
#include "Core/Minidump.h"
#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "LogFilesSupport.h"
#include "Platform/Machine.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include "EngineErrorFixture.h"
#include "QuietCloneEngine.h"
#include "QuietDevice.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

struct MaskCase {
    const char* switchText;
    const char* shown;
};

TEST(AbortReportMasking, SwitchesShowNoSecret)
{
    const MaskCase cases[] = {
        {"-pwd=secret", "-pwd=*****"},
        {"-PWD=a=b", "-PWD=*****"},
        {"-ImagePwd", "*****"},
        {"-clone=mode=load,src=http://user:pass@host/a.tov,dst=1", "-clone=mode=load,src=http://*****@host/a.tov,dst=1"},
        {"/CLONE=MODE=LOAD,SRC=HTTPS://USER:PASS@HOST/A.TOV", "/CLONE=MODE=LOAD,SRC=HTTPS://*****@HOST/A.TOV"},
        {"-afile=c:\\dir\\file.txt", "-afile=c:\\dir\\file.txt"},
        {"-batch", "-batch"},
        {"-sure\xc3\xa9", "-sure"},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(maskSwitchForReport(c.switchText), c.shown) << c.switchText;
}

class AbortReportTest : public Testing::EngineErrorFixture {};

TEST_F(AbortReportTest, HeaderListsTheMaskedCommandLine)
{
    auto* arguments = new TovraArgumentManager();
    arguments->setSwitches({"-batch", "-Pwd=topsecret", "/clone=src=http://me:pw@h/x"});
    arguments->setArguments({"-logfile=http://u:p@log/x"});
    ASSERT_TRUE(manager().addObject(arguments, false));

    std::ostringstream out;
    // The text comes formatted: a bar in it is part of a name.
    writeAbortReport(out, 42, "Something C:\\|lx.TOV failed", nullptr, false);
    const std::string report = out.str();
    EXPECT_EQ(report.rfind("*********************************\nDate   : ", 0), 0u) << report;
    EXPECT_NE(report.find("Error Number: 42\nMessage: Something C:\\|lx.TOV failed\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Command line arguments: -batch -Pwd=***** /clone=src=http://*****@h/x"),
              std::string::npos)
        << report;
    for (const char* secret : {"topsecret", "me:pw", "u:p@"})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret;
    EXPECT_NE(report.find("Start heap available: "), std::string::npos);
    EXPECT_NE(report.find("Total Memory:         "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 34), "*********************************\n");
}

TEST_F(AbortReportTest, CarriesTheHeldTapeErrorOnce)
{
    tapeDriverState().lastError = std::make_shared<Core::ErrorString>("Medium error on tape");
    std::ostringstream out;
    writeAbortReport(out, 7, "Failed", nullptr, false);
    const std::string report = out.str();
    const std::size_t tape = report.find("Tape Error Details\n\nMedium error on tape\n");
    ASSERT_NE(tape, std::string::npos) << report;
    EXPECT_GT(tape, report.find("Total Memory:")) << "after the engine's and the disk table's sections";
    EXPECT_EQ(tapeDriverState().lastError, nullptr);
    std::ostringstream again;
    writeAbortReport(again, 7, "Failed", nullptr, false);
    EXPECT_EQ(again.str().find("Tape Error Details"), std::string::npos);
}

// A service whose description raises the program's error, as a lookup that
// fails while a report is composed does.
class FailingDescription : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "TovraClonerImpl"; }
    std::ostream& diagnostic(std::ostream& out) override
    {
        ++calls;
        throw GError(GError::ImageCorrupt, 9, "Inner failure", false);
        return out;
    }
    int calls = 0;
};

TEST_F(AbortReportTest, AnErrorRaisedWhileTheReportIsComposedDoesNotReportAgain)
{
    const GErrorReportHooks saved = gErrorReportHooks();
    installAbortReportHooks();
    auto* failing = new FailingDescription();
    ASSERT_TRUE(manager().addObject(failing, false));
    std::ostringstream out;
    writeAbortReport(out, 7, "Outer failure", nullptr, false);
    gErrorReportHooks() = saved;
    const std::string report = out.str();
    // The inner error was made once, with its header alone; the outer report
    // went on past the section that failed and ends with its rule.
    EXPECT_EQ(failing->calls, 1);
    EXPECT_NE(report.find("Message: Outer failure\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Inner failure"), std::string::npos) << report;
    EXPECT_NE(report.find("Total Memory:"), std::string::npos) << report;
    EXPECT_EQ(report.substr(report.size() - 34), "*********************************\n");
}

std::vector<std::pair<bool, bool>> gDumpsAsked; // {with pointers, full memory}

void recordDump(EXCEPTION_POINTERS* pointers, bool fullMemory)
{
    gDumpsAsked.emplace_back(pointers != nullptr, fullMemory);
}

// An engine error built with its full report asks for a normal dump of the
// thread's own state; one built with its header alone does not.
TEST_F(AbortReportTest, AnEngineErrorsFullReportAsksForADumpOfTheThread)
{
    const GErrorReportHooks saved = gErrorReportHooks();
    installAbortReportHooks();
    const Core::ProcessMinidumpWriter previous = Core::setProcessMinidumpWriter(&recordDump);
    gDumpsAsked.clear();
    const GError full(GError::System, 0x1B0247, "Disk gone", false);
    const std::vector<std::pair<bool, bool>> afterFull = gDumpsAsked;
    const GError header(GError::Usage, 0x1B0247, "Bad switch", true);
    Core::setProcessMinidumpWriter(previous);
    gErrorReportHooks() = saved;
    EXPECT_EQ(afterFull, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_EQ(gDumpsAsked, afterFull);
    EXPECT_NE(full.getReportText().find("Total Memory:"), std::string::npos) << full.getReportText();
}

// The structure an NTFS routine recorded before it raised is in the report
// after the disk sections, from the copy kept when it was recorded: the
// driver and its buffer are gone by then.
TEST_F(AbortReportTest, ShowsTheNtfsStructureRecordedLastAfterTheDiskSections)
{
    {
        Ntfs::NtfsDriverContext driver{nullptr, nullptr};
        NtfsVolumeInfo volume;
        volume.mftrecordsize = 20;
        auto record = std::make_unique<std::uint8_t[]>(volume.mftrecordsize);
        const char text[] = "FILE0\x01\x02 is what!";
        std::copy(std::begin(text), std::end(text) - 1, record.get());
        Ntfs::recordDiagRecord(driver, &volume, record.get());
        tapeDriverState().lastError = std::make_shared<Core::ErrorString>("Medium error on tape");
    }
    std::ostringstream out;
    writeAbortReport(out, 7, "Failed", nullptr, false);
    const std::string report = out.str();
    const std::size_t dump = report.find("NTFS MFT or Attribute Structure \n"
                                         "000: 46 49 4C 45 30 01 02 20 69 73 20 77 68 61 74 21 \tFILE0.. is what!\n"
                                         "016: 00 00 00 00 \t....\n");
    ASSERT_NE(dump, std::string::npos) << report;
    EXPECT_GT(dump, report.find("Tape Error Details")) << report;
    EXPECT_EQ(report.substr(dump).find("*********************************\n"), report.substr(dump).size() - 34)
        << "the settings' section and the rule close the report\n"
        << report;

    Ntfs::NtfsDriverContext driver{nullptr, nullptr};
    Ntfs::clearDiagRecord(driver);
    std::ostringstream again;
    writeAbortReport(again, 7, "Failed", nullptr, false);
    EXPECT_EQ(again.str().find("NTFS MFT or Attribute Structure"), std::string::npos);
}

// A drive type for each root, as a test machine gives them.
class RootTypes : public Filesystem::Win32RootDirectoryEnumerator {
public:
    std::uint32_t getDriveType(const std::u16string& root) override
    {
        const auto found = types.find(root);
        return found != types.end() ? found->second : Filesystem::driveNoRootDir;
    }
    std::map<std::u16string, std::uint32_t> types;
};

// Whether the report may go beside a file: anything but a fixed disk may
// take it, and so may a fixed drive that is a folder; a fixed disk's volume
// that no volume container holds is gone, and a name that does not expand
// to a full path has no place.
TEST_F(AbortReportTest, PathIsStillValidUnlessItsFixedDiskVolumeIsGone)
{
    Testing::TempFolder folder("tovra-pathvalid");
    const std::string device = folder.file("volume.img");
    std::ofstream(device, std::ios::binary) << std::string(1 << 16, '\0');
    Platform::Machine machine;
    const auto volume = [](char letter, std::string directory, std::string file) {
        Platform::Volume v{letter, std::move(directory), std::move(file), {}};
        v.guid.Data1 = static_cast<unsigned char>(letter);
        return v;
    };
    ASSERT_TRUE(machine.addVolume(volume('C', folder.path(), {})));
    ASSERT_TRUE(machine.addVolume(volume('D', {}, device)));
    Platform::Machine::install(std::move(machine));
    auto* roots = new RootTypes();
    roots->types = {{u"C:\\", Filesystem::driveFixed},
                    {u"D:\\", Filesystem::driveFixed},
                    {u"F:\\", Filesystem::driveRemovable},
                    {u"G:\\", Filesystem::driveRemote}};
    ASSERT_TRUE(manager().addObject(roots, false));

    const std::pair<const char*, bool> cases[] = {
        {"C:\\TOVRAERR.TXT", true},         {"C:\\dir\\TOVRAERR.TXT", true}, {"D:\\TOVRAERR.TXT", false},
        {"d:\\TOVRAERR.TXT", false},        {"F:\\TOVRAERR.TXT", true},      {"G:\\TOVRAERR.TXT", true},
        {"\\\\?\\C:\\TOVRAERR.TXT", false},
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isPathStillValid(name), valid) << name;
    Platform::Machine::reset();
}

// A device of the kind that counts its clean-ups.
class CountedDevice : public Testing::QuietDevice {
public:
    using QuietDevice::QuietDevice;
    void CleanUp() override
    {
        ++cleanUps;
        if (fails)
            throw std::runtime_error("close failed");
    }
    int cleanUps = 0;
    bool fails = false;
};

class PointOn : public ClonePoint {
public:
    explicit PointOn(deviceCommand* device) : device_(device) {}
    deviceCommand* getDevice() const override { return device_; }

private:
    deviceCommand* device_;
};

// The image files of the engine's two points are let go before the report
// file is written, only when both points are there and only files on a
// volume; a file that cannot be let go does not stop the others.
TEST_F(AbortReportTest, ReleasesTheImageFilesOfBothPoints)
{
    ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
    CountedDevice file(kDeviceImageFile), tape(kDeviceTape), other(kDeviceImageFile);
    PointOn source(&file), destination(&tape), second(&other);
    auto* engine = new Testing::QuietCloneEngine();
    ASSERT_TRUE(manager().addObject(engine, false));

    engine->source = &source;
    releaseOpenImageFiles();
    EXPECT_EQ(file.cleanUps, 0) << "without a destination";

    engine->destination = &destination;
    releaseOpenImageFiles();
    EXPECT_EQ(file.cleanUps, 1);
    EXPECT_EQ(tape.cleanUps, 0);

    file.fails = true;
    engine->destination = &second;
    releaseOpenImageFiles();
    EXPECT_EQ(file.cleanUps, 2);
    EXPECT_EQ(other.cleanUps, 1);
}

} // namespace
} // namespace Tovra
