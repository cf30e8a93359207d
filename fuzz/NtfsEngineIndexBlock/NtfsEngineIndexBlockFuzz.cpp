// INDX blocks of 4,096 bytes under their update sequence, for the index
// kind the first byte picks: a block is refused, raises bad data, or
// loads entries within its node that searches find again; erasing and
// inserting its first entry and a write with the fix-ups leave the node
// as it was.
#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Support/NtfsMemoryIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kBlock = 4096;
    if (size < 1)
        return 0;
    static const std::uint32_t kRules[] = {0x01, 0x00, 0x10, 0x11, 0x12, 0x13};
    const std::uint32_t rule = kRules[data[0] % 6];
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    bytes.resize(kBlock);
    try {
        Tovra::Fuzz::MemoryIndex memory;
        if (!memory.openRoot(Tovra::Fuzz::emptyIndexRoot(rule)))
            __builtin_trap();
        NTFSIndexBlockHandle block = memory.openBlock(bytes);
        if (!block)
            return 0;
        const auto entries = block->getEntries();
        if (entries.empty() || !entries.back()->isEndEntry() ||
            entries.back()->getOffsetInBlock() + entries.back()->getEntryLength() > block->getUsedSize() ||
            block->getUsedSize() + 24u > kBlock)
            __builtin_trap();
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            int comparison = 0;
            if (block->binarySearch(entries[i]->getEntry(), comparison) >= entries.size())
                __builtin_trap();
        }
        // The entries, without the update sequence that a write renumbers.
        const auto entryBytes = [&] {
            return std::vector<std::uint8_t>(block->getNodeHeader() + block->getEntriesOffset(),
                                             block->getNodeHeader() + block->getUsedSize());
        };
        const std::vector<std::uint8_t> node = entryBytes();
        if (entries.size() > 1) {
            const auto first = entries.front();
            first->erase();
            if (block->getEntries().size() + 1 != entries.size() || !block->insertEntryAtIndex(block, first, 0))
                __builtin_trap();
        }
        block->markDirty();
        block->flush();
        if (entryBytes() != node)
            __builtin_trap();
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
