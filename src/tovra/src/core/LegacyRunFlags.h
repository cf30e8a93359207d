// The legacy engine's process-wide run flags that error output reads.
#pragma once

#include <string>

namespace Tovra {

// Values of the hidden debug switch "-*d", "-*d:number" or "-*d=text".
struct DebugSwitchValue {
    bool given = false;
    long number = 0;
    std::string text;
};

struct LegacyRunFlags {
    bool batch = false;  // -BATCH, -BLIND, -SCRIPT; cleared by -FORCEINTERACTIVE
    bool wizard = false; // -WIZARD; cleared by -FORCEINTERACTIVE
    bool blind = false;  // -BLIND
    DebugSwitchValue debug[10];
};

// The one instance of the process.
LegacyRunFlags& legacyRunFlags();

} // namespace Tovra
