// The hive's server of security records: every record read kept, one record per descriptor.
#pragma once

#include "WindowsRegistry/NtRegistryNkNode.h"
#include "WindowsRegistry/NtRegistrySkNode.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::WindowsRegistry {

class NtRegistrySkNodeServer {
public:
    NtRegistrySkNodeServer(NtRegistryCellServer* cellServer, NtRegistryNkNodeRef rootKeyNode);
    ~NtRegistrySkNodeServer();

    NtRegistrySkNodeRef getNode(std::uint32_t id);
    // The record holding exactly these bytes, found or made after the root key's.
    NtRegistrySkNodeRef makeNode(const NtRegistryBinRef& nearBin, const void* descriptor, std::uint32_t length);
    void removeNode(std::uint32_t id);

private:
    NtRegistrySkNodeRef findNode(const void* descriptor, std::uint32_t length) const;
    // Reads the whole circular list; one that does not close is damage.
    void loadRing();

    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeRef rootKeyNode_;
    std::map<std::uint32_t, NtRegistrySkNodeRef> nodeCache_;
    bool ringLoaded_ = false;
};

} // namespace Tovra::WindowsRegistry
