#include "Disk/VirtualDisk/Factory/VirtualDiskFactory.h"

#include "DiskFixture.h"
#include "DiskMounter/MountServices.h"
#include "VolumeMove/ListDiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "DiskTestDoubles.h"
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Disk/VirtualDisk/Vmdk/DiskDriveVmdk.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"
#include "Utilities/ConfigurationServer.h"
#include "VirtualDisk/VirtualDiskTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sstream>

namespace Tovra::Disk {
namespace {

using namespace Testing;

class VirtualDiskFactoryTest : public DiskTest::DiskFixture {
protected:
    // The settings as the switches leave them.
    VirtualDiskCreateSettings fromSwitches(const std::vector<std::pair<std::string, std::string>>& switches)
    {
        for (const auto& [name, value] : switches)
            EXPECT_EQ(settings().handleArgument(name, value), Utilities::ConfigurationServer::kArgumentApplied)
                << name;
        return readVirtualDiskCreateSettings(settings().getConfiguration());
    }
    static std::uint32_t messageId(const XVirtualDiskErrorRef& error)
    {
        auto* payload = error ? dynamic_cast<const ErrorVirtualDisk*>(error->getError().get()) : nullptr;
        return payload ? payload->getMessageId() : 0;
    }

    ScratchFolder folder_;
};

TEST_F(VirtualDiskFactoryTest, SwitchesDecideWhatACreatedFileLooksLike)
{
    TOVRA_REQUIRE_QEMU_IMG();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> switches;
        const char* format;
        std::uint64_t bytes;
        const char* detail; // in qemu-img info
    } cases[] = {
        {"a.vhd", {{"VHDSIZE", "10"}, {"VHDTYPE", "Fixed"}}, "vpc", 10u << 20, "file format: vpc"},
        {"b.VHD", {{"VHDSIZE", "3"}}, "vpc", 3u << 20, "file format: vpc"},
        {"c.vmdk", {{"VMDKSIZE", "5"}, {"VMDKTYPE", "flat"}, {"VMDKSPLIT", ""}, {"VMDKVERSION", "7"},
                    {"VMDKADAPTER", "busLogic"}},
         "vmdk", 5u << 20, "create type: twoGbMaxExtentFlat"},
        {"d.vmdk", {{"VMDKSIZE", "4"}}, "vmdk", 4u << 20, "create type: monolithicSparse"},
        // No size setting: the size the caller gives.
        {"e.vmdk", {{"VMDKTYPE", "sparse"}}, "vmdk", 2000 * 512, "create type: monolithicSparse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskFixture::TearDown();
        DiskFixture::SetUp();
        const std::string path = folder_.file(c.name);
        std::unique_ptr<VirtualDisk> disk;
        ASSERT_FALSE(createVirtualDisk(path, 2000, fromSwitches(c.switches), disk));
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->getTotalSectors() * 512, c.bytes);
        ASSERT_FALSE(disk->close());
        EXPECT_EQ(qemuVirtualSize(path, c.format), c.bytes);
        EXPECT_NE(commandOutput("qemu-img info -f " + std::string(c.format) + " '" + path + "'").find(c.detail),
                  std::string::npos);
    }
    DiskDriveVmdk vmdk;
    ASSERT_FALSE(vmdk.open(folder_.file("c.vmdk"), DiskDriveVmdk::kOpenReadOnly, nullptr));
    EXPECT_EQ(vmdk.getFile().getDescriptor().ddbValue("ddb.virtualHWVersion"), "7");
    EXPECT_EQ(vmdk.getFile().getDescriptor().ddbValue("ddb.adapterType"), "buslogic");
}

TEST_F(VirtualDiskFactoryTest, RefusesWhatItCannotCreate)
{
    std::unique_ptr<VirtualDisk> disk;
    VirtualDiskCreateSettings settings;
    EXPECT_EQ(messageId(createVirtualDisk(folder_.file("x.img"), 100, settings, disk)),
              VirtualDiskMessage::kInvalidDiskType);
    settings.vhdType = "expanding";
    EXPECT_EQ(messageId(createVirtualDisk(folder_.file("x.vhd"), 100, settings, disk)),
              VirtualDiskMessage::kInvalidDiskType);
    settings = VirtualDiskCreateSettings();
    settings.vmdkAdapterType = "scsi";
    EXPECT_EQ(messageId(createVirtualDisk(folder_.file("x.vmdk"), 100, settings, disk)),
              VirtualDiskMessage::kVmdkInvalidAdapterType);
    EXPECT_EQ(messageId(createVirtualDisk(folder_.file("x.vhd"), 0, VirtualDiskCreateSettings(), disk)),
              VirtualDiskMessage::kInvalidFile);
    EXPECT_FALSE(disk);
    EXPECT_FALSE(virtualDiskFileExists(folder_.file("x.vhd")));
    writeBytes(folder_.file("kept.vhd"), {1, 2});
    EXPECT_EQ(messageId(createVirtualDisk(folder_.file("kept.vhd"), 100, VirtualDiskCreateSettings(), disk)),
              VirtualDiskMessage::kFileNotOpened);
    EXPECT_EQ(readBytes(folder_.file("kept.vhd")), (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(VirtualDiskFactoryTest, TellsTheKindsApartByContent)
{
    TOVRA_REQUIRE_QEMU_IMG();
    writeBytes(folder_.file("disk.raw"), patternDisk(4096, 2));
    const std::string raw = folder_.file("disk.raw");
    ASSERT_EQ(runCommand("qemu-img convert -f raw -O vpc -o subformat=fixed '" + raw + "' '" +
                         folder_.file("fixed.bin") + "'"),
              0);
    ASSERT_EQ(runCommand("qemu-img convert -f raw -O vpc '" + raw + "' '" + folder_.file("dynamic.vhd") + "'"), 0);
    ASSERT_EQ(runCommand("qemu-img convert -f raw -O vmdk '" + raw + "' '" + folder_.file("sparse.bin") + "'"), 0);
    ASSERT_EQ(runCommand("qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat '" + raw + "' '" +
                         folder_.file("flat.vmdk") + "'"),
              0);
    writeBytes(folder_.file("notes.txt"), {'h', 'i', '\n'});
    struct Case {
        const char* name;
        bool vhd;
        bool vmdk;
        std::int32_t type; // of the opened disk, -1 when it does not open
        std::uint32_t messageId;
    } cases[] = {
        {"fixed.bin", true, false, VirtualDisk::kVhd, 0},
        {"dynamic.vhd", true, false, VirtualDisk::kVhd, 0},
        {"sparse.bin", false, true, VirtualDisk::kVmdk, 0},
        {"flat.vmdk", false, true, VirtualDisk::kVmdk, 0},
        {"flat-flat.vmdk", false, false, -1, VirtualDiskMessage::kVmdkInvalidDescriptor},
        {"notes.txt", false, false, -1, VirtualDiskMessage::kInvalidFile},
        {"missing.vhd", false, false, -1, VirtualDiskMessage::kFileNotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file(c.name);
        EXPECT_EQ(isVhdFile(path), c.vhd);
        EXPECT_EQ(isVmdkFile(path), c.vmdk);
        std::unique_ptr<VirtualDisk> disk;
        const XVirtualDiskErrorRef error = openVirtualDisk(path, 1, disk);
        EXPECT_EQ(messageId(error), c.messageId);
        EXPECT_EQ(disk ? disk->getVirtualDiskType() : -1, c.type);
        if (disk) {
            std::vector<std::uint8_t> first(512);
            ASSERT_FALSE(disk->readDevice(0, 1, first.data()));
            const std::vector<std::uint8_t> rawBytes = readBytes(raw);
            EXPECT_TRUE(std::equal(first.begin(), first.end(), rawBytes.begin()));
        }
    }
}

TEST_F(VirtualDiskFactoryTest, ACreatedDiskWorksAsADrive)
{
    std::unique_ptr<VirtualDisk> disk;
    const std::string path = folder_.file("drive.vhd");
    ASSERT_FALSE(createVirtualDisk(path, 16065 * 4, VirtualDiskCreateSettings(), disk));
    const std::vector<std::uint8_t> data = patternDisk(300, 8);
    {
        DiskDriveVirtual drive(std::move(disk), 50, std::nullopt, std::nullopt);
        EXPECT_EQ(drive.getTotalSectors(), 16065 * 4);
        EXPECT_EQ(drive.getHeads(), 255);
        EXPECT_EQ(drive.getSectorsPerTrack(), 63);
        EXPECT_EQ(drive.getCylinders(), 4);
        EXPECT_NE(drive.getModelNumber().find("[VHD]"), std::string::npos) << drive.getModelNumber();
        ASSERT_TRUE(drive.write(1000, 300, data.data()));
    }
    // Closed by the drive: everything is in the file.
    std::unique_ptr<VirtualDisk> again;
    ASSERT_FALSE(openVirtualDisk(path, 1, again));
    DiskDriveVirtual drive(std::move(again), 51, std::nullopt, std::nullopt);
    std::vector<std::uint8_t> back(300 * 512);
    ASSERT_TRUE(drive.read(1000, 300, back.data()));
    EXPECT_EQ(back, data);
    // The disk's error result reaches the caller as the drive's exception.
    try {
        drive.writeDevice(0, 1, back.data(), true, false, false);
        ADD_FAILURE() << "no error";
    } catch (const XVirtualDiskError& error) {
        std::ostringstream text;
        error.describe(text);
        EXPECT_NE(text.str().find("A disk error occurred\nInvalid virtual disk file: " + path + " (opened read only)"),
                  std::string::npos)
            << text.str();
    }
}

// Damaged files come back as the disks' error results, with their texts.
TEST_F(VirtualDiskFactoryTest, DamagedFilesGiveAnErrorResult)
{
    std::unique_ptr<VirtualDisk> made;
    ASSERT_FALSE(createVirtualDisk(folder_.file("bad.vhd"), 4096, VirtualDiskCreateSettings(), made));
    ASSERT_FALSE(made->close());
    patchFile(folder_.file("bad.vhd"), fileSize(folder_.file("bad.vhd")) - 512 + 48, {0x7F});
    VirtualDiskCreateSettings flat;
    flat.vmdkCreateType = "monolithicFlat";
    ASSERT_FALSE(createVirtualDisk(folder_.file("bad.vmdk"), 4096, flat, made));
    ASSERT_FALSE(made->close());
    std::remove(folder_.file("bad-flat.vmdk").c_str());
    writeBytes(folder_.file("bad.img"), std::vector<std::uint8_t>(4096, 0x5A));
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"bad.vhd", "Invalid virtual disk file: ", "(footer checksum 0x"},
        {"bad.vmdk", "Failed to open vmdk extent: ", "bad-flat.vmdk (Windows error 2)"},
        {"bad.img", "Invalid virtual disk file: ", "bad.img (neither a VHD nor a VMDK file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VirtualDisk> disk;
        const XVirtualDiskErrorRef error = openVirtualDisk(folder_.file(c.name), 0, disk);
        ASSERT_TRUE(error);
        EXPECT_FALSE(disk);
        std::ostringstream text;
        error->describe(text);
        EXPECT_EQ(text.str().rfind(std::string("A disk error occurred\n") + c.text, 0), 0u) << text.str();
        EXPECT_NE(text.str().find(c.reason), std::string::npos) << text.str();
    }
}

using DiskTest::ListDiskManager;

TEST_F(VirtualDiskFactoryTest, TheSettingsVirtualDisksAreOpenedCreatedNumberedAndAdded)
{
    {
        std::unique_ptr<VirtualDisk> disk;
        ASSERT_FALSE(createVirtualDisk(folder_.file("old.vmdk"), 4096, VirtualDiskCreateSettings(), disk));
    }
    auto* disks = new ListDiskManager();
    ASSERT_TRUE(mgr().addObject(disks, false));
    DiskTest::registerMountServices(mgr());
    // A virtual drive already there sets the numbering.
    disks->addDrive(std::make_shared<DiskDriveVirtual>(std::make_unique<DiskTest::MemoryTestDisk>(10), 60,
                                                       std::nullopt, std::nullopt));
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"AD", folder_.file("old.vmdk")},
                                                          {"CD", folder_.file("new.vhd")},
                                                          {"VHDSIZE", "2"}}) {
        ASSERT_EQ(settings().handleArgument(name, value), Utilities::ConfigurationServer::kArgumentApplied);
    }
    addVirtualDisksFromSettings(mgr());
    ASSERT_EQ(disks->getFixedDriveCount(), 3u);
    EXPECT_EQ(disks->getFixedDrive(1)->getUserInterfaceId(), 61);
    EXPECT_EQ(disks->getFixedDrive(1)->getTotalSectors(), 4096);
    EXPECT_EQ(disks->getFixedDrive(2)->getUserInterfaceId(), 62);
    EXPECT_EQ(disks->getFixedDrive(2)->getTotalSectors(), 4096) << "2 MB";
    {
        // Read past the stand-in: the drive holds the file without write sharing.
        std::ifstream vhd(folder_.file("new.vhd"), std::ios::binary | std::ios::ate);
        char cookie[8] = {};
        vhd.seekg(-512, std::ios::end);
        vhd.read(cookie, 8);
        EXPECT_EQ(std::string(cookie, 8), "conectix");
    }

    // A file that does not open stops with its error (old.vmdk stays open
    // without write sharing in the drive added above, so it leaves the list).
    settings().setString("DiskManager::virtualDisk", "");
    ASSERT_EQ(settings().handleArgument("AD", folder_.file("missing.rvm")),
              Utilities::ConfigurationServer::kArgumentApplied);
    settings().setString("DiskManager::createVirtualDisk", "");
    try {
        addVirtualDisksFromSettings(mgr());
        ADD_FAILURE() << "no error";
    } catch (const XVirtualDiskError& error) {
        std::ostringstream text;
        Core::writeGenericError(text, error.getError());
        EXPECT_EQ(text.str(), "Could not find rvmDiskLib.dll: " + folder_.file("missing.rvm"));
    }
}

} // namespace
} // namespace Tovra::Disk
