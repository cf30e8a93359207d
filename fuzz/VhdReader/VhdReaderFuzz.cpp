// The VHD reader over a damaged or hostile file: footer, dynamic header,
// block table and sector bitmaps; reads and writes of sample sectors.
#include "Disk/VirtualDisk/Vhd/VhdFile.h"
#include "VhdReader/ScratchDiskFile.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Disk;
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid())
        return 0;
    static TovraFuzz::ScratchDiskFile scratch("disk.vhd");
    if (!scratch.write(image))
        return 0;
    // Footer copy and dynamic header: the first 1536 bytes.
    const std::uint64_t blocks = (1536 + image.getBlockSize() - 1) / image.getBlockSize();
    std::vector<std::uint8_t> first(blocks * image.getBlockSize());
    image.read(0, blocks, first.data());
    VhdFooter footer;
    (void)parseVhdFooter(first.data(), footer);
    VhdDynamicHeader header;
    (void)parseVhdDynamicHeader(first.data() + 512, header);
    TovraFuzz::exerciseDiskFile<VhdFile>(scratch.path());
    return 0;
}
