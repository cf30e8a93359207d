#include "Disk/PartitionNode/Gpt/GptPartitionType.h"

#include <iterator>

namespace Tovra::Disk {

namespace GptPartitionType {
const Utilities::UUID kEfiSystem = Utilities::uuidFromString("c12a7328-f81f-11d2-ba4b-00a0c93ec93b");
const Utilities::UUID kMbrScheme = Utilities::uuidFromString("024dee41-33e7-11d3-9d69-0008c781f39f");
const Utilities::UUID kDynamicDiskData = Utilities::uuidFromString("af9b60a0-1431-4f62-bc68-3311714a69ad");
const Utilities::UUID kDynamicDiskMetadata = Utilities::uuidFromString("5808c8aa-7e8f-42e0-85d2-e1e90434cfb3");
const Utilities::UUID kLinuxSwap = Utilities::uuidFromString("0657fd6d-a4ab-43c4-84e5-0933c84b4f4f");
const Utilities::UUID kLinuxRaid = Utilities::uuidFromString("a19d880f-05fc-4d3b-a006-743f0f84911e");
const Utilities::UUID kLinuxLvm = Utilities::uuidFromString("e6d6d379-f507-44c2-a23c-238f2a3df928");
const Utilities::UUID kAppleHfs = Utilities::uuidFromString("48465300-0000-11aa-aa11-00306543ecac");
const Utilities::UUID kMicrosoftReserved = Utilities::uuidFromString("e3c9e316-0b5c-4db8-817d-f92df00215ae");
const Utilities::UUID kBasicData = Utilities::uuidFromString("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
const Utilities::UUID kLinuxData = Utilities::uuidFromString("0fc63daf-8483-4772-8e79-3d69d8477de4");
const Utilities::UUID kBiosBoot = Utilities::uuidFromString("21686148-6449-6e6f-744e-656564454649");
} // namespace GptPartitionType

namespace {

using F = PartitionNodeFormat;
using R = PartitionNodeRole;

struct TypeRow {
    const Utilities::UUID* type;
    R role;
    F format;
};

const TypeRow kTypes[] = {
    {&GptPartitionType::kEfiSystem, R::EfiSystem, F::Fat},
    {&GptPartitionType::kMbrScheme, R::VolumeManagement, F::BiosDisk},
    {&GptPartitionType::kDynamicDiskData, R::VolumeContainer, F::DynamicDiskData},
    {&GptPartitionType::kDynamicDiskMetadata, R::VolumeManagement, F::DynamicDiskDatabase},
    {&GptPartitionType::kLinuxSwap, R::SwapPartition, F::LinuxSwap},
    {&GptPartitionType::kLinuxRaid, R::LinuxRaidVolume, F::Unknown},
    {&GptPartitionType::kLinuxLvm, R::LvmPhysicalVolume, F::LvmPhysicalVolume},
    {&GptPartitionType::kAppleHfs, R::Volume, F::AppleHfs},
    {&GptPartitionType::kMicrosoftReserved, R::MicrosoftReserved, F::Unknown},
    {&GptPartitionType::kBasicData, R::Volume, F::Unknown},
    {&GptPartitionType::kLinuxData, R::LinuxVolume, F::Unknown},
    {&GptPartitionType::kBiosBoot, R::BiosBoot, F::Unknown},
};

const TypeRow* findType(const Utilities::UUID& type)
{
    for (const TypeRow& row : kTypes) {
        if (Utilities::uuidEqual(*row.type, type)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

PartitionNodeRole roleFromGptType(const Utilities::UUID& type)
{
    const TypeRow* row = findType(type);
    return row != nullptr ? row->role : R::Unknown;
}

PartitionNodeFormat formatFromGptType(const Utilities::UUID& type)
{
    const TypeRow* row = findType(type);
    return row != nullptr ? row->format : F::Unknown;
}

Utilities::UUID gptTypeFromRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format)
{
    switch (format) {
    case F::BiosDisk: return GptPartitionType::kMbrScheme;
    case F::DynamicDiskDatabase: return GptPartitionType::kDynamicDiskMetadata;
    case F::DynamicDiskData: return GptPartitionType::kDynamicDiskData;
    case F::AppleHfs: return GptPartitionType::kAppleHfs;
    default: break;
    }
    switch (role) {
    case R::EfiSystem: return GptPartitionType::kEfiSystem;
    case R::SwapPartition: return GptPartitionType::kLinuxSwap;
    case R::MicrosoftReserved: return GptPartitionType::kMicrosoftReserved;
    case R::LinuxRaidVolume: return GptPartitionType::kLinuxRaid;
    case R::LvmPhysicalVolume: return GptPartitionType::kLinuxLvm;
    case R::BiosBoot: return GptPartitionType::kBiosBoot;
    default: return GptPartitionType::kBasicData;
    }
}

} // namespace Tovra::Disk
