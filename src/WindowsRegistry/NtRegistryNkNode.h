// A key record (nk).
#pragma once

#include "WindowsRegistry/NtRegistryTypedNode.h"

namespace Tovra::WindowsRegistry {

class NtRegistryNkNode : public NtRegistryTypedNode {
public:
    NtRegistryNkNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);

    // Writes a fresh record into an allocated cell of at least nkRecordSize bytes.
    static std::shared_ptr<NtRegistryNkNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                                  const std::u16string& name, std::uint32_t parentId,
                                                  std::uint32_t securityId);
    static std::uint32_t nkRecordSize(const std::u16string& name) { return Nt::Nk::name + nameByteLength(name); }

    std::uint32_t getParentId() const { return u32(Nt::Nk::parent); }
    void setParentId(std::uint32_t id) { setU32(Nt::Nk::parent, id); }
    std::uint32_t getSubkeyCount() const { return u32(Nt::Nk::subkeyCount); }
    void setSubkeyCount(std::uint32_t n) { setU32(Nt::Nk::subkeyCount, n); }
    std::uint32_t getSubkeyListId() const { return u32(Nt::Nk::subkeyList); }
    void setSubkeyListId(std::uint32_t id) { setU32(Nt::Nk::subkeyList, id); }
    std::uint32_t getValueCount() const { return u32(Nt::Nk::valueCount); }
    void setValueCount(std::uint32_t n) { setU32(Nt::Nk::valueCount, n); }
    std::uint32_t getValueListId() const { return u32(Nt::Nk::valueList); }
    void setValueListId(std::uint32_t id) { setU32(Nt::Nk::valueList, id); }
    std::uint32_t getSecurityId() const { return u32(Nt::Nk::security); }
    void setSecurityId(std::uint32_t id) { setU32(Nt::Nk::security, id); }
    std::uint32_t getClassNameId() const { return u32(Nt::Nk::className); }
    void setClassNameId(std::uint32_t id) { setU32(Nt::Nk::className, id); }
    std::uint32_t getMaxSubkeyNameLength() const { return u32(Nt::Nk::maxSubkeyName); }
    void setMaxSubkeyNameLength(std::uint32_t n) { setU32(Nt::Nk::maxSubkeyName, n); }
    std::uint32_t getMaxSubkeyClassNameLength() const { return u32(Nt::Nk::maxSubkeyClassName); }
    void setMaxSubkeyClassNameLength(std::uint32_t n) { setU32(Nt::Nk::maxSubkeyClassName, n); }
    std::uint32_t getMaxValueNameLength() const { return u32(Nt::Nk::maxValueName); }
    void setMaxValueNameLength(std::uint32_t n) { setU32(Nt::Nk::maxValueName, n); }
    std::uint32_t getMaxValueDataLength() const { return u32(Nt::Nk::maxValueData); }
    void setMaxValueDataLength(std::uint32_t n) { setU32(Nt::Nk::maxValueData, n); }
    std::uint16_t getClassNameLength() const { return u16(Nt::Nk::classNameLength); }
    void setClassNameLength(std::uint16_t n) { setU16(Nt::Nk::classNameLength, n); }
    std::uint16_t getFlags() const { return u16(Nt::Nk::flags); }
    std::uint64_t getLastWriteTime() const { return Core::loadLittleEndian64(data() + Nt::Nk::lastWriteTime); }

    void updateLastWriteTime();
    std::u16string getName() const { return name_; }
    std::u16string getUpperCaseName() const;
    // Renames in place; the record may move to another cell (getId tells).
    void setName(const std::u16string& name);

protected:
    void cellMoved(const NtRegistryCellRef&) override {}

private:
    std::u16string name_;
};

using NtRegistryNkNodeRef = std::shared_ptr<NtRegistryNkNode>;

} // namespace Tovra::WindowsRegistry
