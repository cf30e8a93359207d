#include "tovra/src/core/NtfsFileOperations/Neighbours/NtfsFileOperationNeighbours.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"

namespace Tovra {

namespace {

std::shared_ptr<NtfsFileOperationNeighbours>& installed()
{
    static std::shared_ptr<NtfsFileOperationNeighbours> neighbours = std::make_shared<NtfsFileOperationNeighbours>();
    return neighbours;
}

} // namespace

NtfsFileOperationNeighbours::~NtfsFileOperationNeighbours() = default;

int NtfsFileOperationNeighbours::explodeLevel(ClonePoint* point)
{
    return point ? point->get(Utilities::Keys::kFlagExplode) : 0;
}

std::shared_ptr<MountedFilesystem> NtfsFileOperationNeighbours::getFileBasedFilesystem(const std::u16string&)
{
    return nullptr;
}

std::shared_ptr<VolumeView> NtfsFileOperationNeighbours::makeFromPath(const std::u16string&)
{
    return nullptr;
}

void NtfsFileOperationNeighbours::reserveSkipSectors(NTFSFilesystem&) {}

void NtfsFileOperationNeighbours::unreserveSkipSectors(NTFSFilesystem&) {}

void NtfsFileOperationNeighbours::notifyFileClone(std::uint64_t, const char*) {}

NtfsFileOperationNeighbours& ntfsFileOperationNeighbours()
{
    return *installed();
}

void setNtfsFileOperationNeighbours(std::shared_ptr<NtfsFileOperationNeighbours> neighbours)
{
    installed() = neighbours ? std::move(neighbours) : std::make_shared<NtfsFileOperationNeighbours>();
}

} // namespace Tovra
