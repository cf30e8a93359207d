// The XFS copy driver: an XFS partition goes into an image as the contents
// of its used blocks, found through the free-space trees of its
// allocation groups, and comes back at the same block numbers. A direct
// disk or partition copy onto a partition as large as the source's and of
// its sector size copies the same used blocks to the same block numbers;
// any other is left to the sector copy.
#pragma once

#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRecords.h"
#include "tovra/src/core/drivers/Xfs/XfsSuperBlock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Tovra {

// The driver's marks in ImagePartitionRecord::gflags: a partition it copies,
// and one stored as its sector image.
inline constexpr std::uint64_t CF_XFS = 0x300;
inline constexpr std::uint64_t CF_XFS_SMART = CF_SMART_IMAGE;
static_assert((CF_LINUX & CF_XFS) == CF_XFS);

class TovImage_11;
}

namespace Tovra::Xfs {

class DcXfs : public CloneInterface {
public:
    DcXfs(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
    ~DcXfs() override;

    // May mark the entry CF_XFS.
    DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) override;
    // The same as clone(): an entry marked during the copy pass itself
    // reaches clone.
    void cloneSmart() override;

    // The used sectors into the entry (at most its size) and the record's
    // estimate; the whole partition when it holds no XFS the driver copies.
    bool CheckLinuxPartition(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry);
    static std::uint64_t CalcXfsSize(const XfsSuperBlock& superBlock);
    // The entry's partition holds an XFS filesystem the driver copies.
    // When it holds a damaged one, damage() tells why.
    bool ReadXfsSuperBlock(const ImagePartitionRecord& entry, XfsSuperBlock& superBlock);
    const char* damage() const noexcept { return damage_; }

    void DumpHeader(std::size_t index);
    void DumpDataSectorList(std::size_t index);
    void DumpBootTrack(std::size_t index);
    void RestoreSmartImage(std::size_t sourceIndex, std::size_t destinationIndex);

    // A disk or partition copy of the points' current partitions by the
    // used blocks: the source holds a sound XFS filesystem and the
    // destination partition is as large as the source's, of the source's
    // sectors and none larger than the filesystem's. A damaged filesystem is
    // left to the sector copy, which the copy pass says.
    bool takesUsedBlockCopy();
    void copyUsedBlocks(std::size_t sourceIndex, std::size_t destinationIndex);

    // A disk or partition copy of the current partition by its used blocks,
    // where the destination takes them; else null.
    static std::shared_ptr<CloneInterface> usedBlockCopy(CloneEngineCalls& engine, ClonePoint& source,
                                                         ClonePoint& destination);
    // The sector size a volume's first bytes give, 0 when they hold no
    // XFS superblock.
    static std::uint32_t layoutUnitOf(std::span<const std::uint8_t> start);
    // The first block of a sector image, the image standing at its header
    // record (headerType its type); empty when its first run is not block 0.
    static std::vector<std::uint8_t> smartImageStart(TovImage_11& image, const ImagePartitionRecord& entry,
                                                     std::uint8_t headerType);

    const XfsSmartHeader& getSmartHeader() const noexcept { return smartHeader_; }
    std::uint32_t getSectorSize() const noexcept { return sectorSize_; }

protected:
    // An image check is never measured: its check pass restores with nothing written.
    bool measuring() const override;
    void measure() override;
    void capture() override;
    void restore(GrubHolder& grub, LiloHolder& lilo) override;
    // Only a disk or partition copy: any other option writes nothing.
    void copy(GrubHolder& grub, LiloHolder& lilo) override;

private:
    // Whether the driver copies the entry, and the marks it gets.
    bool takes(const ImagePartitionRecord& entry, int side, std::uint64_t& marks);
    void fillSmartHeader(const XfsSuperBlock& superBlock);
    // The used blocks of source partition from found and whether they may
    // go onto destination partition to; why not in damage_ when the
    // filesystem is damaged.
    struct UsedBlockPlan;
    bool planUsedBlockCopy(std::size_t from, std::size_t to, UsedBlockPlan& plan);
    void showDamage(std::size_t index) const;

    XfsSuperBlock superBlock_;
    XfsSmartHeader smartHeader_;
    std::uint32_t sectorSize_ = 512;
    std::uint32_t sectorsPerBlock_ = 0;
    const char* damage_ = nullptr;
};

} // namespace Tovra::Xfs
