#include "WindowsRegistry/NtRegistryNkNodeServer.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistryCellServer.h"

namespace Tovra::WindowsRegistry {

namespace {
constexpr std::size_t kRecentNodes = 16;
constexpr const char* kNkClass = "NtRegistryNkNodeServer";
} // namespace

NtRegistryNkNodeServer::NtRegistryNkNodeServer(NtRegistryCellServer* cellServer)
    : cellServer_(cellServer), recentNodes_(kRecentNodes)
{
    Core::TraceScope trace(kNkClass, "ctor");
}

NtRegistryNkNodeServer::~NtRegistryNkNodeServer()
{
    Core::TraceScope trace(kNkClass, "dtor");
}

void NtRegistryNkNodeServer::cacheNode(const NtRegistryNkNodeRef& node)
{
    nodeCache_[node->getId()] = node;
    if (++cacheInsertions_ >= nodeCache_.size() / 2) {
        for (auto it = nodeCache_.begin(); it != nodeCache_.end();)
            it = it->second.expired() ? nodeCache_.erase(it) : std::next(it);
        cacheInsertions_ = 0;
    }
}

void NtRegistryNkNodeServer::touchNode(std::uint32_t id, const NtRegistryNkNodeRef& node)
{
    if (recentNodes_.touch(id))
        return;
    NtRegistryNkNodeRef evicted;
    if (recentNodes_.full()) {
        const std::uint32_t oldest = recentNodes_.leastRecent();
        if (oldest != recentNodes_.kEnd) {
            evicted = *recentNodes_.find(oldest);
            recentNodes_.erase(oldest);
        }
    }
    recentNodes_.insert(id, node);
}

NtRegistryNkNodeRef NtRegistryNkNodeServer::getNode(std::uint32_t id)
{
    Core::TraceScope trace(kNkClass, "getNode");
    const auto found = nodeCache_.find(id);
    if (found != nodeCache_.end()) {
        if (NtRegistryNkNodeRef node = found->second.lock()) {
            touchNode(id, node);
            return node;
        }
    }
    auto node = std::make_shared<NtRegistryNkNode>(cellServer_, cellServer_->getCell(id));
    cacheNode(node);
    touchNode(id, node);
    return node;
}

NtRegistryNkNodeRef NtRegistryNkNodeServer::createNode(const NtRegistryBinRef& nearBin, const std::u16string& name,
                                                       std::uint32_t parentId, std::uint32_t securityId)
{
    Core::TraceScope trace(kNkClass, "createNode");
    NtRegistryCellRef cell = cellServer_->allocateCell(NtRegistryNkNode::nkRecordSize(name), nearBin);
    NtRegistryNkNodeRef node = NtRegistryNkNode::make(cellServer_, cell, name, parentId, securityId);
    cacheNode(node);
    touchNode(node->getId(), node);
    return node;
}

void NtRegistryNkNodeServer::forgetNode(std::uint32_t id)
{
    recentNodes_.erase(id);
    nodeCache_.erase(id);
}

void NtRegistryNkNodeServer::deleteNode(std::uint32_t id)
{
    Core::TraceScope trace(kNkClass, "deleteNode");
    forgetNode(id);
    cellServer_->freeCell(id);
}

} // namespace Tovra::WindowsRegistry
