// $ATTRIBUTE_LIST values parsed into their entries: every entry and its
// name inside the value, or bad data.
#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSAttributeList.h"

#include <cstddef>
#include <cstdint>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        std::size_t total = 0;
        for (const auto& entry : NTFSAttributeList::parse(data, size)) {
            total += entry.length;
            if (entry.length < 26 || 26 + 2 * entry.name.size() > entry.length)
                __builtin_trap();
        }
        if (total != size)
            __builtin_trap();
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
