#include "Core/ProgramFile.h"

#include "Platform/Machine.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

namespace Tovra::Core {

std::optional<std::string> programFileHostPath(std::string_view windowsPath)
{
    if (windowsPath.empty())
        return std::nullopt;
    try {
        std::optional<std::string> host = Platform::Machine::current()->hostPathFor(windowsPath);
        if (host && host->empty())
            return std::nullopt;
        return host;
    } catch (const std::exception&) {
        // A machine description that cannot be read has no drives.
        return std::nullopt;
    }
}

std::FILE* openProgramFile(std::string_view windowsPath, const char* mode)
{
    const std::optional<std::string> host = programFileHostPath(windowsPath);
    if (!host) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(host->c_str(), mode);
}

std::unique_ptr<std::istream> openProgramFileForReading(std::string_view windowsPath)
{
    const std::optional<std::string> host = programFileHostPath(windowsPath);
    struct stat info {};
    if (!host || ::stat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    auto stream = std::make_unique<std::ifstream>(*host, std::ios::in | std::ios::binary);
    if (!stream->is_open())
        return nullptr;
    return stream;
}

bool programFileExists(std::string_view windowsPath)
{
    const std::optional<std::string> host = programFileHostPath(windowsPath);
    struct stat info {};
    return host && ::stat(host->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace Tovra::Core
