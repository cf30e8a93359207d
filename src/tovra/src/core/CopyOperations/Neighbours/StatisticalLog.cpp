#include "tovra/src/core/CopyOperations/Neighbours/StatisticalLog.h"

namespace Tovra {

void generateStatisticalLog(const char*)
{
    // The block is one of the legacy screens' reports.
}

} // namespace Tovra
