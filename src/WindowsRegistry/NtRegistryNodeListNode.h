// An editable array of 32-bit cell ids in one cell (a key's value list, the
// segments of big data); the owner keeps the count.
#pragma once

#include "WindowsRegistry/NtRegistryCell.h"

#include <cstdint>
#include <memory>

namespace Tovra::WindowsRegistry {

class NtRegistryCellServer;

class NtRegistryNodeListNode {
public:
    NtRegistryNodeListNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell, std::uint64_t count);
    virtual ~NtRegistryNodeListNode();

    std::uint32_t getNode(std::uint64_t i) const;
    void insertNode(std::uint64_t i, std::uint32_t id, bool& moved);
    void removeNode(std::uint64_t i);
    void updateNode(std::uint64_t i, std::uint32_t id);
    std::uint32_t getId() const { return cell_->getId(); }
    const NtRegistryCellRef& getCell() const { return cell_; }
    std::uint64_t getCount() const { return count_; }

private:
    NtRegistryCellServer* cellServer_;
    NtRegistryCellRef cell_;
    std::uint64_t count_;
};

using NtRegistryNodeListNodeRef = std::shared_ptr<NtRegistryNodeListNode>;

} // namespace Tovra::WindowsRegistry
