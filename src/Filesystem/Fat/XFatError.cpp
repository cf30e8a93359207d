#include "Filesystem/Fat/XFatError.h"

#include <ostream>

namespace Tovra::Filesystem {

XFatError::XFatError(const Core::SourceLocation& location, const std::shared_ptr<ErrorFilesystemError>& error)
    : XRuntime(location, error), filesystemError_(error)
{
}

XFatError::~XFatError() = default;

std::ostream& XFatError::describe(std::ostream& out) const
{
    out << "An error occurred on a FAT filesystem\n";
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XFatError::clone() const
{
    return new XFatError(*this);
}

void raiseFatError(const Core::SourceLocation& location, std::int32_t code,
                   const std::shared_ptr<Core::GenericError>& detail)
{
    throw XFatError(location, std::make_shared<ErrorFilesystemError>(FilesystemStatus(code, detail)));
}

void raiseFatError(const Core::SourceLocation& location, std::int32_t code, const std::string& detail)
{
    raiseFatError(location, code,
                  detail.empty() ? std::shared_ptr<Core::GenericError>() : std::make_shared<Core::ErrorString>(detail));
}

} // namespace Tovra::Filesystem
