// The disk manager over machine descriptions of image files and loop devices.
#include "Disk/DiskManager/DiskManager.h"

#include "Core/EnvironmentLogProducer.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/Access/Scsi/DiskDriveAccessAspi.h"
#include "Disk/Ata/AtaDevice.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Hal/Timer/TimerWin32.h"
#include "Platform/DiskIo.h"
#include "Platform/DiskTestSupport.h"
#include "Platform/Error.h"
#include "Platform/Machine.h"
#include "ScsiTestDoubles.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace Disk = Tovra::Disk;
using Tovra::Platform::Machine;

namespace {

class DiskManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-diskmgr-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        manager_.addObject(settings_, false);
        manager_.addObject(new Tovra::Hal::TimerWin32(), false);
    }
    void TearDown() override
    {
        for (const auto& [path, device] : doubles_)
            Tovra::Platform::installDiskDeviceDouble(path, nullptr);
        Tovra::Platform::clearDiskFaults();
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    std::string image(const std::string& name, std::size_t bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::vector<char> data(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<char>(i / 512 + i % 7);
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
        return path;
    }

    // Drives 0.. of the given numbers, 1 MiB image files each.
    void installDrives(std::initializer_list<DWORD> numbers)
    {
        Machine machine;
        for (DWORD n : numbers)
            machine.addPhysicalDrive(n, image("disk" + std::to_string(n) + ".img", 1 << 20));
        Machine::install(machine);
    }

    static std::vector<std::int32_t> ids(Disk::DiskManager& disks)
    {
        std::vector<std::int32_t> result;
        for (std::uint32_t i = 0; i < disks.getFixedDriveCount(); ++i)
            result.push_back(disks.getFixedDrive(i)->getUserInterfaceId());
        return result;
    }

    static std::vector<std::string> methods(const Disk::DiskDriveRef& drive)
    {
        std::vector<std::string> result;
        for (const auto& access : dynamic_cast<Disk::DiskDriveNormal&>(*drive).getAccesses())
            result.emplace_back(access->getMethodName());
        return result;
    }

    void installDouble(const std::string& path, std::shared_ptr<Tovra::Platform::DiskDeviceDouble> device)
    {
        doubles_[path] = device;
        Tovra::Platform::installDiskDeviceDouble(path, device);
    }

    Corvane::CorvaneMgr manager_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer;
    std::string dir_;
    std::map<std::string, std::shared_ptr<Tovra::Platform::DiskDeviceDouble>> doubles_;
};

TEST_F(DiskManagerTest, ListsEachDriveWithItsSizeGeometryAndIds)
{
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, image("a.img", 2048 * 512)));
    ASSERT_TRUE(machine.addPhysicalDrive(1, image("b.img", 512 * 4096), 4096));
    DiskTest::LoopDevice loop(image("loop.img", 1024 * 4096), 4096);
    if (!loop.device.empty()) {
        ASSERT_TRUE(machine.addPhysicalDrive(2, loop.device));
    }
    Machine::install(machine);

    Disk::DiskManagerNt disks;
    ASSERT_EQ(disks.getFixedDriveCount(), loop.device.empty() ? 2u : 3u);
    struct Expected {
        std::int64_t sectors, bytesPerSector;
    } expected[] = {{2048, 512}, {512, 4096}, {1024, 4096}};
    for (std::uint32_t i = 0; i < disks.getFixedDriveCount(); ++i) {
        SCOPED_TRACE(i);
        const Disk::DiskDriveRef drive = disks.getFixedDrive(i);
        EXPECT_EQ(drive->getTotalSectors(), expected[i].sectors);
        EXPECT_EQ(drive->getBytesPerSector(), expected[i].bytesPerSector);
        EXPECT_EQ(drive->getHeads(), 255);
        EXPECT_EQ(drive->getSectorsPerTrack(), 63);
        EXPECT_EQ(drive->getUserInterfaceId(), static_cast<std::int32_t>(i));
        EXPECT_EQ(drive->getExternalId(), static_cast<std::int32_t>(i));
        EXPECT_EQ(drive->getNumericId(Disk::DiskDriveAccess::kIdNtDrive), static_cast<std::int32_t>(i));
        EXPECT_EQ(drive->getMediaType(), 0);
        EXPECT_EQ(methods(drive), std::vector<std::string>{"WinNT"});
    }

    std::ostringstream log;
    Tovra::Core::writeEnvironmentLogs(log);
    const std::string text = log.str();
    EXPECT_NE(text.find("DiskManager diagnostic...\n=========================\n\nFixed Drives\n\n"), std::string::npos);
    EXPECT_EQ(text.find("Floppy Drives"), std::string::npos);
    EXPECT_NE(text.find("WinNT"), std::string::npos);
}

TEST_F(DiskManagerTest, ProbedNumbersFollowTheCountSettingAndTheMisses)
{
    struct Case {
        int driveCount;
        std::initializer_list<DWORD> present;
        std::vector<std::int32_t> found;
    } cases[] = {
        {0, {0, 1}, {}},
        {3, {0, 2, 4}, {0, 2}},
        {-1, {0, 1, 9}, {0, 1, 9}},
        {-1, {0, 1, 10}, {0, 1}},
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        installDrives(c.present);
        settings_->setInt("DiskManager::driveCount", c.driveCount);
        Disk::DiskManagerNt disks;
        EXPECT_EQ(ids(disks), c.found) << c.driveCount;
    }
}

TEST_F(DiskManagerTest, FloppiesAreScannedOnTheirFirstCount)
{
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, image("a.img", 1 << 20)));
    ASSERT_TRUE(machine.addFloppyDrive(0, image("f.img", 1474560)));
    Machine::install(machine);
    settings_->setInt("DiskManager::driveCount", 0);
    Disk::DiskManagerNt disks;
    EXPECT_EQ(disks.getFixedDriveCount(), 0u);
    std::ostringstream before;
    disks.diagnostic(before);
    EXPECT_EQ(before.str().find("Floppy Drives"), std::string::npos);
    EXPECT_FALSE(disks.floppiesScanned());
    ASSERT_EQ(disks.getFloppyDriveCount(), 1u);
    const Disk::DiskDriveRef floppy = disks.getFloppyDrive(0);
    EXPECT_EQ(floppy->getUserInterfaceId(), 89);
    EXPECT_EQ(floppy->getMediaType(), 1);
    EXPECT_TRUE(floppy->isRemovable());
    std::ostringstream after;
    disks.diagnostic(after);
    EXPECT_NE(after.str().find("Floppy Drives"), std::string::npos);

    // A fixed-drive scan leaves the floppies alone.
    settings_->setInt("DiskManager::driveCount", -1);
    Disk::DiskDriveRefList added, removed;
    disks.scanDrives(added, removed, false);
    EXPECT_EQ(added.size(), 1u);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(disks.getFloppyDriveCount(), 1u);
    disks.forgetFloppyDrives();
    EXPECT_FALSE(disks.floppiesScanned());
    ASSERT_EQ(disks.getFloppyDriveCount(), 1u);
    EXPECT_NE(disks.getFloppyDrive(0), floppy);
}

TEST_F(DiskManagerTest, ARescanSeesDrivesComeAndGo)
{
    installDrives({0, 1});
    Disk::DiskManagerNt disks;
    const Disk::DiskDriveRef first = disks.getFixedDrive(0);
    const Disk::DiskDriveRef second = disks.getFixedDrive(1);
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(1, dir_ + "/disk1.img"));
    ASSERT_TRUE(machine.addPhysicalDrive(3, image("disk3.img", 1 << 20)));
    Machine::install(machine);
    Disk::DiskDriveRefList added, removed;
    disks.scanDrives(added, removed, false);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->getUserInterfaceId(), 3);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], first);
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(disks.getFixedDrive(0), second);    // a known drive is not rebuilt
}

TEST_F(DiskManagerTest, BusSettingsSkipNewDrivesOnly)
{
    struct Usb : Tovra::Platform::DiskDeviceDouble {
        int busType() override { return 7; }
    };
    installDrives({0, 1});
    installDouble(dir_ + "/disk1.img", std::make_shared<Usb>());
    Disk::DiskManagerNt disks;
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1}));
    settings_->setBool("Usb::Disable", true);
    Disk::DiskDriveRefList added, removed;
    disks.scanDrives(added, removed, false);
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1}));
    Disk::DiskManagerNt fresh;
    EXPECT_EQ(ids(fresh), (std::vector<std::int32_t>{0}));
    settings_->setBool("IEEE1394::Disable", true);
    Disk::DiskManagerNt again;
    EXPECT_EQ(ids(again), (std::vector<std::int32_t>{0}));
}

TEST_F(DiskManagerTest, BackEndsOfEachDrive)
{
    struct Ata : Tovra::Platform::DiskDeviceDouble {
        int busType() override { return 3; }
        bool ataCommand(Tovra::Platform::AtaCommand& c) override
        {
            if (c.current[6] != 0xEC)
                return false;
            std::memset(c.data, 0, c.length);
            c.data[2 * 60] = 0x00;
            c.data[2 * 60 + 1] = 0x08;    // 2048 sectors
            std::memcpy(c.data + 54, "SATA DISK", 9);
            std::memcpy(c.data + 20, "12345678", 8);
            c.current[6] = 0x50;
            return true;
        }
    };
    installDrives({0, 1, 2});
    auto scsi = std::make_shared<DiskTest::ScsiDiskDouble>(2048);
    installDouble(dir_ + "/disk1.img", scsi);
    installDouble(dir_ + "/disk2.img", std::make_shared<Ata>());
    {
        Disk::DiskManagerNt disks;
        ASSERT_EQ(disks.getFixedDriveCount(), 3u);
        EXPECT_EQ(methods(disks.getFixedDrive(0)), std::vector<std::string>{"WinNT"});
        EXPECT_EQ(methods(disks.getFixedDrive(1)), (std::vector<std::string>{"ASPI", "WinNT"}));
        EXPECT_EQ(methods(disks.getFixedDrive(2)), std::vector<std::string>{"WinNT"});
        auto& withScsi = dynamic_cast<Disk::DiskDriveNormal&>(*disks.getFixedDrive(1));
        EXPECT_STREQ(withScsi.getGeneralAccess()->getMethodName(), "WinNT");
        EXPECT_EQ(withScsi.getModelNumber(), "ACME Disk Model 1.0");
        EXPECT_EQ(withScsi.getSerialNumber(), "SN-42");
        EXPECT_TRUE(disks.getFixedDrive(2)->hasId(Disk::DiskDriveAccess::kIdAtaModel));

        struct Collect : Disk::DiskManagerEntropyProvider::Sink {
            std::vector<std::string> parts;
            void add(const void* bytes, std::size_t length) override
            {
                parts.emplace_back(static_cast<const char*>(bytes), length);
            }
        } sink;
        auto* registered = new Disk::DiskManagerNt();
        ASSERT_TRUE(manager_.addObject(registered, false));
        // The run's one disk-manager provider is registered before the entry;
        // a later provider adds after it and is withdrawn when it goes.
        struct Tail : Tovra::Utilities::EntropyProvider {
            void provideEntropy(Tovra::Utilities::EntropySink& sink) override { sink.add("tail", 4); }
        };
        auto tail = std::make_unique<Tail>();
        Tovra::Utilities::getMachineEntropy(sink);
        ASSERT_EQ(sink.parts.size(), 6u);
        const std::uint64_t bytes = 1 << 20;
        EXPECT_EQ(sink.parts[0], std::string(reinterpret_cast<const char*>(&bytes), 8));
        EXPECT_EQ(sink.parts[1], "ACME Disk Model 1.0");
        EXPECT_EQ(sink.parts[2], "SN-42");
        EXPECT_EQ(sink.parts[4], "21436587");    // the identify serial, byte pairs swapped
        EXPECT_EQ(sink.parts[5], "tail");
        tail.reset();
        sink.parts.clear();
        Tovra::Utilities::getMachineEntropy(sink);
        EXPECT_EQ(sink.parts.size(), 5u);
        manager_.removeObject(registered);
        delete registered;
    }
    settings_->setBool("DiskDriveAccessAspi::favour", true);
    {
        Disk::DiskManagerNt disks;
        auto& withScsi = dynamic_cast<Disk::DiskDriveNormal&>(*disks.getFixedDrive(1));
        EXPECT_STREQ(withScsi.getGeneralAccess()->getMethodName(), "ASPI");
    }
    settings_->setBool("DiskManager::scsiPassThrough", false);
    Disk::DiskManagerNt disks;
    EXPECT_EQ(methods(disks.getFixedDrive(1)), std::vector<std::string>{"WinNT"});
}

TEST_F(DiskManagerTest, AddedDrivesSortByTheirIds)
{
    installDrives({0, 1});
    Disk::DiskManagerNt disks;
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(50, image("v50.img", 1 << 20)));
    ASSERT_TRUE(machine.addPhysicalDrive(7, image("v7.img", 1 << 20)));
    Machine::install(machine);
    bool notFound = false;
    auto make = [&](const char16_t* path, std::int32_t id) {
        auto nt = Disk::DiskDriveAccessNt::make(path, id, id, false, notFound);
        return std::make_shared<Disk::DiskDriveNormal>(manager_, Disk::DiskDriveAccessList{nt}, nullptr, nt, nt, nt,
                                                       nullptr, nt, nt, nt->getTotalSectors(), id, 0, false);
    };
    auto fifty = make(u"\\\\.\\PhysicalDrive50", 50);
    disks.addDrive(fifty);
    disks.addDrive(fifty);
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1, 50}));
    disks.addDrive(make(u"\\\\.\\PhysicalDrive7", 7));
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1, 7, 50}));
    disks.removeDrive(fifty);
    disks.removeDrive(fifty);
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1, 7}));
    disks.removeDrive(disks.getFixedDrive(0));
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{1, 7}));
}

TEST_F(DiskManagerTest, InjectedFaultsAreClassifiedAndHandledByTheDrive)
{
    installDrives({0, 1});
    const std::string path = dir_ + "/disk0.img";
    Disk::DiskManagerNt disks;
    const Disk::DiskDriveRef drive = disks.getFixedDrive(0);
    std::vector<std::uint8_t> buffer(8 * 512);

    // A bad sector: tried again on the one back-end the image has, then
    // raised with the platform's code for it.
    Tovra::Platform::DiskFault bad;
    bad.offset = 100 * 512;
    bad.length = 512;
    bad.error = EIO;
    Tovra::Platform::injectDiskFault(path, bad);
    try {
        drive->read(96, 8, buffer.data(), true);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        const auto* win32 = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.getError().get());
        ASSERT_NE(win32, nullptr);
        EXPECT_EQ(win32->getErrorCode(), ERROR_IO_DEVICE);
    }
    EXPECT_TRUE(drive->read(0, 8, buffer.data(), true));
    Tovra::Platform::clearDiskFaults(path);

    // A full disk on writing.
    Tovra::Platform::DiskFault full;
    full.error = ENOSPC;
    full.reads = false;
    Tovra::Platform::injectDiskFault(path, full);
    try {
        drive->write(10, 1, buffer.data(), true);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        const auto* win32 = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.getError().get());
        ASSERT_NE(win32, nullptr);
        EXPECT_EQ(win32->getErrorCode(), ERROR_DISK_FULL);
    }
    Tovra::Platform::clearDiskFaults(path);

    // A drive that vanishes: its transfers fail, and a rescan drops it.
    Tovra::Platform::DiskFault gone;
    gone.error = ENODEV;
    Tovra::Platform::injectDiskFault(path, gone);
    Tovra::Platform::injectOpenFault(path, ENODEV);
    EXPECT_THROW(drive->read(0, 1, buffer.data(), true), Disk::XDiskError);
    Disk::DiskDriveRefList added, removed;
    disks.scanDrives(added, removed, false);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], drive);
}

// A drive that is there but refuses the open (no permission, no medium in
// the reader) is left out; the drives after it are still found.
TEST_F(DiskManagerTest, ADriveThatRefusesTheOpenIsLeftOutAndTheScanGoesOn)
{
    installDrives({0, 1, 2});
    for (const int error : {EACCES, EPERM, ENOMEDIUM}) {
        SCOPED_TRACE(error);
        Tovra::Platform::injectOpenFault(dir_ + "/disk1.img", error);
        Disk::DiskManagerNt disks;
        EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 2}));
        Tovra::Platform::clearDiskFaults(dir_ + "/disk1.img");
    }
    Disk::DiskManagerNt disks;
    EXPECT_EQ(ids(disks), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST_F(DiskManagerTest, AnAccessErrorMovesTheDriveToItsOtherBackEnd)
{
    installDrives({0});
    const std::string path = dir_ + "/disk0.img";
    auto scsi = std::make_shared<DiskTest::ScsiDiskDouble>(2048);
    installDouble(path, scsi);
    Disk::DiskManagerNt disks;
    const Disk::DiskDriveRef drive = disks.getFixedDrive(0);
    ASSERT_EQ(methods(drive), (std::vector<std::string>{"ASPI", "WinNT"}));
    Tovra::Platform::DiskFault denied;
    denied.error = EACCES;
    Tovra::Platform::injectDiskFault(path, denied);
    std::vector<std::uint8_t> buffer(4 * 512);
    ASSERT_TRUE(drive->read(20, 4, buffer.data(), true));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), scsi->sectors.begin() + 20 * 512));
    EXPECT_GE(scsi->count(0x28), 1u);
}

TEST_F(DiskManagerTest, ADriveThatTakesAtaCommandsTrimsThroughIt)
{
    struct Ssd : Tovra::Platform::DiskDeviceDouble {
        std::vector<std::vector<std::uint8_t>> trims;
        int busType() override { return 3; }
        bool ataCommand(Tovra::Platform::AtaCommand& c) override
        {
            if (c.current[6] == 0xEC) {
                std::memset(c.data, 0, c.length);
                c.data[121] = 0x08;        // 2048 sectors
                c.data[2 * 169] = 0x01;    // TRIM
            } else if (c.current[6] == 0x06) {
                trims.emplace_back(c.data, c.data + c.length);
            } else {
                return false;
            }
            c.current[6] = 0x50;
            return true;
        }
    };
    installDrives({0, 1});
    auto ssd = std::make_shared<Ssd>();
    installDouble(dir_ + "/disk1.img", ssd);
    Disk::DiskManagerNt disks;
    EXPECT_FALSE(disks.getFixedDrive(0)->getAtaDevice());
    const std::shared_ptr<Disk::AtaDevice> ata = disks.getFixedDrive(1)->getAtaDevice();
    ASSERT_TRUE(ata);
    EXPECT_TRUE(ata->isTrimSupported());
    Disk::BlockDeviceDisk device(manager_, disks.getFixedDrive(1));
    device.trim(100, 50);
    ASSERT_EQ(ssd->trims.size(), 1u);
    EXPECT_EQ(ssd->trims[0][0], 100);
    EXPECT_EQ(ssd->trims[0][6], 50);
}

} // namespace
