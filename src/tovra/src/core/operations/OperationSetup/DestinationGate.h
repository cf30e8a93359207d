// The one gate every operation passes after its set-up and before its
// first write, whichever road it came by (a file, a disc, HTTP, a
// multicast session, the peer, "-IR", "-IA", the switches or the menus):
// the same checks with the same answers, and the destination's plan made
// once (DestinationPlan.h) for the writers to read.
#pragma once

#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;

class DestinationGate {
public:
    // The roads from source to its sink.
    static std::uint32_t roadsOf(ClonePoint& source);
    // Raises the refusal of the first check that fails; then the plan is
    // the operation's. An operation that writes nothing passes as it is.
    static void pass(ClonePoint& source);
    // The roads of every operation that passed in this process.
    static std::uint32_t roadsPassed();
};

} // namespace Tovra
