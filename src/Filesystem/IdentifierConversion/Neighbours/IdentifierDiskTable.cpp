#include "Filesystem/IdentifierConversion/Neighbours/IdentifierDiskTable.h"

namespace Tovra::Filesystem {

std::vector<IdentifierDisk>& identifierDiskTable()
{
    static std::vector<IdentifierDisk> table;
    return table;
}

} // namespace Tovra::Filesystem
