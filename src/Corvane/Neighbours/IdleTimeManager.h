// Service that lends waiting time to background work (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra::Utilities {

class IdleTimeManager : public Corvane::CorvaneObject {
public:
    ~IdleTimeManager() override = default;
};

} // namespace Tovra::Utilities
