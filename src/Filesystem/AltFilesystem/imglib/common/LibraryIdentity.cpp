#include "Filesystem/AltFilesystem/imglib/common/LibraryIdentity.h"

namespace {
constexpr const char* kVersion = "6.9";
constexpr std::uint32_t kRevision = 8785;
constexpr std::uint32_t kYear = 2007;
} // namespace

std::uint32_t LibraryRevision()
{
    return kRevision;
}

const char* LibraryBuildKind()
{
    return "deblease?";
}

const char* LibraryBuildStamp()
{
    return "Fri Nov 23 08:28:13 NZDT 2007";
}

std::uint32_t LibraryBuildYear()
{
    return kYear;
}

std::string LibraryVersionText()
{
    return std::string(kVersion) + " (" + std::to_string(kRevision) + ")";
}

std::string LibraryRevisionText()
{
    return std::to_string(kRevision) + " (" + LibraryBuildKind() + " build, " + LibraryBuildStamp() + ")";
}
