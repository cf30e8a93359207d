// A boot record with the partition container behind it: the whole disk
// (master boot record, master container), an extended partition (its first
// extended boot record, extended container) or a link of the extended chain
// (its extended boot record, auxiliary container).
#pragma once

#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"

namespace Tovra::Disk {

class PartitionNodeBiosPartitionContainer;
class PartitionNodeBootRecord;
class PartitionNodeDisk;

class PartitionNodeBiosDisk : public PartitionNodeBiosPartition {
public:
    enum class Kind { Extended, Auxiliary };

    // A new BIOS disk on the area: zeroes blocks 1, 6 and 0, writes a fresh
    // master boot record (bootCode: 446 bytes, or null) and makes an empty
    // master container over blocks 1 to the end.
    PartitionNodeBiosDisk(const std::shared_ptr<BlockDevice>& diskDevice, const std::shared_ptr<BlockDevice>& area,
                          const std::uint8_t* bootCode, std::uint32_t windows9xId, std::uint32_t windowsNtId,
                          bool useBootFile);
    // A loaded BIOS disk; reportedCount is the count the disk reported.
    PartitionNodeBiosDisk(const std::shared_ptr<BlockDevice>& diskDevice, const std::shared_ptr<BlockDevice>& area,
                          std::int64_t reservedBlocks, const std::shared_ptr<PartitionNodeBootRecord>& bootRecord,
                          const std::shared_ptr<PartitionNodeBootRecord>& overlay, std::uint64_t reportedCount);
    // An extended partition or a chain link held by slot of holder; with a
    // sector, the record is loaded from it (and nothing is written), else a
    // new one is made in memory.
    PartitionNodeBiosDisk(Kind kind, const std::shared_ptr<BlockDevice>& extent,
                          const std::shared_ptr<PartitionNodeBootRecord>& holder, std::uint64_t slot,
                          std::uint64_t level, bool lbaOnly, const std::uint8_t* sector);
    ~PartitionNodeBiosDisk() override;

    // The BIOS disk of the disk node, a superdisk, or none.
    static PartitionNodePtr load(PartitionNodeDisk& disk, bool useBootFile);

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    PartitionNodePtr getChild(std::uint64_t index) const override;
    bool canSetFinish(std::int64_t newFinish) const override;
    void setFinish(std::int64_t newFinish) override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    bool prepareDeleteChild(std::uint64_t index) override;
    bool prepareForDeletion() override;
    bool prepareForTruncate(std::int64_t newCount) override;
    void expandTo(std::int64_t newCount) override;

    // Hands the boot records (the overlay record left out) to the operating
    // system; false when the drive takes no layout or refuses it.
    bool updateNativeDiskLayout();

    const std::shared_ptr<PartitionNodeBootRecord>& getOwnBootRecord() const noexcept { return mOwnRecord; }
    const std::shared_ptr<PartitionNodeBootRecord>& getOverlayBootRecord() const noexcept { return mOverlay; }
    const std::shared_ptr<PartitionNodeBiosPartitionContainer>& getContainer() const noexcept { return mContainer; }
    std::int64_t getReservedBlockCount() const noexcept { return mReserved; }

private:
    std::int64_t mReserved = 1;
    std::shared_ptr<PartitionNodeBootRecord> mOwnRecord;
    std::shared_ptr<PartitionNodeBootRecord> mOverlay;
    std::shared_ptr<PartitionNodeBiosPartitionContainer> mContainer;
    bool mDeleting = false;
};

} // namespace Tovra::Disk
