#include "Disk/VolumeContainer/FindFreeSpaceBiosVisitor.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/VolumeProperties/VolumeProperties.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "FindFreeSpaceBiosVisitor";

std::int64_t floorTo(std::int64_t value, std::int64_t unit)
{
    std::int64_t q = value / unit;
    if (value % unit != 0 && value < 0) {
        --q;
    }
    return q * unit;
}

} // namespace

FindFreeSpaceBiosVisitor::FindFreeSpaceBiosVisitor(std::int64_t sectorsPerTrack, std::int64_t sectorsPerCylinder,
                                                   const Utilities::PropertySet& set, std::int64_t bytesPerBlock)
    : FindFreeSpaceVisitor(0, set, bytesPerBlock), mBios(set), mSectorsPerTrack(std::max<std::int64_t>(1, sectorsPerTrack)),
      mSectorsPerCylinder(std::max<std::int64_t>(1, sectorsPerCylinder))
{
    Core::TraceScope scope(kClassName, "ctor");
    const VolumeProperties& p = getVolumeProperties();
    mWantsContainer = p.isRoleAvailable() && isVolumeContainerRole(static_cast<PartitionNodeRole>(p.getRole()));
    if (p.isAlignmentAvailable()) {
        mAlignment = static_cast<std::int64_t>(p.getAlignment());
    }
}

FindFreeSpaceBiosVisitor::~FindFreeSpaceBiosVisitor() = default;

void FindFreeSpaceBiosVisitor::backupCurrentContainer()
{
    mSaved.push_back(mFlags);
    mFlags.collecting = false;
    mFlags.needContainer = false;
    mFlags.containerTakesRegion = false;
    mFlags.firstLogicalFree = false;
    mFlags.shrinkPresent = false;
}

bool FindFreeSpaceBiosVisitor::slotTest(const PartitionNodeBootRecord& record) const
{
    if (mBios.isParentBootRecordSectorAvailable()
        && static_cast<std::uint64_t>(mBios.getParentBootRecordSector()) != record.getBlockDevice()->getAbsoluteLba(0)) {
        return false;
    }
    if (!mBios.isSlotNumberAvailable()) {
        return true;
    }
    const std::uint64_t slot = mBios.getSlotNumber();
    return slot < record.getSlotCount() && !record.isSlotUsed(slot);
}

bool FindFreeSpaceBiosVisitor::handlePartitionNodeBiosPartitionContainerMasterPre(
    PartitionNodeBiosPartitionContainerMaster& master)
{
    backupCurrentContainer();
    mMaster = &master;
    const BootRecordPtr record = master.getBootRecord();
    bool freeSlot = false;
    for (std::uint64_t slot = 0; slot < record->getSlotCount(); ++slot) {
        freeSlot = freeSlot || !record->isSlotUsed(slot);
    }
    bool hasExtended = false;
    bool hasVolume = false;
    mExtendedIndex = master.getChildCount();
    for (std::uint64_t i = 0; i < master.getChildCount(); ++i) {
        const PartitionNodeRole role = master.getChild(i)->getRole();
        if (isVolumeContainerRole(role)) {
            mExtendedIndex = i;
            hasExtended = true;
        } else if (role == PartitionNodeRole::Volume) {
            hasVolume = true;
        }
    }
    const std::uint32_t type = mBios.getVolumeType();
    if (type == 0 || type == 1) {
        if (!freeSlot) {
            mNoFreePrimarySlot = true;
        } else if (!mWantsContainer) {
            mFlags.collecting = slotTest(*record);
            if (mFlags.collecting && type == 0 && !hasExtended && hasVolume) {
                mFlags.needContainer = true;
                mFlags.containerTakesRegion = true;
            }
        } else if (!hasExtended) {
            mFlags.collecting = slotTest(*record);
        }
    } else if (type == 2 && !hasExtended) {
        if (!freeSlot) {
            mNoFreePrimarySlot = true;
        } else {
            mFlags.collecting = slotTest(*record);
            if (mFlags.collecting && !mWantsContainer) {
                mFlags.needContainer = true;
                mFlags.containerTakesRegion = true;
            }
        }
    }
    return FindFreeSpaceVisitor::handlePartitionNodePre(master);
}

bool FindFreeSpaceBiosVisitor::handlePartitionNodeBiosPartitionContainerExtendedPre(
    PartitionNodeBiosPartitionContainerExtended& data)
{
    backupCurrentContainer();
    const std::uint32_t type = mBios.getVolumeType();
    if ((type == 0 || type == 2) && data.getBootRecord() != nullptr) {
        BootRecordPtr record = data.getBootRecord();
        if (mWantsContainer && !data.getChain().empty() && data.getChain().back()->getOwnBootRecord() != nullptr) {
            record = data.getChain().back()->getOwnBootRecord();
        }
        mFlags.collecting = slotTest(*record);
        if (mFlags.collecting && !mWantsContainer) {
            if (data.getLogicalPartition() == nullptr) {
                mFlags.firstLogicalFree = true;
            } else {
                mFlags.needContainer = true;
            }
        }
    }

    if (mMaster != nullptr && mExtendedIndex < mMaster->getChildCount()) {
        const std::uint64_t count = data.getChildCount();
        std::int64_t tailStart = static_cast<std::int64_t>(data.getBlockDevice()->getBlockCount());
        std::int64_t tailSize = 0;
        if (count > 0 && data.getChild(count - 1)->getRole() == PartitionNodeRole::FreeSpace) {
            tailStart = data.getChild(count - 1)->getStart();
            tailSize = data.getChild(count - 1)->getBlockCount();
        }
        std::int64_t beforeSize = 0;
        if (tailStart == 0 && mExtendedIndex > 0) {
            const PartitionNodePtr before = mMaster->getChild(mExtendedIndex - 1);
            if (before->getRole() == PartitionNodeRole::FreeSpace) {
                beforeSize = before->getBlockCount();
            }
        }
        const PartitionNodePtr extended = mMaster->getChild(mExtendedIndex);
        std::int64_t afterStart = extended->getEnd();
        std::int64_t afterSize = 0;
        if (mExtendedIndex + 1 < mMaster->getChildCount()) {
            const PartitionNodePtr after = mMaster->getChild(mExtendedIndex + 1);
            if (after->getRole() == PartitionNodeRole::FreeSpace) {
                afterStart = after->getStart();
                afterSize = after->getBlockCount();
            }
        }
        if (afterSize > 0 && mFlags.collecting) {
            std::int64_t overhead = 0;
            bool fillToEnd = false;
            const bool needContainer = needToCreateVolumeContainer(overhead, fillToEnd);
            addFreeSpace(&data, tailStart, tailStart + tailSize + afterSize, needContainer, overhead, fillToEnd, 0,
                         true, mMaster, mExtendedIndex, 0);
        }
        if (tailSize >= 1 && slotTest(*mMaster->getBootRecord()) && (type == 0 || type == 1)) {
            mFlags.shrinkPresent = true;
            mFlags.shrinkStart = afterStart - beforeSize - tailSize - data.getStart();
            mFlags.shrinkSize = afterSize + beforeSize + tailSize - data.getStart();
        }
    }
    return FindFreeSpaceVisitor::handlePartitionNodePre(data);
}

bool FindFreeSpaceBiosVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPre(
    PartitionNodeBiosPartitionContainerAuxiliary& aux)
{
    backupCurrentContainer();
    const std::uint32_t type = mBios.getVolumeType();
    if ((type == 0 || type == 2) && !mWantsContainer && aux.getLogicalPartition() == nullptr
        && aux.getBootRecord() != nullptr) {
        mFlags.collecting = slotTest(*aux.getBootRecord());
    }
    return FindFreeSpaceVisitor::handlePartitionNodePre(aux);
}

void FindFreeSpaceBiosVisitor::handlePartitionNodeBiosPartitionContainerPost(PartitionNodeBiosPartitionContainer& container)
{
    if (mFlags.shrinkPresent && mMaster != nullptr) {
        addFreeSpace(mMaster, mFlags.shrinkStart, mFlags.shrinkStart + mFlags.shrinkSize, false, 0, false, 1, true,
                     mMaster, mExtendedIndex, 0);
    }
    if (!mSaved.empty()) {
        mFlags = mSaved.back();
        mSaved.pop_back();
    }
    FindFreeSpaceVisitor::handlePartitionNodePost(container);
}

void FindFreeSpaceBiosVisitor::handlePartitionNode(PartitionNode& node)
{
    if (mFlags.firstLogicalFree && node.getRole() == PartitionNodeRole::FreeSpace) {
        mFlags.needContainer = node.getStart() != 0;
    }
    FindFreeSpaceVisitor::handlePartitionNode(node);
}

bool FindFreeSpaceBiosVisitor::acceptFreeSpace(FreeSpaceCandidate& candidate)
{
    if (candidate.owner == nullptr || candidate.ownerIndex >= candidate.owner->getChildCount()) {
        return false;
    }
    const PartitionNodePtr extended = candidate.owner->getChild(candidate.ownerIndex);
    if (candidate.container == candidate.owner) {
        if (candidate.start >= extended->getEnd()) {
            return false;
        }
        candidate.ownerOffset = extended->getStart() < candidate.start ? candidate.start - extended->getStart() : 0;
        return true;
    }
    const std::int64_t neededEnd = candidate.needContainer ? candidate.newContainerStart + candidate.newContainerSize
                                                           : candidate.start + candidate.size;
    if (static_cast<std::int64_t>(candidate.container->getBlockDevice()->getBlockCount()) >= neededEnd) {
        return false;
    }
    candidate.ownerOffset = neededEnd + candidate.container->getStart();
    return true;
}

std::int64_t FindFreeSpaceBiosVisitor::roundStart(std::int64_t start, std::int64_t lowerLimit, bool afterTrack)
{
    if (mAlignment) {
        if (*mAlignment == 0) {
            return start;
        }
        std::int64_t r = floorTo(start, *mAlignment);
        if (r < lowerLimit) {
            r += *mAlignment;
        }
        return r;
    }
    const std::int64_t b = floorTo(start, mSectorsPerCylinder);
    std::int64_t result = b >= lowerLimit ? b : b + mSectorsPerCylinder;
    if (afterTrack && b + mSectorsPerTrack >= lowerLimit) {
        result = std::min(result, b + mSectorsPerTrack);
    }
    return result;
}

std::int64_t FindFreeSpaceBiosVisitor::roundEnd(std::int64_t end, std::int64_t upperLimit)
{
    const std::int64_t unit = mAlignment ? *mAlignment : mSectorsPerCylinder;
    if (unit == 0) {
        return end;
    }
    const std::int64_t down = floorTo(end, unit);
    if (end < upperLimit) {
        const std::int64_t up = down == end ? end : down + unit;
        return up <= upperLimit ? up : down;
    }
    return down;
}

std::int64_t FindFreeSpaceBiosVisitor::adjustPreferredSize(std::int64_t size)
{
    return size > mSectorsPerCylinder ? size - mSectorsPerCylinder + 1 : size;
}

bool FindFreeSpaceBiosVisitor::isSearching() { return mFlags.collecting; }

bool FindFreeSpaceBiosVisitor::needToCreateVolumeContainer(std::int64_t& overhead, bool& fillToEnd)
{
    if (!mFlags.needContainer) {
        return false;
    }
    overhead = 1;
    fillToEnd = mFlags.containerTakesRegion;
    return true;
}

bool FindFreeSpaceBiosVisitor::offsetVolumeStart() { return !mWantsContainer; }

} // namespace Tovra::Disk
