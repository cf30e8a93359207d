// The set-ups of the operations: the disks and image files in their order
// (named by the switches, or asked for through the operation chooser), the
// checks between them and the last question, ending in the source point with
// its destination attached.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

namespace Tovra {

class ClonePoint;

// The source of the operation with its destination as its sink (both the
// caller's), or none when the user backed out (the status line cleared).
ClonePoint* dispatchOperation(TransferOption option, ClonePoint* remote);

} // namespace Tovra
