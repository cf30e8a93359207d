#include "WindowsRegistry/NtRegistryDataAccessor.h"

#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::WindowsRegistry {

NtRegistryDataAccessor::~NtRegistryDataAccessor() = default;

NtRegistryDataAccessorRef NtRegistryVkNodeDataAccessor::make(const NtRegistryVkNodeRef& record, RegistryValue& value)
{
    std::uint64_t length = 0;
    const std::uint8_t* bytes = value.getUcs2Data(length);
    record->setInlineData(bytes, static_cast<std::uint32_t>(length));
    return std::make_shared<NtRegistryVkNodeDataAccessor>(record);
}

void NtRegistryVkNodeDataAccessor::getData(std::uint8_t* buffer, std::uint64_t length)
{
    TOVRA_REGISTRY_CHECK(length <= 4, "dataLength <= sizeof(U32)");
    std::memcpy(buffer, record_->getInlineData(), length);
}

NtRegistryDataAccessorRef NtRegistryRawDataNodeDataAccessor::make(NtRegistryCellServer* cellServer,
                                                                  const NtRegistryVkNodeRef& record,
                                                                  RegistryValue& value)
{
    std::uint64_t length = 0;
    const std::uint8_t* bytes = value.getUcs2Data(length);
    TOVRA_REGISTRY_CHECK(length < 0x7FFFFF00, "dataLength < 0x7FFFFF00");
    NtRegistryCellRef cell =
        cellServer->allocateCell(static_cast<std::uint32_t>(length), record->getCell()->getBin());
    record->setData(static_cast<std::uint32_t>(length), cell->getId());
    std::memcpy(cell->getDataForWrite(), bytes, length);
    return std::make_shared<NtRegistryRawDataNodeDataAccessor>(cellServer, cell);
}

void NtRegistryRawDataNodeDataAccessor::getData(std::uint8_t* buffer, std::uint64_t length)
{
    TOVRA_REGISTRY_CHECK(length <= dataNode_->getDataSize(), "dataLength <= dataNode->getDataSize()");
    std::memcpy(buffer, dataNode_->getData(), length);
}

void NtRegistryRawDataNodeDataAccessor::deleteData()
{
    cellServer_->freeCell(dataNode_->getId());
}

NtRegistryDbNodeDataAccessor::NtRegistryDbNodeDataAccessor(NtRegistryCellServer* cellServer,
                                                           NtRegistryDbNodeRef record)
    : cellServer_(cellServer), record_(std::move(record))
{
    const std::uint16_t count = record_->getSegmentCount();
    segmentList_ = std::make_shared<NtRegistryNodeListNode>(cellServer_, cellServer_->getCell(record_->getSegmentListId()),
                                                            count);
    for (std::uint16_t i = 0; i < count; ++i)
        segments_.push_back(cellServer_->getCell(segmentList_->getNode(i)));
}

NtRegistryDataAccessorRef NtRegistryDbNodeDataAccessor::make(NtRegistryCellServer* cellServer,
                                                             const NtRegistryVkNodeRef& record, RegistryValue& value)
{
    std::uint64_t length = 0;
    const std::uint8_t* bytes = value.getUcs2Data(length);
    const std::uint64_t count = (length + Nt::DB_SEGMENT_SIZE - 1) / Nt::DB_SEGMENT_SIZE;
    TOVRA_REGISTRY_CHECK(count <= 0xFFFF, "segmentCount <= 0xFFFF");
    NtRegistryCellRef dbCell = cellServer->allocateCell(8, record->getCell()->getBin());
    NtRegistryCellRef listCell = cellServer->allocateCell(static_cast<std::uint32_t>(4 * count), dbCell->getBin());
    NtRegistryNodeListNode list(cellServer, listCell, 0);
    NtRegistryDbNodeRef db = NtRegistryDbNode::make(cellServer, dbCell, listCell->getId(), static_cast<std::uint16_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t part = std::min<std::uint64_t>(length - i * Nt::DB_SEGMENT_SIZE, Nt::DB_SEGMENT_SIZE);
        NtRegistryCellRef segment = cellServer->allocateCell(static_cast<std::uint32_t>(part), list.getCell()->getBin());
        std::memcpy(segment->getDataForWrite(), bytes + i * Nt::DB_SEGMENT_SIZE, part);
        bool moved = false;
        list.insertNode(i, segment->getId(), moved);
    }
    record->setData(static_cast<std::uint32_t>(length), db->getId());
    return std::make_shared<NtRegistryDbNodeDataAccessor>(cellServer, db);
}

std::uint64_t NtRegistryDbNodeDataAccessor::getAvailableLength() const
{
    std::uint64_t total = 0;
    for (const NtRegistryCellRef& segment : segments_)
        total += std::min<std::uint64_t>(segment->getDataSize(), Nt::DB_SEGMENT_SIZE);
    return total;
}

void NtRegistryDbNodeDataAccessor::getData(std::uint8_t* buffer, std::uint64_t length)
{
    std::uint64_t offset = 0;
    for (const NtRegistryCellRef& segment : segments_) {
        if (offset >= length)
            break;
        const std::uint64_t part =
            std::min<std::uint64_t>({segment->getDataSize(), Nt::DB_SEGMENT_SIZE, length - offset});
        std::memcpy(buffer + offset, segment->getData(), part);
        offset += part;
    }
    TOVRA_REGISTRY_CHECK(offset == length, "offset == totalLength");
}

void NtRegistryDbNodeDataAccessor::deleteData()
{
    for (const NtRegistryCellRef& segment : segments_)
        cellServer_->freeCell(segment->getId());
    cellServer_->freeCell(segmentList_->getId());
    cellServer_->freeCell(record_->getId());
}

} // namespace Tovra::WindowsRegistry
