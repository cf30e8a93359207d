#include "Corvane/Neighbours/DiskLayer.h"

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Corvane/Neighbours/UnreachableDiskDrive.h"
#include "Corvane/Neighbours/VolumeLayer.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

// Drive numbers probed by an enumeration.
constexpr std::uint32_t kMaxDriveNumber = 64;

std::u16string physicalDriveName(std::uint32_t number)
{
    std::u16string name = u"\\\\.\\PhysicalDrive";
    for (char c : std::to_string(number)) {
        name += static_cast<char16_t>(c);
    }
    return name;
}

// A drive exists when it opens for queries; one we may not open exists too.
bool driveExists(const std::u16string& name)
{
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

int configuredDriveCount()
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    return settings == nullptr ? -1 : settings->getInt("DiskManager::driveCount", -1);
}

} // namespace

DiskManagerNt::DiskManagerNt()
{
    DiskDriveRefList arrived;
    DiskDriveRefList removed;
    DiskManagerNt::enumerateDrives(arrived, removed, false);
}

DiskManagerNt::~DiskManagerNt() = default;

const char* DiskManagerNt::getName() const
{
    return "DiskManager";
}

void DiskManagerNt::enumerateDrives(DiskDriveRefList& arrived, DiskDriveRefList& removed, bool ignoreCountSetting)
{
    const int limit = ignoreCountSetting ? -1 : configuredDriveCount();
    DiskDriveRefList present;
    for (std::uint32_t number = 0; number < kMaxDriveNumber; ++number) {
        if (limit >= 0 && present.size() >= static_cast<std::size_t>(limit)) {
            break;
        }
        const std::u16string name = physicalDriveName(number);
        if (!driveExists(name)) {
            continue;
        }
        auto known = std::find_if(mDisks.begin(), mDisks.end(), [&](const DiskDriveRef& disk) {
            const auto* found = dynamic_cast<const UnreachableDiskDrive*>(disk.get());
            return found != nullptr && found->getPath() == name;
        });
        if (known != mDisks.end()) {
            present.push_back(*known);
        } else {
            present.push_back(std::make_shared<UnreachableDiskDrive>(number, name));
            arrived.push_back(present.back());
        }
    }
    for (const DiskDriveRef& disk : mDisks) {
        if (std::find(present.begin(), present.end(), disk) == present.end()) {
            removed.push_back(disk);
        }
    }
    mDisks = std::move(present);
}

PciServer* createPciServer()
{
    return nullptr;
}

BlockDeviceNtVolumeManager& BlockDeviceNtVolumeManager::getInstance()
{
    if (!Hal::isWindowsNTLike()) {
        throw Core::XRuntimeGeneric(Core::SourceLocation{__FILE__, __LINE__},
                                    std::make_shared<Core::ErrorString>("Unsupported windows version."));
    }
    static BlockDeviceNtVolumeManager instance;
    return instance;
}

bool DiskMounter::mount(const DiskDriveRef& drive, bool waitForOsVolumes, std::uint32_t timeLimitMs, bool* ready)
{
    if (!drive) {
        return false;
    }
    // No volumes are known for a drive yet: it is ready at once.
    if (waitForOsVolumes && ready != nullptr) {
        *ready = true;
    }
    return true;
}

void DiskMounter::dismount(const DiskDriveRef& drive, bool flag) {}

} // namespace Tovra::Disk
