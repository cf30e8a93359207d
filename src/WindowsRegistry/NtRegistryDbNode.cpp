#include "WindowsRegistry/NtRegistryDbNode.h"

#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

NtRegistryDbNode::NtRegistryDbNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryTypedNode(cellServer, std::move(cell))
{
    TOVRA_REGISTRY_CHECK(getRecordType() == Nt::DB_TYPE_SIGNATURE, "getRecordType() == Nt::DB_TYPE_SIGNATURE");
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Db::RECORD_SIZE, "getPayloadDataSize() >= sizeof(Nt::DbRecord)");
}

NtRegistryDbNodeRef NtRegistryDbNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                           std::uint32_t segmentListId, std::uint16_t segmentCount)
{
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, "db", 2);
    Core::storeLittleEndian16(p + Nt::Db::segmentCount, segmentCount);
    Core::storeLittleEndian32(p + Nt::Db::segmentList, segmentListId);
    return std::make_shared<NtRegistryDbNode>(cellServer, std::move(cell));
}

} // namespace Tovra::WindowsRegistry
