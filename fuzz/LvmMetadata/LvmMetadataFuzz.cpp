// The LVM2 reader over a hostile partition: label, physical-volume and
// metadata-area headers, the metadata text and its tree, and the volume
// group with its logical volumes built from them. The input is the start of
// the partition; it is also parsed as metadata text alone. The seeds are the
// first sectors of physical volumes made by lvm2 and by the program.
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Lvm/LvmConfig.h"
#include "Disk/Lvm/LvmPhysicalVolume.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"

#include "Support/MemoryPartition.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Disk = Tovra::Disk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Disk::LvmConfig text;
    text.parse(std::string(reinterpret_cast<const char*>(data), size));
    (void)text.root().asString();

    constexpr std::uint64_t kSectors = 4096;
    auto disk = std::make_shared<Tovra::Fuzz::MemoryPartition>(kSectors + 1);
    std::vector<std::uint8_t> bytes(kSectors * 512);
    std::copy(data, data + std::min<std::size_t>(size, bytes.size()), bytes.begin());
    disk->write(1, kSectors, bytes.data());
    auto window = std::make_shared<Disk::BlockDeviceSingleExtent>(Corvane::CorvaneMgr::getStaticHandle(), disk, 1,
                                                                  kSectors);
    auto node = std::make_shared<Disk::PartitionNodeGeneric>(window, Disk::PartitionNodeRole::LvmPhysicalVolume,
                                                             Disk::PartitionNodeFormat::LvmPhysicalVolume, false,
                                                             false, false, "pv");
    try {
        Disk::LvmPhysicalVolume pv(node, nullptr);
        Disk::LvmConfig config;
        if (!pv.load(config)) {
            return 0;
        }
        Disk::VolumeEventManager events;
        Disk::VolumeContainerLvm group(events, config, {pv}, 0);
        for (const Disk::PartitionNodePtr& volume : group.getVolumes(-1)) {
            std::uint8_t block[512];
            const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
            if (device->getBlockCount() > 0) {
                device->read(0, 1, block);
                device->read(device->getBlockCount() - 1, 1, block);
            }
        }
        (void)group.freeSpace();
    } catch (const std::out_of_range&) {
        // A tree without the entries a lookup needs.
    } catch (const Disk::XDiskError&) {
        // A volume past the partition's end.
    }
    return 0;
}
