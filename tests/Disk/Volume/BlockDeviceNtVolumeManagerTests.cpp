// The running system's volumes listed, cached, rechecked and found again,
// over volume image files of the test's own machine.
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"

#include "Volume/VolumeFixture.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Tovra::Disk;
using Tovra::Platform::Machine;

// The 2 in the first group is the guid number given to the second volume in SetUp.
const std::u16string kGuidPath = u"\\\\?\\Volume{00000002-0000-0000-0000-000000000000}";

// Sets up a machine with two volumes: D: with a folder, and one with neither letter nor folder
// that can be reached by its volume name alone. Tests change the system by installing another
// Machine, while manager_ keeps its cache across that.
class VolumeManagerFixture : public DiskTest::VolumeFixture {
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        std::filesystem::create_directory(dir_ + "/d");
        first_ = image("first.img", 1 << 20);
        second_ = image("second.img", 2 << 20);
        Machine machine;
        add(machine, 'D', first_, 1, dir_ + "/d");
        add(machine, 0, second_, 2, "");
        Machine::install(machine);
    }
    void TearDown() override
    {
        // Drops the cached devices while the base fixture is still set up, as they may hold the
        // image files open.
        manager_.clear();
        VolumeFixture::TearDown();
    }

    // A volume over a whole disk of the machine, so that it has extents.
    static void add(Machine& machine, char letter, const std::string& device, std::uint32_t guid,
                    const std::string& directory)
    {
        // The guid also serves as the drive number, so volume 1 lies on drive 1. A failed ASSERT
        // leaves this helper, not the test that called it.
        ASSERT_TRUE(machine.addPhysicalDrive(guid, device));
        ASSERT_TRUE(machine.addVolume(volume(letter, device, guid, directory)));
    }

    static std::vector<std::u16string> names(const BlockDeviceRefList& devices)
    {
        std::vector<std::u16string> result;
        for (const BlockDeviceRef& device : devices) {
            result.push_back(device->getName());
        }
        return result;
    }

    BlockDeviceNtVolumeManager manager_;
    std::string first_;
    std::string second_;
};

TEST_F(VolumeManagerFixture, EachVolumeIsListedOnceByItsLetterOrElseByItsVolumeName)
{
    const BlockDeviceRefList fixed = manager_.getBlockDevices(kFixedVolumes);
    EXPECT_EQ(names(fixed), (std::vector<std::u16string>{u"\\\\.\\D:", kGuidPath}));
    // The references are shared pointers, whose equality compares addresses, so new objects for
    // the same volumes would fail here.
    const BlockDeviceRefList again = manager_.getBlockDevices(kFixedVolumes);
    EXPECT_EQ(again, fixed) << "the same objects in the same order";
    EXPECT_TRUE(manager_.getBlockDevices(kCdRomVolumes).empty());
    EXPECT_TRUE(manager_.getBlockDevices(kRemovableVolumes).empty());
    EXPECT_TRUE(BlockDeviceNtVolumeManager::volumeMatchesKind(kGuidPath, kFixedVolumes));
    EXPECT_FALSE(BlockDeviceNtVolumeManager::volumeMatchesKind(kGuidPath, kCdRomVolumes));
    EXPECT_TRUE(BlockDeviceNtVolumeManager::volumeMatchesKind(kGuidPath, 7)) << "another kind takes every volume";
}

TEST_F(VolumeManagerFixture, AVolumeFoundUnderANewPathIsKeptAndOneGoneForGoodIsDropped)
{
    const BlockDeviceRefList before = manager_.getBlockDevices(kFixedVolumes);
    ASSERT_EQ(before.size(), 2u);
    // The list holds base references; releaseHandle is called on the volume type.
    auto* d = dynamic_cast<BlockDeviceNtVolume*>(before[0].get());
    ASSERT_NE(d, nullptr);

    // The system tore the volume down and shows it again as F:.
    d->releaseHandle();
    Machine moved;
    // The same image and guid number under another letter, so what lies beneath the volume is
    // unchanged and only its path is new.
    add(moved, 'F', first_, 1, dir_ + "/d");
    add(moved, 0, second_, 2, "");
    Machine::install(moved);
    // The cached D: has no handle now, so this listing has to search for it and match it with F:
    // before it adds anything new.
    const BlockDeviceRefList after = manager_.getBlockDevices(kFixedVolumes);
    ASSERT_EQ(after.size(), 2u) << "F: is the cached volume, not a new one";
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[0]->getName(), u"\\\\.\\D:") << "its letter given back";
    EXPECT_EQ(manager_.getBlockDevices(kFixedVolumes), after) << "and no second object for it later";

    // The second volume is gone for good.
    std::weak_ptr<BlockDevice> gone = before[1];
    // The handle goes first, so that the next listing has to look for the volume instead of
    // trusting an open one.
    dynamic_cast<BlockDeviceNtVolume*>(before[1].get())->releaseHandle();
    Machine left;
    add(left, 'D', first_, 1, dir_ + "/d");
    Machine::install(left);
    // No path leads to the second volume any more, so its entry leaves the list, while D: stays.
    const BlockDeviceRefList last = manager_.getBlockDevices(kFixedVolumes);
    EXPECT_EQ(names(last), (std::vector<std::u16string>{u"\\\\.\\D:"}));
}

} // namespace
