// The peer link's devices in the device factory.
#pragma once

namespace Tovra {

// From now on the factory makes the slave's device for connection types 10,
// 12 and 14 and the master's for 11, 13, 15 and 16.
void registerPeerDevices();

} // namespace Tovra
