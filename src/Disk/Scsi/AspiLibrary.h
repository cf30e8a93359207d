// The ASPI layer "wnaspi32.dll" (absent here: the library is never taken
// from the current directory or the search path, and this platform has no
// system copy of it, so no adapter of it is ever made).
#pragma once

#include "Disk/Scsi/AspiAdapter.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

// True with the number of host adapters when a usable ASPI layer (major
// version 2 or later, "GetASPI32SupportInfo" answering completed) exists.
bool queryAspiLibrary(std::size_t& hostAdapters);

// The adapter of the layer's host adapter; throws XRuntimeGeneric when the
// layer cannot be used.
AspiAdapterRef makeAspiLibraryAdapter(std::uint8_t adapterNumber);

} // namespace Tovra::Disk
