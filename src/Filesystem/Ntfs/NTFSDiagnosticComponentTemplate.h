// Base of the NTFS engine's components that describe themselves in text.
#pragma once

#include <iosfwd>

namespace Tovra::Filesystem {

class NTFSDiagnosticComponentTemplate {
public:
    virtual ~NTFSDiagnosticComponentTemplate();
    virtual std::ostream& diagnosticDisplay(std::ostream& out) = 0;
};

} // namespace Tovra::Filesystem
