#include "Disk/Errors/XDiskError.h"

#include <string>

namespace Tovra::Disk {

XDiskError::XDiskError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error)
    : XRuntime(location, error)
{
}

XDiskError::~XDiskError() = default;

std::ostream& XDiskError::describe(std::ostream& out) const
{
    out << "A disk error occurred\n";
    if (!place_.empty())
        out << place_ << '\n';
    Core::writeGenericError(out, getError());
    return TracedException::describe(out);
}

Core::GeneralException* XDiskError::clone() const
{
    return new XDiskError(*this);
}

void checkBlockRange(std::uint64_t blocks, std::uint64_t start, std::uint64_t count)
{
    if (start > blocks || count > blocks - start) {
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                         "Blocks " + std::to_string(start) + " to " + std::to_string(start + count) +
                                         " lie past the end of the device (" + std::to_string(blocks) +
                                         " blocks)"));
    }
}

} // namespace Tovra::Disk
