// The disk layer's exception.
#pragma once

#include "Core/Exception.h"
#include "Core/ProcessorTraceStack.h"
#include "Core/Trace.h"

#include <cstdint>
#include <memory>
#include <ostream>

namespace Tovra::Disk {

// Thrown by value by every failing block device, drive and back-end; carries
// the failure's payload.
class XDiskError : public Core::XRuntime {
public:
    XDiskError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error);
    XDiskError(const XDiskError&) = default;
    ~XDiskError() override;

    // "A disk error occurred\n", the payload's text, then the traced description.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;
};

// Raises XDiskError when blocks start to start + count do not lie within
// the first `blocks` blocks.
void checkBlockRange(std::uint64_t blocks, std::uint64_t start, std::uint64_t count);

} // namespace Tovra::Disk
