// The reserved areas of Windows dynamic disks: on an MBR disk with a slot
// of system id 42h the private header at sector 6, on a GPT disk at the last
// block of every LDM metadata entry; then the database and data areas the
// header names, each only when it lies inside the container.
#pragma once

#include "Disk/PartitionNode/Bios/BiosReservedPartitionType.h"
#include "Disk/PartitionNode/Gpt/GptReservedPartitionType.h"

namespace Tovra::Disk {

class BiosReservedPartitionTypeDynamicDisk : public BiosReservedPartitionType {
public:
    void loadReserved(PartitionNodeBiosPartitionContainerMaster& container, std::int64_t containerStart) override;
};

class GptReservedPartitionTypeDynamicDisk : public GptReservedPartitionType {
public:
    void loadReserved(PartitionNodeGptPartitionContainer& container) override;
};

// Whether count blocks from the absolute block first lie in the blocks
// [base, base + size) of a device; safe against wrapping.
bool areaInside(std::uint64_t first, std::uint64_t count, std::uint64_t base, std::uint64_t size) noexcept;

// True once the two types are registered (they are from start-up on).
bool dynamicDiskReservedTypesRegistered();

} // namespace Tovra::Disk
