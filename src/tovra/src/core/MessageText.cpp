#include "tovra/src/core/MessageText.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

// The program's messages (ids 0x1B....), in id order.
const StringTableEntry kProgramMessages[] = {
    {"ERROR_ABORT", 0x1B0195, "\nABORT: %i, %s\n"},
    {"ERROR_SHARED_LIBRARY_MISSING", 0x1B021D,
     "The following shared library file is missing. Please install Duziz32 from your product CD:"},
    {"ERROR_UNKNOWN_SWITCH", 0x1B0247, "Unknown switch: %s\n"},
    {"ERROR_INVALID_SWITCH", 0x1B2774, "Invalid switch: %s\n"},
    {"ERROR_SWITCH_USAGE_USE_AS_FOLLOWS", 0x1B4A38, "Switch usage error, usage: -%s%s"},
    {"ERROR_CANNOT_OPEN_ARG_FILE", 0x1B4A41, "Unable to open argument file %s"},
    {"ERROR_ARGS_MUST_BE_PRECEEDED_WITH", 0x1B4A42, "Arguments must be preceeded with a '-' or a '/'"},
    {"ERROR_VIRTUAL_DISK", 0x1B9D1D, "A virtual disk error occurred:"},
};

// Registered during static initialisation, before the program's entry runs.
const Utilities::StringTable kProgramMessageTable(kProgramMessages, std::size(kProgramMessages));

} // namespace

std::string getMessageText(std::uint32_t id)
{
    if (id == 0)
        return {};
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    Utilities::ResourceManager* resources = manager.cachedResourceManager();
    if (resources == nullptr)
        return {};
    return resources->getString(id, true);
}

int getErrorTableSize()
{
    return static_cast<int>(kProgramMessageTable.size());
}

bool getErrorTableEntry(int index, std::uint32_t& id, const char*& name, const char*& text)
{
    if (index < 0 || index >= getErrorTableSize())
        return false;
    const StringTableEntry& entry = kProgramMessageTable.begin()[index];
    id = static_cast<std::uint32_t>(entry.id);
    name = entry.idName;
    text = entry.text;
    return true;
}

} // namespace Tovra
