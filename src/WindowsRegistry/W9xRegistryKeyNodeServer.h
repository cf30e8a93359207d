// The RGKN key-node area of a 9x registry file, held whole in memory: node
// views, allocation with growth by 4096 bytes, the free chain.
#pragma once

#include "WindowsRegistry/W9xRegistryFile.h"
#include "WindowsRegistry/W9xRegistryHeader.h"

#include <cstdint>
#include <vector>

namespace Tovra::WindowsRegistry {

class W9xRegistryKeyNodeServer {
public:
    W9xRegistryKeyNodeServer(W9xRegistryFileRef file, W9xRegistryHeader& header);

    std::uint32_t getRootNodeId() const;
    std::uint32_t getAreaSize() const;
    // The 28 bytes of a node; an id whose node does not lie inside the area is an internal error.
    const std::uint8_t* getNode(std::uint32_t id) const;
    std::uint8_t* getNodeForWrite(std::uint32_t id);
    std::uint32_t nodeField(std::uint32_t id, std::uint32_t field) const;
    void setNodeField(std::uint32_t id, std::uint32_t field, std::uint32_t value);
    // A new valid node, first child of parentId.
    std::uint32_t allocateNode(std::uint32_t parentId);
    void freeNode(std::uint32_t id);
    bool isDirty() const { return dirty_; }
    void flush();

private:
    std::uint32_t headerField(std::uint32_t field) const;
    void setHeaderField(std::uint32_t field, std::uint32_t value);
    void grow();

    W9xRegistryFileRef file_;
    W9xRegistryHeader& header_;
    std::vector<std::uint8_t> area_;
    bool dirty_ = false;
};

} // namespace Tovra::WindowsRegistry
