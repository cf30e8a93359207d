// The open directories of a mounted volume, one per first cluster; the root
// directory is 0 on every FAT type.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Fat/FatNewDirectory.h"
#include "Filesystem/Fat/FatObjectServer.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FatDirectoryEntryStreamServer;
class FatNameHelper;

class FatDirectoryServer : public FatObjectServer<FatDirectory> {
public:
    FatDirectoryServer(FatDirectoryEntryStreamServer& entryStreams, FatNameHelper& nameHelper,
                       const std::uint8_t* readOnly, std::uint32_t rootCluster);
    ~FatDirectoryServer() override;

    CountedPtr<FatDirectoryProxy> getDirectory(std::uint32_t firstCluster);
    CountedPtr<FatDirectoryProxy> createDirectory(const FatNewDirectory& values);
    // Status 7 while it holds entries; frees its clusters.
    void deleteDirectory(std::uint32_t firstCluster);
    void directoryMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster);

    std::size_t getOpenDirectoryCount() const { return size(); }

private:
    std::uint32_t keyOf(FatDirectory& object) override { return object.getDirectoryCluster(); }
    CountedPtr<FatDirectoryProxy> proxyOver(const Slot& slot);

    FatDirectoryEntryStreamServer* entryStreams_;
    FatNameHelper* nameHelper_;
    const std::uint8_t* readOnly_;
    std::uint32_t rootCluster_;
};

} // namespace Tovra::Filesystem
