#include "Disk/Access/Nt/Neighbours/NativePartitionLayoutData.h"

namespace Tovra::Disk {

NativePartitionLayoutData::~NativePartitionLayoutData() = default;

bool NativePartitionLayoutData::hasBiosSectors() const
{
    return false;
}

std::vector<std::vector<std::uint8_t>> NativePartitionLayoutData::getBiosSectors() const
{
    return {};
}

bool NativePartitionLayoutData::hasGptData() const
{
    return false;
}

std::vector<std::uint8_t> NativePartitionLayoutData::getGptData() const
{
    return {};
}

std::shared_ptr<DriveLayout> ConvertBiosMbrToNtDiskLayout(const std::vector<std::vector<std::uint8_t>>&)
{
    return nullptr;
}

std::shared_ptr<DriveLayout> ConvertGptToNtDiskLayout(const std::vector<std::uint8_t>&, std::uint32_t)
{
    return nullptr;
}

} // namespace Tovra::Disk
