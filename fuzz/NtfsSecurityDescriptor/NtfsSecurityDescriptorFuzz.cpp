// Security descriptors and SIDs from hostile bytes: a descriptor that
// parses writes back compact and parses again to the same length, its SIDs
// print and parse back, and the descriptors inherited from it parse; the
// input read as SID text gives a SID that prints as it parses.
#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"
#include "Filesystem/Ntfs/NTFSSid.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Tovra::Filesystem;

namespace {

void checkSid(const NTFSSid& sid)
{
    if (!sid.isValid())
        return;
    const auto again = NTFSSid::fromString(sid.toString());
    if (!again || !again->isValid() || again->toString() != sid.toString() || again->getLength() != sid.getLength())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    // A heap copy of exactly the input, so a read past it shows.
    const std::vector<std::uint8_t> bytes(data, data + size);
    NTFSSecurityDescriptor descriptor(bytes.data(), bytes.size());
    if (descriptor.parse()) {
        checkSid(*descriptor.getOwner());
        checkSid(*descriptor.getGroup());
        for (std::size_t i = 0; i < descriptor.getDaclEntryCount(); ++i)
            checkSid(*descriptor.getDaclEntry(i)->getSid());
        const std::vector<std::uint8_t> written = descriptor.toBytes();
        NTFSSecurityDescriptor again(written.data(), written.size());
        if (written.size() != descriptor.getLength() || !again.parse() || again.getLength() != written.size() ||
            again.getDaclEntryCount() != descriptor.getDaclEntryCount())
            __builtin_trap();
        const auto oldSid = NTFSSid::fromString(std::string("S-1-5-32-544"));
        const auto newSid = NTFSSid::fromString(std::string("S-1-5-32-545"));
        if (again.replaceSid(*oldSid, *newSid) && again.toBytes().size() != written.size())
            __builtin_trap();
        for (bool directory : {false, true}) {
            const auto child = NTFSSecurityDescriptor::inheritFrom(bytes.data(), bytes.size(), directory);
            NTFSSecurityDescriptor inherited(child.data(), child.size());
            if (!inherited.parse())
                __builtin_trap();
        }
    }
    NTFSSid sid(bytes.data(), bytes.size());
    checkSid(sid);
    const auto parsed = NTFSSid::fromString(std::string(bytes.begin(), bytes.end()));
    if (parsed)
        checkSid(*parsed);
    return 0;
}
