// The restore fix-up and filesystem copy switches: disk signature, boot
// drive and boot track, UEFI, TRIM, boot loaders, the product's boot
// partition, NTFS restore details, file replacement and the FAT choices.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>

namespace Tovra {

// The rows: NOCONVERT (pass 11), BOOTDRIVE and FRO (pass 13), the others pass 15.
std::span<const SwitchEntry> restoreFixupSwitchRows();

} // namespace Tovra
