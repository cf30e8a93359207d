// Engine file service (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Corvane {

class CorvaneService : public CorvaneObject {
public:
    ~CorvaneService() override = default;
};

} // namespace Corvane
