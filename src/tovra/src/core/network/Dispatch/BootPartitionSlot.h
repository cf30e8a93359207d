// The product's boot partition ("-VIRIRIZUZ-") in the first MBR slot of the
// disk the running system booted from: finding it and its slot.
#pragma once

#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"

#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <memory>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainer;
}

inline constexpr const char* kBootPartitionLabel = "-VIRIRIZUZ-";

// Slot bytes as on the disk.
MbrSlot mbrSlotFrom(const std::uint8_t* bytes);
void mbrSlotTo(const MbrSlot& slot, std::uint8_t* bytes);

// The first slot of the boot disk's MBR; false without a boot disk or MBR.
bool bootDiskFirstSlot(MbrSlot& slot);
bool getVirirIzuzPe(MbrSlot& slot);
// Raises ERROR_TOVRA_BOOT_PARTITION_NOT_PRESENT_OR_NOT_FIRST when there is none.
void get_VIRIRIZUZ_pe(MbrSlot& slot);
bool isVirirIzuz(int disk, std::uint64_t firstSector);
bool isVirirIzuzVolume(const std::shared_ptr<Disk::PartitionNode>& volume);
bool isVirirIzuzInContainer(Disk::VolumeContainer& container, const Utilities::PropertySet& volume);

} // namespace Tovra
