#include "WindowsRegistry/NtRegistrySkNodeServer.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>
#include <set>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kSkClass = "NtRegistrySkNodeServer";
}

NtRegistrySkNodeServer::NtRegistrySkNodeServer(NtRegistryCellServer* cellServer, NtRegistryNkNodeRef rootKeyNode)
    : cellServer_(cellServer), rootKeyNode_(std::move(rootKeyNode))
{
    Core::TraceScope trace(kSkClass, "ctor");
}

NtRegistrySkNodeServer::~NtRegistrySkNodeServer()
{
    Core::TraceScope trace(kSkClass, "dtor");
}

NtRegistrySkNodeRef NtRegistrySkNodeServer::getNode(std::uint32_t id)
{
    Core::TraceScope trace(kSkClass, "getNode");
    const auto found = nodeCache_.find(id);
    if (found != nodeCache_.end())
        return found->second;
    auto node = std::make_shared<NtRegistrySkNode>(cellServer_, cellServer_->getCell(id));
    nodeCache_[id] = node;
    return node;
}

NtRegistrySkNodeRef NtRegistrySkNodeServer::findNode(const void* descriptor, std::uint32_t length) const
{
    for (const auto& [id, node] : nodeCache_)
        if (node->getSecurityDescriptorLength() == length &&
            (length == 0 || std::memcmp(node->getSecurityDescriptor(), descriptor, length) == 0))
            return node;
    return {};
}

void NtRegistrySkNodeServer::loadRing()
{
    if (ringLoaded_ || nodeCache_.empty())
        return;
    const NtRegistrySkNodeRef start = nodeCache_.begin()->second;
    std::set<std::uint32_t> seen{start->getId()};
    NtRegistrySkNodeRef current = start;
    while (current->getPreviousId() != start->getId()) {
        const std::uint32_t previous = current->getPreviousId();
        // Reaching a record twice before the start: the list does not close.
        TOVRA_REGISTRY_CHECK(seen.insert(previous).second, "securityRing.closes()");
        current = getNode(previous);
    }
    ringLoaded_ = true;
}

NtRegistrySkNodeRef NtRegistrySkNodeServer::makeNode(const NtRegistryBinRef& nearBin, const void* descriptor,
                                                     std::uint32_t length)
{
    Core::TraceScope trace(kSkClass, "makeNode");
    if (NtRegistrySkNodeRef found = findNode(descriptor, length))
        return found;
    if (!ringLoaded_) {
        loadRing();
        if (NtRegistrySkNodeRef found = findNode(descriptor, length))
            return found;
    }
    NtRegistryCellRef cell = cellServer_->allocateCell(NtRegistrySkNode::skRecordSize(length), nearBin);
    NtRegistrySkNodeRef anchor = getNode(rootKeyNode_->getSecurityId());
    NtRegistrySkNodeRef node =
        NtRegistrySkNode::make(cellServer_, cell, anchor->getNextId(), anchor->getId(), descriptor, length);
    getNode(anchor->getNextId())->setPreviousId(node->getId());
    anchor->setNextId(node->getId());
    nodeCache_.emplace(node->getId(), node);
    return node;
}

void NtRegistrySkNodeServer::removeNode(std::uint32_t id)
{
    nodeCache_.erase(id);
}

} // namespace Tovra::WindowsRegistry
