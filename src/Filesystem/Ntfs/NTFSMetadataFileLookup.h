// The MFT record number a directory lists under a name, for the metadata
// files of the root and $Extend directories, and the naming of a new one.
#pragma once

#include "Filesystem/Ntfs/NTFSIndex.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Tovra::Filesystem {

class NTFSFilesystem;

std::optional<std::uint64_t> lookUpMetadataFile(NTFSFilesystem* filesystem, std::uint64_t directoryRecord,
                                                const std::u16string& name);

// A new metadata file's record flags gain recordFlags, its
// $STANDARD_INFORMATION takes the attributes, and it gets the name (no 8.3
// alias) in the directory of parentReference with the name's attributes;
// false when the name was not added.
bool nameNewMetadataFile(NTFSFilesystem* filesystem, std::uint64_t recordNumber, std::uint64_t parentReference,
                         const std::u16string& name, std::uint16_t recordFlags, std::uint32_t attributes,
                         std::uint32_t nameAttributes);

// A new $Extend file of a volume being formatted holding an empty complex
// view index, hidden and system, named in the parent's directory; empty
// when the index or the name cannot be made.
NTFSIndexHandle createNewComplexViewFile(NTFSFilesystem* filesystem, const std::u16string& indexName,
                                         std::int32_t comparatorRule, const std::u16string& fileName,
                                         std::uint64_t parentReference);

} // namespace Tovra::Filesystem
