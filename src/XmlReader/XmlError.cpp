#include "XmlReader/XmlError.h"

#include <ostream>

namespace Tovra::Xml::Reader {

XmlError::XmlError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                   std::int32_t line)
    : XRuntime(location, error), line_(line)
{
}

XmlError::~XmlError() = default;

std::ostream& XmlError::describe(std::ostream& out) const
{
    out << "An XML error occurred\n";
    Core::writeGenericError(out, getError());
    if (line_ != 0)
        out << "XML source line: " << line_ << "\n";
    return TracedException::describe(out);
}

std::string XmlError::getMessage() const
{
    const auto* text = dynamic_cast<const Core::ErrorString*>(getError().get());
    return text ? text->getText() : std::string();
}

void raiseXmlError(const Core::SourceLocation& location, const std::string& message, std::int32_t line)
{
    throw XmlError(location, std::make_shared<Core::ErrorString>(message), line);
}

} // namespace Tovra::Xml::Reader
