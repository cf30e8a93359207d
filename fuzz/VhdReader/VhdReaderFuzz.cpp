// The VHD reader over a damaged or hostile file: footer, dynamic header,
// block table and sector bitmaps; reads and writes of sample sectors.
#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Disk/VirtualDisk/Vhd/VhdFile.h"
#include "VhdReader/ScratchDiskFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Disk;
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid())
        return 0;
    static TovraFuzz::ScratchDiskFile scratch("disk.vhd");
    if (!scratch.write(image))
        return 0;
    std::vector<std::uint8_t> buffer(8 * 512);
    // The structure parsers on the first block as well.
    std::vector<std::uint8_t> first(image.getBlockSize() * 2);
    image.read(0, 2, first.data());
    VhdFooter footer;
    (void)parseVhdFooter(first.data(), footer);
    VhdDynamicHeader header;
    (void)parseVhdDynamicHeader(first.data() + 512, header);
    for (bool writable : {false, true}) {
        try {
            VhdFile vhd;
            vhd.open(scratch.path(), writable);
            TovraFuzz::forSampleSectors(vhd, [&](std::uint64_t at, std::uint64_t n) {
                vhd.read(at, n, buffer.data());
                if (writable) {
                    buffer[0] ^= 0x5A;
                    vhd.write(at, n, buffer.data());
                }
            });
            vhd.close();
        } catch (const VirtualDiskFault&) {
        }
    }
    return 0;
}
