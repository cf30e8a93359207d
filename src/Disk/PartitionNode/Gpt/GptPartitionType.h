// Partition-type GUIDs of GPT entries and their node roles and formats.
#pragma once

#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Utilities/Properties/Uuid.h"

namespace Tovra::Disk {

namespace GptPartitionType {
extern const Utilities::UUID kEfiSystem;
extern const Utilities::UUID kMbrScheme;
extern const Utilities::UUID kDynamicDiskData;
extern const Utilities::UUID kDynamicDiskMetadata;
extern const Utilities::UUID kLinuxSwap;
extern const Utilities::UUID kLinuxRaid;
extern const Utilities::UUID kLinuxLvm;
extern const Utilities::UUID kAppleHfs;
extern const Utilities::UUID kMicrosoftReserved;
extern const Utilities::UUID kBasicData;
extern const Utilities::UUID kLinuxData;
extern const Utilities::UUID kBiosBoot;
} // namespace GptPartitionType

PartitionNodeRole roleFromGptType(const Utilities::UUID& type);
PartitionNodeFormat formatFromGptType(const Utilities::UUID& type);
// The format decides first, then the role; basic data for the rest.
Utilities::UUID gptTypeFromRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format);

} // namespace Tovra::Disk
