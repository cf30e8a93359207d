// The CD/DVD device on a machine without an optical drive.
#include "tovra/src/core/TargetDevice/CdDeviceCommand.h"

#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/MessageText.h"

#include "EngineErrorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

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

} // namespace
} // namespace Tovra
