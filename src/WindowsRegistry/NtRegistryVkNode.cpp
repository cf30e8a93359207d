#include "WindowsRegistry/NtRegistryVkNode.h"

#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

NtRegistryVkNode::NtRegistryVkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryTypedNode(cellServer, std::move(cell))
{
    TOVRA_REGISTRY_CHECK(getRecordType() == Nt::VK_TYPE_SIGNATURE, "getRecordType() == Nt::VK_TYPE_SIGNATURE");
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Vk::RECORD_SIZE, "getPayloadDataSize() >= sizeof(Nt::VkRecord)");
    const std::uint16_t nameLength = getNameLength();
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Vk::RECORD_SIZE + nameLength,
                         "getPayloadDataSize() >= sizeof(Nt::VkRecord) + r->nameLength");
    TOVRA_REGISTRY_CHECK(!isDataInline() || getDataLength() <= 4,
                         "(r->dataLength & Nt::VK_INTERNAL_DATA) == 0 || (r->dataLength & ~Nt::VK_INTERNAL_DATA) <= "
                         "sizeof(r->dataValueOrNode)");
    name_ = decodeName(data() + Nt::Vk::name, nameLength, (u16(Nt::Vk::flags) & Nt::Vk::COMPRESSED_NAME) != 0);
}

NtRegistryVkNodeRef NtRegistryVkNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                           const std::u16string& name, std::uint32_t type)
{
    const bool compressed = isCompressibleName(name);
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, "vk", 2);
    Core::storeLittleEndian16(p + Nt::Vk::nameLength, static_cast<std::uint16_t>(nameByteLength(name)));
    Core::storeLittleEndian32(p + Nt::Vk::dataLength, 0);
    Core::storeLittleEndian32(p + Nt::Vk::dataValueOrNode, Nt::NO_CELL);
    Core::storeLittleEndian32(p + Nt::Vk::type, type);
    Core::storeLittleEndian16(p + Nt::Vk::flags, compressed ? Nt::Vk::COMPRESSED_NAME : 0);
    Core::storeLittleEndian16(p + Nt::Vk::flags + 2, 0);
    encodeName(p + Nt::Vk::name, name, compressed);
    return std::make_shared<NtRegistryVkNode>(cellServer, std::move(cell));
}

void NtRegistryVkNode::setData(std::uint32_t length, std::uint32_t cellId)
{
    setU32(Nt::Vk::dataLength, length & ~Nt::VK_INTERNAL_DATA);
    setU32(Nt::Vk::dataValueOrNode, cellId);
}

void NtRegistryVkNode::setInlineData(const std::uint8_t* bytes, std::uint32_t length)
{
    setU32(Nt::Vk::dataLength, length | Nt::VK_INTERNAL_DATA);
    if (length != 0)
        std::memcpy(dataForWrite() + Nt::Vk::dataValueOrNode, bytes, length);
}

void NtRegistryVkNode::setName(const std::u16string& name)
{
    const bool compressed = isCompressibleName(name);
    bool moved = false;
    setCell(cellServer()->enlargeCell(getCell(), vkRecordSize(name), moved));
    std::uint16_t flags = u16(Nt::Vk::flags);
    flags = compressed ? (flags | Nt::Vk::COMPRESSED_NAME) : (flags & ~Nt::Vk::COMPRESSED_NAME);
    setU16(Nt::Vk::flags, flags);
    setU16(Nt::Vk::nameLength, static_cast<std::uint16_t>(nameByteLength(name)));
    name_ = name;
    encodeName(dataForWrite() + Nt::Vk::name, name, compressed);
}

} // namespace Tovra::WindowsRegistry
