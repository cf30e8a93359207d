#include "tovra/src/core/NtfsFileOperations/Neighbours/NtfsFileOperationNeighbours.h"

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

bool NtfsFileOperationNeighbours::isImage(ClonePoint*)
{
    return false;
}

std::size_t NtfsFileOperationNeighbours::imageRead(ClonePoint*, void*, std::uint16_t)
{
    return 0;
}

std::size_t NtfsFileOperationNeighbours::imageWrite(ClonePoint*, const void*, std::uint16_t)
{
    return 0;
}

void NtfsFileOperationNeighbours::setImagePosition(ClonePoint*, std::int64_t) {}

std::int64_t NtfsFileOperationNeighbours::getImagePosition(ClonePoint*)
{
    return -1;
}

int NtfsFileOperationNeighbours::explodeLevel(ClonePoint* point)
{
    return point ? point->getInt("Tovra::FlagExplode", 0) : 0;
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
