// Opens an NT hive from memory and walks every key and value; damage must
// end in the registry's own errors.
#include "Core/Exception.h"
#include "MemoryStream.h"
#include "WindowsRegistry/NtRegistryHive.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

using Tovra::Fuzz::MemoryStream;

// Each key record once, whatever the lists name.
void walk(Tovra::WindowsRegistry::NtRegistryKey& key, std::set<std::uint32_t>& seen)
{
    key.getClassName();
    key.queryInfo();
    std::uint8_t descriptor[64];
    key.getSecurityDescriptor(descriptor, sizeof descriptor);
    // The cap ends the loop after 4096 values even when the key reports more, so a huge count
    // cannot stall the run.
    for (std::uint64_t i = 0; i < key.getValueCount() && i < 4096; ++i) {
        Tovra::WindowsRegistry::RegistryValue value;
        std::u16string name;
        key.getValueByIndex(i, value, name);
    }
    for (std::uint64_t i = 0; i < key.getChildKeyCount() && i < 4096; ++i) {
        std::u16string name;
        auto child = std::dynamic_pointer_cast<Tovra::WindowsRegistry::NtRegistryKey>(key.getChildKeyByIndex(i, true, name));
        // The insert fails for an id already in the set, so a subkey list that names a record
        // twice or leads back to an ancestor is not descended again; without this a cycle would
        // recurse without end.
        if (child && seen.insert(child->getKeyNode()->getId()).second)
            walk(*child, seen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22))
        return 0;
    // Only XRuntime and what derives from it count as a refusal; any other exception escapes and
    // fails the run.
    try {
        auto hive = Tovra::WindowsRegistry::NtRegistryHive::make(std::make_shared<MemoryStream>(data, size), u"fuzz",
                                                                 true, false);
        if (hive) {
            // The root's id goes in before the walk, so a list that names the root again is not
            // followed.
            std::set<std::uint32_t> seen{hive->getRootKey()->getKeyNode()->getId()};
            walk(*hive->getRootKey(), seen);
        }
    } catch (const Tovra::Core::XRuntime&) {
    }
    return 0;
}
