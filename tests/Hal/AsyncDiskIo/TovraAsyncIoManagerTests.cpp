#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Hal/AsyncDiskIo/TovraAsyncIoManager.h"

#include "Core/AbortServer.h"
#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using Tovra::Hal::AsyncDiskIoEnabler;
using Tovra::Hal::ClonePoint;
using Tovra::Hal::DriveInfo;
using Tovra::Hal::TovraAsyncIoManager;

namespace {

class FakeDevice : public Tovra::Hal::deviceCommand {
public:
    explicit FakeDevice(int type = 1) : type_(type) {}
    int getDeviceType() const override { return type_; }
    bool GetDriveInfo(const char* target, DriveInfo& info) override
    {
        asked = target;
        if (!driveFound)
            return false;
        info.type = driveType;
        return true;
    }
    int GetLocalDriveLetterIndex(const char* target) override
    {
        asked = target;
        return letterIndex;
    }

    int letterIndex = -1;
    bool driveFound = true;
    std::uint32_t driveType = 3;
    std::string asked;

private:
    int type_;
};

class FakePoint : public ClonePoint {
public:
    FakePoint(std::uint8_t drive, Tovra::Hal::deviceCommand* device) : device_(device) { record_[0] = drive; }
    const std::uint8_t* getDriveRecord() const override { return record_; }
    Tovra::Hal::deviceCommand* getDevice() const override { return device_; }

private:
    std::uint8_t record_[4] = {};
    Tovra::Hal::deviceCommand* device_;
};

// Drive 0x80 may have unsafe asynchronous transfers, the others not.
bool unsafeOnlyFor80(std::uint8_t drive)
{
    return drive == 0x80;
}

class AsyncIoSafetyTest : public ::testing::Test {
protected:
    AsyncIoSafetyTest()
    {
        manager.addObject(settings, false);
        previous = Tovra::Hal::setUnsafeAsyncTransferQuery(&unsafeOnlyFor80);
    }
    ~AsyncIoSafetyTest() override { Tovra::Hal::setUnsafeAsyncTransferQuery(previous); }

    bool safe(const std::string& target) { return TovraAsyncIoManager::isAsyncIoSafe(target, &source, &destination); }

    Corvane::CorvaneMgr manager{false};
    Tovra::Utilities::ConfigurationServer* settings = new Tovra::Utilities::ConfigurationServer;
    Tovra::Hal::UnsafeAsyncTransferQuery previous = nullptr;
    FakeDevice imageDevice;
    FakePoint source{0, &imageDevice};
    FakePoint destination{0x80, nullptr};
};

TEST_F(AsyncIoSafetyTest, ConservingConventionalMemoryAlwaysTurnsItOff)
{
    imageDevice.letterIndex = 25;
    imageDevice.driveType = Tovra::Hal::kDriveTypeNetwork;
    EXPECT_TRUE(safe("Z:\\images\\a.tov"));
    settings->setBool("ConventionalMemory::conserve", true);
    EXPECT_FALSE(safe("Z:\\images\\a.tov"));
    FakeDevice remote(Tovra::Hal::kDeviceRemoteSlave);
    FakePoint peer(0x80, &remote);
    EXPECT_FALSE(TovraAsyncIoManager::isAsyncIoSafe("@PIPE", &peer, &destination));
}

TEST_F(AsyncIoSafetyTest, APeerLinkIsSafeWhateverTheTarget)
{
    for (int type : {Tovra::Hal::kDeviceRemoteMaster, Tovra::Hal::kDeviceRemoteSlave}) {
        FakeDevice remote(type);
        FakePoint peer(0x80, &remote);
        EXPECT_TRUE(TovraAsyncIoManager::isAsyncIoSafe("@CD0", &peer, &destination));
        EXPECT_TRUE(TovraAsyncIoManager::isAsyncIoSafe("@pipe", &source, &peer));
    }
}

TEST_F(AsyncIoSafetyTest, ADestinationWithoutUnsafeTransfersIsSafe)
{
    imageDevice.letterIndex = 2;
    FakePoint safeDestination(0x81, nullptr);
    EXPECT_TRUE(TovraAsyncIoManager::isAsyncIoSafe("C:\\a.tov", &source, &safeDestination));
    EXPECT_TRUE(TovraAsyncIoManager::isAsyncIoSafe("@cd", &source, &safeDestination));
    EXPECT_FALSE(safe("C:\\a.tov"));
}

TEST_F(AsyncIoSafetyTest, TargetKindsAndDriveLetters)
{
    struct Case {
        const char* target;
        int letterIndex;
        bool driveFound;
        std::uint32_t driveType;
        bool expected;
    };
    const Case cases[] = {
        {"@mt0", 2, true, 3, true},          // tape, any case
        {"@MT1:", 2, true, 3, true},
        {"@cd1", -1, true, 4, false},        // optical disc
        {"@Pipe:name", -1, true, 4, false},  // pipe
        {"A:\\a.tov", 0, true, 3, true},     // floppy letters
        {"B:\\a.tov", 1, true, 3, true},
        {"\\\\srv\\share\\a.tov", -1, false, 0, true}, // on no local letter
        {"C:\\a.tov", 2, true, 3, false},    // local hard drive
        {"N:\\a.tov", 13, true, 4, true},    // network drive letter
        {"N:\\a.tov", 13, false, 4, false},  // drive information unavailable
    };
    for (const Case& c : cases) {
        imageDevice.letterIndex = c.letterIndex;
        imageDevice.driveFound = c.driveFound;
        imageDevice.driveType = c.driveType;
        EXPECT_EQ(safe(c.target), c.expected) << c.target;
    }
}

TEST_F(AsyncIoSafetyTest, TheDestinationDeviceAnswersWhenTheSourceHasNone)
{
    FakeDevice destinationDevice;
    destinationDevice.letterIndex = 2;
    FakePoint bare(0, nullptr);
    FakePoint withDevice(0x80, &destinationDevice);
    EXPECT_FALSE(TovraAsyncIoManager::isAsyncIoSafe("D:\\a.tov", &bare, &withDevice));
    EXPECT_EQ(destinationDevice.asked, "D:\\a.tov");
}

TEST(AsyncIoSafetyWithoutSettingsTest, ReadingTheSettingNeedsTheSettingsStore)
{
    FakeDevice device;
    FakePoint point(0, &device);
    Corvane::CorvaneMgr manager(false);
    // The lookup's assertion reaches the abort server, then the read throws.
    struct Quiet : Tovra::Core::AbortServer {
        bool abortGeneralException(const Tovra::Core::GeneralException&, bool) override { return true; }
        std::ostream& getOutputStream() override { return out; }
        std::ostringstream out;
    } quiet;
    Tovra::Core::AbortServer* previous = Tovra::Core::setAbortServer(&quiet);
    EXPECT_ANY_THROW(TovraAsyncIoManager::isAsyncIoSafe("C:\\a.tov", &point, &point));
    Tovra::Core::setAbortServer(previous);
}

TEST(TovraAsyncIoManagerTest, HoldsAtMostOneEnablerAndReleasesIt)
{
    FakePoint destination(0x80, nullptr);
    const int before = AsyncDiskIoEnabler::activeCount();
    {
        TovraAsyncIoManager manager;
        EXPECT_FALSE(manager.isOn());
        manager.setAsyncIo(&destination, true);
        manager.setAsyncIo(&destination, true);
        EXPECT_EQ(AsyncDiskIoEnabler::activeCount(), before + 1);

        TovraAsyncIoManager second;
        second.setAsyncIo(&destination, true);
        EXPECT_EQ(AsyncDiskIoEnabler::activeCount(), before + 2);
        second.setAsyncIo(&destination, false);
        EXPECT_EQ(AsyncDiskIoEnabler::activeCount(), before + 1);

        manager.setAsyncIo(&destination, false);
        manager.setAsyncIo(&destination, false);
        EXPECT_EQ(AsyncDiskIoEnabler::activeCount(), before);
        manager.setAsyncIo(&destination, true);
        EXPECT_TRUE(manager.isOn());
    }
    EXPECT_EQ(AsyncDiskIoEnabler::activeCount(), before) << "the destructor switches it off";
}

} // namespace
