// The VMDK descriptor parser over arbitrary text; a parsed descriptor must
// survive being written and read again unchanged.
#include "Disk/VirtualDisk/Vmdk/VmdkFormat.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Disk;
    VmdkDescriptor descriptor;
    std::string reason;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!parseVmdkDescriptor(text, descriptor, reason))
        return 0;
    VmdkDescriptor again;
    if (!parseVmdkDescriptor(formatVmdkDescriptor(descriptor), again, reason) ||
        again.extents.size() != descriptor.extents.size() || again.totalSectors() != descriptor.totalSectors() ||
        again.createType != descriptor.createType)
        std::abort();
    return 0;
}
