#include "Disk/Access/DiskDriveAccess.h"

#include "Core/Exception.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <limits>

namespace Tovra::Disk {

DiskDriveAccess::~DiskDriveAccess() = default;

std::int64_t DiskDriveAccess::getNativeTotalSectors()
{
    return getTotalSectors();
}

bool DiskDriveAccess::canSetTotalSectors()
{
    return false;
}

bool DiskDriveAccess::setTotalSectors(std::int64_t, bool, bool)
{
    return false;
}

bool DiskDriveAccess::supportsLocking()
{
    return false;
}

bool DiskDriveAccess::lock(std::int32_t, bool)
{
    return false;
}

bool DiskDriveAccess::unlock(std::int32_t)
{
    return true;
}

bool DiskDriveAccess::setNativePartitionLayout(const PlainDiskLayout&)
{
    return false;
}

void DiskDriveAccess::flushToMedium() {}

bool DiskDriveAccess::supportsAsyncIo()
{
    return false;
}

bool DiskDriveAccess::hasUnsafeAsyncIo()
{
    return false;
}

void DiskDriveAccess::completeUnsafeAsyncIos() {}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccess::asyncRead(std::int64_t, std::int64_t, void*)
{
    return {};
}

std::shared_ptr<Utilities::AsyncIo> DiskDriveAccess::asyncWrite(std::int64_t, std::int64_t, const void*)
{
    return {};
}

bool DiskDriveAccess::hasChsGeometry()
{
    return false;
}

std::int64_t DiskDriveAccess::getSectorsPerTrack()
{
    return 0;
}

std::int64_t DiskDriveAccess::getCylinders()
{
    return 0;
}

std::int64_t DiskDriveAccess::getHeads()
{
    return 0;
}

bool DiskDriveAccess::supportsReset()
{
    return false;
}

void DiskDriveAccess::reset() {}

bool DiskDriveAccess::hasSerialNumber()
{
    return false;
}

std::string DiskDriveAccess::getSerialNumber()
{
    return {};
}

bool DiskDriveAccess::hasModelNumber()
{
    return false;
}

std::string DiskDriveAccess::getModelNumber()
{
    return {};
}

bool DiskDriveAccess::hasExternalId()
{
    return false;
}

std::uint32_t DiskDriveAccess::getExternalId()
{
    return 0;
}

std::uint32_t DiskDriveAccess::getUserInterfaceId()
{
    return 0;
}

std::int32_t DiskDriveAccess::getSecondaryPriority()
{
    return 0;
}

std::int32_t DiskDriveAccess::getPrimaryPriority()
{
    return 0;
}

bool DiskDriveAccess::isFavoured()
{
    return false;
}

bool DiskDriveAccess::hasExactTotalSectors()
{
    return false;
}

bool DiskDriveAccess::isRemovable()
{
    return false;
}

bool DiskDriveAccess::isWriteProtected()
{
    return false;
}

namespace {

struct Rank {
    bool favoured = false;
    std::int32_t primary = std::numeric_limits<std::int32_t>::min();
    std::int32_t secondary = std::numeric_limits<std::int32_t>::min();
    bool bypass = false;
};

bool better(const Rank& candidate, const Rank& best, DiskDriveAccessPurpose purpose)
{
    if (candidate.bypass != best.bypass) {
        if (purpose == DiskDriveAccessPurpose::ReadPastOverlay) {
            return candidate.bypass;
        }
        if (purpose == DiskDriveAccessPurpose::Write) {
            return !candidate.bypass;
        }
    }
    if (candidate.favoured != best.favoured) {
        return candidate.favoured;
    }
    if (candidate.primary != best.primary) {
        return candidate.primary > best.primary;
    }
    return candidate.secondary > best.secondary;
}

} // namespace

DiskDriveAccessRef chooseDiskDriveAccess(const DiskDriveAccessList& accesses, DiskDriveAccessPurpose purpose,
                                         const std::vector<bool>& failed)
{
    Rank best;
    DiskDriveAccessRef chosen;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const DiskDriveAccessRef& access = accesses[i];
        if (!access || (i < failed.size() && failed[i])) {
            continue;
        }
        Rank candidate{access->isFavoured(), access->getPrimaryPriority(), access->getSecondaryPriority(),
                       access->isBypass()};
        // The first candidate always replaces the empty start record.
        if (!chosen || better(candidate, best, purpose)) {
            best = candidate;
            chosen = access;
        }
    }
    return chosen;
}

} // namespace Tovra::Disk
