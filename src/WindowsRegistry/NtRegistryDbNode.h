// A big-data record (db): the segment list of a value longer than one segment.
#pragma once

#include "WindowsRegistry/NtRegistryTypedNode.h"

namespace Tovra::WindowsRegistry {

class NtRegistryDbNode : public NtRegistryTypedNode {
public:
    NtRegistryDbNode(NtRegistryCellServer* cellServer, NtRegistryCellRef cell);

    static std::shared_ptr<NtRegistryDbNode> make(NtRegistryCellServer* cellServer, NtRegistryCellRef cell,
                                                  std::uint32_t segmentListId, std::uint16_t segmentCount);

    std::uint16_t getSegmentCount() const { return u16(Nt::Db::segmentCount); }
    std::uint32_t getSegmentListId() const { return u32(Nt::Db::segmentList); }

protected:
    void cellMoved(const NtRegistryCellRef&) override {}
};

using NtRegistryDbNodeRef = std::shared_ptr<NtRegistryDbNode>;

} // namespace Tovra::WindowsRegistry
