// The hive's server of key records: cached weakly, the sixteen last handed out kept.
#pragma once

#include "Utilities/Containers/KeyedLruList.h"
#include "WindowsRegistry/NtRegistryNkNode.h"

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

} // namespace Tovra::WindowsRegistry
