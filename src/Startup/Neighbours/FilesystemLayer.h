// Full-level services of the file-access layer (stand-in: its own
// component is not here yet).
#pragma once

#include "Core/CorvaneObject.h"

namespace Tovra::Filesystem {

class ComplexStreamProtocolChainBuilder : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "ComplexStreamProtocolChainBuilder"; }
};

} // namespace Tovra::Filesystem
