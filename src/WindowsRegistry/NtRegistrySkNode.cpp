#include "WindowsRegistry/NtRegistrySkNode.h"

#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

NtRegistrySkNode::NtRegistrySkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryTypedNode(cellServer, std::move(cell))
{
    TOVRA_REGISTRY_CHECK(getRecordType() == Nt::SK_TYPE_SIGNATURE, "getRecordType() == Nt::SK_TYPE_SIGNATURE");
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Sk::RECORD_SIZE, "getPayloadDataSize() >= sizeof(Nt::SkRecord)");
    TOVRA_REGISTRY_CHECK(std::uint64_t(getPayloadDataSize()) >= Nt::Sk::RECORD_SIZE + std::uint64_t(getSecurityDescriptorLength()),
                         "getPayloadDataSize() >= sizeof(Nt::SkRecord) + r->securityDescriptorLength");
}

NtRegistrySkNodeRef NtRegistrySkNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                           std::uint32_t nextId, std::uint32_t previousId, const void* descriptor,
                                           std::uint32_t length)
{
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, "sk", 2);
    Core::storeLittleEndian16(p + Nt::Sk::reserved, 0xFFFF);
    Core::storeLittleEndian32(p + Nt::Sk::next, nextId);
    Core::storeLittleEndian32(p + Nt::Sk::previous, previousId);
    Core::storeLittleEndian32(p + Nt::Sk::referenceCount, 0);
    Core::storeLittleEndian32(p + Nt::Sk::descriptorLength, length);
    if (length != 0)
        std::memcpy(p + Nt::Sk::descriptor, descriptor, length);
    return std::make_shared<NtRegistrySkNode>(cellServer, std::move(cell));
}

bool NtRegistrySkNode::setSecurityDescriptor(const void* descriptor, std::uint32_t length)
{
    if (length > getSecurityDescriptorLength())
        return false;
    if (length != 0)
        std::memcpy(dataForWrite() + Nt::Sk::descriptor, descriptor, length);
    setU32(Nt::Sk::descriptorLength, length);
    return true;
}

} // namespace Tovra::WindowsRegistry
