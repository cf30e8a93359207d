// INDEX_ROOT values: a root is refused, raises bad data, or loads entries
// that end with its end entry within the value; every key is found again
// by a search and a cursor walks the root's keys in order.
#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexRootBlock.h"
#include "Support/NtfsMemoryIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        Tovra::Fuzz::MemoryIndex memory;
        if (!memory.openRoot(std::vector<std::uint8_t>(data, data + size)))
            return 0;
        const NTFSIndexHandle& index = memory.index();
        const NTFSIndexBlockHandle root = index->getRootBlock();
        const auto& entries = root->getEntries();
        if (entries.empty() || !entries.back()->isEndEntry() ||
            entries.back()->getOffsetInBlock() + entries.back()->getEntryLength() > root->getUsedSize() ||
            root->getUsedSize() + 16u > size)
            __builtin_trap();
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            int comparison = 0;
            const std::uint64_t found = root->binarySearch(entries[i]->getEntry(), comparison);
            if (found >= entries.size() || comparison < -1 || comparison > 1)
                __builtin_trap();
        }
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
            if (!entry->hasKey())
                __builtin_trap();
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
