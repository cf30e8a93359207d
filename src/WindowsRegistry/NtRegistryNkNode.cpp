#include "WindowsRegistry/NtRegistryNkNode.h"

#include "Core/Ucs2.h"
#include "Utilities/Properties/DateTime.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

NtRegistryNkNode::NtRegistryNkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryTypedNode(cellServer, std::move(cell))
{
    TOVRA_REGISTRY_CHECK(getRecordType() == Nt::NK_TYPE_SIGNATURE, "getRecordType() == Nt::NK_TYPE_SIGNATURE");
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Nk::RECORD_SIZE, "getPayloadDataSize() >= sizeof(Nt::NkRecord)");
    const std::uint16_t nameLength = u16(Nt::Nk::nameLength);
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::Nk::RECORD_SIZE + nameLength,
                         "getPayloadDataSize() >= sizeof(Nt::NkRecord) + r->nameLength");
    name_ = decodeName(data() + Nt::Nk::name, nameLength, (getFlags() & Nt::Nk::COMPRESSED_NAME) != 0);
}

NtRegistryNkNodeRef NtRegistryNkNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                           const std::u16string& name, std::uint32_t parentId,
                                           std::uint32_t securityId)
{
    const bool compressed = isCompressibleName(name);
    std::uint8_t* p = cell->getDataForWrite();
    std::memset(p, 0, Nt::Nk::name);
    std::memcpy(p, "nk", 2);
    Core::storeLittleEndian16(p + Nt::Nk::flags, compressed ? Nt::Nk::COMPRESSED_NAME : 0);
    Core::storeLittleEndian64(p + Nt::Nk::lastWriteTime, Utilities::DateTimeWin32::getCurrentTimeUtc().getValue());
    Core::storeLittleEndian32(p + Nt::Nk::parent, parentId);
    Core::storeLittleEndian32(p + Nt::Nk::subkeyList, Nt::NO_CELL);
    Core::storeLittleEndian32(p + Nt::Nk::volatileSubkeyList, Nt::NO_CELL);
    Core::storeLittleEndian32(p + Nt::Nk::valueList, Nt::NO_CELL);
    Core::storeLittleEndian32(p + Nt::Nk::security, securityId);
    Core::storeLittleEndian32(p + Nt::Nk::className, Nt::NO_CELL);
    Core::storeLittleEndian16(p + Nt::Nk::nameLength, static_cast<std::uint16_t>(nameByteLength(name)));
    encodeName(p + Nt::Nk::name, name, compressed);
    return std::make_shared<NtRegistryNkNode>(cellServer, std::move(cell));
}

void NtRegistryNkNode::updateLastWriteTime()
{
    Core::storeLittleEndian64(dataForWrite() + Nt::Nk::lastWriteTime,
                              Utilities::DateTimeWin32::getCurrentTimeUtc().getValue());
}

std::u16string NtRegistryNkNode::getUpperCaseName() const
{
    std::u16string upper = name_;
    ExtLib::ucs2ToUpperInPlace(upper);
    return upper;
}

void NtRegistryNkNode::setName(const std::u16string& name)
{
    const bool compressed = isCompressibleName(name);
    bool moved = false;
    NtRegistryCellRef cell = cellServer()->enlargeCell(getCell(), nkRecordSize(name), moved);
    setCell(cell);
    std::uint16_t flags = getFlags();
    flags = compressed ? (flags | Nt::Nk::COMPRESSED_NAME) : (flags & ~Nt::Nk::COMPRESSED_NAME);
    setU16(Nt::Nk::flags, flags);
    setU16(Nt::Nk::nameLength, static_cast<std::uint16_t>(nameByteLength(name)));
    name_ = name;
    encodeName(dataForWrite() + Nt::Nk::name, name, compressed);
}

} // namespace Tovra::WindowsRegistry
