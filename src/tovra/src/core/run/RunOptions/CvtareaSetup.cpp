#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"

namespace Tovra {

void CvtareaSetup::reset(bool enable)
{
    *this = CvtareaSetup{};
    enabled_ = enable;
}

CvtareaSetup& cvtareaSetup()
{
    static CvtareaSetup instance;
    return instance;
}

} // namespace Tovra
