#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <algorithm>
#include <set>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosPartitionContainerExtendedRegistered = registerNodeKind<PartitionNodeBiosPartitionContainerExtended, PartitionNodeBiosPartitionContainer>();

constexpr const char* kClassName = "PartitionNodeBiosPartitionContainerExtended";


} // namespace

PartitionNodeBiosPartitionContainerExtended::PartitionNodeBiosPartitionContainerExtended(
    const std::shared_ptr<BlockDevice>& extent, std::int64_t lbaBase, const BootRecordPtr& bootRecord,
    std::uint64_t level, bool lbaOnly)
    : PartitionNodeBiosPartitionContainer(extent, lbaBase), mLevel(level), mBootRecord(bootRecord), mLbaOnly(lbaOnly)
{
    Core::TraceScope scope(kClassName, "loadConstructor");
    walkChain();
}

PartitionNodeBiosPartitionContainerExtended::~PartitionNodeBiosPartitionContainerExtended() = default;

void PartitionNodeBiosPartitionContainerExtended::walkChain()
{
    std::set<std::uint64_t> visited{mBootRecord->getBlockDevice()->getAbsoluteLba(0)};
    bool atStart = true;
    bool followed = true;
    while (followed) {
        followed = false;
        const BootRecordPtr record = atStart ? mBootRecord : mChain.back()->getOwnBootRecord();
        for (std::uint64_t i = 0; i < record->getSlotCount() && i < 2; ++i) {
            const std::uint8_t type = record->getSystemId(i);
            if (!record->isSlotUsed(i) || type == 0) {
                continue;
            }
            if (isExtendedSystemId(type)) {
                if (followed) {
                    continue;
                }
                std::int64_t start = 0;
                std::int64_t count = 0;
                if (!getSlotBlockRange(*record, i, start, count)) {
                    continue;
                }
                const std::uint64_t block = getBlockDevice()->getAbsoluteLba(static_cast<std::uint64_t>(start));
                if (visited.count(block) != 0 || mChain.size() >= kMaxExtendedChainLinks) {
                    addLoadError(kClassName, i,
                                 "The chain of extended boot records leads back to block " + std::to_string(block)
                                     + " or is too long; it is read up to there");
                    return;
                }
                const std::shared_ptr<PartitionNodeBiosDisk> link = makeContainerFromSlot(record, i);
                if (link == nullptr) {
                    continue;
                }
                const std::size_t errors = getLoadErrors().size();
                if (!placeLoadedNode(link, i)) {
                    if (getLoadErrors().size() == errors) {
                        addLoadError(kClassName, i, "An extended boot record link does not fit its partition");
                    }
                    return;
                }
                visited.insert(block);
                mChain.push_back(link);
                followed = true;
            } else if (atStart) {
                const BiosPartitionPtr node = makePartitionFromSlot(record, i);
                if (node != nullptr) {
                    placeLoadedNode(node, i);
                    setSlotNode(node, i);
                } else {
                    noteEntryOutside(*record, i);
                }
            }
        }
        atStart = false;
    }
}

BootRecordPtr PartitionNodeBiosPartitionContainerExtended::getBootRecord() const { return mBootRecord; }
std::uint64_t PartitionNodeBiosPartitionContainerExtended::getNestingLevel() const { return mLevel; }
std::uint64_t PartitionNodeBiosPartitionContainerExtended::getSlotCount() const { return 1; }
bool PartitionNodeBiosPartitionContainerExtended::isLbaOnly() const { return mLbaOnly; }

bool PartitionNodeBiosPartitionContainerExtended::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosPartitionContainerExtendedPre(*this);
}

void PartitionNodeBiosPartitionContainerExtended::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosPartitionContainerExtendedPost(*this);
}

BiosPartitionPtr PartitionNodeBiosPartitionContainerExtended::findSlotNode(std::uint64_t index) const
{
    const PartitionNodePtr child = getChild(index);
    if (child == nullptr) {
        return {};
    }
    if (mLogical != nullptr && mLogical == child) {
        return mLogical;
    }
    for (const std::shared_ptr<PartitionNodeBiosDisk>& link : mChain) {
        if (link == child) {
            return link;
        }
    }
    return {};
}

void PartitionNodeBiosPartitionContainerExtended::setSlotNode(const BiosPartitionPtr& node, std::uint64_t)
{
    mLogical = node;
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerExtended::createDiskNode(
    std::int64_t start, std::int64_t count, const BootRecordPtr& record, std::uint64_t slot)
{
    return std::make_shared<PartitionNodeBiosDisk>(PartitionNodeBiosDisk::Kind::Auxiliary,
                                                   makeWindow(getBlockDevice(), start, count), record, slot, mLevel + 1,
                                                   mLbaOnly, nullptr);
}

std::shared_ptr<PartitionNodeBiosDisk> PartitionNodeBiosPartitionContainerExtended::loadDiskNode(
    std::int64_t start, std::int64_t count, const BootRecordPtr& record, std::uint64_t slot, const std::uint8_t* sector)
{
    return std::make_shared<PartitionNodeBiosDisk>(PartitionNodeBiosDisk::Kind::Auxiliary,
                                                   makeWindow(getBlockDevice(), start, count), record, slot, mLevel + 1,
                                                   mLbaOnly, sector);
}

PartitionNodePtr PartitionNodeBiosPartitionContainerExtended::doAddChild(std::int64_t start, std::int64_t count,
                                                                         PartitionNodeRole role,
                                                                         PartitionNodeFormat format,
                                                                         bool useGivenSlot, std::uint64_t slot)
{
    Core::TraceScope scope(kClassName, "doAddChild");
    std::uint8_t type = 0x06;
    systemIdFromRoleAndFormat(role, format, type);
    if (isExtendedSystemId(type)) {
        if (useGivenSlot && slot != 1) {
            return {};
        }
        const BootRecordPtr holder = mChain.empty() ? mBootRecord : mChain.back()->getOwnBootRecord();
        const std::shared_ptr<PartitionNodeBiosDisk> link = createContainerInSlot(holder, 1, start, count, role, format);
        if (link != nullptr) {
            mChain.push_back(link);
        }
        return link;
    }
    if (mLogical != nullptr || (useGivenSlot && slot != 0)) {
        return {};
    }
    mLogical = createPartitionInSlot(mBootRecord, 0, start, count, role, format);
    return mLogical;
}

void PartitionNodeBiosPartitionContainerExtended::doDeleteChild(std::uint64_t index)
{
    Core::TraceScope scope(kClassName, "doDeleteChild");
    const PartitionNodePtr child = getChild(index);
    if (child == nullptr) {
        return;
    }
    if (mLogical != nullptr && child == mLogical) {
        mLogical->deleteFromBootRecord();
        mLogical->allowRemoval(true);
        mLogical.reset();
        mChildren.deleteNode(index);
        return;
    }
    auto it = std::find(mChain.begin(), mChain.end(), child);
    if (it == mChain.end()) {
        return;
    }
    const std::shared_ptr<PartitionNodeBiosDisk> link = *it;
    link->allowRemoval(true);
    if (std::next(it) == mChain.end()) {
        link->deleteFromBootRecord();
    } else {
        (*std::next(it))->switchBootRecord(link->getBootRecord(), getLbaBase());
    }
    mChain.erase(it);
    mChildren.deleteNode(index);
}

} // namespace Tovra::Disk
