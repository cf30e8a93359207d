// The CD/DVD device on a machine without an optical drive, and on the
// recorder doubles: an image written to a disc and found again by its time
// stamp, and a disc too small or failing stopping the capture.
#include "tovra/src/core/targets/TargetDevice/CdDeviceCommand.h"

#include "Core/Exception.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include "EngineErrorFixture.h"
#include "OpticalMedia/MmcTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

using CdDeviceTest = Testing::EngineErrorFixture;

TEST_F(CdDeviceTest, WithoutAWriterTheNameIsAnInvalidDrive)
{
    for (const char* name : {"@CD-R", "@cd-r1", "@CD-R2[1234]"}) {
        std::unique_ptr<deviceCommand> device(deviceCommand::makeDevice(1, name, nullptr, nullptr));
        ASSERT_NE(device, nullptr) << name;
        EXPECT_EQ(device->getDeviceType(), kDeviceCdDvd);
        EXPECT_TRUE(device->forcesSpanning());
        EXPECT_EQ(device->Filelength(), 2600);
        EXPECT_EQ(device->GetFreeSpaceOnDevice(), 0x7FFFFFFFFFFFFFFF);
        for (int mode : {kOpenRead, kOpenCreate}) {
            try {
                deviceCommand::Open(device.get(), name, mode, false);
                ADD_FAILURE() << name << " opened";
            } catch (const GError& error) {
                EXPECT_EQ(error.getId(), static_cast<int>(TXT_CD_R_INVALID_DRIVE));
                EXPECT_EQ(error.getType(), GError::Usage);
                EXPECT_EQ(error.getText(), "Invalid CD/DVD drive specified");
            }
        }
        DriveInfo info;
        device->StartDriveEnumeration(false);
        EXPECT_FALSE(device->GetNextDrive(info));
        EXPECT_FALSE(device->GetDriveInfo("@CD-R1", info));
        EXPECT_TRUE(device->Close());
        // Nothing was written anywhere: a write without a drive is an internal fault.
        EXPECT_THROW(device->Write("x", 1), GError);
    }
}

// The open's first step reads the default drive number the clone engine
// keeps, also when no drive then serves the name.
TEST_F(CdDeviceTest, OpenReadsTheDefaultDriveNumber)
{
    cdDeviceCommand device(nullptr, nullptr);
    EXPECT_THROW(device.DoOpen("@CD-R", kOpenRead, false), GError);
    EXPECT_EQ(device.defaultDriveNumber(), 0);

    ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
    Utilities::ConfigurationRef settings;
    manager().getConfiguration(settings);
    ASSERT_TRUE(settings);
    settings.setInt("Tovra::DefaultCDDriveNo", 2);
    EXPECT_THROW(device.DoOpen("@CD-R", kOpenRead, false), GError);
    EXPECT_EQ(device.defaultDriveNumber(), 2);
    settings.setInt("Tovra::DefaultCDDriveNo", 0);
    EXPECT_THROW(device.DoOpen("@CD-R", kOpenCreate, false), GError);
    EXPECT_EQ(device.defaultDriveNumber(), 0);
}

TEST_F(CdDeviceTest, DiagnosticsOnlyWhileTheLibraryIsBusy)
{
    std::ostringstream idle;
    dumpCdDiagnostics(idle, nullptr, nullptr);
    EXPECT_TRUE(idle.str().empty());
    cdBusy() = true;
    std::ostringstream busy;
    dumpCdDiagnostics(busy, nullptr, nullptr);
    cdBusy() = false;
    EXPECT_EQ(busy.str(), "CD-R library version 4-0-0   \n");
}

// A machine with recorders (drive 0 can be a double given faults) and a
// live service manager.
class CdRecorderDeviceTest : public Mmc::MmcTest {
protected:
    void SetUp() override
    {
        Mmc::MmcTest::SetUp();
        legacyRunFlags() = LegacyRunFlags{};
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
    }
    void TearDown() override
    {
        manager_.reset();
        legacyRunFlags() = LegacyRunFlags{};
        Mmc::MmcTest::TearDown();
    }
    // A new blank disc in drive 0.
    void blankRecorder(Mmc::OpticalMedium medium, const Mmc::OpticalDiscFaults& faults = {})
    {
        Mmc::resetLibrary();
        std::remove((dir_ + "/disc0.iso").c_str());
        recorder(medium, faults);
    }
    // An image's bytes: its signature and time stamp first.
    static std::string image(std::size_t size, std::uint32_t stamp)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 2048) & 0xFF);
        bytes[0] = '\xFE';
        bytes[1] = '\xEF';
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>(stamp >> (8 * i));
        return bytes;
    }
    // Captures the bytes onto "@CD-R1" in blocks of 64 KiB; the message of
    // the error that stopped it, 0 when the disc was closed, kDiscFull when
    // a write was cut short at the disc's end (the image then spans).
    static std::uint32_t capture(const std::string& bytes, std::string* stage, const char* name = "@CD-R1")
    {
        cdDeviceCommand device(nullptr, nullptr);
        *stage = "open";
        try {
            if (!deviceCommand::Open(&device, name, kOpenCreate, false))
                return ~0u;
            *stage = "write";
            for (std::size_t at = 0; at < bytes.size(); at += 65536) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(65536, bytes.size() - at));
                const std::int32_t written = device.Write(bytes.data() + at, n);
                if (written >= 0 && written < static_cast<std::int32_t>(n)) {
                    *stage = "full";
                    return kDiscFull;
                }
                EXPECT_EQ(written, static_cast<std::int32_t>(n));
            }
            *stage = "close";
            EXPECT_TRUE(device.Close());
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::System);
            return static_cast<std::uint32_t>(error.getId());
        }
        return 0;
    }

    static constexpr std::uint32_t kDiscFull = 0xFFFFFFFEu;
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

TEST_F(CdRecorderDeviceTest, AnImageOnADiscIsFoundByItsTimeStampAndReadBack)
{
    for (Mmc::OpticalMedium medium : {Mmc::OpticalMedium::CdR, Mmc::OpticalMedium::DvdPlusRw}) {
        SCOPED_TRACE(medium == Mmc::OpticalMedium::CdR ? "CD-R" : "DVD+RW");
        blankRecorder(medium);
        const std::string bytes = image(300000, 0x12345678);
        std::string stage;
        ASSERT_EQ(capture(bytes, &stage), 0u) << stage;

        for (const char* name : {"@CD-R1[305419896]", "@CD-R1", "@CD-R", "@CD-R[305419896]"}) {
            SCOPED_TRACE(name);
            cdDeviceCommand device(nullptr, nullptr);
            ASSERT_TRUE(deviceCommand::Open(&device, name, kOpenRead, false));
            EXPECT_EQ(device.Filelength(), static_cast<std::int64_t>(bytes.size()));
            std::string back(bytes.size() + 10, '\0');
            EXPECT_EQ(device.Read(back.data(), static_cast<std::uint32_t>(back.size())),
                      static_cast<std::int32_t>(bytes.size()));
            back.resize(bytes.size());
            EXPECT_TRUE(back == bytes) << name;
            EXPECT_EQ(device.Lseek(100000, 0), 100000);
            char some[16];
            ASSERT_EQ(device.Read(some, sizeof some), 16);
            EXPECT_EQ(std::string(some, sizeof some), bytes.substr(100000, 16));
            EXPECT_EQ(device.Lseek(0, 1), 100016);
            EXPECT_EQ(device.Lseek(300001, 0), -1);
            EXPECT_EQ(device.Lseek(300000, 0), 300000);
            EXPECT_EQ(device.Read(some, sizeof some), 0);
            EXPECT_TRUE(device.Close());
        }
        // Another image's stamp: the disc is refused, asked again a few
        // times, in batch at once.
        for (bool batch : {false, true}) {
            legacyRunFlags().batch = batch;
            for (const char* name : {"@CD-R1[305419897]", "@CD-R[305419897]"}) {
                cdDeviceCommand device(nullptr, nullptr);
                EXPECT_FALSE(deviceCommand::Open(&device, name, kOpenRead, false)) << name;
                EXPECT_EQ(device.Read(&stage[0], 1), 0);
            }
        }
        legacyRunFlags().batch = false;
    }
}

// A name with a time stamp and no drive number reads the drive whose disc
// holds that image.
TEST_F(CdRecorderDeviceTest, TheDriveIsChosenByTheImagesTimeStamp)
{
    useDrives({{0, Mmc::OpticalMedium::DvdPlusRw}, {1, Mmc::OpticalMedium::DvdPlusRw}});
    const std::string first = image(70000, 111);
    const std::string second = image(90000, 222);
    std::string stage;
    ASSERT_EQ(capture(first, &stage, "@CD-R1"), 0u) << stage;
    ASSERT_EQ(capture(second, &stage, "@CD-R2"), 0u) << stage;
    for (const auto& [name, bytes] : {std::pair{"@CD-R[222]", &second}, std::pair{"@CD-R[111]", &first}}) {
        cdDeviceCommand device(nullptr, nullptr);
        ASSERT_TRUE(deviceCommand::Open(&device, name, kOpenRead, false)) << name;
        std::string back(bytes->size(), '\0');
        EXPECT_EQ(device.Read(back.data(), static_cast<std::uint32_t>(back.size())),
                  static_cast<std::int32_t>(bytes->size()))
            << name;
        EXPECT_TRUE(back == *bytes) << name;
        EXPECT_TRUE(device.Close());
    }
}

// A name without a drive number writes on the first writer holding a blank
// disc; with none the open asks for a disc and ends without writing.
TEST_F(CdRecorderDeviceTest, ACaptureGoesToTheFirstWriterWithABlankDisc)
{
    useDrives({{0, Mmc::OpticalMedium::CdR}, {1, Mmc::OpticalMedium::CdR}});
    std::string stage;
    ASSERT_EQ(capture(image(50000, 1), &stage, "@CD-R1"), 0u) << stage;
    const std::string second = image(60000, 2);
    ASSERT_EQ(capture(second, &stage, "@CD-R"), 0u) << stage;
    // Each disc is closed with the label of a first disc.
    for (const char* disc : {"disc0.iso", "disc1.iso"})
        EXPECT_EQ(readFile(disc).substr(16 * 2048 + 40, 10), "TOVRA_001 ") << disc;
    {
        cdDeviceCommand device(nullptr, nullptr);
        ASSERT_TRUE(deviceCommand::Open(&device, "@CD-R2", kOpenRead, false));
        std::string back(second.size(), '\0');
        EXPECT_EQ(device.Read(back.data(), static_cast<std::uint32_t>(back.size())),
                  static_cast<std::int32_t>(second.size()));
        EXPECT_TRUE(back == second);
    }
    const std::string before = readFile("disc0.iso") + readFile("disc1.iso");
    for (bool batch : {false, true}) {
        legacyRunFlags().batch = batch;
        EXPECT_EQ(capture(image(50000, 3), &stage, "@CD-R"), ~0u) << stage;
    }
    legacyRunFlags().batch = false;
    EXPECT_TRUE(readFile("disc0.iso") + readFile("disc1.iso") == before);
}

TEST_F(CdRecorderDeviceTest, ATooSmallOrFailingDiscStopsTheCapture)
{
    struct Case {
        const char* what;
        Mmc::OpticalDiscFaults faults;
        std::uint32_t message;
        const char* stage;
    };
    Mmc::OpticalDiscFaults small;
    small.capacityBlocks = 500;
    Mmc::OpticalDiscFaults writeError;
    writeError.writeErrorAt = 330;
    Mmc::OpticalDiscFaults closeFails;
    closeFails.closeFails = true;
    const Case cases[] = {
        {"too small", small, kDiscFull, "full"},
        {"write error", writeError, ERROR_WRITE_TO_CD_R_FAILED, "write"},
        {"close fails", closeFails, ERROR_CLOSING_CD_R_SESSION, "close"},
    };
    for (const Case& c : cases) {
        blankRecorder(Mmc::OpticalMedium::CdR, c.faults);
        std::string stage;
        EXPECT_EQ(capture(image(1200000, 7), &stage), c.message) << c.what;
        EXPECT_EQ(stage, c.stage) << c.what;
    }
}

// The disc offered for the next span is the full one again: a closed CD-R,
// which the drive reports as unusable. Its status is shown with the
// invalid-disc message and the next disc is asked for again, until the
// user cancels or, with nobody to ask, after a few discs.
class NextDiscAnswers : public QuestionCallback, public InterfaceCallback {
public:
    explicit NextDiscAnswers(bool screen)
        : screen_(screen), questions_(installQuestionCallback(this)), interface_(installInterfaceCallback(this))
    {
    }
    ~NextDiscAnswers() override
    {
        installQuestionCallback(questions_);
        installInterfaceCallback(interface_);
    }
    bool canAsk() const override { return screen_; }
    bool askYesNo(const char*, std::uint32_t, bool, int, int, int) override { return true; }
    int requester(std::uint32_t bodyId, int, int, int, std::uint32_t, std::uint32_t) override
    {
        asked.push_back(bodyId);
        // At the screen the second request for a disc is cancelled, and the
        // cancel upheld.
        const auto inserts = std::count(asked.begin(), asked.end(), REQ_NEW_CD_R_NEEDED_TXT_INSERT);
        return screen_ && bodyId == REQ_NEW_CD_R_NEEDED_TXT_INSERT && inserts == 2 ? 1 : 0;
    }
    void showStatusMessage(const char* text) override { shown.emplace_back(text); }
    std::vector<std::uint32_t> asked;
    std::vector<std::string> shown;

private:
    bool screen_;
    QuestionCallback* questions_;
    InterfaceCallback* interface_;
};

TEST_F(CdRecorderDeviceTest, AnUnusableNextDiscShowsItsStatusAndAsksAgain)
{
    for (const bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "at the screen" : "nobody to ask");
        Mmc::OpticalDiscFaults small;
        small.capacityBlocks = 500;
        blankRecorder(Mmc::OpticalMedium::CdR, small);
        NextDiscAnswers answers(screen);
        cdDeviceCommand device(nullptr, nullptr);
        ASSERT_TRUE(deviceCommand::Open(&device, "@CD-R1", kOpenCreate, false));
        const std::string bytes = image(65536, 9);
        std::int32_t written = 0;
        for (int i = 0; i < 32 && written == 0; ++i) {
            written = device.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            written = written == static_cast<std::int32_t>(bytes.size()) ? 0 : written;
        }
        ASSERT_GT(written, 0) << "the disc never filled";
        EXPECT_TRUE(device.Close());
        const std::string before = readFile("disc0.iso");
        std::uint32_t error = 0;
        bool opened = true;
        try {
            opened = deviceCommand::Open(&device, "@CD-R1", kOpenCreate, false);
        } catch (const GError& e) {
            error = static_cast<std::uint32_t>(e.getId());
        }
        const auto invalid = std::count(answers.shown.begin(), answers.shown.end(),
                                        std::string("Invalid CD/DVD disk: error code 4"));
        const auto inserts = std::count(answers.asked.begin(), answers.asked.end(), REQ_NEW_CD_R_NEEDED_TXT_INSERT);
        if (screen) {
            EXPECT_EQ(error, ERROR_USER_CANCELED);
            EXPECT_EQ(invalid, 1);
            EXPECT_EQ(inserts, 2);
        } else {
            EXPECT_EQ(error, 0u);
            EXPECT_FALSE(opened);
            EXPECT_EQ(invalid, inserts);
            EXPECT_GT(inserts, 1);
            const auto last = std::dynamic_pointer_cast<Core::ErrorString>(device.GetLastError());
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->getText(), "Invalid CD/DVD disk: error code 4");
        }
        // The full disc was not written over.
        EXPECT_TRUE(readFile("disc0.iso") == before);
    }
}

} // namespace
} // namespace Tovra
