// A security record (sk): one self-relative descriptor shared by the keys
// that name it, linked into the hive's circular list.
#pragma once

#include "WindowsRegistry/NtRegistryTypedNode.h"

namespace Tovra::WindowsRegistry {

class NtRegistrySkNode : public NtRegistryTypedNode {
public:
    NtRegistrySkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);

    static std::shared_ptr<NtRegistrySkNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                                  std::uint32_t nextId, std::uint32_t previousId,
                                                  const void* descriptor, std::uint32_t length);
    static std::uint32_t skRecordSize(std::uint32_t length) { return Nt::Sk::descriptor + length; }

    std::uint32_t getNextId() const { return u32(Nt::Sk::next); }
    void setNextId(std::uint32_t id) { setU32(Nt::Sk::next, id); }
    std::uint32_t getPreviousId() const { return u32(Nt::Sk::previous); }
    void setPreviousId(std::uint32_t id) { setU32(Nt::Sk::previous, id); }
    std::uint32_t getReferenceCount() const { return u32(Nt::Sk::referenceCount); }
    void addReference() { setU32(Nt::Sk::referenceCount, getReferenceCount() + 1); }
    void removeReference() { setU32(Nt::Sk::referenceCount, getReferenceCount() - 1); }
    std::uint32_t getSecurityDescriptorLength() const { return u32(Nt::Sk::descriptorLength); }
    const std::uint8_t* getSecurityDescriptor() const { return data() + Nt::Sk::descriptor; }
    // In place when it fits (the stored length follows); false when it does not.
    bool setSecurityDescriptor(const void* descriptor, std::uint32_t length);

protected:
    void cellMoved(const NtRegistryCellRef&) override {}
};

using NtRegistrySkNodeRef = std::shared_ptr<NtRegistrySkNode>;

} // namespace Tovra::WindowsRegistry
