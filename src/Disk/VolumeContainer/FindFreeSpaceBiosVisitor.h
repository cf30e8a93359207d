// The free-space search of MBR disks: free space counts only in a boot
// record with a fitting free slot; an extended partition or chain link is
// made with the volume where needed, the extended partition may grow or be
// cut back, and starts and ends go to cylinders or to the alignment.
#pragma once

#include "Disk/TreeHelpers/FindFreeSpaceVisitor.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"

#include <optional>
#include <vector>

namespace Tovra::Disk {

class PartitionNodeBootRecord;

class FindFreeSpaceBiosVisitor : public FindFreeSpaceVisitor {
public:
    FindFreeSpaceBiosVisitor(std::int64_t sectorsPerTrack, std::int64_t sectorsPerCylinder,
                             const Utilities::PropertySet& set, std::int64_t bytesPerBlock);
    ~FindFreeSpaceBiosVisitor() override;

    void handlePartitionNode(PartitionNode& node) override;
    void handlePartitionNodeBiosPartitionContainerPost(PartitionNodeBiosPartitionContainer& container) override;
    bool handlePartitionNodeBiosPartitionContainerAuxiliaryPre(
        PartitionNodeBiosPartitionContainerAuxiliary& container) override;
    bool handlePartitionNodeBiosPartitionContainerExtendedPre(
        PartitionNodeBiosPartitionContainerExtended& container) override;
    bool handlePartitionNodeBiosPartitionContainerMasterPre(PartitionNodeBiosPartitionContainerMaster& container) override;

    std::int64_t roundStart(std::int64_t start, std::int64_t lowerLimit, bool afterTrack) override;
    std::int64_t roundEnd(std::int64_t end, std::int64_t upperLimit) override;
    std::int64_t adjustPreferredSize(std::int64_t size) override;
    bool isSearching() override;
    bool needToCreateVolumeContainer(std::int64_t& overhead, bool& fillToEnd) override;
    bool offsetVolumeStart() override;
    bool acceptFreeSpace(FreeSpaceCandidate& candidate) override;

    bool noFreePrimarySlot() const noexcept { return mNoFreePrimarySlot; }

private:
    struct Flags {
        bool collecting = false;
        bool needContainer = false;
        bool containerTakesRegion = false;
        bool firstLogicalFree = false;
        bool shrinkPresent = false;
        std::int64_t shrinkStart = 0;
        std::int64_t shrinkSize = 0;
    };

    void backupCurrentContainer();
    bool slotTest(const PartitionNodeBootRecord& record) const;

    VolumePropertiesBios mBios;
    std::int64_t mSectorsPerTrack;
    std::int64_t mSectorsPerCylinder;
    bool mWantsContainer = false;
    bool mNoFreePrimarySlot = false;
    std::optional<std::int64_t> mAlignment;
    PartitionNodeBiosPartitionContainerMaster* mMaster = nullptr;
    std::uint64_t mExtendedIndex = 0;
    Flags mFlags;
    std::vector<Flags> mSaved;
};

} // namespace Tovra::Disk
