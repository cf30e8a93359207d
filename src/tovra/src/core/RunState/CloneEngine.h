// What the run state needs of the clone engine. The engine itself is not
// built yet.
#pragma once

#include "Corvane/CorvaneObject.h"

namespace Tovra {

// The clone engine service, registered as "TovraClonerImpl".
class TovraClonerImpl : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "TovraClonerImpl"; }

    // Puts the default source and destination back, finishes both (with the
    // abort flag) and clears the operation's span settings.
    virtual void resetClonePoints(bool abort) = 0;
};

} // namespace Tovra
