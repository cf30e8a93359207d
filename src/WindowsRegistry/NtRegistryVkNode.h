// A value record (vk).
#pragma once

#include "WindowsRegistry/NtRegistryTypedNode.h"

namespace Tovra::WindowsRegistry {

class NtRegistryVkNode : public NtRegistryTypedNode {
public:
    NtRegistryVkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);

    static std::shared_ptr<NtRegistryVkNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                                  const std::u16string& name, std::uint32_t type);
    static std::uint32_t vkRecordSize(const std::u16string& name) { return Nt::Vk::name + nameByteLength(name); }

    std::u16string getName() const { return name_; }
    std::uint16_t getNameLength() const { return u16(Nt::Vk::nameLength); }
    std::uint32_t getDataLength() const { return u32(Nt::Vk::dataLength) & ~Nt::VK_INTERNAL_DATA; }
    bool isDataInline() const { return (u32(Nt::Vk::dataLength) & Nt::VK_INTERNAL_DATA) != 0; }
    std::uint32_t getDataId() const { return u32(Nt::Vk::dataValueOrNode); }
    const std::uint8_t* getInlineData() const { return data() + Nt::Vk::dataValueOrNode; }
    std::uint32_t getType() const { return u32(Nt::Vk::type); }
    void setData(std::uint32_t length, std::uint32_t cellId);
    void setInlineData(const std::uint8_t* bytes, std::uint32_t length);
    void setName(const std::u16string& name);

protected:
    void cellMoved(const NtRegistryCellRef&) override {}

private:
    std::u16string name_;
};

using NtRegistryVkNodeRef = std::shared_ptr<NtRegistryVkNode>;

} // namespace Tovra::WindowsRegistry
