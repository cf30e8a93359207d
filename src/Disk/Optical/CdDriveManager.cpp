#include "Disk/Optical/CdDriveManager.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Access/Scsi/DiskDriveAccessAspi.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Scsi/AspiServer.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "CdDriveManager";
constexpr std::uint8_t kCdDvdDevice = 5;
constexpr std::int32_t kCdDvdMedia = 2;
}

CdDriveManager::CdDriveManager()
{
    Core::TraceScope scope(kClassName, "constructor");
    scanCdDrives();
}

CdDriveManager::~CdDriveManager()
{
    Core::TraceScope scope(kClassName, "destructor");
    mCdDrives.clear();
}

const char* CdDriveManager::getName() const
{
    return "CdDriveManager";
}

void CdDriveManager::scanCdDrives()
{
    Core::TraceScope scope(kClassName, "scanCdDrives");
    auto* server = dynamic_cast<AspiServer*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("AspiServer"));
    if (server == nullptr)
        return;
    std::int32_t number = 0;
    for (std::size_t a = 0; a < server->getAdapterCount(); ++a) {
        AspiAdapterRef adapter = server->getAdapter(a);
        for (std::size_t t = 0; t < adapter->getTargetCount(); ++t) {
            std::uint8_t type = 0xFF;
            if (adapter->getDeviceType(static_cast<std::uint32_t>(t), 0, type) || type != kCdDvdDevice)
                continue;
            std::shared_ptr<DiskDriveAccessAspi> access = DiskDriveAccessAspi::make(adapter, t, 0, true);
            if (!access)
                continue;
            try {
                const std::int64_t totalSectors = access->getTotalSectors();
                mCdDrives.push_back(std::make_shared<DiskDriveNormal>(
                    Corvane::CorvaneMgr::getStaticHandle(), DiskDriveAccessList{access}, access, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, totalSectors, number, kCdDvdMedia, false));
                ++number;
            } catch (const XDiskError&) {
                // The drive fails its test read: skipped, its number stays free.
            }
        }
    }
}

std::shared_ptr<Core::GenericError> makeErrorString(const std::string& text)
{
    return std::make_shared<Core::ErrorString>(text);
}

} // namespace Tovra::Disk
