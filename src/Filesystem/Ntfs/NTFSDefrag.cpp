#include "Filesystem/Ntfs/NTFSDefrag.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamProxy.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSDefrag";

// The attribute behind a stream of this volume; empty for any other stream.
NTFSStreamHandle handleOf(const StreamRef& stream, const NTFSFilesystem* volume)
{
    auto* proxy = dynamic_cast<NTFSStreamProxy*>(stream.get());
    if (proxy == nullptr)
        return {};
    NTFSStreamHandle handle = proxy->getNTFSStreamHandle();
    if (!handle.hasAttribute() || handle.getAttribute()->getFilesystem() != volume)
        return {};
    return handle;
}

} // namespace

NTFSDefrag::NTFSDefrag(FileBasedFilesystemRef filesystem)
    : filesystem_(std::move(filesystem)), ntfs_(dynamic_cast<NTFSFilesystem*>(filesystem_.get()))
{
}

NTFSDefrag::~NTFSDefrag() = default;

bool NTFSDefrag::getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                                 std::uint64_t bufferBytes, std::int64_t& count, bool& complete)
{
    Core::TraceScope trace(kClassName, "getVolumeBitmap");
    if (ntfs_ == nullptr)
        return false;
    if (startingCluster < 0) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    std::uint64_t returned = 0;
    if (!ntfs_->getVolumeBitmap(status, static_cast<std::uint64_t>(startingCluster), buffer, bufferBytes, returned,
                                complete))
        return false;
    count = static_cast<std::int64_t>(returned);
    return true;
}

bool NTFSDefrag::getRetrievalPointers(FilesystemStatus& status, const StreamRef& stream,
                                      std::int64_t startingVirtualCluster, void* buffer, std::uint32_t capacity,
                                      bool& complete)
{
    Core::TraceScope trace(kClassName, "getRetrievalPointers");
    NTFSStreamHandle handle = handleOf(stream, ntfs_);
    if (!handle.hasAttribute()) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    return ntfs_->getRetrievalPointers(*handle.getAttribute(), status, startingVirtualCluster, buffer, capacity,
                                       complete);
}

bool NTFSDefrag::moveFileData(FilesystemStatus& status, const StreamRef& stream, std::int64_t startingVirtualCluster,
                              std::int64_t targetCluster, std::uint32_t clusterCount, bool)
{
    Core::TraceScope trace(kClassName, "moveFileData");
    NTFSStreamHandle handle = handleOf(stream, ntfs_);
    if (!handle.hasAttribute() || targetCluster < 0) {
        status.set(FilesystemStatus::fsInvalidArgument);
        return false;
    }
    return ntfs_->moveAttributeClusters(*handle.getAttribute(), status, startingVirtualCluster,
                                        static_cast<std::uint64_t>(targetCluster), clusterCount);
}

bool NTFSDefrag::getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount)
{
    Core::TraceScope trace(kClassName, "getMftZone");
    NTFSClusterServer* clusters = ntfs_ != nullptr ? ntfs_->getClusterServer() : nullptr;
    const NTFSReservedBitRangeHandle zone = clusters ? clusters->getMFTZoneReservation() : NTFSReservedBitRangeHandle();
    if (!zone || zone->getLength() == 0)
        return false;
    firstCluster = static_cast<std::int64_t>(zone->getStart());
    clusterCount = static_cast<std::int64_t>(zone->getLength());
    return true;
}

} // namespace Tovra::Filesystem
