#include "tovra/src/core/CopyOperations/Neighbours/ManagementAgentFiles.h"

namespace Tovra {

bool copyManagementAgentFiles()
{
    return false;
}

} // namespace Tovra
