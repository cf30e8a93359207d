// The reparse-point file $Reparse of $Extend: its view index $R lists each
// file with a reparse point by its tag and file reference.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <array>
#include <cstdint>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSFilesystem;

// Tag (4 bytes) and file reference (8 bytes).
using NTFSReparsePointKey = std::array<std::uint8_t, 12>;

class NTFSReparsePointDatabase {
public:
    static constexpr std::int32_t kComparatorRule = 0x13;

    explicit NTFSReparsePointDatabase(NTFSFilesystem* filesystem);
    ~NTFSReparsePointDatabase();
    NTFSReparsePointDatabase(const NTFSReparsePointDatabase&) = delete;
    NTFSReparsePointDatabase& operator=(const NTFSReparsePointDatabase&) = delete;

    // Makes $Reparse with an empty $R, named in the directory of the parent
    // reference ($Extend).
    bool create(std::uint64_t parentReference);
    bool detect();
    // False when the key is already listed.
    bool addReparseId(const NTFSReparsePointKey& key);
    // False when there is no entry of that key.
    bool removeReparseId(const NTFSReparsePointKey& key);

    static NTFSReparsePointKey makeKey(std::uint32_t tag, std::uint64_t fileReference);
    // The key of a file's $REPARSE_POINT value: its tag when the value holds
    // at least 8 bytes (else 0) and the file reference; a value shorter
    // than 4 bytes is bad data.
    static NTFSReparsePointKey makeKey(const std::uint8_t* value, std::uint64_t length, std::uint64_t fileReference);
    static NTFSReparsePointKey keyOf(NTFSAttribute& attribute, std::uint64_t fileReference);
    const NTFSIndexHandle& getIndex() const { return index_; }

private:
    NTFSIndexHandle index_;
    NTFSFilesystem* filesystem_;
};

} // namespace Tovra::Filesystem
