#include "Filesystem/Ntfs/NTFSIndexBlock.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"
#include "Filesystem/Status/ClassLog.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexBlock";
constexpr const char* kSource = "src/Filesystem/NTFSIndexBlock";

using namespace NTFSIndexNodeHeader;

} // namespace

bool NTFSIndexBlockCacheKey::operator<(const NTFSIndexBlockCacheKey& other) const
{
    if (baseRecordNumber != other.baseRecordNumber)
        return baseRecordNumber < other.baseRecordNumber;
    if (attributeInstance != other.attributeInstance)
        return attributeInstance < other.attributeInstance;
    if (anyVcn || other.anyVcn)
        return false;
    return vcn < other.vcn;
}

bool NTFSIndexBlockCacheKey::operator==(const NTFSIndexBlockCacheKey& other) const
{
    return baseRecordNumber == other.baseRecordNumber && attributeInstance == other.attributeInstance &&
           (anyVcn || other.anyVcn || vcn == other.vcn);
}

NTFSIndexBlock::NTFSIndexBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index,
                               const NTFSIndexBlockCacheKey& key)
    : index_(index), indexPointer_(index.get()), stream_(stream), key_(key),
      blockLength_(index ? index->getBufferSize() : 0), bytesPerVcn_(index ? index->getBytesPerVcn() : 0)
{
    Core::TraceScope trace(kClassName, "Constructor from persistence");
}

NTFSIndexBlock::NTFSIndexBlock(const NTFSIndexBlockHandle& source, std::int64_t vcn)
    : index_(source->index_), indexPointer_(source->indexPointer_), stream_(source->stream_),
      key_(source->key_.withVcn(vcn)), blockLength_(indexPointer_ ? indexPointer_->getBufferSize() : 0),
      bytesPerVcn_(indexPointer_ ? indexPointer_->getBytesPerVcn() : 0)
{
    Core::TraceScope trace(kClassName, "copy constructor");
}

NTFSIndexBlock::~NTFSIndexBlock() = default;

void NTFSIndexBlock::allocateStorage(std::uint32_t length, std::uint32_t alignment)
{
    storage_.assign(std::size_t{length} + alignment, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
    const std::uintptr_t pad = alignment == 0 ? 0 : (alignment - address % alignment) % alignment;
    blockStart_ = storage_.data() + pad;
}

void NTFSIndexBlock::repointEntries()
{
    for (std::size_t i = 0; i < entryTable_.size(); ++i)
        entryTable_[i]->setPositionInParentBlock(entryTable_[i]->getOffsetInBlock(), i);
}

std::uint32_t NTFSIndexBlock::getBufferLength()
{
    return blockLength_;
}

std::uint8_t NTFSIndexBlock::getIndexNodeFlags() const
{
    return nodeHeader_[kFlags];
}

void NTFSIndexBlock::setIndexNodeFlags(std::uint8_t flags)
{
    nodeHeader_[kFlags] = flags;
    dirty_ = true;
}

std::uint32_t NTFSIndexBlock::getEntriesOffset() const
{
    return Core::loadLittleEndian32(nodeHeader_ + kEntriesOffset);
}

std::uint32_t NTFSIndexBlock::getUsedSize() const
{
    return Core::loadLittleEndian32(nodeHeader_ + kUsedSize);
}

std::uint32_t NTFSIndexBlock::getAllocatedSize() const
{
    return Core::loadLittleEndian32(nodeHeader_ + kAllocatedSize);
}

void NTFSIndexBlock::setEntriesOffset(std::uint32_t value)
{
    Core::storeLittleEndian32(nodeHeader_ + kEntriesOffset, value);
}

void NTFSIndexBlock::setUsedSize(std::uint32_t value)
{
    Core::storeLittleEndian32(nodeHeader_ + kUsedSize, value);
}

void NTFSIndexBlock::setAllocatedSize(std::uint32_t value)
{
    Core::storeLittleEndian32(nodeHeader_ + kAllocatedSize, value);
}

std::uint32_t NTFSIndexBlock::getEntryCount() const
{
    return savedEntryCount_ != 0 ? savedEntryCount_ : static_cast<std::uint32_t>(entryTable_.size());
}

void NTFSIndexBlock::setIndex(const NTFSIndexHandle& index)
{
    index_ = index;
    indexPointer_ = index.get();
}

void NTFSIndexBlock::releaseIndex()
{
    index_.reset();
    indexPointer_ = nullptr;
}

NTFSIndexBlock::EntryPointer NTFSIndexBlock::getIndexEntry(std::uint64_t number) const
{
    return number < entryTable_.size() ? entryTable_[static_cast<std::size_t>(number)] : nullptr;
}

NTFSIndexBlock::EntryPointer NTFSIndexBlock::getLastIndexEntry() const
{
    TOVRA_ASSERT(!entryTable_.empty());
    return entryTable_.back();
}

void NTFSIndexBlock::logLine(const char* text) const
{
    if (indexPointer_ && indexPointer_->isLoggingEnabled())
        writeClassLog(kClassName, 2, text);
}

std::uint64_t NTFSIndexBlock::binarySearch(const std::uint8_t* searchEntry, int& comparison)
{
    Core::TraceScope trace(kClassName, "binarySearch");
    TOVRA_ASSERT(!entryTable_.empty());
    const std::size_t last = entryTable_.size() - 1;
    if (last == 0) {
        comparison = 1;
        return 0;
    }
    std::size_t lo = 0;
    std::size_t hi = last;
    while (lo != hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (mid == last) {
            hi = mid;
            continue;
        }
        const int c = indexPointer_->collate(searchEntry, entryTable_[mid]->getEntry());
        comparison = c;
        if (c == 1)
            lo = mid + 1;
        else
            hi = mid;
    }
    comparison = lo == last ? 1 : indexPointer_->collate(searchEntry, entryTable_[lo]->getEntry());
    return lo;
}

void NTFSIndexBlock::replaceFrom(std::size_t number, std::uint32_t offset)
{
    for (std::size_t i = number; i < entryTable_.size(); ++i) {
        entryTable_[i]->setPositionInParentBlock(offset, i);
        offset += entryTable_[i]->getEntryLength();
    }
}

void NTFSIndexBlock::loadEntries(NTFSIndexBlockHandle self)
{
    Core::TraceScope trace(kClassName, "loadEntries");
    entryTable_.clear();
    const std::uint32_t limit = getBufferLimit();
    const std::uint32_t used = getUsedSize();
    std::uint32_t offset = getEntriesOffset();
    if (offset >= limit)
        return;
    if (used > limit)
        throwNTFSBadDataError(kSource, __LINE__);
    while (true) {
        // Every entry lies within the used size; the last one is the end entry.
        if (offset >= used || !NTFSIndexEntry::isWellFormed(nodeHeader_ + offset, used - offset))
            throwNTFSBadDataError(kSource, __LINE__);
        auto entry = std::make_shared<NTFSIndexEntry>(self, offset, entryTable_.size());
        entryTable_.push_back(entry);
        if (entry->isEndEntry())
            break;
        offset += entry->getEntryLength();
    }
}

bool NTFSIndexBlock::notifyUpdate(std::uint32_t offset, std::uint32_t oldLength, std::uint32_t newLength)
{
    const std::uint32_t used = getUsedSize();
    if (offset + oldLength > used)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t tail = used - offset - oldLength;
    if (newLength > oldLength) {
        if (getFreeRoom() < newLength - oldLength)
            throwNTFSUnexpectedError(kSource, 882);
        std::memmove(nodeHeader_ + offset + newLength, nodeHeader_ + offset + oldLength, tail);
        setUsedSize(used + newLength - oldLength);
    } else if (newLength < oldLength) {
        std::memmove(nodeHeader_ + offset + newLength, nodeHeader_ + offset + oldLength, tail);
        setUsedSize(used - (oldLength - newLength));
        if (isRoot()) {
            setAllocatedSize(getUsedSize());
            if (!stream_.hasAttribute() || !stream_.getAttribute()->setLength(getBufferLength()))
                throwNTFSUnexpectedError(kSource, 909);
        }
    }
    dirty_ = true;
    return true;
}

bool NTFSIndexBlock::createEntryAtIndex(NTFSIndexBlockHandle self, const std::uint8_t* entry, std::uint64_t number)
{
    Core::TraceScope trace(kClassName, "createEntryAtIndex");
    const std::uint32_t length = Core::loadLittleEndian16(entry + NTFSIndexEntryLayout::kEntryLength);
    if (getFreeRoom() < length)
        return false;
    TOVRA_ASSERT(number < entryTable_.size());
    const auto k = static_cast<std::size_t>(number);
    const std::uint32_t offset = entryTable_[k]->getOffsetInBlock();
    notifyUpdate(offset, 0, length);
    std::memcpy(nodeHeader_ + offset, entry, length);
    entryTable_.insert(entryTable_.begin() + static_cast<std::ptrdiff_t>(k),
                       std::make_shared<NTFSIndexEntry>(self, offset, number));
    replaceFrom(k + 1, offset + length);
    return true;
}

bool NTFSIndexBlock::insertEntryAtIndex(NTFSIndexBlockHandle self, const EntryPointer& entry, std::uint64_t number)
{
    Core::TraceScope trace(kClassName, "insertEntryAtIndex");
    const std::uint32_t length = entry->getEntryLength();
    if (getFreeRoom() < length)
        return false;
    TOVRA_ASSERT(number < entryTable_.size());
    const auto k = static_cast<std::size_t>(number);
    const std::uint32_t offset = entryTable_[k]->getOffsetInBlock();
    notifyUpdate(offset, 0, length);
    entry->setParentBlock(self, offset, number);
    entryTable_.insert(entryTable_.begin() + static_cast<std::ptrdiff_t>(k), entry);
    replaceFrom(k + 1, offset + length);
    return true;
}

bool NTFSIndexBlock::eraseEntry(const EntryPointer& entry)
{
    Core::TraceScope trace(kClassName, "eraseEntry");
    if (!entry)
        return false;
    const auto k = static_cast<std::size_t>(entry->getIndexInBlock());
    TOVRA_ASSERT(k < entryTable_.size() && entryTable_[k] == entry);
    const std::uint32_t offset = entry->getOffsetInBlock();
    notifyUpdate(offset, entry->getEntryLength(), 0);
    const EntryPointer held = entry;
    entryTable_.erase(entryTable_.begin() + static_cast<std::ptrdiff_t>(k));
    replaceFrom(k, offset);
    return true;
}

void NTFSIndexBlock::shiftSuccessorEntries(const NTFSIndexEntry& entry, std::int32_t delta)
{
    const auto k = static_cast<std::size_t>(entry.getIndexInBlock());
    replaceFrom(k + 1, static_cast<std::uint32_t>(static_cast<std::int64_t>(entry.getOffsetInBlock()) +
                                                  entry.getEntryLength() + delta));
}

void NTFSIndexBlock::erase()
{
    Core::TraceScope trace(kClassName, "erase");
    if (indexPointer_)
        indexPointer_->deallocateBlock(getVcn());
    erased_ = true;
}

bool NTFSIndexBlock::releaseInternalReferences()
{
    Core::TraceScope trace(kClassName, "releaseInternalReferences");
    savedEntryCount_ = static_cast<std::uint32_t>(entryTable_.size());
    bool written = true;
    try {
        flush();
    } catch (const Core::GeneralException&) {
        written = false;
    }
    index_.reset();
    indexPointer_ = nullptr;
    // The block goes with its last entry object.
    std::vector<EntryPointer> table;
    table.swap(entryTable_);
    while (!table.empty())
        table.pop_back();
    return written;
}

void NTFSIndexBlock::createClonedBlockAndTransferEntries(NTFSIndexBlockHandle& block)
{
    Core::TraceScope trace(kClassName, "createClonedBlockAndTransferEntries");
    logLine("Creating cloned block\n");
    NTFSIndexBlockHandle self = indexPointer_->getIndexBlock(index_, key_);
    TOVRA_ASSERT(self.get() == this);
    const std::uint32_t entries = getEntriesOffset();
    const std::uint32_t end = getLastIndexEntry()->getOffsetInBlock();
    const std::uint32_t moved = end - entries;
    // The new block first: a full volume leaves the root as it was.
    NTFSIndexBlockHandle fresh = indexPointer_->allocateBlockFromRoot(self);
    std::vector<EntryPointer> table;
    table.swap(entryTable_);
    std::uint32_t offset = fresh->getEntriesOffset();
    for (std::size_t k = 0; k < table.size(); ++k) {
        table[k]->setParentBlock(fresh, offset, k);
        fresh->entryTable_.push_back(table[k]);
        offset += table[k]->getEntryLength();
    }
    notifyUpdate(entries, moved, 0);
    entryTable_.push_back(std::make_shared<NTFSIndexEntry>(self, entries, 0));
    indexPointer_->getIndexBlockCache()->putBlock(fresh);
    block = fresh;
}

void NTFSIndexBlock::splitBlockAndInsertEntryAt(EntryPointer& median, NTFSIndexBlockHandle self,
                                                const EntryPointer& entry, std::int64_t& vcn, std::uint64_t& number)
{
    Core::TraceScope trace(kClassName, "splitBlockAndInsertEntryAt");
    logLine("Splitting block and inserting entry\n");
    const std::size_t last = entryTable_.size() - 1;
    // Two real entries at least, so that both halves keep one.
    if (entryTable_.size() < 3)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t half = getAllocatedSize() / 2;
    std::size_t m = last - 1;
    for (std::size_t i = 0; i < last; ++i)
        if (entryTable_[i]->getOffsetInBlock() + entryTable_[i]->getEntryLength() > half) {
            m = i;
            break;
        }
    if (m + 1 == last)
        --m;
    median = entryTable_[m];
    const std::uint32_t mo = median->getOffsetInBlock();
    const std::uint32_t me = mo + median->getEntryLength();
    const std::uint32_t end = entryTable_[last]->getOffsetInBlock();
    const std::uint32_t entries = getEntriesOffset();

    NTFSIndexBlockHandle left = indexPointer_->allocateBlock(index_, self);
    left->notifyUpdate(mo, end - mo, 0);
    std::vector<EntryPointer> moved(entryTable_.begin(), entryTable_.begin() + static_cast<std::ptrdiff_t>(m));
    entryTable_.erase(entryTable_.begin(), entryTable_.begin() + static_cast<std::ptrdiff_t>(m + 1));
    for (std::size_t k = 0; k < moved.size(); ++k) {
        moved[k]->setParentBlock(left, moved[k]->getOffsetInBlock(), k);
        left->entryTable_.push_back(moved[k]);
    }
    left->entryTable_.push_back(std::make_shared<NTFSIndexEntry>(left, mo, m));
    if (median->hasSubBlock())
        left->entryTable_.back()->setSubBlockVcn(median->getSubBlockVcn());
    median->takeTemporaryCopyOfPersistence();
    median->setSubBlockVcn(left->getVcn());

    notifyUpdate(entries, me - entries, 0);
    replaceFrom(0, entries);

    bool inserted = false;
    if (number > m) {
        number = number - m - 1;
        vcn = getVcn();
        inserted = insertEntryAtIndex(self, entry, number);
    } else {
        vcn = left->getVcn();
        inserted = left->insertEntryAtIndex(left, entry, number);
    }
    if (!inserted)
        throwNTFSUnexpectedError(kSource, 647);
}

bool NTFSIndexBlock::unsplitBlock(NTFSIndexBlockHandle self, const EntryPointer& separator, std::int64_t vcn,
                                  std::uint64_t number)
{
    Core::TraceScope trace(kClassName, "unsplitBlock");
    NTFSIndexBlockHandle child = indexPointer_->getIndexBlock(index_, key_.withVcn(separator->getSubBlockVcn()));
    if (!child)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const EntryPointer childEnd = child->getLastIndexEntry();
    if (childEnd->hasSubBlock())
        separator->setSubBlockVcn(childEnd->getSubBlockVcn());
    else
        separator->setAsChildless();
    const EntryPointer inserted = vcn == child->getVcn() ? child->getIndexEntry(number) : getIndexEntry(number);
    if (inserted)
        inserted->erase();
    std::uint64_t i = 0;
    while (child->entryTable_.size() > 1) {
        const EntryPointer first = child->entryTable_.front();
        first->erase();
        if (!insertEntryAtIndex(self, first, i))
            throwNTFSUnexpectedError(kSource, 737);
        ++i;
    }
    if (!insertEntryAtIndex(self, separator, i))
        throwNTFSUnexpectedError(kSource, 746);
    const bool freed = indexPointer_->deallocateBlock(child->getVcn());
    child->setErased();
    if (!freed)
        throwNTFSUnexpectedError(kSource, 755);
    return true;
}

} // namespace Tovra::Filesystem
