// The next span file of an image as the spanning prompt works on it.
#pragma once

#include <string>

namespace Tovra {

class SpanFileTarget {
public:
    virtual ~SpanFileTarget() = default;
    virtual std::string spanName() const = 0;
    // The file to try next (nothing opened yet).
    virtual void renameSpan(const std::string& name) = 0;
    // True when the named file is the span wanted and the image has taken
    // it; with ask set, a file that is not is reported to the user.
    virtual bool checkSpan(bool ask) = 0;
    // Span files done before this one.
    virtual int spanCounter() const = 0;
    // The type code of the name's drive; -1 when it cannot be told.
    virtual int driveType() const = 0;
};

} // namespace Tovra
