#include "Filesystem/AltFilesystem/imglib/common/LibraryIdentity.h"

namespace {
// The library is built with the program and carries its version.
constexpr const char* kVersion = "12.0";
constexpr std::uint32_t kRevision = 1200;
constexpr std::uint32_t kYear = 2026;
}

std::uint32_t LibraryRevision()
{
    return kRevision;
}

const char* LibraryBuildKind()
{
#ifdef NDEBUG
    return "release";
#else
    return "debug";
#endif
}

const char* LibraryBuildStamp()
{
    return "Tovra 12.0";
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
