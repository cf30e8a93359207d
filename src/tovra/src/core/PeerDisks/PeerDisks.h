// The peer's disks in the master's disk table. Without the peer link no
// device is a peer master, so no peer disk is ever added.
#pragma once

namespace Tovra {

class deviceCommand;

// Enters the slave's disks for a peer master device with its command object
// on a link that is not multicast; false for any other device (nothing is
// added), and false when mounting a peer disk fails.
bool addRemoteDisks(deviceCommand* device);

} // namespace Tovra
