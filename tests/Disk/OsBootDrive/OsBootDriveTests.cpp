// The boot drive by the external id setting, the BIOS numbers, the system
// volume's disk and the ARC names.
#include "Disk/OsBootDrive/OsBootDrive.h"

#include "DiskFixture.h"
#include "Platform/Machine.h"
#include "VolumeMove/ListDiskManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace Tovra::Disk;

// Describes one drive by the ids the search looks at. An empty optional or an empty ARC name means
// that the drive lacks that id, which differs from having the value 0.
struct DriveIds {
    // Not explicit, so that the case table can write a drive as {0, 0x80} or simply {1}.
    DriveIds(std::optional<std::int32_t> external, std::optional<std::int32_t> bios = {}, std::string arc = {},
             bool removable = false, std::int64_t bytesPerSector = 512)
        : external(external), bios(bios), arc(std::move(arc)), removable(removable), bytesPerSector(bytesPerSector)
    {
    }
    std::optional<std::int32_t> external;
    std::optional<std::int32_t> bios;
    std::string arc;
    bool removable;
    std::int64_t bytesPerSector;
};

// Makes the protected drive list public, so that answer() can replace its contents for each case.
class Drives : public DiskTest::ListDiskManager {
public:
    using DiskManager::mFixedDrives;
};

// A drive that consists of its ids alone. Reads, writes and verifies all fail, so a choice of boot
// drive can rest only on what the drive reports about itself.
class IdsDrive : public DiskDrive {
public:
    explicit IdsDrive(DriveIds ids) : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()), ids_(std::move(ids)) {}
    std::int64_t getTotalSectors() const override { return 1000; }
    std::int64_t getBytesPerSector() const override { return ids_.bytesPerSector; }
    std::int64_t getCylinders() const override { return 1; }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return 0; }
    std::int32_t getUserInterfaceId() const override { return ids_.external.value_or(0); }
    bool hasExternalId() const override { return ids_.external.has_value(); }
    std::int32_t getExternalId() const override { return ids_.external.value_or(0); }
    bool isRemovable() const override { return ids_.removable; }
    // Kind 101 is the numeric BIOS number and kind 104 the ARC name as text. hasId must agree with
    // the two getters, which return 0 or an empty string both for a missing id and for an unknown
    // kind.
    bool hasId(std::int32_t kind) const override
    {
        return (kind == 101 && ids_.bios) || (kind == 104 && !ids_.arc.empty());
    }
    std::int32_t getNumericId(std::int32_t kind) const override { return kind == 101 ? ids_.bios.value_or(0) : 0; }
    std::string getAsciiId(std::int32_t kind) const override { return kind == 104 ? ids_.arc : std::string(); }
    bool readDevice(std::uint64_t, std::uint64_t, void*, bool) override { return false; }
    bool writeDevice(std::uint64_t, std::uint64_t, const void*, bool, bool, bool) override { return false; }
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return false; }

private:
    DriveIds ids_;
};

class OsBootDriveTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        // A Windows PE whose system drive C: is the image of disk 9.
        dir_ = std::filesystem::temp_directory_path() / ("tovra-bootdrive-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto image = dir_ / "system.img";
        std::ofstream(image, std::ios::binary).close();
        // Gives the empty file a size of 1 MiB, so the simulated disk 9 has sectors behind it.
        std::filesystem::resize_file(image, 1 << 20);
        // Disk 9 and volume C: name the same image, and that link lets the search get from the
        // system drive to disk number 9.
        std::ofstream(dir_ / "machine.txt") << "disk 9 " << image.string() << "\nvolume C: device=" << image.string()
                                            << "\npe yes\n";
        Tovra::Platform::Machine::install(Tovra::Platform::Machine::load((dir_ / "machine.txt").string()));
        ::setenv("SystemDrive", "C:", 1);
        disks_ = new Drives();
        ASSERT_TRUE(mgr().addObject(disks_, false));
    }
    // The environment variable and the installed machine are process-wide, so both are reset
    // before the next test.
    void TearDown() override
    {
        ::unsetenv("SystemDrive");
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir_);
        DiskFixture::TearDown();
    }

    // The index in the drive list of the answer, -1 for none.
    int answer(const std::vector<DriveIds>& drives, bool generic = false)
    {
        // Each call starts from an empty list, so one case's drives cannot influence the next. The
        // result is compared by pointer, and -2 marks a drive that was returned but is not in the
        // list, which no case expects.
        disks_->mFixedDrives.clear();
        for (const DriveIds& ids : drives)
            disks_->mFixedDrives.push_back(std::make_shared<IdsDrive>(ids));
        const DiskDriveRef found = generic ? OsBootDriveGeneric() : getOsBootDrive();
        for (std::size_t i = 0; i < disks_->mFixedDrives.size(); ++i) {
            if (disks_->mFixedDrives[i] == found)
                return static_cast<int>(i);
        }
        return found ? -2 : -1;
    }

    Drives* disks_ = nullptr;
    std::filesystem::path dir_;
};

TEST_F(OsBootDriveTest, TheSettingThenTheBiosNumbersThenTheArcNames)
{
    const std::string r0 = "multi(0)disk(0)rdisk(0)", r1 = "multi(0)disk(0)rdisk(1)";
    // The cases follow the order of the search: a setting that matches wins even over BIOS number
    // 0x80, then come the BIOS numbers, then the ARC names. No drive here has external id 9, the
    // disk of the system volume, so that step finds nothing and the ARC names are reached.
    struct Case {
        const char* label;
        int externalSetting;
        std::vector<DriveIds> drives;
        int expected;
    } cases[] = {
        {"the setting names drive 2", 7, {{0, 0x80}, {1}, {7}}, 2},
        {"an id no drive has: the BIOS numbers decide", 9, {{0}, {1, 0x80}}, 1},
        {"80h removable gives way to 81h", -1, {{0, 0x80, "", true}, {1, 0x81}}, 1},
        {"80h removable without 81h", -1, {{0, 0x80, "", true}, {1}}, 0},
        {"a later drive of the same number wins", -1, {{0, 0x81}, {1, 0x81}}, 1},
        {"no BIOS numbers, the system volume on no drive: rdisk(0) fixed", -1, {{0, {}, r1}, {1, {}, r0}}, 1},
        {"rdisk(0) removable: rdisk(1)", -1, {{0, {}, r0, true}, {1, {}, r1}}, 1},
        {"both of 4096-byte sectors: none", -1, {{0, {}, r0, false, 4096}, {1, {}, r1, false, 4096}}, -1},
        {"rdisk(0) of 4096-byte sectors: rdisk(1)", -1, {{0, {}, r0, false, 4096}, {1, {}, r1}}, 1},
        {"rdisk(1) of 4096-byte sectors: rdisk(0) even removable", -1, {{0, {}, r0, true}, {1, {}, r1, false, 4096}}, 0},
        {"names must match exactly", -1, {{0, {}, "multi(0)disk(0)rdisk(0) "}}, -1},
        {"nothing known", -1, {{0}, {1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set anew for each case, since the value persists in the settings; -1 stands for no
        // chosen drive.
        settings().setInt("Tovra::OsBootDrive::ExternalId", c.externalSetting);
        EXPECT_EQ(answer(c.drives), c.expected);
    }
    settings().setInt("Tovra::OsBootDrive::ExternalId", -1);
    // The single fixed drive carries the rdisk(0) name that the full search accepts, so -1 shows
    // that the generic search stops earlier.
    EXPECT_EQ(answer({{0, {}, r0}}, true), -1) << "the generic search knows no ARC names";
}

TEST_F(OsBootDriveTest, TheSystemVolumesDiskIsTheBootDrive)
{
    // The drive with external id 9 is chosen although it has neither a BIOS number nor an ARC
    // name.
    EXPECT_EQ(answer({{1}, {9}}), 1);
    EXPECT_EQ(answer({{1}, {2}}), -1) << "no drive holds it and none has an ARC name";
    ::setenv("SystemDrive", "Q:", 1);
    // Q: is not among the machine's volumes. This differs from the previous check, where the
    // volume opens but no listed drive holds it and the search goes on to the ARC names.
    EXPECT_EQ(answer({{1}, {9}}, false), -1) << "no system volume opens: the ARC names are not tried";
    // Even a drive with id 9 and the rdisk(0) name is passed over, which shows that the search
    // ends once the system volume cannot be opened.
    EXPECT_EQ(answer({{9, {}, "multi(0)disk(0)rdisk(0)"}}), -1);
}

} // namespace
