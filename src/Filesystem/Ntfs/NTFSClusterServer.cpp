#include "Filesystem/Ntfs/NTFSClusterServer.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {
constexpr std::int64_t kZoneAlignment = 32;
} // namespace

NTFSClusterServer::NTFSClusterServer(NTFSStreamServer* streamServer)
    : filesystem_(streamServer ? streamServer->getFilesystem() : nullptr), streamServer_(streamServer)
{
}

NTFSClusterServer::~NTFSClusterServer() = default;

bool NTFSClusterServer::detect()
{
    if (!filesystem_)
        return false;
    setZoneLimits();
    return true;
}

std::uint64_t NTFSClusterServer::getBitmapSizeInBytes(std::uint64_t clusters)
{
    const std::uint64_t bytes = clusters / 8 + (clusters % 8 != 0 ? 1 : 0);
    return (bytes + 7) / 8 * 8;
}

std::uint64_t NTFSClusterServer::getBitmapSizeInClusters(std::uint64_t clusters, std::uint32_t bytesPerCluster)
{
    return (getBitmapSizeInBytes(clusters) + bytesPerCluster - 1) / bytesPerCluster;
}

bool NTFSClusterServer::allocateRestOfZoneRequest(NTFSExtentList& list, std::uint64_t count, std::int64_t end)
{
    try {
        return allocate(list, count, nullptr);
    } catch (const XNTFSDiskFull&) {
        // The zone's clusters go back too: a run list given up holds none.
        std::int64_t released = 0;
        list.releaseAllocation(end, released);
        throw;
    }
}

// The eighth of the volume after the start of $MFT, ending on a 32-cluster boundary.
void NTFSClusterServer::setZoneLimits()
{
    const auto total = static_cast<std::int64_t>(filesystem_->getTotalClusters());
    mftZoneStart_ = static_cast<std::int64_t>(filesystem_->getMftStartLcn());
    mftZoneEnd_ = mftZoneStart_ + total / 8;
    mftZoneEnd_ = (mftZoneEnd_ + kZoneAlignment - 1) / kZoneAlignment * kZoneAlignment;
    mftZoneEnd_ = std::min(mftZoneEnd_, total);
    minimumFreeClusters_ = kBytesInHand / filesystem_->getBytesPerCluster();
}

} // namespace Tovra::Filesystem
