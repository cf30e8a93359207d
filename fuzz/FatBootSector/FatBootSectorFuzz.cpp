// The FAT boot-sector reader over a damaged or hostile sector: the parameter
// block, the source geometry and FAT type, the block written back and read
// again, the used-entry count over the bytes that follow the sector, and the
// destination layout for the size the sector claims. The seeds are boot
// sectors and first FAT sectors made by mkfs.fat.
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/base/GError.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    std::vector<std::uint8_t> sector(kBootSectorSize, 0);
    std::memcpy(sector.data(), data, size < kBootSectorSize ? size : kBootSectorSize);

    BPBX block;
    GetBPBX(block, sector.data());
    std::vector<std::uint8_t> rewritten = sector;
    PutBPBX(block, rewritten.data());
    BPBX again;
    GetBPBX(again, rewritten.data());
    if (again.isFat32 != block.isFat32 || again.totalSectors != block.totalSectors ||
        again.sectorsPerFat != block.sectorsPerFat || again.volumeId != block.volumeId)
        std::abort();

    try {
        FatPartInfo info;
        std::uint64_t gflags = size > 0 ? data[0] & 0x1A : 0;
        std::uint8_t systemId = size > 1 ? data[1] : 0;
        const FatSourceCheck check =
            ReadBiosParameterBlock(info, sector.data(), 0, block.totalSectors, gflags, systemId,
                                   size % 2 == 0 ? Fat12Overflow::ReadAsFat16 : Fat12Overflow::Refuse);
        if (check.result == 0 && size > kBootSectorSize && info.FatType != 0)
            (void)countUsedFatEntries(info.FatType, data + kBootSectorSize, size - kBootSectorSize, info.clusters);
    } catch (const GError&) {
    }

    const FatKind kind = destinationFatKind(sector[0x1C2], block.isFat32 ? 0x18 : 0x10);
    if (kind != FatKind::None) {
        // Kept small so that the FAT size search stays short.
        const std::uint64_t sectors = block.totalSectors % 0x2000000;
        (void)chooseFatLayout(kind, sectors, block.ntLoader != 0);
    }
    return 0;
}
