// The area behind a boot record: its children (partitions, nested BIOS disk
// nodes, reserved nodes, free space) in an extent collection, loaded from
// the record's slots and written back to them on every change.
#pragma once

#include "Disk/PartitionNode/PartitionExtentCollection.h"
#include "Disk/PartitionNode/PartitionLoadErrors.h"
#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeBiosDisk;
class PartitionNodeBiosPartition;
class PartitionNodeBootRecord;

using BiosPartitionPtr = std::shared_ptr<PartitionNodeBiosPartition>;
using BootRecordPtr = std::shared_ptr<PartitionNodeBootRecord>;

class PartitionNodeBiosPartitionContainer : public PartitionNode, public PartitionLoadErrors {
public:
    // lbaBase: what a slot's start LBA is at the container's first block.
    PartitionNodeBiosPartitionContainer(const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase);
    ~PartitionNodeBiosPartitionContainer() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    bool isContainer() const override;
    std::uint64_t getChildCount() const override;
    PartitionNodePtr getChild(std::uint64_t index) const override;
    void setStart(std::int64_t newStart, bool keepFinish) override;
    // n: the container's new block count.
    void setFinish(std::int64_t n) override;
    bool doAcceptPre(PartitionNodeVisitor& visitor) override;
    void doAcceptPost(PartitionNodeVisitor& visitor) override;
    bool prepareDeleteChild(std::uint64_t index) override;
    bool doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd) override;
    bool doTruncateChild(std::uint64_t index, std::int64_t newCount) override;
    bool doExpandChild(std::uint64_t index, std::int64_t newCount) override;

    virtual BootRecordPtr getBootRecord() const = 0;
    virtual std::uint64_t getNestingLevel() const = 0;
    // Shrinks to one block when only free space is left.
    virtual bool releaseExtent();
    // False when a partition reaches past n.
    virtual bool truncateExtent(std::int64_t n);
    virtual void extendExtent(std::int64_t n);
    virtual std::uint64_t getSlotCount() const = 0;
    // The slot node that is child index, or none.
    virtual BiosPartitionPtr findSlotNode(std::uint64_t index) const = 0;
    virtual std::shared_ptr<PartitionNodeBiosDisk> createDiskNode(std::int64_t start, std::int64_t count,
                                                                  const BootRecordPtr& record, std::uint64_t slot) = 0;
    virtual std::shared_ptr<PartitionNodeBiosDisk> loadDiskNode(std::int64_t start, std::int64_t count,
                                                                const BootRecordPtr& record, std::uint64_t slot,
                                                                const std::uint8_t* sector) = 0;
    virtual void setSlotNode(const BiosPartitionPtr& node, std::uint64_t slot) = 0;
    virtual bool isLbaOnly() const = 0;

    // The slot's range in the container's blocks (LBA fields, else CHS
    // values where the container consults them).
    bool getSlotBlockRange(const PartitionNodeBootRecord& record, std::uint64_t slot, std::int64_t& start,
                           std::int64_t& count);
    void loadPartitions();
    std::shared_ptr<PartitionNodeBiosDisk> makeContainerFromSlot(const BootRecordPtr& record, std::uint64_t slot);
    BiosPartitionPtr makePartitionFromSlot(const BootRecordPtr& record, std::uint64_t slot);
    BiosPartitionPtr createPartitionInSlot(const BootRecordPtr& record, std::uint64_t slot, std::int64_t start,
                                           std::int64_t count, PartitionNodeRole role, PartitionNodeFormat format);
    std::shared_ptr<PartitionNodeBiosDisk> createContainerInSlot(const BootRecordPtr& record, std::uint64_t slot,
                                                                 std::int64_t start, std::int64_t count,
                                                                 PartitionNodeRole role, PartitionNodeFormat format);
    bool insertNode(const PartitionNodePtr& node);

    std::int64_t getLbaBase() const noexcept { return mLbaBase; }
    const PartitionExtentCollection& getExtents() const noexcept { return mChildren; }

protected:
    // Places a node loaded from a slot. One that overlaps an earlier
    // partition is not placed, and the slot is reported as a load error;
    // one that overlaps only reserved nodes is not placed either.
    bool placeLoadedNode(const PartitionNodePtr& node, std::uint64_t slot);
    // Keeps a load error for an entry whose range lies outside the container
    // (a GPT's protective entry is meant to reach past the disk's end).
    void noteEntryOutside(const PartitionNodeBootRecord& record, std::uint64_t slot);
    virtual bool isReservedNode(const PartitionNode& node) const;
    // True when the range can go into a slot entry relative to the base.
    bool fitsEntry(std::int64_t start, std::int64_t count) const;

    PartitionExtentCollection mChildren;

private:
    std::shared_ptr<BlockDevice> mDevice;
    std::int64_t mLbaBase;
};

} // namespace Tovra::Disk
