// Opens a 9x registry file from memory and walks every key and value; damage
// must end in the registry's own errors.
#include "Core/Exception.h"
#include "MemoryStream.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/W9xRegistryHive.h"

#include <memory>
#include <set>

namespace {

using Tovra::Fuzz::MemoryStream;
using Tovra::WindowsRegistry::W9xRegistryKey;

// Each node once, whatever the chains name.
void walk(W9xRegistryKey& key, std::set<std::uint32_t>& seen)
{
    key.queryInfo();
    // The count is read from the hive and may be nonsense in a damaged file, so 4096 bounds the
    // loop.
    for (std::uint64_t i = 0; i < key.getValueCount() && i < 4096; ++i) {
        Tovra::WindowsRegistry::RegistryValue value;
        std::string name;
        key.getValueByIndexA(i, value, name);
    }
    for (std::uint64_t i = 0; i < key.getChildKeyCount() && i < 4096; ++i) {
        std::string name;
        auto child = std::dynamic_pointer_cast<W9xRegistryKey>(key.getChildKeyByIndexA(i, true, name));
        // A damaged chain can lead back to an ancestor. insert() reports true only for a node id
        // not yet in the set, so such a loop ends here instead of recursing until the stack runs
        // out.
        if (child && seen.insert(child->getNodeId()).second)
            walk(*child, seen);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs above 4 MiB (1 << 22 bytes) are skipped.
    if (size > (1u << 22))
        return 0;
    try {
        std::unique_ptr<Tovra::WindowsRegistry::W9xRegistryHive> hive(
            Tovra::WindowsRegistry::W9xRegistryHive::make(std::make_shared<MemoryStream>(data, size), u"fuzz", true,
                                                          Tovra::Utilities::makeStringConverter(1252), false));
        if (hive) {
            // The root's id goes in first, because walk() records only children; a chain naming
            // the root again is then not followed.
            std::set<std::uint32_t> seen{hive->getRootKey()->getNodeId()};
            walk(*hive->getRootKey(), seen);
        }
    } catch (const Tovra::Core::XRuntime&) {
    }
    return 0;
}
