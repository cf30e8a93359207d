// The cluster-level view of a volume of the running system, through the
// host's defragmentation controls on the volume opened as a device.
#pragma once

#include "Filesystem/Lfo/LfoFilesystemDefrag.h"

#include <memory>

namespace Tovra::Win32 {
class Win32File;
}

namespace Tovra::Filesystem {

class LfoFilesystem;

class WinNtDefrag : public LfoFilesystemDefrag {
public:
    // Control codes of the host.
    static constexpr std::uint32_t kGetNtfsVolumeData = 0x90064;
    static constexpr std::uint32_t kGetVolumeBitmap = 0x9006F;
    static constexpr std::uint32_t kGetRetrievalPointers = 0x90073;
    static constexpr std::uint32_t kMoveFile = 0x90074;

    // Reads the geometry and opens the volume device; a volume that cannot
    // be opened raises XFileOpenError. Another back-end's filesystem gives
    // a defragmenter without a volume.
    explicit WinNtDefrag(LfoFilesystem& filesystem);
    ~WinNtDefrag() override;

    bool getVolumeBitmap(FilesystemStatus& status, std::int64_t startingCluster, void* buffer,
                         std::uint64_t bufferBytes, std::int64_t& count, bool& complete) override;
    bool getRetrievalPointers(FilesystemStatus& status, const LfoStreamRef& stream,
                              std::int64_t startingVirtualCluster, void* buffer, std::uint64_t capacity,
                              bool& complete) override;
    bool moveFileData(FilesystemStatus& status, const LfoStreamRef& stream, std::int64_t startingVirtualCluster,
                      std::int64_t targetCluster, std::uint32_t clusterCount, bool flag) override;
    std::uint64_t getClusterSize() override { return mBytesPerSector * mSectorsPerCluster; }
    std::uint64_t getBytesPerSector() override { return mBytesPerSector; }
    std::uint64_t getTotalClusters() override { return mTotalClusters; }
    std::uint64_t getFreeClusters() override { return mFreeClusters; }
    bool getReserved(std::int64_t& firstCluster, std::int64_t& clusterCount) override;
    std::uint64_t getRootDirectoryEnd() override { return 0; }

    // "\\.\" and the root without its last character.
    static std::u16string volumePath(const std::u16string& rootPath);

private:
    std::shared_ptr<Win32::Win32File> mVolume;
    std::uint64_t mSectorsPerCluster = 0;
    std::uint64_t mBytesPerSector = 0;
    std::uint64_t mTotalClusters = 0;
    std::uint64_t mFreeClusters = 0;
};

} // namespace Tovra::Filesystem
