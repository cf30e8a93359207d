// The NTFS copy driver: only the volume's metadata and used clusters are
// copied, into an image as the NTFS partition stream, out of one onto a
// partition of any size that holds the data, or from disk to disk.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class DcNtfs : public CloneInterface, public NtfsDriverContext {
public:
    DcNtfs(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
    ~DcNtfs() override;

    DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) override;
    // Through the engine's surface scan.
    void recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                          std::vector<std::uint64_t>& badSectors) override;

    bool SizeNTFSPartition(std::size_t index, ImageDriveRecord& drive, bool fullCheck);
    bool captureVolume(std::size_t index, bool fullCheck);
    bool restoreVolume(std::size_t index);
    bool CopyNTFSPartition(bool fullCheck);

    // Questions about one partition, each through a driver made for it; side
    // 0 is the source point's entry, 1 the destination point's.
    // The volume opened and consistent: its used sectors go into the entry
    // and the record's estimate, and a system id of 6 becomes 7.
    bool CheckNTFSPartition(ImageDriveRecord& drive, ImagePartitionRecord& entry, int side, bool fullCheck);
    // Copied by this driver with the source's exact layout (-NTEXACT).
    bool canCloneExact(ImageDriveRecord& drive, std::size_t index, bool fullCheck);
    // Sectors the destination partition needs for the load to place every
    // run of data (runRoomNeed): carried in the entry, so that an image
    // holds it; a source volume on a drive is read for it once. 0 when not
    // known (an image made without it).
    std::int64_t contiguousRunNeed(ImageDriveRecord& drive, std::size_t index);
    // Raises "Destination drive too small" when destination partition to is
    // smaller than the source partition from and than what the load needs.
    void refuseDestinationTooSmall(std::size_t from, std::size_t to);
    void refuseDestinationThatDoesNotFit(std::size_t from, std::size_t to) override
    {
        refuseDestinationTooSmall(from, to);
    }
    // Bytes per cluster; -1 when it cannot be told.
    std::int64_t getClusterSize(ImagePartitionRecord& entry, int side, bool fullCheck);
    std::string getVolumeLabel(ImagePartitionRecord& entry, ImageDriveRecord& drive, int side, bool fullCheck);
    // The image check of partition index: its stream read and checked with
    // nothing written, then its file operations; the latter's result.
    bool CheckNTFSImage(std::size_t index);
    // After a restore: the image's file operations of the source partition
    // applied to the restored one.
    void performPostCopyNTFSPartitionOperations(ClonePoint& destination, std::size_t sourceIndex,
                                                std::size_t destinationIndex);
    // Each node of the volume table, newest first, with its position.
    void forEachVolume(const std::function<void(std::size_t node, const NtfsVolumeInfo* volume)>& visit) const;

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

protected:
    void measure() override;
    // A disk's CRC-32 pass reads the volume through the capture, an image's
    // through the image check.
    void list() override;
    void capture() override;
    void restore(GrubHolder& grub, LiloHolder& lilo) override;
    void check(GrubHolder& grub, LiloHolder& lilo) override;
    void copy(GrubHolder& grub, LiloHolder& lilo) override;

private:
    struct Node;
    // The source image, past the partition's header when it is still to be read.
    void readImageHeader();
    // A partition that was not copied is never a success of the operation.
    void requireCopied(bool done) const;
    void checkImage();
    enum class ImageVolume { NoImage, NotReadable, SectorCopy, Damaged, Read };
    bool fullCheck() const;
    bool answersFromImage(int side) const;
    NtfsVolumeInfo* questionVolume(ImagePartitionRecord& entry, ImageDriveRecord& drive, int side, bool fullCheck);
    ImageVolume readImageVolume(const ImagePartitionRecord& entry, NtfsVolumeInfo& vol);
    void loadFileOperations(std::size_t index);
    bool loadImagePartition(std::size_t index, bool checkOnly);
    void crcListLine(bool imageCheck);
    void setTransfer();

    Node* volumes_ = nullptr;
    std::int64_t bytesPerSector_ = 512;
};

// The answer of the bad-volume question, for the rest of the run: 0 not asked.
int& flawedVolumeAnswer();

// The "NTFS details" section of the abort report: the driver's settings and
// every volume of its table.
void writeNtfsDetails(DcNtfs& driver, std::ostream& out);

} // namespace Tovra::Ntfs
