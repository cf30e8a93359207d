#include "Utilities/StringTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using Tovra::Utilities::findStringTableEntry;
using Tovra::Utilities::getStringTableRegistry;
using Tovra::Utilities::getUtilitiesStringTable;
using Tovra::Utilities::SimpleStaticRegistry;
using Tovra::Utilities::StringTable;
using Tovra::Utilities::StringTableEntry;

namespace {

bool isRegistered(const StringTable* table)
{
    auto& registry = getStringTableRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (registry.get(i) == table) {
            return true;
        }
    }
    return false;
}

TEST(UtilitiesMessageTableTest, IsRegisteredWithUniqueIdsAndNames)
{
    const StringTable& table = getUtilitiesStringTable();
    EXPECT_TRUE(isRegistered(&table));
    ASSERT_EQ(table.size(), 59u);

    std::set<std::uint64_t> ids;
    std::set<std::string> names;
    for (const StringTableEntry& entry : table) {
        EXPECT_EQ(entry.id >> 16, 0x4u) << entry.idName;
        EXPECT_NE(entry.id & 0xFFFF, 0u) << entry.idName;
        ASSERT_NE(entry.text, nullptr);
        ids.insert(entry.id);
        names.insert(entry.idName);
        for (const char* c = entry.idName; *c != '\0'; ++c) {
            EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_') << entry.idName;
        }
    }
    EXPECT_EQ(ids.size(), table.size());
    EXPECT_EQ(names.size(), table.size());
}

TEST(UtilitiesMessageTableTest, LookupsByIdAndName)
{
    struct Message {
        std::uint32_t id;
        const char* name;
        const char* text;
    };
    const Message messages[] = {
        {0x40100, "UNKNOWN_ARGUMENT", "Unknown argument '%0'"},
        {0x40200, "CSB_ARGUMENT_SYNTAX_ERROR",
         "Syntax error with the -csb switch, format is [-csb=name=t|f], where t = true and f = false"},
        {0x40207, "CSU_ARGUMENT_HELP",
         "[-csu=name=s], where s = unicode string - sets a configuration server name/unicode string value pair"},
        {0x40208, "BUFFER_SIZE_ARGUMENT_SYNTAX_ERROR", "=value (between 1 and 32 KB)"},
        {0x4020C, "CACHEFLUSHSIZE_ARGUMENT_ERROR",
         "Syntax error with the -cacheflushsize (-cfs) switch, format is [-cacheflushsize=n], where n is 0 or greater"},
        {0x40300, "ARGUMENT_FILE_NOT_FOUND", "Argument file '%0' could not be opened."},
        {0x40402, "CLASSLOGMEDUIM_ARGUMENT_SYNTAX_ERROR",
         "Syntax error with the -ClassLogMedium switch, format is [-ClassLogTerse|-ClassLogMedium|-ClassLogVerbose]"},
        {0x4040B, "CLASSLOGFILECOMMIT_ARGUMENT_HELP",
         "[-ClassLogFileCommit] - the log file is commited to disk at the end of every log line, should only be "
         "used when the application crashes or hangs"},
        {0x40500, "DEFAULT_SIZE_LABEL_BYTES", "B "},
        {0x40506, "DEFAULT_SIZE_LABEL_EB", "EB"},
        {0x40507, "DEFAULT_TIME_DURATION_LABEL_MS", "MS "},
        {0x4050D, "DEFAULT_TIME_DURATION_LABEL_YRS", "YRS"},
        {0x40600, "CONVERT_SIZE_LABEL_BYTES", "B"},
        {0x40700, "CONVERT_PERCENT_LABEL", "P"},
        {0x40801, "TRACE_ARGUMENT_HELP",
         "[-trace[=filename]] - writes all trace points to the file or to the console if no filename is specified"},
        {0x40901, "CP_ARGUMENT_HELP",
         "[-cp=codepage] - act as if codepage were the current OEM code page. Codepage is specified as a number."},
        {0x40902, "CODE_PAGE_NOT_SUPPORTED", "Code page %0 not supported.\n"},
        {0x4020F, "MEMORYDISK_ARGUMENT_HELP", "[-memorydisk] - size of the memory disk in mb"},
    };
    const StringTable& table = getUtilitiesStringTable();
    for (const Message& m : messages) {
        const StringTableEntry* byId = table.findById(m.id);
        ASSERT_NE(byId, nullptr) << std::hex << m.id;
        EXPECT_STREQ(byId->idName, m.name);
        EXPECT_STREQ(byId->text, m.text);
        EXPECT_EQ(table.findByName(m.name), byId);
        EXPECT_EQ(findStringTableEntry(m.id), byId);
        EXPECT_EQ(findStringTableEntry(std::string(m.name)), byId);
    }
}

TEST(UtilitiesMessageTableTest, KeepsDeclarationOrder)
{
    const StringTable& table = getUtilitiesStringTable();
    std::vector<std::string> names;
    for (const StringTableEntry& entry : table) {
        names.push_back(entry.idName);
    }
    ASSERT_EQ(names.size(), 59u);
    EXPECT_EQ(names[0], "UNKNOWN_ARGUMENT");
    EXPECT_EQ(names[1], "CSB_ARGUMENT_SYNTAX_ERROR");
    EXPECT_EQ(names[9], "ARGUMENT_FILE_NOT_FOUND");
    EXPECT_EQ(names[10], "CLASSLOGTERSE_ARGUMENT_SYNTAX_ERROR");
    EXPECT_EQ(names[22], "DEFAULT_SIZE_LABEL_BYTES");
    EXPECT_EQ(names[36], "CONVERT_PERCENT_LABEL");
    EXPECT_EQ(names[37], "DEFAULT_TIME_DURATION_LABEL_MS");
    EXPECT_EQ(names[44], "TRACE_ARGUMENT_SYNTAX_ERROR");
    EXPECT_EQ(names[50], "CODE_PAGE_NOT_SUPPORTED");
    EXPECT_EQ(names[51], "BUFFER_SIZE_ARGUMENT_SYNTAX_ERROR");
    EXPECT_EQ(names[58], "MEMORYDISK_ARGUMENT_HELP");
}

TEST(UtilitiesMessageTableTest, UnknownIdsAndNamesFindNothing)
{
    const StringTable& table = getUtilitiesStringTable();
    for (std::uint32_t id : {0u, 0x40000u, 0x40101u, 0x4FFFFu, 0x140100u, 0x1B0195u, 0x0100u}) {
        EXPECT_EQ(table.findById(id), nullptr) << std::hex << id;
        EXPECT_EQ(findStringTableEntry(id), nullptr) << std::hex << id;
    }
    for (const char* name : {"", "unknown_argument", "UNKNOWN_ARGUMENT ", "NO_SUCH_MESSAGE"}) {
        EXPECT_EQ(table.findByName(name), nullptr) << name;
        EXPECT_EQ(findStringTableEntry(std::string(name)), nullptr) << name;
    }
}

// Two further tables, registered for the length of a test.
const StringTableEntry kDiskMessages[] = {
    {"TEST_DISK_MESSAGE_A", 0x5FF00, "a"},
    {"TEST_DISK_MESSAGE_B", 0x5FF01, "b"},
    {"TEST_DISK_MESSAGE_C", 0x5FF02, "c"},
};
const StringTableEntry kFilesystemMessages[] = {
    {"TEST_FILESYSTEM_MESSAGE", 0x11FF00, "d"},
};

TEST(StringTableRegistryTest, TablesJoinAtTheEndAndLeaveKeepingTheOrder)
{
    auto& registry = getStringTableRegistry();
    const std::size_t before = registry.size();
    std::vector<const StringTable*> initial;
    for (std::size_t i = 0; i < before; ++i) {
        initial.push_back(registry.get(i));
    }
    {
        StringTable disk(kDiskMessages, 3);
        {
            StringTable filesystem(kFilesystemMessages, 1);
            auto& current = getStringTableRegistry();
            ASSERT_EQ(current.size(), before + 2);
            EXPECT_EQ(current.get(before), &disk);
            EXPECT_EQ(current.get(before + 1), &filesystem);

            EXPECT_EQ(findStringTableEntry(0x5FF02u), &kDiskMessages[2]);
            EXPECT_EQ(findStringTableEntry(0x11FF00u), &kFilesystemMessages[0]);
            EXPECT_EQ(findStringTableEntry(std::string("TEST_DISK_MESSAGE_A")), &kDiskMessages[0]);
            EXPECT_NE(findStringTableEntry(0x40100u), nullptr);
            EXPECT_EQ(disk.findById(0x11FF00u), nullptr); // each table answers for itself

            // The walk gives each table's entries in declaration order.
            std::vector<std::uint64_t> walked;
            for (const StringTableEntry& entry : *current.get(before)) {
                walked.push_back(entry.id);
            }
            EXPECT_EQ(walked, (std::vector<std::uint64_t>{0x5FF00, 0x5FF01, 0x5FF02}));
        }
        EXPECT_EQ(getStringTableRegistry().size(), before + 1);
        EXPECT_EQ(findStringTableEntry(0x11FF00u), nullptr);
        EXPECT_EQ(findStringTableEntry(0x5FF01u), &kDiskMessages[1]);
    }
    auto& after = getStringTableRegistry();
    ASSERT_EQ(after.size(), before);
    for (std::size_t i = 0; i < before; ++i) {
        EXPECT_EQ(after.get(i), initial[i]);
    }
}

TEST(StringTableRegistryTest, RemovingATableInTheMiddleKeepsTheOthersInOrder)
{
    const std::size_t before = getStringTableRegistry().size();
    auto first = std::make_unique<StringTable>(kDiskMessages, 1);
    auto middle = std::make_unique<StringTable>(kDiskMessages + 1, 1);
    auto last = std::make_unique<StringTable>(kFilesystemMessages, 1);
    middle.reset();
    auto& registry = getStringTableRegistry();
    ASSERT_EQ(registry.size(), before + 2);
    EXPECT_EQ(registry.get(before), first.get());
    EXPECT_EQ(registry.get(before + 1), last.get());
    EXPECT_EQ(findStringTableEntry(0x50101u), nullptr);
}

TEST(StringTableRegistryTest, AnEmptyTableIsListedAndFindsNothing)
{
    StringTable empty(kDiskMessages, 0);
    EXPECT_TRUE(isRegistered(&empty));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.findById(0x50100u), nullptr);
    EXPECT_EQ(empty.findByName("FEATURE_NOT_IMPLEMENTED"), nullptr);
}

// The registry template on its own, over an entry type nothing else uses.
struct Marker {
    int value;
};
using MarkerRegistry = SimpleStaticRegistry<const Marker*>;

TEST(SimpleStaticRegistryTest, LivesFromFirstUseUntilItsLastEntryLeaves)
{
    ASSERT_FALSE(MarkerRegistry::exists());
    EXPECT_EQ(MarkerRegistry::instance().size(), 0u); // reading creates it empty
    EXPECT_TRUE(MarkerRegistry::exists());

    const Marker a{1}, b{2}, c{3};
    MarkerRegistry::instance().add(&a);
    MarkerRegistry::instance().add(&b);
    MarkerRegistry::instance().add(&a); // listed twice
    MarkerRegistry::instance().add(&c);

    MarkerRegistry::instance().remove(&a); // first occurrence only
    auto& registry = MarkerRegistry::instance();
    ASSERT_EQ(registry.size(), 3u);
    EXPECT_EQ(registry.get(0), &b);
    EXPECT_EQ(registry.get(1), &a);
    EXPECT_EQ(registry.get(2), &c);

    const Marker stranger{4};
    MarkerRegistry::instance().remove(&stranger); // not listed: nothing changes
    EXPECT_EQ(MarkerRegistry::instance().size(), 3u);

    MarkerRegistry::instance().remove(&a);
    MarkerRegistry::instance().remove(&b);
    EXPECT_TRUE(MarkerRegistry::exists());
    MarkerRegistry::instance().remove(&c);
    EXPECT_FALSE(MarkerRegistry::exists()); // the last removal destroyed it

    MarkerRegistry::instance().add(&c); // a later use builds a fresh one
    EXPECT_EQ(MarkerRegistry::instance().size(), 1u);
    EXPECT_EQ(MarkerRegistry::instance().get(0), &c);
    MarkerRegistry::instance().remove(&c);
    EXPECT_FALSE(MarkerRegistry::exists());

    // Reading an empty registry creates one that stays until an entry leaves.
    EXPECT_EQ(MarkerRegistry::instance().size(), 0u);
    MarkerRegistry::instance().remove(&a);
    EXPECT_FALSE(MarkerRegistry::exists());
}

} // namespace
