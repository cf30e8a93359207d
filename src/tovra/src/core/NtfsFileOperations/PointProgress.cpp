#include "tovra/src/core/NtfsFileOperations/PointProgress.h"

#include "tovra/src/core/ClonePoint/ClonePoint.h"

namespace Tovra {

void addProgressDone(ClonePoint* point, std::uint64_t amount)
{
    if (point != nullptr)
        point->setProgressDone(point->getProgressDone() + amount);
}

} // namespace Tovra
