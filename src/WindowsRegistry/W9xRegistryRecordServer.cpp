#include "WindowsRegistry/W9xRegistryRecordServer.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/XRegistryError.h"

#include <array>
#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {

constexpr const char* kClass = "W9xRegistryRecordServer";
// A free record needs its length, index and link.
constexpr std::uint32_t kMinimumRecordLength = 12;
// A rest smaller than this goes with the record it was cut from.
constexpr std::uint32_t kSmallestRest = 40;

std::uint32_t load32(const std::uint8_t* b, std::uint32_t at)
{
    return Core::loadLittleEndian32(b + at);
}
std::uint16_t load16(const std::uint8_t* b, std::uint32_t at)
{
    return Core::loadLittleEndian16(b + at);
}

// The length of the record at offset; one that leaves its block is damage.
std::uint32_t recordLengthAt(const W9xRegistryDataBlock& block, std::uint32_t offset)
{
    TOVRA_REGISTRY_CHECK(offset >= W9x::kBlockHeaderLength && offset <= block.getSize() - kMinimumRecordLength,
                         "record inside its block");
    const std::uint32_t length = load32(block.getBytes(), offset + W9x::Record::recordLength);
    TOVRA_REGISTRY_CHECK(length != 0, "recordHeader->recordLength != 0");
    TOVRA_REGISTRY_CHECK(length >= kMinimumRecordLength && length <= block.getSize() - offset,
                         "recordLength inside its block");
    return length;
}

std::uint32_t headerField(const W9xRegistryDataBlock& block, std::uint32_t at)
{
    return load32(block.getBytes(), at);
}
void setHeaderField(W9xRegistryDataBlock& block, std::uint32_t at, std::uint32_t value)
{
    Core::storeLittleEndian32(block.getBytesForWrite() + at, value);
}
void setHeaderField16(W9xRegistryDataBlock& block, std::uint32_t at, std::uint16_t value)
{
    Core::storeLittleEndian16(block.getBytesForWrite() + at, value);
}

void writeFreeRecord(W9xRegistryDataBlock& block, std::uint32_t offset, std::uint32_t length, std::uint32_t next)
{
    std::uint8_t* b = block.getBytesForWrite() + offset;
    Core::storeLittleEndian32(b + W9x::Record::recordLength, length);
    Core::storeLittleEndian32(b + W9x::Record::index, W9x::NULL_INDEX);
    Core::storeLittleEndian32(b + W9x::Record::nextFreeRecord, next);
}

} // namespace

std::uint32_t W9xRegistryRecord::field(std::uint32_t at) const
{
    return load32(getBytes(), at);
}
std::uint16_t W9xRegistryRecord::field16(std::uint32_t at) const
{
    return load16(getBytes(), at);
}
void W9xRegistryRecord::setField(std::uint32_t at, std::uint32_t value)
{
    Core::storeLittleEndian32(getBytesForWrite() + at, value);
}
void W9xRegistryRecord::setField16(std::uint32_t at, std::uint16_t value)
{
    Core::storeLittleEndian16(getBytesForWrite() + at, value);
}

W9xRegistryRecordServer::W9xRegistryRecordServer(W9xRegistryDataBlockServer& dataBlockServer, bool readOnly)
    : dataBlockServer_(dataBlockServer), readOnly_(readOnly)
{
}

W9xRegistryRecordRef W9xRegistryRecordServer::getRecord(std::uint32_t index)
{
    Core::TraceScope trace(kClass, "getRecord");
    if (index == W9x::NULL_INDEX)
        return {};
    const auto cached = recordCache_.find(index);
    if (cached != recordCache_.end())
        if (auto record = cached->second.lock())
            return record;
    auto record = std::make_shared<W9xRegistryRecord>(nullptr, 0);
    if (!findRecord(index, *record))
        return {};
    recordCache_[index] = record;
    return record;
}

bool W9xRegistryRecordServer::findRecord(std::uint32_t index, W9xRegistryRecord& record)
{
    Core::TraceScope trace(kClass, "findRecord");
    const auto blockId = static_cast<std::uint16_t>(index >> 16);
    if (blockId >= dataBlockServer_.getBlockCount())
        return false;
    const auto block = dataBlockServer_.getBlock(blockId);
    TOVRA_REGISTRY_CHECK(block != nullptr, "blockHandle");
    for (std::uint32_t offset = W9x::kBlockHeaderLength; offset < block->getSize();) {
        const std::uint32_t length = recordLengthAt(*block, offset);
        if (load32(block->getBytes(), offset + W9x::Record::index) == index) {
            record.reset(block, offset);
            return true;
        }
        offset += length;
    }
    return false;
}

void W9xRegistryRecordServer::defragmentDataBlock(const W9xRegistryDataBlockRef& block)
{
    Core::TraceScope trace(kClass, "defragmentDataBlock");
    const std::uint32_t freeBytes = headerField(*block, W9x::BlockHeader::freeBytes);
    if (freeBytes == 0)
        return;
    std::uint8_t* bytes = block->getBytesForWrite();
    const std::uint32_t size = block->getSize();
    auto isFree = [&](std::uint32_t offset) {
        recordLengthAt(*block, offset);
        return load32(bytes, offset + W9x::Record::index) == W9x::NULL_INDEX;
    };
    std::uint32_t w = W9x::kBlockHeaderLength;
    while (w < size && !isFree(w))
        w += recordLengthAt(*block, w);
    std::uint32_t read = w;
    bool moved = false;
    while (read < size) {
        while (read < size && isFree(read)) {
            read += recordLengthAt(*block, read);
        }
        const std::uint32_t runStart = read;
        while (read < size && !isFree(read))
            read += recordLengthAt(*block, read);
        if (read > runStart) {
            std::memmove(bytes + w, bytes + runStart, read - runStart);
            moved = moved || w != runStart;
            w += read - runStart;
        }
    }
    // The single free record gets the space the walk found, whatever freeBytes claimed.
    if (w < size) {
        writeFreeRecord(*block, w, size - w, W9x::NULL_OFFSET);
        setHeaderField(*block, W9x::BlockHeader::freeBytes, size - w);
        setHeaderField(*block, W9x::BlockHeader::lastRecord, w);
    } else {
        setHeaderField(*block, W9x::BlockHeader::freeBytes, 0);
        setHeaderField(*block, W9x::BlockHeader::lastRecord, W9x::NULL_OFFSET);
    }
    if (!moved)
        return;
    const std::uint32_t first = std::uint32_t{block->getNumber()} << 16;
    for (auto it = recordCache_.lower_bound(first); it != recordCache_.end() && (it->first >> 16) == block->getNumber();
         ++it) {
        if (auto record = it->second.lock())
            TOVRA_REGISTRY_CHECK(findRecord(it->first, *record), "haveRecord");
    }
}

W9xRegistryRecordRef W9xRegistryRecordServer::createRecordInBlock(const W9xRegistryDataBlockRef& block,
                                                                  std::uint32_t capacity)
{
    Core::TraceScope trace(kClass, "createRecordInBlock");
    if (load16(block->getBytes(), W9x::BlockHeader::nextRecordId) >= W9x::MAX_KEYS_PER_BLOCK ||
        headerField(*block, W9x::BlockHeader::freeBytes) < capacity)
        return {};
    defragmentDataBlock(block);
    const std::uint32_t at = headerField(*block, W9x::BlockHeader::lastRecord);
    const std::uint32_t available = recordLengthAt(*block, at);
    TOVRA_REGISTRY_CHECK(load32(block->getBytes(), at + W9x::Record::nextFreeRecord) == W9x::NULL_OFFSET,
                         "recordHeader->nextFreeRecord == W9x::NULL_OFFSET");
    TOVRA_REGISTRY_CHECK(available >= capacity, "recordHeader->recordLength >= capacity");
    const bool rest = available - capacity >= kSmallestRest;
    const std::uint32_t length = rest ? capacity : available;
    const std::uint32_t index = (std::uint32_t{load16(block->getBytes(), W9x::BlockHeader::blockId)} << 16) |
                                load16(block->getBytes(), W9x::BlockHeader::nextRecordId);
    std::uint8_t* r = block->getBytesForWrite() + at;
    std::memset(r, 0, W9x::Record::kHeaderLength);
    Core::storeLittleEndian32(r + W9x::Record::recordLength, length);
    Core::storeLittleEndian32(r + W9x::Record::index, index);
    Core::storeLittleEndian32(r + W9x::Record::bytesUsed, W9x::Record::kHeaderLength);
    if (rest) {
        writeFreeRecord(*block, at + capacity, available - capacity, W9x::NULL_OFFSET);
        setHeaderField(*block, W9x::BlockHeader::freeBytes, available - capacity);
        setHeaderField(*block, W9x::BlockHeader::lastRecord, at + capacity);
    } else {
        setHeaderField(*block, W9x::BlockHeader::freeBytes, 0);
        setHeaderField(*block, W9x::BlockHeader::lastRecord, W9x::NULL_OFFSET);
    }
    std::array<bool, W9x::MAX_KEYS_PER_BLOCK> used{};
    for (std::uint32_t offset = W9x::kBlockHeaderLength; offset < block->getSize();) {
        const std::uint32_t recordIndex = load32(block->getBytes(), offset + W9x::Record::index);
        if (recordIndex != W9x::NULL_INDEX) {
            const std::uint16_t id = static_cast<std::uint16_t>(recordIndex);
            TOVRA_REGISTRY_CHECK(id < W9x::MAX_KEYS_PER_BLOCK,
                                 "static_cast<U16>(recordHeader->index.recordId) < W9x::MAX_KEYS_PER_BLOCK");
            used[id] = true;
        }
        offset += recordLengthAt(*block, offset);
    }
    std::uint16_t next = 0;
    while (next < W9x::MAX_KEYS_PER_BLOCK && used[next])
        ++next;
    setHeaderField16(*block, W9x::BlockHeader::nextRecordId, next);
    auto record = std::make_shared<W9xRegistryRecord>(block, at);
    recordCache_[index] = record;
    return record;
}

W9xRegistryRecordRef W9xRegistryRecordServer::createInOtherBlocks(std::uint32_t capacity, std::uint16_t skip)
{
    const std::uint16_t count = dataBlockServer_.getBlockCount();
    for (std::uint32_t n = count; n-- > 0;) {
        if (n == skip)
            continue;
        if (auto record = createRecordInBlock(dataBlockServer_.getBlock(static_cast<std::uint16_t>(n)), capacity))
            return record;
    }
    auto record = createRecordInBlock(dataBlockServer_.addBlock(capacity), capacity);
    TOVRA_REGISTRY_CHECK(record != nullptr, "record");
    return record;
}

W9xRegistryRecordRef W9xRegistryRecordServer::allocateRecord(std::uint32_t capacity,
                                                             const W9xRegistryDataBlockRef& preferred)
{
    Core::TraceScope trace(kClass, "allocateRecord");
    if (auto record = createRecordInBlock(preferred, capacity))
        return record;
    TOVRA_REGISTRY_CHECK(dataBlockServer_.getBlockCount() != 0, "blockId != 0");
    return createInOtherBlocks(capacity, preferred->getNumber());
}

W9xRegistryRecordRef W9xRegistryRecordServer::allocateRecord(std::uint32_t capacity, std::uint16_t blockNumber)
{
    const std::uint16_t count = dataBlockServer_.getBlockCount();
    TOVRA_REGISTRY_CHECK(count != 0, "blockId != 0");
    if (blockNumber == 0xFFFF)
        blockNumber = static_cast<std::uint16_t>(count - 1);
    return allocateRecord(capacity, dataBlockServer_.getBlock(blockNumber));
}

W9xRegistryRecordRef W9xRegistryRecordServer::enlargeRecord(const W9xRegistryRecordRef& record, std::uint32_t capacity,
                                                            bool& moved)
{
    Core::TraceScope trace(kClass, "enlargeRecord");
    const W9xRegistryDataBlockRef block = record->getBlock();
    const std::uint32_t oldLength = recordLengthAt(*block, record->getOffset());
    moved = false;
    if (oldLength >= capacity)
        return record;
    block->getBytesForWrite();
    if (headerField(*block, W9x::BlockHeader::freeBytes) < capacity) {
        auto fresh = createInOtherBlocks(capacity, block->getNumber());
        const std::uint32_t oldIndex = record->field(W9x::Record::index);
        fresh->setField(W9x::Record::bytesUsed, record->field(W9x::Record::bytesUsed));
        fresh->setField16(W9x::Record::nameLength, record->field16(W9x::Record::nameLength));
        fresh->setField16(W9x::Record::valueCount, record->field16(W9x::Record::valueCount));
        std::memcpy(fresh->getBytesForWrite() + W9x::Record::kHeaderLength,
                    record->getBytes() + W9x::Record::kHeaderLength, oldLength - W9x::Record::kHeaderLength);
        freeRecord(oldIndex);
        moved = true;
        return fresh;
    }
    TOVRA_REGISTRY_CHECK(headerField(*block, W9x::BlockHeader::lastRecord) != W9x::NULL_OFFSET,
                         "header->lastRecord != W9x::NULL_OFFSET");
    defragmentDataBlock(block);
    const std::uint32_t available = headerField(*block, W9x::BlockHeader::freeBytes);
    const std::uint32_t end = headerField(*block, W9x::BlockHeader::lastRecord);
    const std::uint32_t from = record->getOffset();
    std::uint8_t* bytes = block->getBytesForWrite();
    std::memmove(bytes + end, bytes + from, oldLength);
    const bool rest = available - capacity >= kSmallestRest;
    const std::uint32_t newLength = rest ? capacity : available;
    Core::storeLittleEndian32(bytes + end + W9x::Record::recordLength, newLength);
    Core::storeLittleEndian32(bytes + from + W9x::Record::index, W9x::NULL_INDEX);
    Core::storeLittleEndian32(bytes + from + W9x::Record::nextFreeRecord, rest ? end + newLength : W9x::NULL_OFFSET);
    setHeaderField(*block, W9x::BlockHeader::lastRecord, from);
    setHeaderField(*block, W9x::BlockHeader::freeBytes, (rest ? available - capacity : 0) + oldLength);
    if (rest)
        writeFreeRecord(*block, end + newLength, available - capacity, W9x::NULL_OFFSET);
    record->reset(block, end);
    return record;
}

void W9xRegistryRecordServer::freeRecord(std::uint32_t index)
{
    Core::TraceScope trace(kClass, "freeRecord");
    TOVRA_REGISTRY_CHECK(index != W9x::NULL_INDEX, "index.value != W9x::NULL_INDEX");
    const auto record = getRecord(index);
    TOVRA_REGISTRY_CHECK(record != nullptr, "record");
    W9xRegistryDataBlock& block = *record->getBlock();
    const std::uint32_t length = recordLengthAt(block, record->getOffset());
    record->setField(W9x::Record::nextFreeRecord, headerField(block, W9x::BlockHeader::lastRecord));
    record->setField(W9x::Record::index, W9x::NULL_INDEX);
    setHeaderField(block, W9x::BlockHeader::freeBytes, headerField(block, W9x::BlockHeader::freeBytes) + length);
    setHeaderField(block, W9x::BlockHeader::lastRecord, record->getOffset());
    const auto id = static_cast<std::uint16_t>(index);
    if (id < load16(block.getBytes(), W9x::BlockHeader::nextRecordId))
        setHeaderField16(block, W9x::BlockHeader::nextRecordId, id);
    recordCache_.erase(index);
}

} // namespace Tovra::WindowsRegistry
