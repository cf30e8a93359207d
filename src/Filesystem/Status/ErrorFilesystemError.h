// The error payload of a filesystem failure that leaves the filesystem layer
// as an exception.
#pragma once

#include "Core/Exception.h"
#include "Filesystem/Status/FilesystemStatus.h"

namespace Tovra::Filesystem {

class ErrorFilesystemError : public Core::GenericError {
public:
    explicit ErrorFilesystemError(const FilesystemStatus& status) : status(status) {}
    ~ErrorFilesystemError() override;

    // The filesystem-error handler, else the generic one.
    bool accept(Core::ErrorDispatcher& dispatcher) const override;
    // "Filesystem error (<code>): " and the status as it prints.
    std::ostream& write(std::ostream& out) const override;

    FilesystemStatus status;
};

} // namespace Tovra::Filesystem
