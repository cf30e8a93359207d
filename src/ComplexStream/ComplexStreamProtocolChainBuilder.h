// The full-level service under which the image-device chain is registered
// with the service manager; it holds no state of its own.
#pragma once

#include "Core/CorvaneObject.h"

namespace Tovra::ComplexStream {

class ComplexStreamProtocolChainBuilder : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "ComplexStreamProtocolChainBuilder"; }
};

} // namespace Tovra::ComplexStream
