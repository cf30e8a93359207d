// The boot-code file "MBR.BIN" of the disk the running Windows booted from,
// asked for by the BIOS disk node and the engine's disk table. The lookup
// needs the boot drive and the system's volumes, which sit above the
// partition graph: the service set-up installs it. Until then, and without
// one, no disk has such a file.
#pragma once

#include <functional>
#include <string>

namespace Tovra::Disk {

class BlockDevice;

// The file's path for the device, empty for none. Without the force flag
// none is given on Windows PE.
std::u16string getMbrFilePath(BlockDevice& device, bool force);

using MbrFilePathLookup = std::function<std::u16string(BlockDevice& device, bool force)>;
// An empty lookup takes the installed one away.
void installMbrFilePathLookup(MbrFilePathLookup lookup);

} // namespace Tovra::Disk
