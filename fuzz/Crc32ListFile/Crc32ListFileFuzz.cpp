// A CRC-32 list file read by a verification: the section search of the
// list point, then the entry lines matched against a small fixed tree (a
// root file, a directory with a file and a long name) and the lines left
// over reported, for the partitions of a disk converted to GPT. The input
// is the list file's bytes; the seeds are lists as the program writes
// them, cut and damaged.
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/drivers/Fat/Crc32List.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/base/GError.h"

#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using Tovra::FatDirEntry;

FatDirEntry entry(const char* name11, std::uint8_t attributes, std::uint32_t size)
{
    FatDirEntry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    e[24] = 0x21;
    e[25] = 0x5A;
    for (int i = 0; i < 4; ++i)
        e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return e;
}

// One file per process, rewritten for each input and removed at the end.
class ListFile {
public:
    ListFile() : path_((std::filesystem::temp_directory_path() / "crc32list-XXXXXX").string())
    {
        const int fd = mkstemp(path_.data());
        if (fd >= 0)
            close(fd);
    }
    ~ListFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& listPath()
{
    static const ListFile file;
    return file.path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    Fuzz::quietEngine();
    if (std::FILE* file = std::fopen(listPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    static const FatDirEntry kLongName = [] {
        FatDirEntry e = entry("\x41L\0o\0n\0g\0 ", 0x0F, 0);
        return e;
    }();
    static const FatDirEntry kFile = entry("A       TXT", 0x20, 1234567);
    static const FatDirEntry kDirectory = entry("SUB        ", 0x10, 0);
    static const FatDirEntry kInner = entry("B       BIN", 0x20, 5000);
    CRCImage list(listPath(), "/dev/null", "");
    try {
        list.CRC32OpenFiles();
        // The partitions of a disk converted to GPT: those put in front are
        // passed over when the list holds no section of their kind.
        const std::uint8_t systemIds[] = {0xEF, 0x71, 6, 6};
        for (std::size_t index = 0; index < 4; ++index) {
            list.QrVfyCRC32Head(index, systemIds[index]);
            if (list.listInput() == nullptr)
                continue;
            FatExceptionFilter exceptions(nullptr, true, static_cast<unsigned>(index + 1));
            Crc32ListVerifier verifier(*list.listInput(), *list.report(), exceptions);
            verifier.QrVfyCRC32Head();
            verifier.QrVfyCRC32File("\\", kFile, 42);
            verifier.QrVfyCRC32File("\\SUB\\", kDirectory, 0);
            verifier.QrVfyCRC32File("\\SUB\\", kLongName, 0);
            verifier.QrVfyCRC32File("\\SUB\\", kInner, 7);
            verifier.ScanReportMissing(1);
            list.addDifferences(verifier.differences());
        }
    } catch (const GError&) {
    }
    list.closeFiles(false);
    return 0;
}
