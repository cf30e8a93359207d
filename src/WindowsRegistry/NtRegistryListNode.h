// Subkey-list records: lf (name hints), lh (name hashes), li (bare ids) and
// ri (an index of leaf lists); 16-bit entry count, entries from offset 4.
#pragma once

#include "WindowsRegistry/NtRegistryTypedNode.h"

#include <string>

namespace Tovra::WindowsRegistry {

// First four characters, each at most 0xFF as itself, else 0.
std::uint32_t computeLfHint(const std::u16string& name);
std::uint32_t upperCaseLfHint(std::uint32_t hint);
// hash * 37 + unit over the upper-cased name.
std::uint32_t computeLhHash(const std::u16string& upperName);

class NtRegistryListNode : public NtRegistryTypedNode {
public:
    std::uint16_t getEntryCount() const { return u16(2); }
    std::uint32_t getEntryId(std::uint32_t i) const { return u32(Nt::LIST_ENTRIES + i * entrySize_); }
    std::uint32_t getEntryExtra(std::uint32_t i) const { return u32(Nt::LIST_ENTRIES + i * entrySize_ + 4); }
    std::uint32_t getEntrySize() const { return entrySize_; }
    // Grows the cell to twice the need when full; moved when it went to another cell.
    void insertEntry(std::uint32_t position, std::uint32_t keyId, std::uint32_t extra, bool& moved);
    void removeEntry(std::uint32_t position);
    void setEntry(std::uint32_t position, std::uint32_t id) { setU32(Nt::LIST_ENTRIES + position * entrySize_, id); }
    // Keeps the first count entries.
    void truncate(std::uint16_t count) { setU16(2, count); }

protected:
    NtRegistryListNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell, Nt::RecordType type,
                       std::uint32_t entrySize, const char* typeText, const char* headerText, const char* entriesText);
    // Writes the type and a zero count.
    static void writeEmpty(const NtRegistryCellRef& cell, const char* letters);
    void cellMoved(const NtRegistryCellRef&) override {}

private:
    std::uint32_t entrySize_;
};

class NtRegistryLfNode : public NtRegistryListNode {
public:
    NtRegistryLfNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
    static std::shared_ptr<NtRegistryLfNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
    std::uint32_t getEntryHint(std::uint32_t i) const { return getEntryExtra(i); }
};

class NtRegistryLhNode : public NtRegistryListNode {
public:
    NtRegistryLhNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
    static std::shared_ptr<NtRegistryLhNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
    std::uint32_t getEntryHash(std::uint32_t i) const { return getEntryExtra(i); }
};

class NtRegistryLiNode : public NtRegistryListNode {
public:
    NtRegistryLiNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
};

class NtRegistryRiNode : public NtRegistryListNode {
public:
    NtRegistryRiNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);
};

using NtRegistryListNodeRef = std::shared_ptr<NtRegistryListNode>;

} // namespace Tovra::WindowsRegistry
