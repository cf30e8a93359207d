// Hostile datagrams read as a session's discovery reply and as a NetBIOS
// name query answer.
#include "tovra/src/rml/SessionDiscovery.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::DiscoveryReply reply;
    Tovra::parseDiscoveryReply(data, size, "lab", reply);
    std::vector<DWORD> addresses;
    Tovra::parseNetbiosAnswer(data, size, 32, addresses);
    Tovra::excludedAdapterAddress(data, size, false);
    return 0;
}
