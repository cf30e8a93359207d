#include "Disk/PartitionNode/PartitionLoadErrors.h"

#include "Disk/Errors/DiskLog.h"

namespace Tovra::Disk {

PartitionLoadErrors::~PartitionLoadErrors() = default;

void PartitionLoadErrors::addLoadError(const char* className, std::uint64_t slot, const std::string& text)
{
    mLoadErrors.push_back(PartitionLoadError{slot, text});
    logDiskMessage(className, text, nullptr);
}

} // namespace Tovra::Disk
