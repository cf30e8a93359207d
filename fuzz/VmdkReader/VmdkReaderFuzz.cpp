// The VMDK reader over a damaged or hostile file: a sparse extent with its
// embedded descriptor, grain directory and tables, or a descriptor; reads
// and writes of sample sectors.
#include "Disk/VirtualDisk/Vmdk/VmdkFile.h"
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
    static TovraFuzz::ScratchDiskFile scratch("disk.vmdk");
    if (!scratch.write(image))
        return 0;
    TovraFuzz::exerciseDiskFile<VmdkFile>(scratch.path());
    return 0;
}
