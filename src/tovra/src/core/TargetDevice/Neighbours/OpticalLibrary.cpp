#include "tovra/src/core/TargetDevice/Neighbours/OpticalLibrary.h"

namespace Tovra {

std::shared_ptr<I_CdDrive> CDRLIB_GetNewICdDrive(int)
{
    return {};
}

} // namespace Tovra
