// Service that keeps the interface alive during long operations (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Utilities {

class KeepAliveManager : public Corvane::CorvaneObject {
public:
    ~KeepAliveManager() override = default;
};

} // namespace Tovra::Utilities
