#include "Utilities/CommandLine/CorvaneErrorId.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/StringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using Tovra::Utilities::CorvaneErrorId;

namespace {

struct Expected {
    const char* name;
    std::uint32_t syntaxErrorId;
    std::uint32_t helpId;
};

const Expected kBase[] = {
    {"CLASSLOGTERSE", 0x40400, 0x40401},   {"CLASSLOGMEDIUM", 0x40402, 0x40403},
    {"CLASSLOGVERBOSE", 0x40404, 0x40405}, {"CLASSLOG", 0x40406, 0x40407},
    {"CLASSLOGFILE", 0x40408, 0x40409},    {"CLASSLOGFILECOMMIT", 0x4040A, 0x4040B},
    {"CSB", 0x40200, 0x40201},             {"CSN", 0x40202, 0x40203},
    {"CSS", 0x40204, 0x40205},             {"CSU", 0x40206, 0x40207},
    {"CACHEFLUSHSIZE", 0x4020C, 0x4020D},  {"CFS", 0x4020C, 0x4020D},
    {"MD", 0x4020E, 0x4020F},              {"MEMDISK", 0x4020E, 0x4020F},
    {"BUFFERSIZE", 0x40208, 0x40209},      {"MEMORYDISK", 0x4020E, 0x4020F},
};

const Expected kDiskLevel[] = {
    {"NOSCSI", 0x50304, 0x50305},    {"NO1394", 0x50302, 0x50303},   {"NOUSB", 0x50300, 0x50301},
    {"OSVOL", 0x51600, 0x51601},     {"DISKVOL", 0x51602, 0x51603},  {"VDW", 0x51500, 0x51501},
    {"FNS", 0x50400, 0x50401},       {"FFS", 0x50402, 0x50403},      {"FNX", 0x50500, 0x50501},
    {"FFX", 0x50502, 0x50503},       {"FNI", 0x50600, 0x50601},      {"FFI", 0x50602, 0x50603},
    {"FNA", 0x50700, 0x50701},       {"DL", 0x50800, 0x50801},       {"NOIDE", 0x51000, 0x51001},
    {"FORCE1394", 0x50900, 0x50901}, {"SPBLENGTH", 0x51100, 0x51101}, {"FORCEUSB", 0x51200, 0x51201},
    {"USBTIMEOUT", 0x51300, 0x51301},
};

const Expected kFilesystemLevel[] = {
    {"OSFS", 0x110100, 0x110101},
    {"DISKFS", 0x110102, 0x110103},
};

const Expected kFullLevel[] = {
    {"CP", 0x40900, 0x40901},
    {"AD", 0x4020A, 0x4020B},
};

template <std::size_t N>
void expectIds(const CorvaneErrorId& ids, const Expected (&table)[N])
{
    for (const Expected& row : table) {
        EXPECT_EQ(ids.getSyntaxErrorId(row.name), row.syntaxErrorId) << row.name;
        EXPECT_EQ(ids.getHelpId(row.name), row.helpId) << row.name;
    }
}

template <std::size_t N>
void expectUnknown(const CorvaneErrorId& ids, const Expected (&table)[N])
{
    for (const Expected& row : table) {
        EXPECT_EQ(ids.getSyntaxErrorId(row.name), 0u) << row.name;
        EXPECT_EQ(ids.getHelpId(row.name), 0u) << row.name;
    }
}

void addAllLevels(CorvaneErrorId& ids)
{
    ids.addDiskLevelSwitches();
    ids.addFilesystemLevelSwitches();
    ids.addFullLevelSwitches();
}

TEST(CorvaneErrorIdTest, ConstructionHoldsOnlyTheUtilitiesSwitches)
{
    CorvaneErrorId ids;
    EXPECT_STREQ(ids.getName(), "CorvaneErrorId");
    expectIds(ids, kBase);
    expectUnknown(ids, kDiskLevel);
    expectUnknown(ids, kFilesystemLevel);
    expectUnknown(ids, kFullLevel);

    const std::vector<std::uint32_t> help = ids.getAllHelpIds();
    ASSERT_EQ(help.size(), 16u);
    EXPECT_EQ(help.front(), 0x40209u); // "BUFFERSIZE", the smallest name
    EXPECT_EQ(help.back(), 0x4020Fu);  // "MEMORYDISK", the largest
}

TEST(CorvaneErrorIdTest, EachLevelAddsItsOwnSwitches)
{
    CorvaneErrorId ids;
    ids.addDiskLevelSwitches();
    expectIds(ids, kDiskLevel);
    expectUnknown(ids, kFilesystemLevel);
    EXPECT_EQ(ids.getAllHelpIds().size(), 35u);

    ids.addFilesystemLevelSwitches();
    expectIds(ids, kFilesystemLevel);
    expectUnknown(ids, kFullLevel);
    EXPECT_EQ(ids.getAllHelpIds().size(), 37u);

    ids.addFullLevelSwitches();
    expectIds(ids, kBase);
    expectIds(ids, kDiskLevel);
    expectIds(ids, kFullLevel);

    const std::vector<std::uint32_t> help = ids.getAllHelpIds();
    ASSERT_EQ(help.size(), 39u);
    EXPECT_EQ(help.front(), 0x4020Bu); // "AD"
    EXPECT_EQ(help.back(), 0x51501u);  // "VDW"
}

TEST(CorvaneErrorIdTest, AddingALevelAgainChangesNothing)
{
    CorvaneErrorId ids;
    addAllLevels(ids);
    const std::vector<std::uint32_t> before = ids.getAllHelpIds();
    addAllLevels(ids);
    EXPECT_EQ(ids.getAllHelpIds(), before);
}

TEST(CorvaneErrorIdTest, NamesAreCaseSensitiveAndUnknownNamesGiveZero)
{
    CorvaneErrorId ids;
    addAllLevels(ids);
    // The start-up upper-cases the names it asks for; switches the
    // Utilities-level pass may reject without an entry fall back elsewhere.
    for (const char* name : {"csb", "Csb", "dl", "cfs", "MCYL", "VMDKTYPE", "CD", "ADDDISK", "CSB:KEY", "CS", "",
                             "CLASSLOGFILECOMMITX"}) {
        EXPECT_EQ(ids.getSyntaxErrorId(name), 0u) << name;
        EXPECT_EQ(ids.getHelpId(name), 0u) << name;
    }
}

TEST(CorvaneErrorIdTest, UtilitiesIdsNameMessagesOfTheUtilitiesTable)
{
    CorvaneErrorId ids;
    addAllLevels(ids);
    auto check = [&](const Expected& row) {
        for (std::uint32_t id : {ids.getSyntaxErrorId(row.name), ids.getHelpId(row.name)}) {
            EXPECT_NE(Tovra::Utilities::getUtilitiesStringTable().findById(id), nullptr)
                << row.name << " 0x" << std::hex << id;
        }
    };
    for (const Expected& row : kBase) {
        check(row);
    }
    for (const Expected& row : kFullLevel) {
        check(row);
    }
}

TEST(CorvaneErrorIdTest, ServiceLevelIdsNameMessagesOfTheirLevelsTables)
{
    CorvaneErrorId ids;
    addAllLevels(ids);
    auto check = [&](const Expected& row, const Tovra::Utilities::StringTable& table) {
        for (std::uint32_t id : {ids.getSyntaxErrorId(row.name), ids.getHelpId(row.name)}) {
            const Tovra::Utilities::StringTableEntry* entry = table.findById(id);
            ASSERT_NE(entry, nullptr) << row.name << " 0x" << std::hex << id;
            EXPECT_EQ(Tovra::Utilities::findStringTableEntry(id), entry) << "one table per id";
        }
    };
    for (const Expected& row : kDiskLevel)
        check(row, Tovra::Utilities::getDiskLibraryStringTable());
    for (const Expected& row : kFilesystemLevel)
        check(row, Tovra::Utilities::getFilesystemStringTable());

    struct Text {
        std::uint32_t id;
        const char* idName;
        const char* text;
    };
    const Text texts[] = {
        {0x50700, "FNA_ARGUMENT_SYNTAX_ERROR", "Syntax error with the -fna switch, format is [-fna]"},
        {0x50801, "DL_ARGUMENT_HELP", "[-dl=n], where n >= 0 - sets the number of disks"},
        {0x50603, "FFI_ARGUMENT_HELP", "[-ffi] - favours the IDE disk support"},
        {0x51601, "OS_VOL_ARGUMENT_HELP", "[-osvol] - preferred volume access is through the operating system"},
        {0x110102, "DISK_FS_ARGUMENT_SYNTAX_ERROR", "Syntax error with the -diskfs switch, format is [-diskfs]"},
    };
    for (const Text& t : texts) {
        const Tovra::Utilities::StringTableEntry* entry = Tovra::Utilities::findStringTableEntry(t.id);
        ASSERT_NE(entry, nullptr) << t.idName;
        EXPECT_STREQ(entry->idName, t.idName);
        EXPECT_STREQ(entry->text, t.text);
    }

    // The records stand in id order.
    for (const Tovra::Utilities::StringTable* table :
         {&Tovra::Utilities::getDiskLibraryStringTable(), &Tovra::Utilities::getFilesystemStringTable()}) {
        std::uint64_t previous = 0;
        for (const Tovra::Utilities::StringTableEntry* entry = table->begin(); entry != table->end(); ++entry) {
            EXPECT_GT(entry->id, previous) << entry->idName;
            previous = entry->id;
        }
    }
}

TEST(CorvaneErrorIdTest, DiskLevelSwitchesEnteredTwiceKeepOneEntry)
{
    CorvaneErrorId ids;
    ids.addDiskLevelSwitches();
    const std::vector<std::uint32_t> help = ids.getAllHelpIds();
    EXPECT_EQ(std::count(help.begin(), help.end(), 0x50701u), 1);
    EXPECT_EQ(ids.getSyntaxErrorId("FNA"), 0x50700u);
    EXPECT_EQ(ids.getSyntaxErrorId("CP"), 0u) << "not before the full level";
    ids.addFullLevelSwitches();
    EXPECT_EQ(ids.getSyntaxErrorId("CP"), 0x40900u);
}

TEST(CorvaneErrorIdTest, IsFoundAsServiceByNameAndClass)
{
    Corvane::CorvaneMgr manager(false);
    if (manager.getObjectByName("CorvaneErrorId") == nullptr) {
        ASSERT_TRUE(manager.addObject(new CorvaneErrorId, true));
    }
    auto* byName = dynamic_cast<CorvaneErrorId*>(manager.getObjectByName("CorvaneErrorId"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(manager.get<CorvaneErrorId>(), byName);
    EXPECT_EQ(byName->getSyntaxErrorId("CSB"), 0x40200u);
}

} // namespace
