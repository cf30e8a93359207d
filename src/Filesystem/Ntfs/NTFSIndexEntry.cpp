#include "Filesystem/Ntfs/NTFSIndexEntry.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexBlock.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

using namespace NTFSIndexEntryLayout;

constexpr std::uint32_t align(std::uint32_t value, std::uint32_t to)
{
    return (value + to - 1) & ~(to - 1);
}

} // namespace

NTFSIndexEntry::NTFSIndexEntry(const std::uint8_t* entry)
{
    copyToPrivate(entry, Core::loadLittleEndian16(entry + kEntryLength));
    setAsChildless();
    setFlagsField(0);
}

NTFSIndexEntry::NTFSIndexEntry(const NTFSIndexBlockHandle& block, std::uint32_t offset, std::uint64_t index)
    : parent_(block), offset_(offset), entry_(block->getNodeHeader() + offset), index_(index)
{
}

NTFSIndexEntry::NTFSIndexEntry(const NTFSIndexEntry& other)
{
    copyToPrivate(other.entry_, other.getEntryLength());
}

NTFSIndexEntry& NTFSIndexEntry::operator=(const NTFSIndexEntry& other)
{
    if (this == &other) {
        takeTemporaryCopyOfPersistence();
        return *this;
    }
    std::vector<std::uint8_t> bytes(other.entry_, other.entry_ + other.getEntryLength());
    copy_ = std::move(bytes);
    entry_ = copy_.data();
    parent_.reset();
    offset_ = 0;
    index_ = 0;
    flags_ |= flagPersistenceDataCopied;
    return *this;
}

NTFSIndexEntry::~NTFSIndexEntry() = default;

void NTFSIndexEntry::copyToPrivate(const std::uint8_t* bytes, std::size_t length)
{
    std::vector<std::uint8_t> copy(bytes, bytes + length);
    copy_ = std::move(copy);
    entry_ = copy_.data();
    parent_.reset();
    offset_ = 0;
    index_ = 0;
    flags_ |= flagPersistenceDataCopied;
}

std::uint32_t NTFSIndexEntry::entryLengthFor(std::uint16_t keyLength, std::uint16_t dataLength)
{
    return align(static_cast<std::uint32_t>(kKey) + align(keyLength, 4) + dataLength, 8);
}

bool NTFSIndexEntry::makeIndexEntryFromKeyAndData(std::uint8_t* buffer, std::size_t capacity, const void* key,
                                                  std::uint16_t keyLength, const void* data, std::uint16_t dataLength)
{
    const std::uint32_t length = entryLengthFor(keyLength, dataLength);
    if (capacity < length || length > 0xFFFF)
        return false;
    std::memset(buffer, 0, length);
    const auto dataOffset = static_cast<std::uint16_t>(kKey + align(keyLength, 4));
    Core::storeLittleEndian16(buffer + kDataOffset, dataOffset);
    Core::storeLittleEndian16(buffer + kDataLength, dataLength);
    Core::storeLittleEndian16(buffer + kEntryLength, static_cast<std::uint16_t>(length));
    Core::storeLittleEndian16(buffer + kKeyLength, keyLength);
    if (key && keyLength != 0)
        std::memcpy(buffer + kKey, key, keyLength);
    if (data && dataLength != 0)
        std::memcpy(buffer + dataOffset, data, dataLength);
    return true;
}

bool NTFSIndexEntry::isWellFormed(const std::uint8_t* entry, std::uint64_t available)
{
    if (available < kKey)
        return false;
    const std::uint32_t length = Core::loadLittleEndian16(entry + kEntryLength);
    const std::uint32_t keyLength = Core::loadLittleEndian16(entry + kKeyLength);
    const bool subNode = (Core::loadLittleEndian16(entry + kFlags) & kFlagSubNode) != 0;
    const std::uint32_t tail = subNode ? 8 : 0;
    return length >= kKey + tail && length % 8 == 0 && length <= available && kKey + keyLength + tail <= length;
}

std::uint16_t NTFSIndexEntry::getEntryLength() const
{
    return Core::loadLittleEndian16(entry_ + kEntryLength);
}

std::uint16_t NTFSIndexEntry::getKeyLength() const
{
    return Core::loadLittleEndian16(entry_ + kKeyLength);
}

std::uint16_t NTFSIndexEntry::getEntryFlags() const
{
    return Core::loadLittleEndian16(entry_ + kFlags);
}

void NTFSIndexEntry::setLengthField(std::uint16_t length)
{
    Core::storeLittleEndian16(entry_ + kEntryLength, length);
}

void NTFSIndexEntry::setFlagsField(std::uint16_t flags)
{
    Core::storeLittleEndian16(entry_ + kFlags, flags);
}

std::uint8_t* NTFSIndexEntry::getKey() const
{
    return hasKey() ? entry_ + kKey : nullptr;
}

std::uint8_t* NTFSIndexEntry::getData() const
{
    return hasKey() ? entry_ + Core::loadLittleEndian16(entry_ + kDataOffset) : nullptr;
}

std::uint16_t NTFSIndexEntry::getDataLength() const
{
    return Core::loadLittleEndian16(entry_ + kDataLength);
}

std::uint8_t* NTFSIndexEntry::getDataWithin(std::uint16_t minimum) const
{
    if (!hasKey())
        return nullptr;
    const std::uint32_t offset = Core::loadLittleEndian16(entry_ + kDataOffset);
    const std::uint32_t length = getDataLength();
    const std::uint32_t tail = hasSubBlock() ? 8u : 0u;
    if (getEntryLength() < kKey + tail)
        return nullptr;
    const std::uint32_t end = getEntryLength() - tail;
    if (length < minimum || offset < kKey || offset + length > end)
        return nullptr;
    return entry_ + offset;
}

std::int64_t NTFSIndexEntry::getSubBlockVcn() const
{
    if (!hasSubBlock())
        return -1;
    return static_cast<std::int64_t>(Core::loadLittleEndian64(entry_ + getEntryLength() - 8));
}

int NTFSIndexEntry::collationMethod(const NTFSIndexEntry& other) const
{
    TOVRA_ASSERT(parent_);
    return parent_->getIndexPointer()->collate(entry_, other.entry_);
}

bool NTFSIndexEntry::erase()
{
    if ((flags_ & flagPersistenceDataCopied) != 0)
        Core::assertionFailed("src/Filesystem/NTFSIndexEntry", 423, "!( flags & flagPersistenceDataCopied )");
    const NTFSIndexBlockHandle block = parent_;
    std::vector<std::uint8_t> bytes(entry_, entry_ + getEntryLength());
    copy_ = std::move(bytes);
    entry_ = copy_.data();
    bool result = false;
    if (block) {
        auto self = block->getIndexEntry(index_);
        result = self.get() == this && block->eraseEntry(self);
    }
    parent_.reset();
    offset_ = 0;
    index_ = 0;
    flags_ |= flagPersistenceDataCopied;
    return result;
}

void NTFSIndexEntry::takeTemporaryCopyOfPersistence()
{
    copyToPrivate(entry_, getEntryLength());
}

void NTFSIndexEntry::setParentBlock(const NTFSIndexBlockHandle& block, std::uint32_t offset, std::uint64_t index)
{
    std::uint8_t* target = block->getNodeHeader() + offset;
    if (isPersistenceDataCopied()) {
        std::memcpy(target, entry_, getEntryLength());
        copy_.clear();
        copy_.shrink_to_fit();
        flags_ &= static_cast<std::uint8_t>(~flagPersistenceDataCopied);
    }
    entry_ = target;
    offset_ = offset;
    index_ = index;
    if (!(parent_ == block))
        parent_ = block;
}

void NTFSIndexEntry::setPositionInParentBlock(std::uint32_t offset, std::uint64_t index)
{
    offset_ = offset;
    index_ = index;
    entry_ = parent_->getNodeHeader() + offset;
}

bool NTFSIndexEntry::setAsChildless()
{
    if (!hasSubBlock())
        return true;
    const std::uint16_t length = getEntryLength();
    if (isPersistenceDataCopied()) {
        copy_.resize(length - 8u);
        entry_ = copy_.data();
    } else {
        const NTFSIndexBlockHandle block = parent_;
        block->notifyUpdate(offset_, length, length - 8u);
        block->shiftSuccessorEntries(*this, -8);
    }
    setLengthField(static_cast<std::uint16_t>(length - 8));
    setFlagsField(static_cast<std::uint16_t>(getEntryFlags() & ~kFlagSubNode));
    return true;
}

void NTFSIndexEntry::setSubBlockVcn(std::int64_t vcn)
{
    if (!hasSubBlock()) {
        const std::uint16_t length = getEntryLength();
        if (isPersistenceDataCopied()) {
            copy_.resize(length + 8u);
            entry_ = copy_.data();
        } else {
            const NTFSIndexBlockHandle block = parent_;
            if (block->isRoot())
                block->adjustBufferLength(8);
            block->notifyUpdate(offset_, length, length + 8u);
            block->shiftSuccessorEntries(*this, 8);
        }
        setLengthField(static_cast<std::uint16_t>(length + 8));
        setFlagsField(static_cast<std::uint16_t>(getEntryFlags() | kFlagSubNode));
    }
    Core::storeLittleEndian64(entry_ + getEntryLength() - 8, static_cast<std::uint64_t>(vcn));
    if (!isPersistenceDataCopied())
        parent_->markDirty();
}

bool NTFSIndexEntry::setAsEndEntry()
{
    setFlagsField(static_cast<std::uint16_t>(getEntryFlags() | kFlagEnd));
    if (!isPersistenceDataCopied())
        parent_->markDirty();
    return true;
}

void NTFSIndexEntry::markParentBlockDirty()
{
    if (parent_)
        parent_->markDirty();
}

} // namespace Tovra::Filesystem
