// Index entries: a well-formed entry within the input is copied, given and
// stripped of a sub-node and compared by every collation rule, never
// reading past its bytes.
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Support/NtfsMemoryIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NTFSFilesystem volume(nullptr, 0x0301);
    static const bool ready = volume.initialiseFilesystemConstants(Tovra::Fuzz::memoryIndexBootSector().data());
    if (!ready)
        __builtin_trap();
    std::vector<std::vector<std::uint8_t>> entries;
    for (std::size_t offset = 0; offset < size && entries.size() < 8;) {
        if (!NTFSIndexEntry::isWellFormed(data + offset, size - offset))
            break;
        const std::uint16_t length = Tovra::Core::loadLittleEndian16(data + offset + 8);
        // Each entry on a heap copy of its own length, so a read past it shows.
        entries.emplace_back(data + offset, data + offset + length);
        offset += length;
    }
    for (const auto& bytes : entries) {
        NTFSIndexEntry entry(bytes.data());
        if (entry.hasSubBlock() || entry.isEndEntry() || entry.getEntryLength() > bytes.size())
            __builtin_trap();
        const std::uint16_t length = entry.getEntryLength();
        entry.setSubBlockVcn(7);
        if (entry.getEntryLength() != length + 8 || entry.getSubBlockVcn() != 7)
            __builtin_trap();
        entry.setAsChildless();
        if (entry.getEntryLength() != length)
            __builtin_trap();
        NTFSIndexEntry copy(entry);
        if (copy.getKey() && copy.getKeyLength() + 16u > copy.getEntryLength())
            __builtin_trap();
    }
    for (const std::uint32_t rule : {0x00u, 0x01u, 0x10u, 0x11u, 0x12u, 0x13u, 0xFFFFFFFEu}) {
        auto collation = volume.getCollationRule(rule);
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            const int ab = collation->collate(entries[i].data(), entries[i + 1].data());
            const int ba = collation->collate(entries[i + 1].data(), entries[i].data());
            if (ab < -1 || ab > 1 || (rule != 0x11 && ab != -ba))
                __builtin_trap();
        }
    }
    return 0;
}
