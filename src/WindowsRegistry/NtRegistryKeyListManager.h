// Makes the list object for a subkey-list record, new empty lists, and
// splits leaves grown past their limit under an ri.
#pragma once

#include "WindowsRegistry/NtRegistryEntryList.h"

namespace Tovra::WindowsRegistry {

class NtRegistryKeyListManager {
public:
    // Leaves are split once they hold more entries than this.
    static constexpr std::uint32_t kMaxLeafEntries = 1012;

    NtRegistryKeyListManager(NtRegistryCellServer* cellServer, NtRegistryNkNodeServer* nkServer,
                             std::uint32_t minorVersion);
    ~NtRegistryKeyListManager();

    // A new empty lf (version 3) or lh list, entered in the key record.
    NtRegistryEntryListRef createEntryList(const NtRegistryNkNodeRef& keyNode);
    NtRegistryEntryListRef getEntryList(std::uint32_t id);
    // A leaf list of lf, lh or li (never an ri, which would make the index loop).
    std::shared_ptr<NtRegistryLeafEntryList> getLeafList(std::uint32_t id);
    // A leaf grown past the limit becomes an ri over its two halves; an ri splits its long leaves.
    // Returns the list to keep (the same or the new ri); moved when its id changed.
    NtRegistryEntryListRef splitIfFull(const NtRegistryEntryListRef& list, const NtRegistryBinRef& nearBin,
                                       bool& moved);
    // A new leaf of the same type holding the upper half of the leaf's entries.
    std::uint32_t splitLeaf(const NtRegistryListNodeRef& leaf);
    static bool isSupportedVersion(std::uint32_t minorVersion) { return minorVersion == 3 || minorVersion == 5; }

private:
    NtRegistryCellServer* cellServer_;
    NtRegistryNkNodeServer* nkServer_;
    std::uint32_t minorVersion_;
};

} // namespace Tovra::WindowsRegistry
