// The ext superblock reader over damaged or hostile superblock bytes: the
// kind tests, the derived fields, the mount-safety test and the listing.
#include "Filesystem/Ext/ExtSuperBlock.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Filesystem;
    const ExtSuperBlock block(data, size);
    (void)block.isValid();
    (void)block.isExt2();
    (void)block.isExt3();
    (void)block.isExt4();
    (void)block.getVolumeLabel();
    (void)block.getInodeSize();
    (void)block.getFirstInode();
    (void)block.getGroupCount();
    (void)block.isSafeToMount(false);
    (void)block.isSafeToMount(true);
    std::ostringstream listing;
    block.diagnosticDisplay(listing);
    return 0;
}
