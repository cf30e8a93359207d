// Walks a directory's records and reports every file, subdirectory and
// label with the count of long-name records that belong to it.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class FatDirectoryEntryStreamTraverser {
public:
    using StreamHandle = CountedPtr<FatDirectoryEntryStreamProxy>;

    virtual ~FatDirectoryEntryStreamTraverser() = default;
    virtual void directoryFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t longNameCount) {}
    virtual void fileFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t longNameCount) {}
    virtual void volumeLabelFound(const StreamHandle& stream, std::uint64_t index) {}

    // False when it stopped after the first entry found; true at the end.
    bool traverse(const StreamHandle& stream, std::uint64_t firstIndex, bool stopAfterFirst);
    // The long name as stored, from the count records before the short one.
    std::u16string getLongName(const StreamHandle& stream, std::uint64_t shortIndex, std::uint32_t count);
};

} // namespace Tovra::Filesystem
