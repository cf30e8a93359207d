#include "Disk/Neighbours/DiskErrorClassification.h"

namespace Tovra::Disk {

std::int32_t classifyDiskError(const std::shared_ptr<Core::GenericError>&)
{
    return kDiskErrorOther;
}

} // namespace Tovra::Disk
