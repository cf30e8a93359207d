#include "tovra/src/core/base/MessageText.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/MessageIds/EndOfRunMessages.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <iterator>
#include <vector>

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
    {"ERROR_CONTACT_SUPPORT", ERROR_CONTACT_SUPPORT, EndOfRunMessages::kContactSupport},
    {"ERROR_ABORT_DETAILS", ERROR_ABORT_DETAILS, EndOfRunMessages::kAbortDetails},
    {"ERROR_INTERNAL_INCONSISTENCY", ERROR_INTERNAL_INCONSISTENCY, EndOfRunMessages::kInternalInconsistency},
    {"ERROR_IMAGE_FILE_CORRUPTION", ERROR_IMAGE_FILE_CORRUPTION, EndOfRunMessages::kImageFileCorruption},
    {"ERROR_IMAGE_FILE_BADVERIFY", ERROR_IMAGE_FILE_BADVERIFY, EndOfRunMessages::kImageFileBadVerify},
    {"MSG_DETAILS_OUTPUT_TO_FILE", MSG_DETAILS_OUTPUT_TO_FILE, EndOfRunMessages::kDetailsOutputToFile},
    {"REQ_HAVREL_INSTALLED_NOWRITE", REQ_HAVREL_INSTALLED_NOWRITE, EndOfRunMessages::kHavrelInstalledNoWrite},
    {"REQ_HAVREL_INSTALLED_TITLE", REQ_HAVREL_INSTALLED_TITLE, EndOfRunMessages::kHavrelInstalledTitle},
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

std::string getMessageTextOr(std::uint32_t id, const char* own)
{
    // Asked without the lookup's assertion: at the end of a run the service
    // may have gone.
    std::string text;
    if (dynamic_cast<Utilities::ResourceManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ResourceManager")) != nullptr)
        text = getMessageText(id);
    return text.empty() && own != nullptr ? std::string(own) : text;
}

namespace {

// Every record of the program's messages (ids 0x1B....) over all registered
// tables, in id order. Message groups of the program register tables of
// their own beside the one above; the list is rebuilt when the registry
// changes.
const std::vector<const StringTableEntry*>& programRecords()
{
    static std::vector<const StringTableEntry*> records;
    static std::vector<const Utilities::StringTable*> seen;
    Utilities::StringTableRegistry& registry = Utilities::getStringTableRegistry();
    std::vector<const Utilities::StringTable*> now;
    for (std::size_t i = 0; i < registry.size(); ++i)
        now.push_back(registry.get(i));
    if (now == seen)
        return records;
    seen = now;
    records.clear();
    for (const Utilities::StringTable* table : now)
        for (const StringTableEntry& entry : *table)
            if ((entry.id >> 16) == 0x1B)
                records.push_back(&entry);
    std::stable_sort(records.begin(), records.end(),
                     [](const StringTableEntry* a, const StringTableEntry* b) { return a->id < b->id; });
    return records;
}

} // namespace

int getErrorTableSize()
{
    return static_cast<int>(programRecords().size());
}

bool getErrorTableEntry(int index, std::uint32_t& id, const char*& name, const char*& text)
{
    const std::vector<const StringTableEntry*>& records = programRecords();
    if (index < 0 || index >= static_cast<int>(records.size()))
        return false;
    const StringTableEntry& entry = *records[static_cast<std::size_t>(index)];
    id = static_cast<std::uint32_t>(entry.id);
    name = entry.idName;
    text = entry.text;
    return true;
}

} // namespace Tovra
