// The multicast peer device around a recording image device: what it
// answers itself, what it passes on, a negotiation that finds nobody (in a
// network namespace of its own) and a session that cannot start.
// The system's socket headers before the platform's own.
#include "TestSupport/OwnNetwork.h"

#include "Core/LogManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/MulticastPeerMessageIds.h"
#include "tovra/src/core/EngineErrorFixture.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/TargetDevice/Multicast/AMcast.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceTestSupport.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::inOwnNetwork;

// An image file of 100 bytes (i at offset i) that records its calls.
class RecordingDevice : public deviceCommand {
public:
    explicit RecordingDevice(std::vector<std::string>& calls) : calls_(calls) {}
    int getDeviceType() override { return kDeviceImageFile; }
    bool DoOpen(const std::string& name, int, bool) override
    {
        calls_.push_back("open " + name);
        return true;
    }
    bool Close() override
    {
        calls_.push_back("close");
        return true;
    }
    std::int64_t Lseek(std::int64_t offset, int origin) override
    {
        calls_.push_back("seek " + std::to_string(offset) + " " + std::to_string(origin));
        position_ = origin == 2 ? 100 + offset : offset;
        return position_;
    }
    std::int32_t Read(void* buffer, std::uint32_t length) override
    {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(length, 100 - position_));
        for (std::uint32_t i = 0; i < n; ++i)
            static_cast<std::uint8_t*>(buffer)[i] = static_cast<std::uint8_t>(position_ + i);
        position_ += n;
        calls_.push_back("read " + std::to_string(length));
        return static_cast<std::int32_t>(n);
    }
    std::int32_t Write(const void*, std::uint32_t length) override
    {
        calls_.push_back("write");
        return static_cast<std::int32_t>(length);
    }
    void StartDriveEnumeration(bool) override {}
    bool GetNextDrive(DriveInfo&) override { return false; }
    bool GetDriveInfo(const std::string&, DriveInfo&) override { return false; }
    std::shared_ptr<Core::GenericError> GetLastError() override { return nullptr; }
    bool Eof() override { return position_ >= 100; }
    std::int64_t Filelength() override { return 100; }
    bool GetFileInfo(const std::string&) override { return true; }
    int GetDrive(const std::string&) override { return 3; }
    std::int64_t GetFreeSpaceOnDevice() override { return 5; }

private:
    std::vector<std::string>& calls_;
    std::int64_t position_ = 0;
};

class AMcastDevice : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        log_ = new Core::LogManager();
        ASSERT_TRUE(manager().addObject(log_, false));
        manager().getConfiguration(settings_);
    }
    std::string section()
    {
        std::ostringstream out;
        log_->writeEnvironmentLog(out);
        return out.str();
    }
    std::vector<std::string> calls_;
    Utilities::ConfigurationRef settings_;
    Core::LogManager* log_ = nullptr;
};

TEST_F(AMcastDevice, BeforeANegotiationItAnswersForItselfAndPassesTheRestOn)
{
    AMcast device(new RecordingDevice(calls_));
    EXPECT_EQ(device.getMulticastRole(), kRoleNone);
    EXPECT_EQ(device.getDeviceType(), kDeviceImageFile);
    EXPECT_EQ(device.Write("x", 1), -1);
    EXPECT_FALSE(device.GetFileInfo("C:\\disk.tov"));
    EXPECT_EQ(device.GetDrive("C:\\disk.tov"), -1);
    EXPECT_EQ(device.GetFreeSpaceOnDevice(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(device.GetLastError(), nullptr);
    EXPECT_EQ(device.Lseek(7, 0), 7);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(device.Read(bytes, 4), 4);
    EXPECT_EQ(bytes[3], 10);
    EXPECT_EQ(device.Filelength(), 100);
    EXPECT_EQ(device.getConnectionDescription(), ", Session:tovra, IP:224.2.0.3:402");
    EXPECT_EQ(calls_, (std::vector<std::string>{"seek 7 0", "read 4"}));
}

// The progress screen's text is the message's format filled in, so that a
// translated catalogue reorders or renames its parts.
TEST_F(AMcastDevice, TheConnectionDescriptionFollowsTheMessageFormat)
{
    // The catalogue is the process's own: it is loaded in a child.
    const auto checks = [this] {
        auto* resources = manager().cachedResourceManager();
        ASSERT_NE(resources, nullptr);
        const ResourceTest::Bytes catalogue =
            ResourceTest::buildMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"MSG_MULTICAST_CONNECTION_TYPE", "Sitzung %s [%s] an %s"}});
        ASSERT_TRUE(resources->updateStringsFromBlob(catalogue.data(), catalogue.size()));
        settings_.set(Utilities::Keys::kMpSession, std::string("lab"));
        AMcast device(new RecordingDevice(calls_));
        EXPECT_EQ(device.getConnectionDescription(), "Sitzung  [lab] an 224.2.0.3:402");
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

// Look-aheads a client does not make are not sent: a guard inside another
// (a span header read inside the walk to the image's end) leaves sending
// off until the outer one ends.
TEST_F(AMcastDevice, NestedGuardsKeepForwardingOffUntilTheOuterOneEnds)
{
    struct Flags : RecordingDevice {
        using RecordingDevice::RecordingDevice;
        void setMulticastEnabled(bool on) override { seen.push_back(on); }
        std::vector<bool> seen;
    };
    auto* device = new Flags(calls_);
    ClonePoint point;
    point.setDevice(device, true);
    {
        SuspendDeviceGuard outer(&point);
        {
            SuspendDeviceGuard inner(&point);
        }
        EXPECT_EQ(device->seen, std::vector<bool>{false});
    }
    EXPECT_EQ(device->seen, (std::vector<bool>{false, true}));
    SuspendDeviceGuard none(nullptr);
}

// A session address that is no address: the six-line report reaches the
// negotiation's log section and the open fails with the device's error.
TEST_F(AMcastDevice, APeerThatCannotStartReportsTheErrorAndFails)
{
    settings_.set(Utilities::Keys::kMpIp, std::string("not-an-address"));
    int code = 0;
    {
        AMcast device(new RecordingDevice(calls_));
        try {
            deviceCommand::Open(&device, "C:\\disk.tov", kOpenRead, false);
        } catch (const GError& e) {
            code = e.getId();
        }
        EXPECT_TRUE(calls_.empty()) << "the image was opened";
    }
    EXPECT_EQ(code, static_cast<int>(ERROR_MULTICAST_UNEXPECTED_EXCEPTION));
    const std::string text = section();
    EXPECT_NE(text.find("MP Master Negotiation...\n========================\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(63, '=') + "\nAError Exception...\nError Description: "), std::string::npos)
        << text;
    for (const char* line : {"\nCauses: ", "\nResolutions: ", "\nException: "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// With no time to wait and nobody there, the peer works alone: it opens and
// reads the image itself, multicasting nothing, a second open does not
// negotiate again, and its end closes the image.
TEST_F(AMcastDevice, ANegotiationThatFindsNobodyLeavesAStandalonePrimary)
{
    for (const bool master : {true, false}) {
        const std::string result = inOwnNetwork([&] {
            settings_.set(Utilities::Keys::kMpConnect, 0u);
            settings_.set(Utilities::Keys::kMaster, master);
            settings_.set(Utilities::Keys::kMpIp, std::string("224.2.0.3:40402"));
            settings_.set(Utilities::Keys::kMpBoundIP, std::string("127.0.0.1:0"));
            std::ostringstream seen;
            try {
                AMcast device(new RecordingDevice(calls_));
                seen << deviceCommand::Open(&device, "C:\\disk.tov", kOpenRead, false);
                seen << " role " << device.getMulticastRole() << " type " << device.getDeviceType();
                std::uint8_t bytes[8] = {};
                seen << " read " << device.Read(bytes, 8) << " eof " << device.Eof();
                seen << " [" << device.getConnectionDescription() << "]";
                device.Close();
                seen << " again " << deviceCommand::Open(&device, "C:\\disk.tov", kOpenRead, false);
            } catch (const GError& e) {
                seen << "error " << e.getId() << " " << e.getText();
            }
            for (const std::string& call : calls_)
                seen << "|" << call;
            seen << "|" << (section().find("Becoming a negotiating master") != std::string::npos ? "NM" : "");
            return seen.str();
        });
        if (result == "skip")
            GTEST_SKIP() << "no network namespace can be made here";
        EXPECT_EQ(result, std::string("1 role 3 type 0 read 8 eof 0 [, Session:tovra, IP:224.2.0.3:40402] again 1"
                                      "|open C:\\disk.tov|read 8|close|open C:\\disk.tov|close|") +
                              (master ? "" : "NM"))
            << "master " << master;
    }
}

// A peer that cannot find the image does not stand for primary: it waits
// to be counted, and with nobody there it fails without opening the image
// (it would else work alone on a file it does not have).
TEST_F(AMcastDevice, APeerWithoutTheImageNeverBecomesAPrimary)
{
    struct NoImage : RecordingDevice {
        using RecordingDevice::RecordingDevice;
        bool GetFileInfo(const std::string&) override { return false; }
    };
    const std::string result = inOwnNetwork([&] {
        settings_.set(Utilities::Keys::kMpConnect, 0u);
        settings_.set(Utilities::Keys::kMpIp, std::string("224.2.0.3:40402"));
        settings_.set(Utilities::Keys::kMpBoundIP, std::string("127.0.0.1:0"));
        std::ostringstream seen;
        {
            AMcast device(new NoImage(calls_));
            try {
                seen << deviceCommand::Open(&device, "C:\\disk.tov", kOpenRead, false);
            } catch (const GError& e) {
                seen << "error " << e.getId() << " " << e.getText();
            }
            seen << " role " << device.getMulticastRole();
        }
        for (const std::string& call : calls_)
            seen << "|" << call;
        const std::string log = section();
        for (const char* state : {"Becoming a negotiating master", "Becoming a counting client"})
            seen << "|" << (log.find(state) != std::string::npos ? state : "");
        return seen.str();
    });
    if (result == "skip")
        GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(result, "error " + std::to_string(ERROR_MULTICAST_PEER_ERROR) +
                          " Multicast peer restore error. role 5|close||Becoming a counting client");
}

} // namespace
} // namespace Tovra
