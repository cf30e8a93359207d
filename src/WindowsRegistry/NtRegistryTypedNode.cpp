#include "WindowsRegistry/NtRegistryTypedNode.h"

#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

bool isCompressibleName(const std::u16string& name)
{
    for (char16_t unit : name)
        if (unit > 0xFF)
            return false;
    return true;
}

std::uint32_t nameByteLength(const std::u16string& name)
{
    const auto units = static_cast<std::uint32_t>(name.size());
    return isCompressibleName(name) ? units : 2 * units;
}

std::u16string decodeName(const std::uint8_t* bytes, std::uint32_t length, bool compressed)
{
    std::u16string name;
    if (compressed) {
        name.assign(bytes, bytes + length);
    } else {
        name.resize(length / 2);
        for (std::uint32_t i = 0; i < length / 2; ++i)
            name[i] = static_cast<char16_t>(Core::loadLittleEndian16(bytes + 2 * i));
    }
    return name;
}

void encodeName(std::uint8_t* out, const std::u16string& name, bool compressed)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (compressed)
            out[i] = static_cast<std::uint8_t>(name[i]);
        else
            Core::storeLittleEndian16(out + 2 * i, name[i]);
    }
}

NtRegistryTypedNode::NtRegistryTypedNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell)
    : cellServer_(cellServer), cell_(std::move(cell))
{
    // Every record starts with its two-letter type; free cells hold none.
    TOVRA_REGISTRY_CHECK(cell_->isAllocated(), "cell->isAllocated()");
    TOVRA_REGISTRY_CHECK(cell_->getDataSize() >= sizeof(Nt::RecordType), "cell->getDataSize() >= sizeof(Nt::RecordType)");
    payloadSize_ = cell_->getDataSize() - 2;
}

NtRegistryTypedNode::~NtRegistryTypedNode() = default;

void NtRegistryTypedNode::setCell(NtRegistryCellRef cell)
{
    cell_ = std::move(cell);
    cellMoved(cell_);
}

} // namespace Tovra::WindowsRegistry
