#include "Filesystem/Ntfs/NTFSIndexRootBlock.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexRootBlock";
constexpr const char* kSource = "src/Filesystem/NTFSIndexRootBlock";

using namespace NTFSIndexRootLayout;

} // namespace

NTFSIndexRootHeader::~NTFSIndexRootHeader() = default;

std::uint32_t NTFSIndexRootHeader::getIndexedAttributeType() const
{
    return Core::loadLittleEndian32(header_ + kIndexedAttributeType);
}

std::uint32_t NTFSIndexRootHeader::getCollationRule() const
{
    return Core::loadLittleEndian32(header_ + kCollationRule);
}

std::uint32_t NTFSIndexRootHeader::getBytesPerIndexBlock() const
{
    return Core::loadLittleEndian32(header_ + kBytesPerIndexBlock);
}

std::uint8_t NTFSIndexRootHeader::getClustersPerIndexBlock() const
{
    return header_[kClustersPerIndexBlock];
}

NTFSIndexRootBlock::NTFSIndexRootBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index,
                                       const NTFSIndexBlockCacheKey& key)
    : NTFSIndexBlock(stream, index, key)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSIndexRootBlock::~NTFSIndexRootBlock() = default;

std::uint32_t NTFSIndexRootBlock::getBufferLength()
{
    return hasImage() ? getAllocatedSize() + static_cast<std::uint32_t>(kNodeHeader) : 0;
}

void NTFSIndexRootBlock::ensureStorage(std::uint32_t length)
{
    if (hasImage() && getStorage().size() >= length)
        return;
    std::vector<std::uint8_t> bigger(std::max<std::size_t>(length, kInitialStorage), 0);
    if (hasImage())
        std::memcpy(bigger.data(), getBlockStart(), getStorage().size());
    getStorage().swap(bigger);
    setBlockStart(getStorage().data());
    setNodeHeader(getBlockStart() + kNodeHeader);
    rootHeader_ = std::make_shared<NTFSIndexRootHeader>(getBlockStart());
    repointEntries();
}

bool NTFSIndexRootBlock::detect(NTFSIndexBlockHandle self)
{
    Core::TraceScope trace(kClassName, "detect");
    const auto& attribute = getStream().getAttribute();
    if (!attribute)
        return false;
    // The whole value: a root never exceeds a FILE record.
    constexpr std::uint32_t kLargestValue = 0x10000;
    ensureStorage(kLargestValue);
    const std::uint64_t length = attribute->readAt(0, getBlockStart(), kLargestValue, true);
    if (length < 32)
        throwNTFSBadDataError(kSource, 141);
    setNodeHeader(getBlockStart() + kNodeHeader);
    const std::uint32_t entries = getEntriesOffset();
    const std::uint32_t used = getUsedSize();
    if (rootHeader_->getBytesPerIndexBlock() < 512 || entries < 16 || used < 16 || entries > used)
        return false;
    // The node lies within the value.
    if (used > getAllocatedSize() || std::uint64_t{getAllocatedSize()} + kNodeHeader > length)
        throwNTFSBadDataError(kSource, 175);
    loadEntries(self);
    return true;
}

void NTFSIndexRootBlock::initialise(NTFSIndexBlockHandle self)
{
    Core::TraceScope trace(kClassName, "initialise");
    NTFSIndex* index = getIndexPointer();
    if (!index)
        return;
    ensureStorage(kInitialStorage);
    std::memset(getBlockStart(), 0, getStorage().size());
    std::uint8_t* start = getBlockStart();
    Core::storeLittleEndian32(start + kIndexedAttributeType, index->getIndexedAttributeType());
    Core::storeLittleEndian32(start + kCollationRule, index->getCollationRuleNumber());
    Core::storeLittleEndian32(start + kBytesPerIndexBlock, index->getBufferSize());
    start[kClustersPerIndexBlock] = index->getClustersPerBlock();
    setEntriesOffset(16);
    setUsedSize(32);
    setAllocatedSize(32);
    if (!getStream().hasAttribute() || !getStream().getAttribute()->setLength(48))
        throwNTFSUnexpectedError(kSource, 244);
    std::uint8_t* end = getNodeHeader() + 16;
    Core::storeLittleEndian16(end + NTFSIndexEntryLayout::kEntryLength, 16);
    Core::storeLittleEndian16(end + NTFSIndexEntryLayout::kFlags, NTFSIndexEntryLayout::kFlagEnd);
    entryTable().clear();
    entryTable().push_back(std::make_shared<NTFSIndexEntry>(self, 16, 0));
    markDirty();
}

bool NTFSIndexRootBlock::adjustBufferLength(std::int32_t delta)
{
    Core::TraceScope trace(kClassName, "adjustBufferLength");
    const auto& attribute = getStream().getAttribute();
    if (!attribute || !hasImage())
        return false;
    if (delta > 0) {
        auto first = attribute->getFirstRange();
        if (!first || !first->isResident())
            return false;
        const auto need = [&] {
            auto range = attribute->getFirstRange();
            const auto& resident = static_cast<const NTFSResidentAttribute&>(*range);
            const std::uint32_t wanted =
                (static_cast<std::uint32_t>(delta) + resident.getRequiredRecordLength() + 7) & ~7u;
            return static_cast<std::int64_t>(wanted) - range->getRecordLength();
        };
        NTFSMFTRecord* record = first->getMFTRecord();
        if (need() > record->getFreeSpace()) {
            if (getEntries().size() > 1)
                return false;
            try {
                const std::u16string name = getIndexPointer() ? getIndexPointer()->getIndexName() : u"";
                record->makeFreeSpace(static_cast<std::uint32_t>(need()), &name, NTFSIndex::kIndexRoot, name);
            } catch (const XNTFSUnexpectedError&) {
                return false;
            } catch (const XNTFSDiskFull&) {
                return false;
            }
            if (need() > attribute->getFirstRange()->getMFTRecord()->getFreeSpace())
                return false;
        }
    }
    const std::int64_t length = std::int64_t{getBufferLength()} + delta;
    if (length < 32)
        return false;
    // The storage follows the value, so nothing is written past it.
    ensureStorage(static_cast<std::uint32_t>(length));
    if (!attribute->setLength(static_cast<std::uint64_t>(length)))
        return false;
    setAllocatedSize(static_cast<std::uint32_t>(static_cast<std::int64_t>(getAllocatedSize()) + delta));
    markDirty();
    return true;
}

bool NTFSIndexRootBlock::createEntryAtIndex(NTFSIndexBlockHandle self, const std::uint8_t* entry, std::uint64_t number)
{
    const std::uint16_t length = Core::loadLittleEndian16(entry + NTFSIndexEntryLayout::kEntryLength);
    if (!adjustBufferLength(length))
        return false;
    return NTFSIndexBlock::createEntryAtIndex(std::move(self), entry, number);
}

bool NTFSIndexRootBlock::insertEntryAtIndex(NTFSIndexBlockHandle self, const EntryPointer& entry, std::uint64_t number)
{
    if (!adjustBufferLength(entry->getEntryLength()))
        return false;
    return NTFSIndexBlock::insertEntryAtIndex(std::move(self), entry, number);
}

void NTFSIndexRootBlock::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (!isDirty())
        return;
    const auto& attribute = getStream().getAttribute();
    const std::uint32_t length = getBufferLength();
    if (!attribute || (attribute->getLength() != length && !attribute->setLength(length)) ||
        attribute->writeAt(0, getBlockStart(), length, true) != length)
        throwNTFSUnexpectedError(kSource, __LINE__);
    clearDirty();
}

} // namespace Tovra::Filesystem
