// The hive's servers of key records (cached weakly, the sixteen last handed
// out kept) and of security records (all read ones kept, one record per descriptor).
#pragma once

#include "Utilities/Containers/KeyedLruList.h"
#include "WindowsRegistry/NtRegistryNkNode.h"
#include "WindowsRegistry/NtRegistrySkNode.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::WindowsRegistry {

class NtRegistryNkNodeServer {
public:
    explicit NtRegistryNkNodeServer(NtRegistryCellServer* cellServer);
    ~NtRegistryNkNodeServer();

    NtRegistryNkNodeRef getNode(std::uint32_t id);
    NtRegistryNkNodeRef createNode(const NtRegistryBinRef& nearBin, const std::u16string& name,
                                   std::uint32_t parentId, std::uint32_t securityId);
    void deleteNode(std::uint32_t id);
    // Forgets the record cached under id (it moved to another cell).
    void forgetNode(std::uint32_t id);

private:
    void cacheNode(const NtRegistryNkNodeRef& node);
    void touchNode(std::uint32_t id, const NtRegistryNkNodeRef& node);

    NtRegistryCellServer* cellServer_;
    std::map<std::uint32_t, std::weak_ptr<NtRegistryNkNode>> nodeCache_;
    Utilities::KeyedLruList<std::uint32_t, NtRegistryNkNodeRef> recentNodes_;
    std::uint64_t cacheInsertions_ = 0;
};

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
