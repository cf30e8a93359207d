#include "tovra/src/core/Lvm/Neighbours/LvmNeighbours.h"

namespace Tovra {

bool isLvmPartitionHandled(const ImagePartitionRecord&)
{
    return false;
}

std::string LvmVgName(const ImagePartitionRecord&)
{
    return {};
}

std::int64_t LvmExtentSize(const ImageDriveRecord&, const ImageDriveRecord&, std::size_t)
{
    return kDefaultLvmExtentSize;
}

bool lvmSupportPresent()
{
    return false;
}

} // namespace Tovra
