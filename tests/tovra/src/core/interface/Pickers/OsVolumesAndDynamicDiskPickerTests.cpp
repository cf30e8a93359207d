// The disk table's own disks as the disk picker shows them: the OS-volumes
// disk of a machine's volumes in slot 79, named "OS Volumes" and refused as
// a whole-disk destination, and the two dynamic disks of the tests' LDM
// fixture shown as "Dynamic" beside a basic disk.
#include "tovra/src/core/interface/Pickers/DrivePicker.h"

#include "ReservedPartition/DynamicDiskImage.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/Locators.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/ConfigurationServer.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

namespace Tovra {
namespace {

using Testing::ScreenMachineFixture;

class TableDisksPicker : public ScreenMachineFixture {
protected:
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        sourcePoint_.emplace();
        destinationPoint_.emplace();
        cloneArguments() = CloneArguments{};
    }
    void TearDown() override
    {
        removeOsVolumesDisk();
        cloneArguments() = CloneArguments{};
        sourcePoint_.reset();
        destinationPoint_.reset();
        ScreenMachineFixture::TearDown();
    }

    // A zero-filled file of the size in the folder.
    std::string blank(const std::string& name, std::uint64_t bytes)
    {
        const std::filesystem::path file = folder_ / name;
        std::ofstream(file, std::ios::binary).close();
        std::filesystem::resize_file(file, bytes);
        return file.string();
    }

    std::vector<DriveRow> rows(TransferOption option, bool chooseDestination)
    {
        source().setTransferOption(option);
        source().getDriveRecord().drive = 0;
        return collectDriveRows(source(), destination(), chooseDestination, -1, false);
    }
    static const DriveRow* row(const std::vector<DriveRow>& rows, int number)
    {
        for (const DriveRow& r : rows)
            if (r.number == number)
                return &r;
        return nullptr;
    }

    ClonePoint& source() { return *sourcePoint_; }
    ClonePoint& destination() { return *destinationPoint_; }

    std::optional<ClonePoint> sourcePoint_;
    std::optional<ClonePoint> destinationPoint_;
};

class OsVolumesPicker : public TableDisksPicker {
protected:
    void prepareDisks() override
    {
        addDisk(8, true);
        machineExtra_ = "volume D: device=\"" + blank("d.img", 4 << 20) + "\"\nvolume E: device=\"" +
                        blank("e.img", 2 << 20) + "\"\n";
    }
};

TEST_F(OsVolumesPicker, TheSystemsVolumesAreDiskEightyRefusedAsAWholeDiskDestination)
{
    ASSERT_TRUE(addOsVolumesDisk());
    const Disk::DiskDriveRef disk = getOsVolumesDisk();
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(getTovraDisk(kOsVolumesDiskNumber, false), disk);
    EXPECT_EQ(disk->getModelNumber(), "OS Volumes");
    EXPECT_FALSE(addOsVolumesDisk()) << "the slot is taken";

    const std::vector<OsVolumesDiskVolume> volumes = getOsVolumesDiskVolumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[0].rootPath == u"D:\\" && volumes[0].present);
    EXPECT_TRUE(volumes[1].rootPath == u"E:\\" && volumes[1].present);
    for (const auto& [text, expected] : {std::pair{"@OS:E:", "80:2"}, {"@OS:D:E:", "80:1:2"}, {"@OS:F:", "0:"}}) {
        std::array<char, kLocatorOutputSize> value{};
        std::strcpy(value.data(), text);
        translateOsIdentifier(value.data());
        EXPECT_STREQ(value.data(), expected) << text;
    }

    struct Case {
        const char* what;
        TransferOption option;
        bool destination;
        bool selectable;
    };
    const Case cases[] = {
        {"a capture's source", OPTION_DISK_TO_FILE, false, true},
        {"a whole-disk restore's destination", OPTION_FILE_TO_DISK, true, false},
        {"a disk copy's destination", OPTION_DISK_TO_DISK, true, false},
        {"a partition restore's disk", OPTION_FILE_TO_PART, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<DriveRow> listed = rows(c.option, c.destination);
        const DriveRow* os = row(listed, kOsVolumesDiskNumber + 1);
        ASSERT_NE(os, nullptr);
        EXPECT_EQ(os->model, "OS Volumes");
        EXPECT_FALSE(os->dynamic);
        EXPECT_EQ(os->selectable, c.selectable);
    }

    // The same rule holds for a disk number given on the command line.
    source().setTransferOption(OPTION_FILE_TO_DISK);
    std::strcpy(cloneArguments().destinationText, "80");
    try {
        PaintDisplayDriveData(&ui(), &source(), &destination(), true, true, nullptr);
        ADD_FAILURE() << "the OS-volumes disk was taken as the destination";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
    }

    EXPECT_TRUE(removeOsVolumesDisk());
    EXPECT_EQ(getOsVolumesDisk(), nullptr);
    EXPECT_EQ(getTovraDisk(kOsVolumesDiskNumber, false), nullptr);
    EXPECT_TRUE(getOsVolumesDiskVolumes().empty());
}

TEST_F(OsVolumesPicker, SettingsThatForbidTheDiskLeaveTheSlotEmpty)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    store.setBool("OsDrive::Disable", true);
    EXPECT_FALSE(addOsVolumesDisk());
    store.setBool("OsDrive::Disable", false);
    store.setInt("DiskManager::driveCount", 0);
    EXPECT_FALSE(addOsVolumesDisk());
    EXPECT_EQ(getTovraDisk(kOsVolumesDiskNumber, false), nullptr);
    store.setInt("DiskManager::driveCount", 3);
    EXPECT_TRUE(addOsVolumesDisk()) << "only a count of 0 forbids it";
    store.setInt("DiskManager::driveCount", -1);
}

class DynamicDiskPicker : public TableDisksPicker {
protected:
    void prepareDisks() override
    {
        addDisk(8, true);
        const std::filesystem::path images[2] = {blank("dyn1.img", 0), blank("dyn2.img", 0)};
        const std::vector<std::vector<std::uint8_t>> volumes(
            5, std::vector<std::uint8_t>(Disk::LdmPair::kVolumeSectors * 512, 0));
        Disk::LdmPair::write(images, volumes);
        disks_.push_back("dyn1.img");
        disks_.push_back("dyn2.img");
    }
};

TEST_F(DynamicDiskPicker, DynamicDisksAreShownAsDynamic)
{
    const std::vector<DriveRow> listed = rows(OPTION_DISK_TO_FILE, false);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].dynamic) << "the basic disk";
    EXPECT_TRUE(listed[1].dynamic);
    EXPECT_TRUE(listed[2].dynamic);
    EXPECT_FALSE(LocalFindDiskType(0));
    EXPECT_EQ(getTovraDiskGeometry(0).diskType(), 0u);
    EXPECT_TRUE(LocalFindDiskType(1));
    EXPECT_EQ(getTovraDiskGeometry(1).diskType(), 1u) << "the geometry record says so too";
    EXPECT_FALSE(LocalFindDiskType(7)) << "an empty slot";
}

} // namespace
} // namespace Tovra
