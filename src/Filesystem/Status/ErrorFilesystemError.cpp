#include "Filesystem/Status/ErrorFilesystemError.h"

#include <ostream>

namespace Tovra::Filesystem {

ErrorFilesystemError::~ErrorFilesystemError() = default;

bool ErrorFilesystemError::accept(Core::ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorFilesystemError(*this)) {
        return true;
    }
    return dispatcher.handleGenericError(*this);
}

std::ostream& ErrorFilesystemError::write(std::ostream& out) const
{
    out << "Filesystem error (" << status.code() << "): ";
    return status.print(out);
}

} // namespace Tovra::Filesystem
