// What the NTFS engine benchmarks share: their files' folder and a volume
// image mounted by the engine.
#pragma once

#include "TestSupport/NtfsImageFiles.h"

#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace NtfsBench {

// A file in TOVRA_BENCH_DIR, by default the temporary folder.
inline std::string benchFile(const std::string& name)
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / name).string();
}

// The image's volume and stream server; ok when both came up.
struct EngineMount {
    explicit EngineMount(const std::string& image)
        : device(std::make_shared<NtfsTest::FileDevice>(image)), node(std::make_shared<NtfsTest::FileVolume>(device)),
          filesystem(node, 0x0301), streams(&filesystem)
    {
        std::vector<std::uint8_t> boot(512);
        device->read(0, 1, boot.data());
        ok = filesystem.initialiseFilesystemConstants(boot.data()) && streams.detect();
    }
    std::shared_ptr<NtfsTest::FileDevice> device;
    std::shared_ptr<NtfsTest::FileVolume> node;
    Tovra::Filesystem::NTFSFilesystem filesystem;
    Tovra::Filesystem::NTFSStreamServer streams;
    bool ok = false;
};

} // namespace NtfsBench
