#include "WindowsRegistry/NtRegistryEntryList.h"
#include "WindowsRegistry/NtRegistryKeyListManager.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {

std::u16string upper(const std::u16string& name)
{
    std::u16string result = name;
    ExtLib::ucs2ToUpperInPlace(result);
    return result;
}
} // namespace

NtRegistryEntryList::~NtRegistryEntryList() = default;

bool NtRegistryEntryList::findEntry(const std::u16string& name, std::uint64_t& index, std::uint32_t& keyId)
{
    return doFindEntry(upper(name), index, keyId);
}

void NtRegistryEntryList::addEntry(const std::u16string& name, std::uint32_t keyId, bool& moved)
{
    doAddEntry(name, upper(name), keyId, moved);
}

NtRegistryLeafEntryList::NtRegistryLeafEntryList(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                                                 NtRegistryListNodeRef record)
    : cellServer_(cellServer), nkServer_(nkServer), record_(std::move(record)), type_(record_->getRecordType()),
      slots_(record_->getEntryCount())
{
}

const NtRegistryNkNodeRef& NtRegistryLeafEntryList::slot(std::uint64_t index)
{
    NtRegistryNkNodeRef& node = slots_[index];
    if (!node)
        node = nkServer_->getNode(record_->getEntryId(static_cast<std::uint32_t>(index)));
    return node;
}

std::u16string NtRegistryLeafEntryList::upperNameAt(std::uint64_t index)
{
    return slot(index)->getUpperCaseName();
}

std::uint64_t NtRegistryLeafEntryList::lowerBound(const std::u16string& upperName)
{
    std::uint64_t low = 0;
    std::uint64_t high = slots_.size();
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (upperNameAt(middle) < upperName)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool NtRegistryLeafEntryList::doFindEntry(const std::u16string& upperName, std::uint64_t& index, std::uint32_t& keyId)
{
    if (type_ == Nt::LI_TYPE_SIGNATURE) {
        const std::uint64_t at = lowerBound(upperName);
        if (at < slots_.size() && upperNameAt(at) == upperName) {
            index = at;
            keyId = record_->getEntryId(static_cast<std::uint32_t>(at));
            return true;
        }
        return false;
    }
    const bool lf = type_ == Nt::LF_TYPE_SIGNATURE;
    const std::uint32_t search = lf ? computeLfHint(upperName) : computeLhHash(upperName);
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        const std::uint32_t stored = record_->getEntryExtra(i);
        if ((lf ? upperCaseLfHint(stored) : stored) != search)
            continue;
        if (upperNameAt(i) == upperName) {
            index = i;
            keyId = record_->getEntryId(i);
            return true;
        }
    }
    return false;
}

std::uint32_t NtRegistryLeafEntryList::doGetNodeByIndex(std::uint64_t index)
{
    if (index >= slots_.size())
        return Nt::NO_CELL;
    return record_->getEntryId(static_cast<std::uint32_t>(index));
}

void NtRegistryLeafEntryList::doAddEntry(const std::u16string& name, const std::u16string& upperName,
                                         std::uint32_t keyId, bool& moved)
{
    const std::uint64_t position = lowerBound(upperName);
    std::uint32_t extra = 0;
    if (type_ == Nt::LF_TYPE_SIGNATURE)
        extra = computeLfHint(name);
    else if (type_ == Nt::LH_TYPE_SIGNATURE)
        extra = computeLhHash(upperName);
    record_->insertEntry(static_cast<std::uint32_t>(position), keyId, extra, moved);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(position), nkServer_->getNode(keyId));
}

void NtRegistryLeafEntryList::doRemoveEntry(std::uint64_t index)
{
    TOVRA_REGISTRY_CHECK(index < slots_.size(), "index < header->entryCount");
    record_->removeEntry(static_cast<std::uint32_t>(index));
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NtRegistryLeafEntryList::doDeleteList()
{
    cellServer_->freeCell(record_->getId());
}

NtRegistryRiEntryList::NtRegistryRiEntryList(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                                             NtRegistryKeyListManager* manager,
                                             std::shared_ptr<NtRegistryRiNode> record)
    : cellServer_(cellServer), nkServer_(nkServer), manager_(manager), record_(std::move(record))
{
    loadLeaves();
}

void NtRegistryRiEntryList::loadLeaves()
{
    leaves_.clear();
    for (std::uint32_t i = 0; i < record_->getEntryCount(); ++i) {
        Leaf leaf;
        leaf.list = manager_->getLeafList(record_->getEntryId(i));
        // The engine removes a leaf with its last entry; an empty one is damage.
        TOVRA_REGISTRY_CHECK(leaf.list->doGetEntryCount() > 0, "leaf->doGetEntryCount() > 0");
        leaves_.push_back(leaf);
    }
    computeFirstIndexes();
}

void NtRegistryRiEntryList::computeFirstIndexes()
{
    std::uint64_t first = 0;
    for (Leaf& leaf : leaves_) {
        leaf.firstIndex = first;
        first += leaf.list->doGetEntryCount();
    }
}

std::uint64_t NtRegistryRiEntryList::doGetEntryCount() const
{
    if (leaves_.empty())
        return 0;
    return leaves_.back().firstIndex + leaves_.back().list->doGetEntryCount();
}

std::size_t NtRegistryRiEntryList::findLeafByIndex(std::uint64_t index) const
{
    for (std::size_t i = 0; i < leaves_.size(); ++i)
        if (index < leaves_[i].firstIndex + leaves_[i].list->doGetEntryCount())
            return i;
    return 0;
}

std::u16string NtRegistryRiEntryList::upperNameAt(std::uint64_t index)
{
    const Leaf& leaf = leaves_[findLeafByIndex(index)];
    return leaf.list->upperNameAt(index - leaf.firstIndex);
}

std::uint32_t NtRegistryRiEntryList::doGetNodeByIndex(std::uint64_t index)
{
    if (index >= doGetEntryCount())
        return Nt::NO_CELL;
    const Leaf& leaf = leaves_[findLeafByIndex(index)];
    return leaf.list->getNodeByIndex(index - leaf.firstIndex);
}

bool NtRegistryRiEntryList::doFindEntry(const std::u16string& upperName, std::uint64_t& index, std::uint32_t& keyId)
{
    // The first leaf whose last name is not below the name.
    std::size_t low = 0;
    std::size_t high = leaves_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const Leaf& leaf = leaves_[middle];
        if (leaf.list->upperNameAt(leaf.list->doGetEntryCount() - 1) < upperName)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == leaves_.size() || upperName < leaves_[low].list->upperNameAt(0))
        return false;
    if (!leaves_[low].list->findEntry(upperName, index, keyId))
        return false;
    index += leaves_[low].firstIndex;
    return true;
}

void NtRegistryRiEntryList::doAddEntry(const std::u16string& name, const std::u16string& upperName,
                                       std::uint32_t keyId, bool& moved)
{
    moved = false;
    TOVRA_REGISTRY_CHECK(!leaves_.empty(), "!leaves.empty()");
    std::size_t position = leaves_.size() - 1;
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        const Leaf& leaf = leaves_[i];
        if (!(leaf.list->upperNameAt(leaf.list->doGetEntryCount() - 1) < upperName)) {
            position = i;
            break;
        }
    }
    bool leafMoved = false;
    leaves_[position].list->addEntry(name, keyId, leafMoved);
    if (leafMoved)
        record_->setEntry(static_cast<std::uint32_t>(position), leaves_[position].list->doGetId());
    computeFirstIndexes();
}

void NtRegistryRiEntryList::doRemoveEntry(std::uint64_t index)
{
    TOVRA_REGISTRY_CHECK(index < doGetEntryCount(), "index < entryCount");
    const std::size_t position = findLeafByIndex(index);
    Leaf& leaf = leaves_[position];
    leaf.list->removeEntry(index - leaf.firstIndex);
    if (leaf.list->doGetEntryCount() == 0) {
        leaf.list->deleteList();
        record_->removeEntry(static_cast<std::uint32_t>(position));
        leaves_.erase(leaves_.begin() + static_cast<std::ptrdiff_t>(position));
    }
    computeFirstIndexes();
}

void NtRegistryRiEntryList::doDeleteList()
{
    cellServer_->freeCell(record_->getId());
}

void NtRegistryRiEntryList::splitFullLeaves(bool& moved)
{
    moved = false;
    bool split = false;
    for (std::size_t i = 0; i < leaves_.size(); ++i) {
        if (leaves_[i].list->doGetEntryCount() <= NtRegistryKeyListManager::kMaxLeafEntries)
            continue;
        const std::uint32_t upperHalf = manager_->splitLeaf(leaves_[i].list->getRecord());
        bool riMoved = false;
        record_->insertEntry(static_cast<std::uint32_t>(i + 1), upperHalf, 0, riMoved);
        moved = moved || riMoved;
        split = true;
        break;
    }
    if (split)
        loadLeaves();
}

} // namespace Tovra::WindowsRegistry
