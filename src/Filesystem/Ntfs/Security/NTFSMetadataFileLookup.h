// The MFT record number a directory lists under a name, for the metadata
// files of the root and $Extend directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Tovra::Filesystem {

class NTFSFilesystem;

std::optional<std::uint64_t> lookUpMetadataFile(NTFSFilesystem* filesystem, std::uint64_t directoryRecord,
                                                const std::u16string& name);

} // namespace Tovra::Filesystem
