// The conventional-memory pool's exception that the end-of-run translation
// recognises. The pool is not built yet: only what the translation needs.
#pragma once

#include "Core/Exception.h"
#include "Core/ProcessorTraceStack.h"
#include "Core/Trace.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace Tovra::Hal {

class XConventionalMemoryAllocationError : public Tovra::Core::XRuntime {
public:
    XConventionalMemoryAllocationError(const Tovra::Core::SourceLocation& location, std::uint64_t requestedSize,
                                       const std::shared_ptr<Tovra::Core::GenericError>& error)
        : XRuntime(location, error), requestedSize_(requestedSize)
    {
    }

    // "Failed to allocate <size> bytes of conventional memory\n", the
    // payload's text, then the traced description.
    std::ostream& describe(std::ostream& out) const override
    {
        out << "Failed to allocate " << requestedSize_ << " bytes of conventional memory\n";
        Tovra::Core::writeGenericError(out, getError());
        return TracedException::describe(out);
    }
    Tovra::Core::GeneralException* clone() const override
    {
        return new XConventionalMemoryAllocationError(*this);
    }

    std::uint64_t getRequestedSize() const noexcept { return requestedSize_; }

private:
    std::uint64_t requestedSize_;
};

} // namespace Tovra::Hal
