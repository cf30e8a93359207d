// $Boot (record 7): the boot sector and boot code at the start of the
// volume; on an NT 3.51 volume also the backup boot sector in its middle.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

class NTFSFilesystem;

class NTFSBootFile {
public:
    static constexpr std::uint64_t kRecordNumber = 7;
    static constexpr std::uint32_t kBootCodeSize = 8192;

    NTFSBootFile();
    virtual ~NTFSBootFile();

    // A new volume's $Boot over the first clusters: the boot sector, then
    // the code's bytes after its first sector (a code shorter than $Boot
    // leaves zeros), and the backup boot sector after the volume's last sector.
    bool initialise(NTFSFilesystem* volume, const std::uint8_t* bootSector, const std::uint8_t* code,
                    std::uint32_t size);
    // Rewrites the boot sector (one sector) in $Boot, and the middle backup
    // of an NT 3.51 volume; raises XNTFSUnexpectedError on a short write.
    bool writePBS(NTFSFilesystem* volume, const std::uint8_t* bootSector);
};

} // namespace Tovra::Filesystem
