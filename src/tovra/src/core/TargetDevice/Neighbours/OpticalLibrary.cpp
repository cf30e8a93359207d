#include "tovra/src/core/TargetDevice/Neighbours/OpticalLibrary.h"

namespace Tovra {

int CDRLIB_GetDriveCount()
{
    return 0;
}

std::shared_ptr<I_CdDrive> CDRLIB_GetNewICdDrive(int)
{
    return {};
}

} // namespace Tovra
