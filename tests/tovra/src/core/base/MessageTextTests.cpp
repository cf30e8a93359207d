/*
 * Checks the message tables from lookup by id down to the registered entries. Tests on the
 * resources fixture read texts through the running services, while the plain tests run without
 * that fixture and cover id zero and the fallback on a caller's own words. The error table is
 * walked by index and compared with a list of expected records. The registry tests then look at
 * the tables together: ids and names must be unique, and names read out of the source files must
 * be found in the registry. The last one fixes the ids of one library's messages.
 */
#include "../EngineErrorFixture.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "Utilities/StringTable.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

// Adds nothing to the fixture; the separate name marks the tests that need its services, apart
// from the plain TESTs that must run without them.
class MessageTextResourcesTest : public Testing::EngineErrorFixture {};

// The text is the raw format with its conversions still in it, since a lookup by id does not fill
// in arguments.
struct ExpectedRecord {
    std::uint32_t id;
    const char* name;
    const char* text;
};

// The program's messages, in table order.
const ExpectedRecord kExpected[] = {
    {ERROR_ABORT, "ERROR_ABORT", "\nABORT: %i, %s\n"},
    {ERROR_SHARED_LIBRARY_MISSING, "ERROR_SHARED_LIBRARY_MISSING",
     "The following shared library file is missing. Please install Duziz32 from your product CD:"},
    {ERROR_UNKNOWN_SWITCH, "ERROR_UNKNOWN_SWITCH", "Unknown switch: %s\n"},
    {ERROR_INVALID_SWITCH, "ERROR_INVALID_SWITCH", "Invalid switch: %s\n"},
    {ERROR_SWITCH_USAGE_USE_AS_FOLLOWS, "ERROR_SWITCH_USAGE_USE_AS_FOLLOWS", "Switch usage error, usage: -%s%s"},
    {ERROR_CANNOT_OPEN_ARG_FILE, "ERROR_CANNOT_OPEN_ARG_FILE", "Unable to open argument file %s"},
    {ERROR_ARGS_MUST_BE_PRECEEDED_WITH, "ERROR_ARGS_MUST_BE_PRECEEDED_WITH",
     "Arguments must be preceeded with a '-' or a '/'"},
    {ERROR_VIRTUAL_DISK, "ERROR_VIRTUAL_DISK", "A virtual disk error occurred:"},
    {ERROR_CONTACT_SUPPORT, "ERROR_CONTACT_SUPPORT", "\n|Sp"},
    {ERROR_ABORT_DETAILS, "ERROR_ABORT_DETAILS", "Abort details output to %s.\n\n|Sp\n"},
    {ERROR_INTERNAL_INCONSISTENCY, "ERROR_INTERNAL_INCONSISTENCY", "An internal inconsistency has been detected %s"},
    {ERROR_IMAGE_FILE_CORRUPTION, "ERROR_IMAGE_FILE_CORRUPTION",
     "Tovra has detected corruption in the image file. Please perfom\nan integrity check on the image. %s"},
    {ERROR_IMAGE_FILE_BADVERIFY, "ERROR_IMAGE_FILE_BADVERIFY",
     "Tovra has detected corruption in the image file. Please create\na new image. %s"},
    {MSG_DETAILS_OUTPUT_TO_FILE, "MSG_DETAILS_OUTPUT_TO_FILE", "      Details output to file: %s"},
    {REQ_HAVREL_INSTALLED_NOWRITE, "REQ_HAVREL_INSTALLED_NOWRITE",
     "You will not be able to write to any HD using Tovra while Havrel\nis installed.\nIf you want to restore an image, "
     "please reboot without the\nHavrel drivers loaded."},
    {REQ_HAVREL_INSTALLED_TITLE, "REQ_HAVREL_INSTALLED_TITLE", "Havrel Drivers detected"},
};

// A plain TEST on purpose: under the fixture, a lookup of id 0 through the services would go
// unnoticed.
TEST(MessageTextTest, IdZeroIsEmptyWithoutAskingTheServices)
{
    // No live manager here: a lookup would fail the service assertion.
    EXPECT_EQ(getMessageText(0), "");
}

TEST_F(MessageTextResourcesTest, EveryRecordComesThroughTheResources)
{
    // The id is written as a number here, so the check does not depend on the named constant.
    EXPECT_EQ(getMessageText(0x1B0195), "\nABORT: %i, %s\n");
    for (const ExpectedRecord& record : kExpected)
        EXPECT_EQ(getMessageText(record.id), record.text) << record.name;
}

// At the very end of a run the message service has gone: a text falls back
// on its own words instead of failing the service lookup.
TEST(MessageTextTest, WithoutTheMessageServiceATextStandsForItself)
{
    EXPECT_EQ(getMessageTextOr(ERROR_ABORT_DETAILS, "own"), "own");
    // Null is accepted as the caller's own words and gives an empty text.
    EXPECT_EQ(getMessageTextOr(ERROR_ABORT_DETAILS, nullptr), "");
}

TEST_F(MessageTextResourcesTest, ATextOfTheTableWinsOverItsOwnWords)
{
    // With the services running, the caller's words are ignored as soon as the table knows the id;
    // they matter only as a fallback.
    EXPECT_EQ(getMessageTextOr(ERROR_ABORT, "own"), "\nABORT: %i, %s\n");
    EXPECT_EQ(getMessageTextOr(ERROR_INTERNAL_INCONSISTENCY, "own"), "An internal inconsistency has been detected %s");
}

TEST_F(MessageTextResourcesTest, UnknownIdGivesTheStub)
{
    const std::string text = getMessageText(0x1BFFFF);
    // The id appears in decimal, 0x1BFFFF being 1835007, and rfind from position 0 accepts it only
    // at the start of the text.
    EXPECT_EQ(text.rfind("[1835007]: ", 0), 0u) << text;
}

TEST(ErrorTableTest, RecordsHoldTheProgramMessagesInIdOrder)
{
    // The table may hold more records than the list above, so the size is a lower bound and the
    // records are later searched by id, not by position.
    ASSERT_GE(getErrorTableSize(), static_cast<int>(std::size(kExpected)));
    std::set<std::uint32_t> ids;
    std::set<std::string> names;
    std::uint32_t previous = 0;
    for (int index = 0; index < getErrorTableSize(); ++index) {
        std::uint32_t id = 0;
        const char* name = nullptr;
        const char* text = nullptr;
        // ASSERT and not EXPECT, because the pointers are still null after a failed call and the
        // checks below rely on them.
        ASSERT_TRUE(getErrorTableEntry(index, id, name, text)) << index;
        ASSERT_NE(name, nullptr);
        ASSERT_NE(text, nullptr);
        // The upper half of an id is the same for the whole table: 0x1B0195 >> 16 is 0x1B. The
        // lower half is the number shown to the user.
        EXPECT_EQ(id >> 16, 0x1Bu) << name;
        // Strictly greater, so gaps between ids are allowed but a repeated or misplaced one is
        // not. Starting from 0 also rules out id 0 for the first record.
        EXPECT_GT(id, previous) << name;
        previous = id;
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
    }
    for (const ExpectedRecord& record : kExpected) {
        // A linear search by id. The flag ends the inner loop on a match and, if it stays false,
        // names the missing record below.
        bool found = false;
        for (int index = 0; index < getErrorTableSize() && !found; ++index) {
            std::uint32_t id = 0;
            const char* name = nullptr;
            const char* text = nullptr;
            ASSERT_TRUE(getErrorTableEntry(index, id, name, text));
            if (id == record.id) {
                found = true;
                EXPECT_STREQ(name, record.name);
                EXPECT_STREQ(text, record.text);
            }
        }
        EXPECT_TRUE(found) << record.name;
    }
}

TEST(ErrorTableTest, IndexOutsideTheTableAnswersFalseAndStoresNothing)
{
    // The last valid index is tried first, so that the failure at getErrorTableSize() below shows
    // the exact edge and not a table that answers nothing.
    const int last = getErrorTableSize() - 1;
    std::uint32_t id = 0;
    const char* name = nullptr;
    const char* text = nullptr;
    ASSERT_TRUE(getErrorTableEntry(last, id, name, text));

    // One past the end, one before the start, and both extremes of int, where index arithmetic
    // done before the range check could overflow.
    for (int index : {getErrorTableSize(), -1, INT_MIN, INT_MAX}) {
        // Set afresh for each index, with values the table does not supply, so a write by a
        // refused call would show.
        std::uint32_t idOut = 77;
        const char* nameOut = "untouched";
        const char* textOut = "untouched";
        EXPECT_FALSE(getErrorTableEntry(index, idOut, nameOut, textOut)) << index;
        EXPECT_EQ(idOut, 77u);
        EXPECT_STREQ(nameOut, "untouched");
        EXPECT_STREQ(textOut, "untouched");
    }
}

// Translation catalogues and the message template key every message by its
// name, and the error numbers are its id's low half: over all the tables the
// program registers, no id and no name stands twice.
TEST(MessageTablesTest, EveryRegisteredIdAndNameStandsOnce)
{
    // The sets live outside both loops, so a duplicate is found across tables as well as inside
    // one.
    std::set<std::uint64_t> ids;
    std::set<std::string> names;
    const Utilities::StringTableRegistry& registry = Utilities::getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        for (const Utilities::StringTableEntry& entry : *registry.get(i)) {
            ASSERT_NE(entry.idName, nullptr);
            // Id 0 is reserved: getMessageText answers it with an empty text without a lookup, so
            // a message stored under it could not be read that way.
            EXPECT_NE(entry.id, 0u) << entry.idName;
            // insert gives false in second when the value was already there, so the entry named is
            // the later one of the pair.
            EXPECT_TRUE(ids.insert(entry.id).second) << entry.idName << " shares id 0x" << std::hex << entry.id;
            EXPECT_TRUE(names.insert(entry.idName).second) << "name twice: " << entry.idName;
        }
    }
}

// The names of every message table the sources define, by file: the entries
// of each "StringTableEntry k...[] = { ... };" array in a file that makes a
// StringTable object.
std::map<std::string, std::vector<std::string>> tableNamesInTheSources()
{
    const std::regex definesTable(R"(^const ([A-Za-z]+::)*StringTable [A-Za-z0-9_]+\()");
    const std::regex array(R"(StringTableEntry k?[A-Za-z0-9_]+\[\] = \{)");
    // Takes the name from either form of entry, {"NAME", or TOVRA_MESSAGE(NAME, and leaves it in
    // group 1. A name has at least two characters: a capital first, then capitals, digits or
    // underscores.
    const std::regex name(R"((?:\{"|TOVRA_MESSAGE\()([A-Z][A-Z0-9_]+)[",])");
    std::map<std::string, std::vector<std::string>> found;
    const std::filesystem::path root = std::filesystem::path(TOVRA_SOURCE_TREE) / "src";
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (file.path().extension() != ".cpp")
            continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        std::istringstream lines(source);
        bool defines = false;
        // Searched line by line so that the ^ in the pattern means the start of a line; the loop
        // stops at the first match.
        for (std::string line; !defines && std::getline(lines, line);)
            defines = std::regex_search(line, definesTable);
        if (!defines)
            continue;
        // The map entry is made before any name is read, so a file whose entries do not match the
        // patterns still appears, with an empty list that the test reports.
        std::vector<std::string>& names = found[file.path().lexically_relative(root).string()];
        for (std::sregex_iterator a(source.begin(), source.end(), array), end; a != end; ++a) {
            const std::size_t from = static_cast<std::size_t>(a->position() + a->length());
            // The body runs from just after the opening brace to the first "};" at the start of a
            // line. If there is none, find returns npos and substr takes the rest of the file.
            const std::string body = source.substr(from, source.find("\n};", from) - from);
            for (std::sregex_iterator n(body.begin(), body.end(), name); n != end; ++n)
                names.push_back((*n)[1].str());
        }
    }
    return found;
}

// A table registers itself from a static object, which the linker keeps only
// when its object file is linked whole: every table of the sources, with
// nothing in the program naming it, answers by each of its names.
TEST(MessageTablesTest, EveryTableOfTheSourcesIsRegistered)
{
    const auto tables = tableNamesInTheSources();
    // With an empty map the loop would check nothing and the test would pass, so that case is a
    // failure of its own.
    ASSERT_FALSE(tables.empty());
    for (const auto& [file, names] : tables) {
        EXPECT_FALSE(names.empty()) << file << ": no entries read";
        // A miss here means that the name stands in the sources but its table did not register in
        // this program.
        for (const std::string& idName : names)
            EXPECT_NE(Utilities::findStringTableEntry(std::string_view(idName)), nullptr) << file << ": " << idName;
    }
}

// The ids are written as numbers and not as constants, so a renumbered message fails here. They do
// not follow the order of the list, and the lookups do not depend on it.
TEST(MessageTablesTest, TheDiskLibrarysMessagesStandUnderTheirIds)
{
    const struct {
        const char* name;
        std::uint32_t id;
    } kDiskLibrary[] = {
        {"FEATURE_NOT_IMPLEMENTED", 0x50100},
        {"NO_FREE_SLOT_AVAILABLE_TO_CREATE_VOLUME", 0x50101},
        {"NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME", 0x50200},
        {"NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME", 0x50102},
        {"NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME", 0x50103},
        {"MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME", 0x50104},
        {"NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME", 0x50105},
        {"SLOT_UNAVAILABLE_TO_CREATE_VOLUME", 0x50106},
        {"NOUSB_ARGUMENT_SYNTAX_ERROR", 0x50300},
        {"NOUSB_ARGUMENT_HELP", 0x50301},
        {"NO_OS_DRIVE_ARGUMENT_HELP", 0x51702},
        {"NO1394_ARGUMENT_SYNTAX_ERROR", 0x50302},
        {"NO1394_ARGUMENT_HELP", 0x50303},
        {"NOSCSI_ARGUMENT_SYNTAX_ERROR", 0x50304},
        {"NOSCSI_ARGUMENT_HELP", 0x50305},
        {"FNS_ARGUMENT_SYNTAX_ERROR", 0x50400},
        {"FNS_ARGUMENT_HELP", 0x50401},
        {"FFS_ARGUMENT_SYNTAX_ERROR", 0x50402},
        {"FFS_ARGUMENT_HELP", 0x50403},
        {"FNX_ARGUMENT_SYNTAX_ERROR", 0x50500},
        {"FNX_ARGUMENT_HELP", 0x50501},
        {"FFX_ARGUMENT_SYNTAX_ERROR", 0x50502},
        {"FFX_ARGUMENT_HELP", 0x50503},
        {"FNI_ARGUMENT_SYNTAX_ERROR", 0x50600},
        {"FNI_ARGUMENT_HELP", 0x50601},
        {"FFI_ARGUMENT_SYNTAX_ERROR", 0x50602},
        {"FFI_ARGUMENT_HELP", 0x50603},
        {"FNA_ARGUMENT_SYNTAX_ERROR", 0x50700},
        {"FNA_ARGUMENT_HELP", 0x50701},
        {"DL_ARGUMENT_SYNTAX_ERROR", 0x50800},
        {"DL_ARGUMENT_HELP", 0x50801},
        {"DISK_INVAILD_USER_INTERFACE_ID", 0x51400},
        {"FORCE1394_ARGUMENT_SYNTAX_ERROR", 0x50900},
        {"FORCE1394_ARGUMENT_HELP", 0x50901},
        {"NOIDE_ARGUMENT_SYNTAX_ERROR", 0x51000},
        {"NOIDE_ARGUMENT_HELP", 0x51001},
        {"SPBLENGTH_ARGUMENT_SYNTAX_ERROR", 0x51100},
        {"SPBLENGTH_ARGUMENT_HELP", 0x51101},
        {"FORCEUSB_ARGUMENT_SYNTAX_ERROR", 0x51200},
        {"FORCEUSB_ARGUMENT_HELP", 0x51201},
        {"USBTIMEOUT_ARGUMENT_SYNTAX_ERROR", 0x51300},
        {"USBTIMEOUT_ARGUMENT_HELP", 0x51301},
        {"VDW_ARGUMENT_SYNTAX_ERROR", 0x51500},
        {"VDW_ARGUMENT_HELP", 0x51501},
        {"OS_VOL_ARGUMENT_SYNTAX_ERROR", 0x51600},
        {"OS_VOL_ARGUMENT_HELP", 0x51601},
        {"DISK_VOL_ARGUMENT_SYNTAX_ERROR", 0x51602},
        {"DISK_VOL_ARGUMENT_HELP", 0x51603},
        {"INVALID_SUPERDISK_VOLUME", 0x51700},
        {"SUPERDISK_ONLY_SUPPORTS_ONE_VOLUME", 0x51701},
        {"LVM_METADATA_INCONSISTENT", 0x50107},
        {"RVM_WRITE_IMAGE_NOT_SUPPORTED", 0x51800},
        {"RVM_READ_IMAGE_FAILED", 0x51801},
        {"RVM_OPEN_IMAGE_FAILED", 0x51802},
        {"RVM_CLOSE_IMAGE_FAILED", 0x51803},
        {"RVM_DLL_NOT_FOUND", 0x51804},
    };
    for (const auto& message : kDiskLibrary) {
        const Utilities::StringTableEntry* entry = Utilities::findStringTableEntry(std::string_view(message.name));
        // Stops at the first missing name, since the next line reads through the pointer.
        ASSERT_NE(entry, nullptr) << message.name;
        EXPECT_EQ(entry->id, message.id) << message.name;
        // Compares addresses, not contents: the lookup by id and the lookup by name must end at
        // the same entry.
        EXPECT_EQ(Utilities::findStringTableEntry(message.id), entry) << message.name;
    }
    // These texts mark their arguments with %1 and %0 rather than with printf conversions, and the
    // table returns the marks unfilled.
    EXPECT_STREQ(Utilities::findStringTableEntry(0x50106)->text, "Slot %1 is unavailable to create a volume in");
    EXPECT_STREQ(Utilities::findStringTableEntry(0x51400)->text, "Disk %0 is not a valid disk");
}

} // namespace
} // namespace Tovra
