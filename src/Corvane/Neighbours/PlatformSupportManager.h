// Service over the table of known Windows platforms (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::PlatformSupport {

class PlatformSupportManager : public Corvane::CorvaneObject {
public:
    ~PlatformSupportManager() override = default;
};

} // namespace Tovra::PlatformSupport
