#include "Disk/MemoryDisk/MemoryDiskCreation.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <sstream>

namespace Tovra::Disk {

namespace {

constexpr const char* kSetting = "DiskManager::memoryDisk";
constexpr std::int32_t kFirstVirtualDriveNumber = 49;
constexpr std::int32_t kOpenModeNormal = 0;

template <class T>
T* service(const char* name)
{
    return dynamic_cast<T*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName(name));
}

} // namespace

std::vector<std::uint64_t> memoryDiskSizes(const std::string& setting)
{
    std::vector<std::uint64_t> sizes;
    std::istringstream items(setting);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty() || item.size() > 18 || item.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::uint64_t sectors = std::stoull(item);
        if (sectors > 0) {
            sizes.push_back(sectors);
        }
    }
    return sizes;
}

std::int32_t nextVirtualDriveNumber()
{
    std::int32_t largest = kFirstVirtualDriveNumber;
    if (auto* disks = service<DiskManager>("DiskManager")) {
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            DiskDriveRef drive = disks->getFixedDrive(i);
            if (dynamic_cast<const DiskDriveVirtual*>(drive.get()) != nullptr) {
                largest = std::max(largest, drive->getUserInterfaceId());
            }
        }
    }
    return largest + 1;
}

DiskDriveRefList createMemoryDisks()
{
    Core::TraceScope scope("createMemoryDisks");
    DiskDriveRefList added;
    auto* settings = service<Utilities::ConfigurationServer>("ConfigurationServer");
    auto* disks = service<DiskManager>("DiskManager");
    auto* mounter = service<DiskMounter>("DiskMounter");
    if (settings == nullptr || disks == nullptr || mounter == nullptr) {
        return added;
    }
    for (std::uint64_t sectors : memoryDiskSizes(settings->getString(kSetting, ""))) {
        const std::int32_t number = nextVirtualDriveNumber();
        const auto size = static_cast<std::int64_t>(sectors);
        auto disk = std::make_unique<DiskDriveMemory>(Corvane::CorvaneMgr::getStaticHandle(), number, size,
                                                      kOpenModeNormal, size);
        DiskDriveRef drive = std::make_shared<DiskDriveVirtual>(
            std::move(disk), number, "[MEMDISK " + std::to_string(number) + "]", std::string("MemoryDisk"));
        if (mounter->mount(drive, false, 0, nullptr)) {
            disks->addDrive(drive);
            added.push_back(drive);
        }
    }
    return added;
}

} // namespace Tovra::Disk
