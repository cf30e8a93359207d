// The virtual disks' exception.
#pragma once

#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

// A virtual disk returns it as the error result of an operation; the drive
// wrapper throws it.
class XVirtualDiskError : public XDiskError {
public:
    XVirtualDiskError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error);
    XVirtualDiskError(const XVirtualDiskError&) = default;
    ~XVirtualDiskError() override;

    Core::GeneralException* clone() const override;
};

using XVirtualDiskErrorRef = std::shared_ptr<XVirtualDiskError>;

} // namespace Tovra::Disk
