#include "tovra/src/core/drivers/Grub/GrubClass.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Grub/GrubSector.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr const char* kClassName = "GrubClass";
constexpr int kMbrLoadCode = 76;

// The partition's device when its blocks are 512-byte sectors.
std::shared_ptr<Disk::BlockDevice> sectorDevice(const ImagePartitionRecord& entry)
{
    std::shared_ptr<Disk::BlockDevice> device = entry.partitionLink ? entry.partitionLink->getBlockDevice() : nullptr;
    if (!device || device->getBytesPerBlock() != Grub::kSectorBytes || device->getBlockCount() == 0)
        return nullptr;
    return device;
}

ImagePartitionRecord* partitionAt(ClonePoint& point, std::int32_t index)
{
    std::vector<ImagePartitionRecord>& partitions = point.getDriveRecord().partitions;
    if (index < 0 || static_cast<std::size_t>(index) >= partitions.size())
        return nullptr;
    return &partitions[static_cast<std::size_t>(index)];
}

} // namespace

bool isBiosBootPartition(const ImagePartitionRecord& entry)
{
    const Disk::VolumePropertiesGpt gpt(entry.extraProperties);
    return gpt.isTypeAvailable() && Utilities::uuidEqual(gpt.getType(), Disk::GptPartitionType::kBiosBoot);
}

GrubClass::GrubClass(ClonePoint& source, ClonePoint& destination, std::int32_t stagePartition,
                     std::uint64_t stageSector, const std::uint8_t* bootSector, std::uint64_t bootSectorHome,
                     std::int32_t homePartition)
    : homePartition(homePartition), stagePartition(stagePartition), sourceStageSector(stageSector), source(&source),
      destination(&destination)
{
    if (bootSector != nullptr) {
        bootSectorCopy.emplace();
        std::copy_n(bootSector, Grub::kSectorBytes, bootSectorCopy->begin());
        this->bootSectorHome = bootSectorHome;
    }
}

GrubClass::~GrubClass() = default;

void GrubClass::Fixup(ClonePoint& to, bool fromMasterBootRecord)
{
    Core::TraceScope scope(kClassName, "Fixup");
    ImagePartitionRecord* stage = partitionAt(to, stagePartition);
    if (stage == nullptr || stage->firstSector < 0 || blockSize < 512)
        return;
    const bool biosBoot = firstBlock == 0;
    if (biosBoot && !isBiosBootPartition(*stage))
        return;
    if (IsGrub2() && !bootSectorCopy && !fromMasterBootRecord) {
        // Only a sector that holds GRUB becomes the object's copy.
        const std::shared_ptr<Disk::BlockDevice> device = sectorDevice(*stage);
        std::array<std::uint8_t, Grub::kSectorBytes> sector{};
        if (!device || !device->read(0, 1, sector.data()) || !Grub::isGrubBootSector(sector.data()))
            return;
        bootSectorCopy = sector;
        bootSectorHome = device->getAbsoluteLba(0);
        homePartition = stagePartition;
    }
    std::uint8_t* sector = bootSectorCopy ? bootSectorCopy->data() : to.getDriveRecord().mbr.data();
    if (!Grub::isGrubBootSector(sector))
        return;
    const std::uint64_t value =
        firstBlock * static_cast<std::uint64_t>(blockSize / 512) + static_cast<std::uint64_t>(stage->firstSector);
    if (!Grub::setStageSector(sector, IsGrub2(), value))
        return;
    if (biosBoot && IsGrub2())
        moveBiosBootCoreImage(to, value);
    if (!bootSectorCopy) {
        to.set(Utilities::Keys::kFlagMBR, kMbrLoadCode);
        return;
    }
    // The copy goes back where it came from.
    const ImagePartitionRecord* home = partitionAt(to, homePartition);
    const std::shared_ptr<Disk::BlockDevice> device = home != nullptr ? sectorDevice(*home) : nullptr;
    if (device && device->getAbsoluteLba(0) == bootSectorHome)
        device->write(0, 1, bootSectorCopy->data());
}

void GrubClass::moveBiosBootCoreImage(ClonePoint& to, std::uint64_t firstSector)
{
    const ImagePartitionRecord* stage = partitionAt(to, stagePartition);
    const std::shared_ptr<Disk::BlockDevice> device = stage != nullptr ? sectorDevice(*stage) : nullptr;
    std::array<std::uint8_t, Grub::kSectorBytes> sector{};
    if (!device || !device->read(0, 1, sector.data()))
        return;
    // Only the core image the source's boot sector pointed at.
    if (Grub::coreImageFirstRunStart(sector.data()) != sourceStageSector + 1 || sourceStageSector == firstSector)
        return;
    Grub::setCoreImageFirstRunStart(sector.data(), firstSector + 1);
    device->write(0, 1, sector.data());
}

GrubClass_1_5::GrubClass_1_5(ClonePoint& source, ClonePoint& destination, std::int32_t stagePartition,
                             std::uint64_t stageSector, const std::uint8_t* bootSector, std::uint64_t bootSectorHome,
                             std::int32_t homePartition)
    : GrubClass(source, destination, stagePartition, stageSector, bootSector, bootSectorHome, homePartition),
      savedImageBoot(source.get(Utilities::Keys::kFlagImageBoot))
{
    // stage2 outside every partition lies in the boot track, which then travels.
    if (stagePartition < 0)
        source.set(Utilities::Keys::kFlagImageBoot, true);
}

GrubClass_1_5::~GrubClass_1_5()
{
    try {
        source->set(Utilities::Keys::kFlagImageBoot, savedImageBoot);
    } catch (...) {
    }
}

} // namespace Tovra
