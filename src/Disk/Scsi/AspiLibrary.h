// The ASPI layer "wnaspi32.dll", loaded by name through the platform's
// library loading. This platform has no system copy of it and files carry no
// version resources here, so the layer is never found usable and no adapter
// of it is made.
#pragma once

#include "Disk/Scsi/AspiAdapter.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

// True with the number of host adapters when a usable ASPI layer (major
// version 2 or later, "GetASPI32SupportInfo" answering completed) exists.
// The library is loaded only after its version passed, and released again.
bool queryAspiLibrary(std::size_t& hostAdapters);

// The adapter of the layer's host adapter; throws XRuntimeGeneric when the
// layer or its "SendASPI32Command" is missing or the host adapter inquiry
// fails.
AspiAdapterRef makeAspiLibraryAdapter(std::uint8_t adapterNumber);

} // namespace Tovra::Disk
