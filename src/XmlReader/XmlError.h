// The XML reader's exception: a message and the document line (0 when the
// raiser has none).
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Xml::Reader {

class XmlError : public Core::XRuntime {
public:
    XmlError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error, std::int32_t line);
    XmlError(const XmlError&) = default;
    ~XmlError() override;

    // "An XML error occurred", the message, "XML source line: N" when the
    // line is known, then the traced part.
    std::ostream& describe(std::ostream& out) const override;

    std::int32_t getLine() const noexcept { return line_; }
    // The message text (empty without an ErrorString payload).
    std::string getMessage() const;

private:
    std::int32_t line_;
};

[[noreturn]] void raiseXmlError(const Core::SourceLocation& location, const std::string& message, std::int32_t line);

} // namespace Tovra::Xml::Reader
