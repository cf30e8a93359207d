// The peer's disks in the master's disk table, from slot 99 on (shown as
// disks 100, 101, ...).
#pragma once

namespace Tovra {

class deviceCommand;

// Enters the slave's disks for a peer master device on a link that is not
// multicast; false for any other device (nothing is added), and false when
// mounting a peer disk fails (then no peer disk is left).
bool addRemoteDisks(deviceCommand* device);

} // namespace Tovra
