// The NTFS copy driver: only the volume's metadata and used clusters are
// copied, into an image as the NTFS partition stream, out of one onto a
// partition of any size that holds the data, or from disk to disk.
#pragma once

#include "tovra/src/core/CopyDriver/CloneInterface.h"
#include "tovra/src/core/Ntfs/Volume/NtfsDriverContext.h"

#include <cstdint>
#include <memory>

namespace Tovra::Ntfs {

struct NtfsVolumeInfo;

class DcNtfs : public CloneInterface, public NtfsDriverContext {
public:
    DcNtfs(ClonePoint* source, ClonePoint* destination, TovraClonerImpl* cloner);
    ~DcNtfs() override;

    bool canClone(ImageDriveRecord& drive, ImagePartitionRecord& entry, int side) override;
    // ProcessNTFSPartition.
    void clone(GrubFinding& grub, LiloFinding& lilo) override;

    bool SizeNTFSPartition(std::size_t index, ImageDriveRecord& drive, bool fullCheck);
    bool capture(std::size_t index, bool fullCheck);
    bool restore(std::size_t index);
    bool CopyNTFSPartition(bool fullCheck);

    static std::uint32_t makeKey(const ImageDriveRecord& drive, int side, const ImagePartitionRecord& entry);
    NtfsVolumeInfo* createVolume(std::uint32_t key);
    NtfsVolumeInfo* findVolume(std::uint32_t key);
    void removeVolume(std::uint32_t key);
    void removeAllNTFSVolumes();
    // A source volume record read from the image's partition stream at its position.
    std::unique_ptr<NtfsVolumeInfo> openImageVolume();

    std::int64_t getBytesPerSector() const noexcept { return bytesPerSector_; }
    using CloneInterface::getDestinationPoint;
    using CloneInterface::getSourcePoint;

private:
    struct Node;
    bool fullCheck() const;
    void crcListLine(bool imageCheck);
    void setTransfer();

    Node* volumes_ = nullptr;
    std::int64_t bytesPerSector_ = 512;
};

// The answer of the bad-volume question, for the rest of the run: 0 not asked.
int& flawedVolumeAnswer();

} // namespace Tovra::Ntfs
