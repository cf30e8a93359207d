// The set-ups of the operations chosen from the menus: the disks and image
// files asked for in their order, the checks between them and the last
// question, ending in the source point with its destination attached.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;
class OldTovraUI;

// The source of the operation with its destination as its sink (both the
// caller's), or none when the user backed out (the status line cleared).
ClonePoint* dispatchOperation(OldTovraUI& ui, TransferOption option, ClonePoint* remote);

// Asks before the program is authorised in the firewall (only where a
// firewall is on and "FirewallManipulation" is set); a rule that cannot be
// added is a question, and No ends the run as a user error.
void allowNetworkAccess(const char* programPath);

} // namespace Tovra
