#include "Corvane/CorvaneTestSupport.h"

#include "Core/Exception.h"
#include "Startup/DiskLevelServices.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Startup/PnPEventHandler.h"
#include "Startup/ServiceLevels.h"
#include "Utilities/ConfigurationServer.h"
#include "Hal/Timer/Timer.h"
#include "Platform/DeviceNotification.h"
#include "Platform/DiskTestSupport.h"
#include "Platform/Machine.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Platform/LoopPartitions.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "Disk/VolumeManager/VolumeManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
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
    Corvane::initFilesystemLevel(*mgr);
    EXPECT_EQ(mgr->getLevel(), Corvane::kFilesystemLevel);
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(concat({&kLevelZero, &kLevelOne, &kLevelTwo, &kLevelFour})));

    Corvane::initFullLevel(*mgr);
    EXPECT_EQ(mgr->getLevel(), Corvane::kFullLevel);
    const auto all = concat({&kLevelZero, &kLevelOne, &kLevelTwo, &kLevelFour, &kFullLevel});
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(all));

    // Levels already reached register nothing.
    Corvane::initBasicLevel(*mgr, *mgr);
    Corvane::initDiskLevel(*mgr, *mgr);
    Corvane::initFilesystemLevel(*mgr);
    Corvane::initFullLevel(*mgr);
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(all));
    EXPECT_EQ(mgr->getLevel(), Corvane::kFullLevel);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceLevelsTest, ServicesAreFoundByNameAndByTheirInterface)
{
    Corvane::initDiskLevel(*mgr, *mgr);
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
    Corvane::initDiskLevel(*mgr, *mgr);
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
    Corvane::initBasicLevel(*mgr, *mgr);
    ASSERT_TRUE(mgr->addObject(new CorvaneTest::LoggingService("CacheController"), false));
    Corvane::initDiskLevel(*mgr, *mgr);
    EXPECT_EQ(mgr->getLevel(), Corvane::kDiskLevel);
    EXPECT_NE(dynamic_cast<CorvaneTest::LoggingService*>(mgr->getObjectByName("CacheController")), nullptr);
    EXPECT_NE(mgr->getObjectByName("PnPEventHandler"), nullptr);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceLevelsTest, ShutdownTakesTheHandlerBeforeTheMounterAndTheSettingsLast)
{
    Corvane::initFullLevel(*mgr);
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
    Corvane::initDiskLevel(*mgr, *mgr);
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
        Corvane::initDiskLevel(*mgr, *mgr);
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


TEST_F(ServiceLevelsTest, TheUsbOptionBringsTheUsbServerUpAfterThePciServers)
{
    Corvane::setServiceOptionFlags(Corvane::kUsbServerOption);
    Corvane::initDiskLevel(*mgr, *mgr);
    Corvane::setServiceOptionFlags(0);
    std::vector<std::string> expected = kLevelTwo;
    expected.insert(expected.begin() + 2, "UsbServer");
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(concat({&kLevelZero, &kLevelOne, &expected})));
    auto* usb = dynamic_cast<Tovra::Disk::UsbServer*>(mgr->getObjectByName("UsbServer"));
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->getHubCount(), 0u) << "the machine has no USB";
}

// With the scan driver's device there, its server comes right after the
// disk configuration server and the configuration server holds it.
TEST_F(ServiceLevelsTest, TheScanDriverBringsThePciServerUpBeforeItsConfigurationServer)
{
    const auto pci = folder / "pci" / "0000:00:00.0";
    std::filesystem::create_directories(pci);
    const unsigned char header[64] = {0x86, 0x80, 0x57, 0x0D};
    std::ofstream(pci / "config", std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    Tovra::Platform::Machine machine;
    for (DWORD number : {0u, 3u})
        machine.addPhysicalDrive(number, (folder / ("disk" + std::to_string(number) + ".img")).string());
    Tovra::Platform::WindowsProfile windows;
    windows.platformId = 2;
    machine.setWindows(windows);
    machine.setPciDevices((folder / "pci").string());
    Tovra::Platform::Machine::install(std::move(machine));

    Corvane::initDiskLevel(*mgr, *mgr);
    std::vector<std::string> expected = kLevelTwo;
    expected.insert(expected.begin() + 1, "PciServer");
    EXPECT_THAT(mgr->getServiceNames(), ElementsAreArray(concat({&kLevelZero, &kLevelOne, &expected})));
    auto* server = dynamic_cast<Tovra::Disk::PciServer*>(mgr->getObjectByName("PciServer"));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->readConfigDword(0, 0, 0, 0), 0x0D578086u);
    auto* configuration =
        dynamic_cast<Tovra::Disk::PciConfigurationServer*>(mgr->getObjectByName("PciConfigurationServer"));
    ASSERT_NE(configuration, nullptr);
    EXPECT_TRUE(configuration->hasServer());
    EXPECT_TRUE(abortServer.failures().empty());
}

// The disk level pairs the system's volumes (partitions of a loop device
// made through BLKPG, and an image file on no disk) with the partitions its
// graph found, numbers them and unifies each pair.
TEST_F(ServiceLevelsTest, TheDiskLevelPairsTheSystemsVolumesWithThePartitions)
{
    const auto image = folder / "loop.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32 << 20);
    if (std::system(("printf 'label: dos\\nstart=2048, size=16384, type=83\\nstart=20480, size=16384, type=7\\n' | "
                     "sfdisk -q '" + image.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "sfdisk is needed";
    DiskTest::LoopDevice loop(image.string());
    if (loop.device.empty())
        GTEST_SKIP() << "no loop device can be attached here";
    // Partitions an earlier user of the loop device left go first.
    std::system(("partx -d '" + loop.device + "' >/dev/null 2>&1; partx -a '" + loop.device + "' >/dev/null 2>&1")
                    .c_str());
    const std::string start = "/sys/class/block/" + loop.name() + "p2/start";
    for (int i = 0; i < 200 && DiskTest::firstLine("cat " + start + " 2>/dev/null") != "20480"; ++i)
        ::usleep(10000);
    if (DiskTest::firstLine("cat " + start + " 2>/dev/null") != "20480")
        GTEST_SKIP() << "the loop device's partitions do not appear";
    const auto copy = folder / "copy.img";
    std::ofstream(copy).close();
    std::filesystem::resize_file(copy, 16384 * 512);
    std::ofstream(folder / "machine.txt") << "disk 0 " << loop.device << "\nvolume - device=" << loop.device
                                          << "p2\nvolume E: device=" << copy.string() << "\nvolume D: device="
                                          << loop.device << "p1\n";
    Tovra::Platform::Machine::install(Tovra::Platform::Machine::load((folder / "machine.txt").string()));
    Corvane::initDiskLevel(*mgr, *mgr);

    auto* volumes = mgr->get<Tovra::Disk::VolumeManager>();
    auto* native = mgr->get<Tovra::Disk::NativeVolumeManager>();
    ASSERT_NE(volumes, nullptr);
    ASSERT_EQ(native->getVolumes(0).size(), 3u);
    ASSERT_EQ(volumes->getVolumeCount(), 2u) << "the image on no disk has no direct volume";
    const char* names[] = {"p1", "p2"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const auto volume = volumes->getVolume(u"1:" + std::u16string(1, u'1' + static_cast<char16_t>(i)) + u":");
        ASSERT_NE(volume, nullptr);
        const auto* unified = dynamic_cast<Tovra::Disk::BlockDeviceUnified*>(volume->getBlockDevice().get());
        ASSERT_NE(unified, nullptr) << "paired and unified";
        const auto* system = dynamic_cast<Tovra::Disk::BlockDeviceNtVolume*>(unified->getOsDevice().get());
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(unified->getOsDevice()->getExtents().front().start, i == 0 ? 2048u : 20480u);
        // The node keeps its place in the graph through the unified device.
        EXPECT_EQ(volume->getBlockDevice()->getAbsoluteLba(0), i == 0 ? 2048u : 20480u);
        EXPECT_GT(volume->getStart(), 0);
    }
    mgr.reset();
    std::system(("partx -d '" + loop.device + "' >/dev/null 2>&1").c_str());
}

// The boot drive's "MBR.BIN", put on its active FAT volume with mtools, is
// what the disk level loads as that disk's master boot record; the disk's own
// block 0 is left as it was. Without a known boot drive the disk's own stands.
TEST_F(ServiceLevelsTest, TheBootDrivesMbrFileIsLoadedAsItsBootRecord)
{
    const auto image = folder / "boot.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32 << 20);
    DiskTest::PartitionedLoop loop(image.string());
    if (!loop.skipReason.empty())
        GTEST_SKIP() << loop.skipReason;
    // The file's table: one NTFS-typed partition where the disk has two.
    const auto scratch = folder / "scratch.img";
    std::ofstream(scratch).close();
    std::filesystem::resize_file(scratch, 32 << 20);
    const auto volumeFolder = folder / "d";
    std::filesystem::create_directories(volumeFolder);
    // The boot path (C:) holds no such file: it is found on the active volume.
    std::filesystem::create_directories(folder / "c");
    const std::string p1 = loop.partition(1);
    const std::string made =
        "printf 'label: dos\\n4096,8192,7,*\\n' | sfdisk -q '" + scratch.string() + "' && dd if='" +
        scratch.string() + "' of='" + (folder / "MBR.BIN").string() + "' bs=512 count=1 status=none && mkfs.fat '" +
        p1 + "' && mcopy -i '" + p1 + "' '" + (folder / "MBR.BIN").string() + "' ::MBR.BIN && sfdisk -q --no-reread --activate '" +
        loop.device() + "' 1 && mcopy -n -i '" + p1 + "' ::MBR.BIN '" + (volumeFolder / "MBR.BIN").string() + "'";
    if (DiskTest::run("(" + made + ") >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sfdisk, mkfs.fat and mtools are needed";
    std::vector<std::uint8_t> file(512), own(512);
    std::ifstream(folder / "MBR.BIN", std::ios::binary).read(reinterpret_cast<char*>(file.data()), 512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(own.data()), 512);
    // The volume's files are the folder, as the mounted FAT shows them.
    std::ofstream(folder / "machine.txt") << "disk 0 " << loop.device() << "\nvolume D: dir=" << volumeFolder.string()
                                          << " device=" << p1 << "\nvolume C: dir=" << (folder / "c").string() << "\n";
    Tovra::Platform::Machine::install(Tovra::Platform::Machine::load((folder / "machine.txt").string()));

    for (const bool bootDriveKnown : {true, false}) {
        SCOPED_TRACE(bootDriveKnown ? "disk 0 the boot drive" : "no boot drive");
        mgr.reset();
        mgr.emplace(false);
        Tovra::Utilities::ConfigurationRef store;
        mgr->getConfiguration(store);
        store.setInt("Tovra::OsBootDrive::ExternalId", bootDriveKnown ? 0 : -1);
        Corvane::initDiskLevel(*mgr, *mgr);
        const auto& roots = mgr->get<Disk::RootPartitionNodeManager>()->getRootNodes();
        ASSERT_EQ(roots.size(), 1u);
        ASSERT_GE(roots[0]->getChildCount(), 1u);
        const auto bios = std::dynamic_pointer_cast<Disk::PartitionNodeBiosDisk>(roots[0]->getChild(0));
        ASSERT_NE(bios, nullptr);
        const std::uint8_t* loaded = bios->getOwnBootRecord()->getSectorData();
        EXPECT_EQ(std::vector<std::uint8_t>(loaded, loaded + 512), bootDriveKnown ? file : own);
        EXPECT_EQ(bios->getOwnBootRecord()->getStartLba(0), bootDriveKnown ? 4096u : 2048u);
    }
    mgr.reset();
    std::vector<std::uint8_t> after(512);
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(after.data()), 512);
    EXPECT_EQ(after, own) << "loading writes nothing";
}

} // namespace
