// The stored drive description over a damaged or hostile property record:
// read, asked every question, and written back.
#include "Disk/Errors/XDiskError.h"
#include "Disk/Properties/DiskProperties.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>

// Reads a property set from the fuzzer's bytes, builds a drive description from it, and writes
// that description into a second set. Input that fails at either reading step ends the run early
// with 0. Nothing is compared, so a finding is a crash or an exception other than XDiskError from
// the description's read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra;
    Utilities::BinaryStreamMemory stream(static_cast<const void*>(data), size);
    Utilities::BinaryStreamDeserialiserSimple in(stream);
    Utilities::PropertySet set;
    if (set.read(stream, in, true) != 0) {
        return 0;
    }
    Disk::DiskProperties description;
    try {
        description.read(set);
    } catch (const Disk::XDiskError&) {
        return 0;
    }
    // The getter is called only for kinds that hasId reports as present.
    for (std::int32_t kind : Disk::DiskProperties::kAsciiIdKinds) {
        if (description.hasId(kind)) {
            (void)description.getAsciiId(kind);
        }
    }
    for (std::int32_t kind : Disk::DiskProperties::kNumericIdKinds) {
        if (description.hasId(kind)) {
            (void)description.getNumericId(kind);
        }
    }
    // A fresh set, so that what is written does not mix with the properties read.
    Utilities::PropertySet written;
    description.write(written);
    return 0;
}
