#include "CorvaneTestSupport.h"

#include "Core/Exception.h"
#include "Corvane/Neighbours/DiskLayer.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Corvane/Neighbours/VolumeLayer.h"
#include "Corvane/PnPEventHandler.h"
#include "Corvane/ServiceLevels.h"
#include "Utilities/ConfigurationServer.h"
#include "Hal/Timer/Timer.h"
#include "Platform/DeviceNotification.h"
#include "Platform/Machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using Corvane::CorvaneMgr;
using ::testing::ElementsAreArray;
namespace Disk = Tovra::Disk;

namespace {

const std::vector<std::string> kLevelZero = {
    "ConfigurationServer", "AtExitManager",  "GlobalLocaleSetup", "Locale",
    "ModuleInformation",   "LogManager",     "ConvMemoryPool",    "ApplicationPathServer",
    "CorvaneService",      "CorvaneErrorId", "ResourceManager",   "Win32DigitalSignatureManipulator",
    "PlatformSupportManager",
};
const std::vector<std::string> kLevelOne = {
    "ManagedLargeMemoryAllocationFactory", "LargeMemoryAllocationFactory", "IdleTimeManager", "Timer",
    "KeepAliveManager",
};
// Without a usable PCI-scan driver there is no "PciServer".
const std::vector<std::string> kLevelTwo = {
    "DiskConfigurationServer", "PciConfigurationServer", "AspiServer",         "CacheController",
    "DiskManager",             "CdDriveManager",         "BlockDeviceDiskManager", "BlockDeviceManager",
    "VolumeEventManager",      "NativeVolumeManager",    "RootPartitionNodeManager", "VolumeContainerManager",
    "VolumeManager",           "DiskMounter",            "PnPEventHandler",
};
const std::vector<std::string> kLevelFour = {
    "FilesystemTypeManager", "FilesystemEventManager",  "FilesystemMounter",
    "FilesystemManager",     "FilesystemFormatter",     "FilesystemDefragController",
};
const std::vector<std::string> kFullLevel = {
    "CurrentComputerFacetContainer", "ComplexStreamProtocolChainBuilder", "NativeRootDirectoryEnumerator",
    "LfoFilesystemManager",
};

std::vector<std::string> concat(std::initializer_list<const std::vector<std::string>*> parts)
{
    std::vector<std::string> all;
    for (const auto* part : parts) {
        all.insert(all.end(), part->begin(), part->end());
    }
    return all;
}

int refuseEventSocket()
{
    errno = EACCES;
    return -1;
}

// A machine with disk images as drives 0 and 3, and the level-0 set-up.
// The device path of a drive the scan found: that of its NT back-end.
std::u16string pathOf(const Disk::DiskDriveRef& drive)
{
    const auto* found = dynamic_cast<const Disk::DiskDriveNormal*>(drive.get());
    if (found == nullptr)
        return {};
    for (const auto& access : found->getAccesses()) {
        if (const auto* nt = dynamic_cast<const Disk::DiskDriveAccessNt*>(access.get()))
            return nt->getDevicePath();
    }
    return {};
}

Disk::DiskDriveRef driveOf(const Disk::BlockDeviceRef& device)
{
    const auto* disk = dynamic_cast<const Disk::BlockDeviceDisk*>(device.get());
    return disk != nullptr ? disk->getDrive() : nullptr;
}

class ServiceLevelsTest : public ::testing::Test {
protected:
    explicit ServiceLevelsTest(DWORD platformId = 2)
    {
        folder = std::filesystem::temp_directory_path()
                 / ("tovra-levels-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        Tovra::Platform::Machine machine;
        for (DWORD number : {0u, 3u}) {
            const auto image = folder / ("disk" + std::to_string(number) + ".img");
            std::ofstream(image).close();
            std::filesystem::resize_file(image, 1 << 20);
            machine.addPhysicalDrive(number, image.string());
        }
        Tovra::Platform::WindowsProfile windows;
        windows.platformId = platformId;
        machine.setWindows(windows);
        Tovra::Platform::Machine::install(std::move(machine));
        previousOpener = Tovra::Platform::setDeviceEventSocketOpener(&refuseEventSocket);
        Corvane::installServiceLevels();
        mgr.emplace(false);
    }
    ~ServiceLevelsTest() override
    {
        mgr.reset();
        CorvaneMgr::setLevelZeroSetup(nullptr);
        Tovra::Platform::setDeviceEventSocketOpener(previousOpener);
        Tovra::Platform::Machine::reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static inline int counter = 0;
    std::filesystem::path folder;
    Tovra::Platform::DeviceEventSocketOpener previousOpener = nullptr;
    CorvaneTest::RecordingAbortServer abortServer;
    std::optional<CorvaneMgr> mgr;
};

TEST_F(ServiceLevelsTest, LevelZeroComesWithTheLiveManager)
{
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(kLevelZero));
    EXPECT_EQ(mgr->getLevel(), 0);
    // A second manager is only a handle: nothing registered twice.
    CorvaneMgr handle(false);
    EXPECT_THAT(handle.getServiceNames(), ElementsAreArray(kLevelZero));
}

TEST_F(ServiceLevelsTest, EachLevelBringsUpTheLevelsBelowInOrder)
{
    mgr->initFilesystemLevel();
    EXPECT_EQ(mgr->getLevel(), Corvane::kFilesystemLevel);
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(concat({&kLevelZero, &kLevelOne, &kLevelTwo, &kLevelFour})));

    mgr->initFullLevel();
    EXPECT_EQ(mgr->getLevel(), Corvane::kFullLevel);
    const auto all = concat({&kLevelZero, &kLevelOne, &kLevelTwo, &kLevelFour, &kFullLevel});
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(all));

    // Levels already reached register nothing.
    mgr->initBasicLevel(*mgr);
    mgr->initDiskLevel(*mgr);
    mgr->initFilesystemLevel();
    mgr->initFullLevel();
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(all));
    EXPECT_EQ(mgr->getLevel(), Corvane::kFullLevel);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceLevelsTest, ServicesAreFoundByNameAndByTheirInterface)
{
    mgr->initDiskLevel(*mgr);
    EXPECT_EQ(mgr->getLevel(), Corvane::kDiskLevel);
    EXPECT_EQ(mgr->getObjectByName("PciServer"), nullptr);
    auto* timer = mgr->get<Tovra::Hal::Timer>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(mgr->getObjectByName("Timer"), timer);
    auto* disks = mgr->get<Disk::DiskManager>();
    ASSERT_NE(dynamic_cast<Disk::DiskManagerNt*>(disks), nullptr);
    EXPECT_EQ(mgr->getObjectByName("DiskManager"), disks);
    EXPECT_EQ(mgr->getObjectByName("AspiServer"), mgr->get<Disk::AspiServer>());
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceLevelsTest, BlockDevicesFollowTheDiskManagersDisks)
{
    mgr->initDiskLevel(*mgr);
    const auto& devices = mgr->get<Disk::BlockDeviceManager>()->getBlockDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(pathOf(driveOf(devices[0])), u"\\\\.\\PhysicalDrive0");
    EXPECT_EQ(pathOf(driveOf(devices[1])), u"\\\\.\\PhysicalDrive3");
    EXPECT_EQ(devices[1]->getDiskDrive()->getUserInterfaceId(), 3);
    // The same drive gives the same block device.
    auto* blockDisks = mgr->get<Disk::BlockDeviceDiskManager>();
    EXPECT_EQ(blockDisks->getBlockDeviceDisk(driveOf(devices[1])), devices[1]);
}

TEST_F(ServiceLevelsTest, TakenNameIsSkippedAndTheLevelCompletes)
{
    mgr->initBasicLevel(*mgr);
    ASSERT_TRUE(mgr->addObject(new CorvaneTest::LoggingService("CacheController"), false));
    mgr->initDiskLevel(*mgr);
    EXPECT_EQ(mgr->getLevel(), Corvane::kDiskLevel);
    EXPECT_NE(dynamic_cast<CorvaneTest::LoggingService*>(mgr->getObjectByName("CacheController")), nullptr);
    EXPECT_NE(mgr->getObjectByName("PnPEventHandler"), nullptr);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceLevelsTest, ShutdownTakesTheHandlerBeforeTheMounterAndTheSettingsLast)
{
    mgr->initFullLevel();
    const auto names = mgr->getServiceNames();
    auto position = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // Destroyed last registered first.
    EXPECT_GT(position("PnPEventHandler"), position("DiskMounter"));
    EXPECT_EQ(position("ConfigurationServer"), 0);
    ASSERT_NE(Corvane::PnPEventHandler::getLive(), nullptr);
    mgr->shutdown();
    EXPECT_EQ(Corvane::PnPEventHandler::getLive(), nullptr);
    EXPECT_TRUE(mgr->getServiceNames().empty());
}

TEST_F(ServiceLevelsTest, DriveCountSettingLimitsTheScan)
{
    mgr->getConfigurationServer()->setInt("DiskManager::driveCount", 1);
    mgr->initDiskLevel(*mgr);
    auto* disks = dynamic_cast<Disk::DiskManagerNt*>(mgr->get<Disk::DiskManager>());
    ASSERT_NE(disks, nullptr);
    EXPECT_EQ(disks->getFixedDriveCount(), 1u);
    Disk::DiskDriveRefList arrived;
    Disk::DiskDriveRefList removed;
    mgr->getConfigurationServer()->setInt("DiskManager::driveCount", -1);
    disks->scanDrives(arrived, removed, false);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(pathOf(arrived[0]), u"\\\\.\\PhysicalDrive3");
    EXPECT_TRUE(removed.empty());
    mgr->getConfigurationServer()->setInt("DiskManager::driveCount", 1);
    disks->scanDrives(arrived, removed, false);
    EXPECT_EQ(arrived.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(pathOf(removed[0]), u"\\\\.\\PhysicalDrive3");
}

class ServiceLevelsNotNtTest : public ServiceLevelsTest {
protected:
    ServiceLevelsNotNtTest() : ServiceLevelsTest(1) {}
};

TEST_F(ServiceLevelsNotNtTest, NoDiskManagerAndTheNativeManagerRefuses)
{
    try {
        mgr->initDiskLevel(*mgr);
        FAIL() << "the disk level came up without an NT-family Windows";
    } catch (const Tovra::Core::XRuntime& e) {
        auto text = std::dynamic_pointer_cast<Tovra::Core::ErrorString>(e.getError());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getText(), "Unsupported windows version.");
    }
    EXPECT_EQ(mgr->getObjectByName("DiskManager"), nullptr);
    // Building the block-device list found no disk manager.
    ASSERT_FALSE(abortServer.failures().empty());
    EXPECT_EQ(abortServer.failures()[0].expression, "false");
    EXPECT_LT(mgr->getLevel(), Corvane::kDiskLevel);
}

} // namespace
