/*
 * Carries a device failure as an error payload plus an end-of-file flag, so that a handler can
 * tell running out of data from other errors.
 */
#include "ComplexStream/XComplexStream.h"

#include <ostream>

namespace Tovra::ComplexStream {

XComplexStream::XComplexStream(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                               bool endOfFile)
    : XRuntime(location, error), endOfFile_(endOfFile)
{
}

XComplexStream::~XComplexStream() = default;

std::ostream& XComplexStream::describe(std::ostream& out) const
{
    out << "A complex stream error occurred\n";
    // The payload may be absent; the heading and the base class text are written regardless.
    if (getError())
        getError()->write(out);
    return XRuntime::describe(out);
}

// The copy keeps the derived type and the flag; the caller owns it.
Core::GeneralException* XComplexStream::clone() const
{
    return new XComplexStream(*this);
}

void throwComplexStream(const Core::SourceLocation& location, const std::string& text, bool endOfFile)
{
    throw XComplexStream(location, std::make_shared<Core::ErrorString>(text), endOfFile);
}

} // namespace Tovra::ComplexStream
