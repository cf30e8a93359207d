#include "Utilities/Resources/XDisplayableError.h"

#include "Core/Ucs2.h"

#include <ostream>

namespace Tovra::Utilities {

XDisplayableError::XDisplayableError(const Tovra::Core::SourceLocation& location, const DisplayableMessage& message)
    : XRuntime(location, nullptr), message_(message)
{
}

XDisplayableError::XDisplayableError(const Tovra::Core::SourceLocation& location, const DisplayableMessage& message,
                                     const std::shared_ptr<Tovra::Core::GenericError>& error)
    : XRuntime(location, error), message_(message)
{
}

XDisplayableError::~XDisplayableError() = default;

std::ostream& XDisplayableError::describe(std::ostream& out) const
{
    out << "[" << message_.getMessageId() << "] " << Tovra::ExtLib::ucs2ToUtf8(message_.getText()) << std::endl;
    if (const std::shared_ptr<Tovra::Core::GenericError>& error = getError())
        error->write(out);
    return XRuntime::describe(out);
}

Tovra::Core::GeneralException* XDisplayableError::clone() const
{
    return new XDisplayableError(*this);
}

} // namespace Tovra::Utilities
