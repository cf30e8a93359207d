#include "tovra/src/core/Switches/Groups/CloneNeighbours.h"

#include "tovra/src/core/Dispatch/DiskDispatch.h"

#include "OpticalMedia/CdLibrary/CdrLib.h"

#include <cstring>

namespace Tovra {

namespace {

std::shared_ptr<CloneServices>& installedServices()
{
    static std::shared_ptr<CloneServices> instance;
    return instance;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// "N:M" or "N.M" at text; the position behind M (and one ':' behind it).
const char* skipDrivePartition(const char* text) noexcept
{
    const char* p = text;
    if (!isDigit(*p))
        return nullptr;
    while (isDigit(*p))
        ++p;
    if (*p != ':' && *p != '.')
        return nullptr;
    ++p;
    if (!isDigit(*p))
        return nullptr;
    while (isDigit(*p))
        ++p;
    if (*p == ':')
        ++p;
    return p;
}

} // namespace

CloneServices::~CloneServices() = default;

std::unique_ptr<Remote> CloneServices::createRemote()
{
    return std::make_unique<Remote>();
}

ClonePoint* CloneServices::IsRemote()
{
    return Tovra::IsRemote(nullptr);
}

int CloneServices::CDRLIB_GetDriveCount()
{
    return Tovra::CDRLIB_GetDriveCount();
}

CloneServices& cloneServices()
{
    static CloneServices defaults;
    const std::shared_ptr<CloneServices>& installed = installedServices();
    return installed != nullptr ? *installed : defaults;
}

void setCloneServices(std::shared_ptr<CloneServices> services)
{
    installedServices() = std::move(services);
}

bool isFingerprintIdentifier(const char* text, bool requirePath)
{
    if (text == nullptr || std::strncmp(text, "@VF", 3) != 0)
        return false;
    return !requirePath || std::strpbrk(text, "\\/") != nullptr;
}

bool pathInsidePartition(const char* text, std::string* path)
{
    if (text == nullptr)
        return false;
    const char* backslash = nullptr;
    if (isFingerprintIdentifier(text, false)) {
        backslash = std::strchr(text, '\\');
    } else if (const char* behind = skipDrivePartition(text); behind != nullptr && *behind == '\\') {
        backslash = behind;
    }
    if (backslash == nullptr)
        return false;
    if (path != nullptr)
        *path = backslash;
    return true;
}

} // namespace Tovra
