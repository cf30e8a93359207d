#include "WindowsRegistry/NtRegistryNodeListNode.h"

#include "Core/Trace.h"
#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "NtRegistryNodeListNode";
}

NtRegistryNodeListNode::NtRegistryNodeListNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                               std::uint64_t count)
    : cellServer_(cellServer), cell_(std::move(cell)), count_(count)
{
    Core::TraceScope trace(kClass, "ctor");
    TOVRA_REGISTRY_CHECK(cell_->isAllocated(), "cell->isAllocated()");
    TOVRA_REGISTRY_CHECK(cell_->getDataSize() / 4 >= count, "cell->getDataSize() / sizeof(LeU32) >= count");
}

NtRegistryNodeListNode::~NtRegistryNodeListNode()
{
    Core::TraceScope trace(kClass, "dtor");
}

std::uint32_t NtRegistryNodeListNode::getNode(std::uint64_t i) const
{
    return Core::loadLittleEndian32(cell_->getData() + 4 * i);
}

void NtRegistryNodeListNode::insertNode(std::uint64_t i, std::uint32_t id, bool& moved)
{
    Core::TraceScope trace(kClass, "insertNode");
    moved = false;
    const std::uint64_t need = 4 * (count_ + 1);
    if (cell_->getDataSize() < need)
        cell_ = cellServer_->enlargeCell(cell_, 2 * need, moved);
    std::uint8_t* p = cell_->getDataForWrite();
    std::memmove(p + 4 * (i + 1), p + 4 * i, 4 * (count_ - i));
    Core::storeLittleEndian32(p + 4 * i, id);
    ++count_;
}

void NtRegistryNodeListNode::removeNode(std::uint64_t i)
{
    Core::TraceScope trace(kClass, "removeNode");
    std::uint8_t* p = cell_->getDataForWrite();
    std::memmove(p + 4 * i, p + 4 * (i + 1), 4 * (count_ - i - 1));
    --count_;
}

void NtRegistryNodeListNode::updateNode(std::uint64_t i, std::uint32_t id)
{
    Core::TraceScope trace(kClass, "updateNode");
    Core::storeLittleEndian32(cell_->getDataForWrite() + 4 * i, id);
}

} // namespace Tovra::WindowsRegistry
