// One name of a file to delete: the directory that holds it and the name.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

struct FileDeletionEntry {
    std::uint64_t parentMftno = 0;
    std::u16string name;

    // Same parent and the same code units (no case folding).
    bool equals(const FileDeletionEntry& other) const
    {
        return parentMftno == other.parentMftno && name == other.name;
    }
};

inline FileDeletionEntry makeFileDeletionEntry(std::uint64_t parentMftno, const char16_t* name)
{
    return FileDeletionEntry{parentMftno, name ? std::u16string(name) : std::u16string()};
}

} // namespace Tovra
