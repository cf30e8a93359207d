#include "tovra/src/core/Switches/SwitchFiles.h"

#include "Platform/Machine.h"

#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace Tovra {

namespace {

std::optional<std::string> hostPath(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    try {
        return Platform::Machine::current()->hostPathFor(std::string_view(path));
    } catch (const std::exception&) {
        return std::nullopt;    // a machine description that cannot be read
    }
}

} // namespace

std::unique_ptr<std::istream> openSwitchFile(const std::string& path)
{
    const std::optional<std::string> host = hostPath(path);
    if (!host || !switchFileExists(path))
        return nullptr;
    auto stream = std::make_unique<std::ifstream>(*host, std::ios::in | std::ios::binary);
    if (!stream->is_open())
        return nullptr;
    return stream;
}

bool switchFileExists(const std::string& path)
{
    const std::optional<std::string> host = hostPath(path);
    if (!host)
        return false;
    struct stat info {};
    return ::stat(host->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace Tovra
