// An NTFS volume of an image file with its stream server loaded, as the
// mount has it before the directories: for the tests of $Volume and $LogFile.
#pragma once

#include "TestSupport/NtfsImageFiles.h"

#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <memory>
#include <string>
#include <vector>

namespace NtfsTest {

inline Tovra::Filesystem::VolumeRef openVolume(const std::string& image, std::uint64_t blockSize = 512)
{
    return std::make_shared<FileVolume>(std::make_shared<FileDevice>(image, 0, 0, blockSize));
}

struct LoadedVolume {
    explicit LoadedVolume(const std::string& image, bool writable = false)
        : node(openVolume(image)), volume(node, 0x0300)
    {
        std::vector<std::uint8_t> boot(512);
        node->getBlockDevice()->read(0, 1, boot.data());
        Tovra::Filesystem::FilesystemStatus status;
        if (writable)
            volume.promoteReadOnlyToReadWrite(status);
        ok = volume.initialiseFilesystemConstants(boot.data()) && volume.initialiseStreamServer();
    }
    Tovra::Filesystem::VolumeRef node;
    Tovra::Filesystem::NTFSFilesystem volume;
    bool ok = false;
};

} // namespace NtfsTest
