#include "Disk/OsBootDrive/OsBootDrive.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Win32/BootPath/OsBootPath.h"

#include <functional>
#include <memory>

namespace Tovra::Disk {

namespace {

constexpr std::int32_t kBiosNumberId = 101;
constexpr std::int32_t kArcNameId = 104;

// Every drive of the disk manager in its order, read afresh.
void forEachDrive(const std::function<void(const DiskDriveRef&)>& visit)
{
    auto* disks = Corvane::CorvaneMgr::getStaticHandle().get<DiskManager>();
    if (disks == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        if (DiskDriveRef drive = disks->getFixedDrive(i)) {
            visit(drive);
        }
    }
}

DiskDriveRef driveWithExternalId(std::int32_t id)
{
    DiskDriveRef found;
    forEachDrive([&](const DiskDriveRef& drive) {
        if (!found && drive->hasExternalId() && drive->getExternalId() == id) {
            found = drive;
        }
    });
    return found;
}

} // namespace

DiskDriveRef OsBootDriveGeneric()
{
    Core::TraceScope scope("OsBootDriveGeneric");
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    const std::int32_t external = store.get(Utilities::Keys::kOsBootDriveExternalId);
    if (external != -1) {
        if (DiskDriveRef drive = driveWithExternalId(external)) {
            return drive;
        }
    }
    DiskDriveRef bios80;
    DiskDriveRef bios81;
    forEachDrive([&](const DiskDriveRef& drive) {
        if (!drive->hasId(kBiosNumberId)) {
            return;
        }
        const std::int32_t number = drive->getNumericId(kBiosNumberId);
        if (number == 0x80) {
            bios80 = drive;
        } else if (number == 0x81) {
            bios81 = drive;
        }
    });
    if (bios80 && !bios80->isRemovable()) {
        return bios80;
    }
    return bios81 ? bios81 : bios80;
}

DiskDriveRef getOsBootDrive()
{
    Core::TraceScope scope("getOsBootDrive");
    if (DiskDriveRef drive = OsBootDriveGeneric()) {
        return drive;
    }
    std::u16string path = Utilities::getOsBootPath();
    if (!path.empty()) {
        path.pop_back();
    }
    std::shared_ptr<BlockDeviceNtVolume> volume(BlockDeviceNtVolume::make(u"\\\\.\\" + path));
    if (!volume) {
        return nullptr;
    }
    const std::vector<DiskExtent> extents = volume->getExtents();
    if (extents.size() != 1) {
        return nullptr;
    }
    const DiskDriveDescriptor* holder = extents.front().drive;
    if (holder != nullptr && holder->hasExternalId()) {
        if (DiskDriveRef drive = driveWithExternalId(holder->getExternalId())) {
            return drive;
        }
    }

    DiskDriveRef arc0;
    DiskDriveRef arc1;
    bool arc0Is4k = false;
    bool arc1Is4k = false;
    forEachDrive([&](const DiskDriveRef& drive) {
        if (!drive->hasId(kArcNameId)) {
            return;
        }
        const std::string name = drive->getAsciiId(kArcNameId);
        const bool is4k = drive->getBytesPerSector() == 4096;
        if (name == "multi(0)disk(0)rdisk(0)") {
            arc0 = drive;
            arc0Is4k = arc0Is4k || is4k;
        } else if (name == "multi(0)disk(0)rdisk(1)") {
            arc1 = drive;
            arc1Is4k = arc1Is4k || is4k;
        }
    });
    if (arc0 && !arc0->isRemovable() && !arc0Is4k) {
        return arc0;
    }
    if (arc1Is4k && arc0Is4k) {
        return nullptr;
    }
    if (arc1Is4k) {
        return arc0;
    }
    if (arc0Is4k) {
        return arc1;
    }
    return arc1 ? arc1 : arc0;
}

} // namespace Tovra::Disk
