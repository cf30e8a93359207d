// The failure of an image-file device: an error payload and whether the
// end of the file was reached.
#pragma once

#include "Core/Exception.h"

#include <memory>
#include <string>

namespace Tovra::ComplexStream {

class XComplexStream : public Core::XRuntime {
public:
    XComplexStream(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                   bool endOfFile = false);
    XComplexStream(const XComplexStream&) = default;
    ~XComplexStream() override;

    // "A complex stream error occurred\n", then the payload's description.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    bool isEndOfFile() const noexcept { return endOfFile_; }

private:
    bool endOfFile_;
};

// Throws XComplexStream with an ErrorString of the text.
[[noreturn]] void throwComplexStream(const Core::SourceLocation& location, const std::string& text,
                                     bool endOfFile = false);

} // namespace Tovra::ComplexStream
