#include "tovra/src/core/Dispatch/Neighbours/MbrFile.h"

namespace Tovra {

std::size_t ReadMasterBootRecordFromFile(void*)
{
    return 0;
}

bool WriteMasterBootRecordToFile(const void*)
{
    return false;
}

} // namespace Tovra
