// The disk layer's exceptions that the end-of-run translation recognises.
// The disk layer is not built yet: only what the translation needs.
#pragma once

#include "Core/Exception.h"
#include "Core/ProcessorTraceStack.h"
#include "Core/Trace.h"

#include <memory>
#include <ostream>

namespace Tovra::Disk {

// The disk layer's exception, thrown by value with its payload.
class XDiskError : public Tovra::Core::XRuntime {
public:
    XDiskError(const Tovra::Core::SourceLocation& location,
               const std::shared_ptr<Tovra::Core::GenericError>& error)
        : XRuntime(location, error)
    {
    }

    // "A disk error occurred\n", then the payload's text and the traced description.
    std::ostream& describe(std::ostream& out) const override
    {
        out << "A disk error occurred\n";
        Tovra::Core::writeGenericError(out, getError());
        return TracedException::describe(out);
    }
    Tovra::Core::GeneralException* clone() const override { return new XDiskError(*this); }
};

// The virtual disks' exception.
class XVirtualDiskError : public XDiskError {
public:
    using XDiskError::XDiskError;
    Tovra::Core::GeneralException* clone() const override { return new XVirtualDiskError(*this); }
};

} // namespace Tovra::Disk
