// The open directory-entry streams of a mounted volume, one per first
// cluster (0: the FAT12/16 root region).
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"
#include "Filesystem/Fat/FatNewDirectory.h"
#include "Filesystem/Fat/FatObjectServer.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FatClusterStreamServer;

class FatDirectoryEntryStreamServer : public FatObjectServer<FatDirectoryEntryStream> {
public:
    static constexpr std::uint32_t kMaximumLength = 0x200000;

    FatDirectoryEntryStreamServer(FatClusterStreamServer& clusterStreams, const std::uint8_t* readOnly);
    ~FatDirectoryEntryStreamServer() override;

    CountedPtr<FatDirectoryEntryStreamProxy> getStream(std::uint32_t firstCluster);
    CountedPtr<FatDirectoryEntryStreamProxy> createStream(const FatNewDirectory& values);
    // Frees the directory's chain, open or not.
    void deleteStream(std::uint32_t firstCluster);
    void streamMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster);

    std::size_t getOpenStreamCount() const { return size(); }

private:
    std::uint32_t keyOf(FatDirectoryEntryStream& object) override { return object.getFirstCluster(); }
    CountedPtr<FatDirectoryEntryStreamProxy> proxyOver(const Slot& slot);

    FatClusterStreamServer* clusterStreams_;
    const std::uint8_t* readOnly_;
};

} // namespace Tovra::Filesystem
