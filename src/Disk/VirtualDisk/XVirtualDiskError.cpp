#include "Disk/VirtualDisk/XVirtualDiskError.h"

namespace Tovra::Disk {

XVirtualDiskError::XVirtualDiskError(const Core::SourceLocation& location,
                                     const std::shared_ptr<Core::GenericError>& error)
    : XDiskError(location, error)
{
}

XVirtualDiskError::~XVirtualDiskError() = default;

Core::GeneralException* XVirtualDiskError::clone() const
{
    return new XVirtualDiskError(*this);
}

} // namespace Tovra::Disk
