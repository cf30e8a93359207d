#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"

namespace Tovra::Filesystem {

std::vector<IdentifierDisk>& identifierDiskTable()
{
    static std::vector<IdentifierDisk> table;
    if (const auto& source = identifierDiskSource())
        table = source();
    return table;
}

std::function<std::vector<IdentifierDisk>()>& identifierDiskSource()
{
    static std::function<std::vector<IdentifierDisk>()> source;
    return source;
}

std::function<int(int disk)>& fingerprintCopySectorSource()
{
    static std::function<int(int disk)> source;
    return source;
}

} // namespace Tovra::Filesystem
