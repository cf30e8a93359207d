#include "WindowsRegistry/W9xRegistryKeyNodeServer.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "W9xRegistryKeyNodeServer";
}

W9xRegistryKeyNodeServer::W9xRegistryKeyNodeServer(W9xRegistryFileRef file, W9xRegistryHeader& header)
    : file_(std::move(file)), header_(header)
{
    Core::TraceScope trace(kClass, "W9xRegistryKeyNodeServer");
    std::uint8_t head[16] = {};
    file_->readAt(W9x::kKeyNodeAreaOffset, sizeof head, head);
    TOVRA_REGISTRY_CHECK(std::memcmp(head, W9x::KEY_NODE_SIGNATURE, 4) == 0,
                         "header.typeSignature == W9x::KEY_NODE_SIGNATURE");
    const std::uint32_t size = Core::loadLittleEndian32(head + W9x::KeyNodeHeader::size);
    const std::uint32_t rootNode = Core::loadLittleEndian32(head + W9x::KeyNodeHeader::rootNode);
    TOVRA_REGISTRY_CHECK(size != 0, "header.size != 0");
    TOVRA_REGISTRY_CHECK(std::uint64_t{rootNode} + W9x::Node::kSize < size,
                         "header.rootNode + sizeof(W9x::Node) < header.size");
    file_->requireWithin(W9x::kKeyNodeAreaOffset, size);
    area_.resize(size);
    file_->readAt(W9x::kKeyNodeAreaOffset, size, area_.data());
}

std::uint32_t W9xRegistryKeyNodeServer::headerField(std::uint32_t field) const
{
    return Core::loadLittleEndian32(area_.data() + field);
}

void W9xRegistryKeyNodeServer::setHeaderField(std::uint32_t field, std::uint32_t value)
{
    Core::storeLittleEndian32(area_.data() + field, value);
    dirty_ = true;
}

std::uint32_t W9xRegistryKeyNodeServer::getRootNodeId() const
{
    return headerField(W9x::KeyNodeHeader::rootNode);
}

std::uint32_t W9xRegistryKeyNodeServer::getAreaSize() const
{
    return static_cast<std::uint32_t>(area_.size());
}

const std::uint8_t* W9xRegistryKeyNodeServer::getNode(std::uint32_t id) const
{
    TOVRA_REGISTRY_CHECK(id >= W9x::kHeaderLength && std::uint64_t{id} + W9x::Node::kSize <= area_.size(),
                         "id + sizeof(W9x::Node) <= header.size");
    return area_.data() + id;
}

std::uint8_t* W9xRegistryKeyNodeServer::getNodeForWrite(std::uint32_t id)
{
    const std::uint8_t* node = getNode(id);
    dirty_ = true;
    return area_.data() + (node - area_.data());
}

std::uint32_t W9xRegistryKeyNodeServer::nodeField(std::uint32_t id, std::uint32_t field) const
{
    return Core::loadLittleEndian32(getNode(id) + field);
}

void W9xRegistryKeyNodeServer::setNodeField(std::uint32_t id, std::uint32_t field, std::uint32_t value)
{
    Core::storeLittleEndian32(getNodeForWrite(id) + field, value);
}

void W9xRegistryKeyNodeServer::grow()
{
    const std::uint32_t oldSize = getAreaSize();
    TOVRA_REGISTRY_CHECK(oldSize <= 0xFFFFFFFFu - W9x::kKeyNodeGrowth - W9x::kKeyNodeAreaOffset,
                         "header.size + 4096 fits");
    area_.resize(std::size_t{oldSize} + W9x::kKeyNodeGrowth, 0);
    constexpr std::uint32_t kNodes = W9x::kKeyNodeGrowth / W9x::Node::kSize;
    for (std::uint32_t k = 0; k < kNodes; ++k) {
        const std::uint32_t id = oldSize + k * W9x::Node::kSize;
        std::uint8_t* node = area_.data() + id;
        Core::storeLittleEndian32(node + W9x::Node::type, W9x::Node::DELETED);
        Core::storeLittleEndian32(node + W9x::Node::hash, W9x::Node::kSize);
        Core::storeLittleEndian32(node + W9x::Node::nextFreeNode,
                                  k + 1 == kNodes ? W9x::NULL_NODE : id + W9x::Node::kSize);
        for (std::uint32_t field :
             {W9x::Node::parentNode, W9x::Node::firstChildNode, W9x::Node::nextSiblingNode, W9x::Node::recordIndex})
            Core::storeLittleEndian32(node + field, 0xFFFFFFFF);
    }
    setHeaderField(W9x::KeyNodeHeader::firstFreeNode, oldSize);
    setHeaderField(W9x::KeyNodeHeader::size, getAreaSize());
    header_.setDataBlockOffset(W9x::kKeyNodeAreaOffset + getAreaSize());
}

std::uint32_t W9xRegistryKeyNodeServer::allocateNode(std::uint32_t parentId)
{
    Core::TraceScope trace(kClass, "allocateNode");
    if (headerField(W9x::KeyNodeHeader::firstFreeNode) == W9x::NULL_NODE)
        grow();
    const std::uint32_t id = headerField(W9x::KeyNodeHeader::firstFreeNode);
    TOVRA_REGISTRY_CHECK(nodeField(parentId, W9x::Node::type) == W9x::Node::VALID,
                         "parentNode->type == W9x::Node::VALID");
    TOVRA_REGISTRY_CHECK(nodeField(id, W9x::Node::type) == W9x::Node::DELETED, "newNode->type == W9x::Node::DELETED");
    setHeaderField(W9x::KeyNodeHeader::firstFreeNode, nodeField(id, W9x::Node::nextFreeNode));
    setNodeField(id, W9x::Node::type, W9x::Node::VALID);
    setNodeField(id, W9x::Node::hash, 0);
    setNodeField(id, W9x::Node::parentNode, parentId);
    setNodeField(id, W9x::Node::firstChildNode, W9x::NULL_NODE);
    setNodeField(id, W9x::Node::nextSiblingNode, nodeField(parentId, W9x::Node::firstChildNode));
    setNodeField(id, W9x::Node::recordIndex, W9x::NULL_INDEX);
    setNodeField(parentId, W9x::Node::firstChildNode, id);
    return id;
}

void W9xRegistryKeyNodeServer::freeNode(std::uint32_t id)
{
    Core::TraceScope trace(kClass, "freeNode");
    TOVRA_REGISTRY_CHECK(std::uint64_t{id} + W9x::Node::kSize < area_.size(), "id < header->size - sizeof(W9x::Node)");
    const std::uint32_t parentId = nodeField(id, W9x::Node::parentNode);
    TOVRA_REGISTRY_CHECK(parentId != W9x::NULL_NODE, "parentId != W9x::NULL_NODE");
    const std::uint32_t next = nodeField(id, W9x::Node::nextSiblingNode);
    if (nodeField(parentId, W9x::Node::firstChildNode) == id) {
        setNodeField(parentId, W9x::Node::firstChildNode, next);
    } else {
        // Bounded walk: a damaged chain may loop.
        std::uint32_t sibling = nodeField(parentId, W9x::Node::firstChildNode);
        for (std::size_t steps = 0; sibling != W9x::NULL_NODE && steps <= area_.size() / W9x::Node::kSize; ++steps) {
            const std::uint32_t link = nodeField(sibling, W9x::Node::nextSiblingNode);
            if (link == id) {
                setNodeField(sibling, W9x::Node::nextSiblingNode, next);
                break;
            }
            sibling = link;
        }
    }
    setNodeField(id, W9x::Node::type, W9x::Node::DELETED);
    setNodeField(id, W9x::Node::hash, W9x::Node::kSize);
    setNodeField(id, W9x::Node::nextFreeNode, headerField(W9x::KeyNodeHeader::firstFreeNode));
    setHeaderField(W9x::KeyNodeHeader::firstFreeNode, id);
}

void W9xRegistryKeyNodeServer::flush()
{
    Core::TraceScope trace(kClass, "flush");
    if (!dirty_)
        return;
    file_->writeAt(W9x::kKeyNodeAreaOffset, area_.size(), area_.data());
    dirty_ = false;
}

} // namespace Tovra::WindowsRegistry
