#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoPathResolver.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Platform/HostFileTestSupport.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Tovra {
namespace {

// Drive T: of the machine is a temporary folder, served by the file-access
// manager of the running services.
class LfoPathResolverTest : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        services_->addObject(new Utilities::ConfigurationServer(), false);
        services_->addObject(new Filesystem::LfoFilesystemManagerImp(&roots_), false);
    }
    void TearDown() override
    {
        services_.reset();
        HostFolderTest::TearDown();
    }

    Filesystem::Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
};

TEST_F(LfoPathResolverTest, AWindowsPathReachesTheVolumeThatServesIt)
{
    LfoResolvedPath resolved;
    ASSERT_TRUE(resolveThroughFileAccessLayer(u"T:\\img\\a.TOV", true, resolved));
    ASSERT_TRUE(resolved.filesystem);
    ASSERT_EQ(resolved.components.size(), 2u);
    EXPECT_EQ(resolved.components[1], u"a.TOV");
    EXPECT_FALSE(resolveThroughFileAccessLayer(u"Q:\\no-such-drive.TOV", true, resolved));
}

TEST_F(LfoPathResolverTest, AnImageFileIsCreatedWrittenAndReadOnADrive)
{
    LfoDeviceCommand device;
    ASSERT_TRUE(device.DoOpen("T:\\img\\a.TOV", kOpenCreate, true));
    const std::string data = "image bytes on a drive";
    EXPECT_EQ(device.Write(data.data(), static_cast<std::uint32_t>(data.size())),
              static_cast<std::int32_t>(data.size()));
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(readFile("img/a.TOV"), data);

    LfoDeviceCommand reader;
    ASSERT_TRUE(reader.DoOpen("T:\\img\\a.TOV", kOpenRead, false));
    std::string back(data.size(), '\0');
    EXPECT_EQ(reader.Read(back.data(), static_cast<std::uint32_t>(back.size())),
              static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(reader.DoOpen("T:\\img\\missing.TOV", kOpenRead, false));
}

} // namespace
} // namespace Tovra
