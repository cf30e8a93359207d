// The VHD reader over a damaged or hostile file: footer, dynamic header,
// block table and sector bitmaps; reads and writes of sample sectors.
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
    // The structure parsers on the first block as well.
    std::vector<std::uint8_t> first(image.getBlockSize() * 2);
    image.read(0, 2, first.data());
    VhdFooter footer;
    (void)parseVhdFooter(first.data(), footer);
    VhdDynamicHeader header;
    (void)parseVhdDynamicHeader(first.data() + 512, header);
    TovraFuzz::exerciseDiskFile<VhdFile>(scratch.path());
    return 0;
}
