#include "WindowsRegistry/NtRegistryListNode.h"

#include "Core/Ucs2.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

std::uint32_t computeLfHint(const std::u16string& name)
{
    std::uint32_t hint = 0;
    for (std::size_t i = 0; i < 4 && i < name.size(); ++i)
        if (name[i] <= 0xFF)
            hint |= std::uint32_t(name[i]) << (8 * i);
    return hint;
}

std::uint32_t upperCaseLfHint(std::uint32_t hint)
{
    std::uint32_t upper = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t unit = ExtLib::ucs2UpperChar(static_cast<char16_t>((hint >> (8 * i)) & 0xFF));
        if (unit <= 0xFF)
            upper |= std::uint32_t(unit) << (8 * i);
    }
    return upper;
}

std::uint32_t computeLhHash(const std::u16string& upperName)
{
    std::uint32_t hash = 0;
    for (char16_t unit : upperName)
        hash = hash * 37 + unit;
    return hash;
}

NtRegistryListNode::NtRegistryListNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell, Nt::RecordType type,
                                       std::uint32_t entrySize, const char* typeText, const char* headerText,
                                       const char* entriesText)
    : NtRegistryTypedNode(cellServer, std::move(cell)), entrySize_(entrySize)
{
    TOVRA_REGISTRY_CHECK(getRecordType() == type, typeText);
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::LIST_HEADER_SIZE, headerText);
    TOVRA_REGISTRY_CHECK(getPayloadDataSize() >= Nt::LIST_HEADER_SIZE + std::uint32_t(getEntryCount()) * entrySize,
                         entriesText);
}

void NtRegistryListNode::writeEmpty(const NtRegistryCellRef& cell, const char* letters)
{
    std::uint8_t* p = cell->getDataForWrite();
    std::memcpy(p, letters, 2);
    Core::storeLittleEndian16(p + 2, 0);
}

void NtRegistryListNode::insertEntry(std::uint32_t position, std::uint32_t keyId, std::uint32_t extra, bool& moved)
{
    moved = false;
    const std::uint32_t count = getEntryCount();
    TOVRA_REGISTRY_CHECK(count < 0xFFFF, "header->entryCount < 0xFFFF");
    const std::uint64_t need = Nt::LIST_ENTRIES + std::uint64_t(entrySize_) * (count + 1);
    if (cellDataSize() < need)
        setCell(cellServer()->enlargeCell(getCell(), 2 * need, moved));
    std::uint8_t* entries = dataForWrite() + Nt::LIST_ENTRIES;
    std::memmove(entries + (position + 1) * entrySize_, entries + position * entrySize_,
                 (count - position) * entrySize_);
    Core::storeLittleEndian32(entries + position * entrySize_, keyId);
    if (entrySize_ == 8)
        Core::storeLittleEndian32(entries + position * entrySize_ + 4, extra);
    setU16(2, static_cast<std::uint16_t>(count + 1));
}

void NtRegistryListNode::removeEntry(std::uint32_t position)
{
    const std::uint32_t count = getEntryCount();
    std::uint8_t* entries = dataForWrite() + Nt::LIST_ENTRIES;
    std::memmove(entries + position * entrySize_, entries + (position + 1) * entrySize_,
                 (count - position - 1) * entrySize_);
    setU16(2, static_cast<std::uint16_t>(count - 1));
}

NtRegistryLfNode::NtRegistryLfNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryListNode(cellServer, std::move(cell), Nt::LF_TYPE_SIGNATURE, 8,
                         "getRecordType() == Nt::LF_TYPE_SIGNATURE", "getPayloadDataSize() >= sizeof(Nt::LfHeader)",
                         "getPayloadDataSize() >= sizeof(Nt::LfHeader) + header->entryCount * sizeof(Nt::LfEntry)")
{
}

std::shared_ptr<NtRegistryLfNode> NtRegistryLfNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
{
    writeEmpty(cell, "lf");
    return std::make_shared<NtRegistryLfNode>(cellServer, std::move(cell));
}

NtRegistryLhNode::NtRegistryLhNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryListNode(cellServer, std::move(cell), Nt::LH_TYPE_SIGNATURE, 8,
                         "getRecordType() == Nt::LH_TYPE_SIGNATURE", "getPayloadDataSize() >= sizeof(Nt::LhHeader)",
                         "getPayloadDataSize() >= sizeof(Nt::LhHeader) + header->entryCount * sizeof(Nt::LhEntry)")
{
}

std::shared_ptr<NtRegistryLhNode> NtRegistryLhNode::make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
{
    writeEmpty(cell, "lh");
    return std::make_shared<NtRegistryLhNode>(cellServer, std::move(cell));
}

NtRegistryLiNode::NtRegistryLiNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryListNode(cellServer, std::move(cell), Nt::LI_TYPE_SIGNATURE, 4,
                         "getRecordType() == Nt::LI_TYPE_SIGNATURE", "getPayloadDataSize() >= sizeof(Nt::LiHeader)",
                         "getPayloadDataSize() >= sizeof(Nt::LiHeader) + header->entryCount * sizeof(Nt::LiEntry)")
{
}

NtRegistryRiNode::NtRegistryRiNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : NtRegistryListNode(cellServer, std::move(cell), Nt::RI_TYPE_SIGNATURE, 4,
                         "getRecordType() == Nt::RI_TYPE_SIGNATURE", "getPayloadDataSize() >= sizeof(Nt::RiHeader)",
                         "getPayloadDataSize() >= sizeof(Nt::RiHeader) + header->entryCount * sizeof(Nt::RiEntry)")
{
}

} // namespace Tovra::WindowsRegistry
