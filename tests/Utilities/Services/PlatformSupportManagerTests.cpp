/*
 * Checks a fixed table of platforms, first the rows themselves and then the manager's look-ups by
 * system and architecture code, by name, by number and by index. Failed look-ups are tested for
 * what they leave in the output argument as well as for their return value, so the tests fill that
 * argument with a stale value beforehand. The row named ANY needs care, because some look-ups find
 * it and others leave it out.
 */
#include "Utilities/Services/PlatformSupportManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using Tovra::PlatformSupport::PlatformRecord;
using Tovra::PlatformSupport::PlatformSupportManager;

namespace {

// Rows whose name starts with X64_ carry kX64, and the other rows before ANY carry kX86.
constexpr std::uint32_t kX86 = 0x19020B;
constexpr std::uint32_t kX64 = 0x19020C;

class PlatformSupportManagerTest : public ::testing::Test {
protected:
    // The fixture owns what create() returns, and GoogleTest builds a new fixture for each test,
    // so no test sees another's manager.
    std::unique_ptr<PlatformSupportManager> manager{PlatformSupportManager::create()};
};

TEST_F(PlatformSupportManagerTest, TableRowsAreConsistent)
{
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(manager->getName(), "PlatformSupportManager");
    // This count leaves out ANY, which is why the table below has 23 rows.
    EXPECT_EQ(PlatformSupportManager::getPlatformCount(), 22u);
    EXPECT_EQ(PlatformSupportManager::getArchitectureCount(), 3u);

    std::size_t count = 0;
    const PlatformRecord* rows = Tovra::PlatformSupport::platformTable(count);
    // A fatal check, because the next line reads row 22 directly.
    ASSERT_EQ(count, 23u);
    EXPECT_EQ(std::u16string(rows[22].name), u"ANY");
    std::set<std::int32_t> numbers;
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string name = rows[i].name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_TRUE(numbers.insert(rows[i].number).second) << "numbers are unique";
        // Searching from position 0 makes this a test for the prefix alone; X64_ further along in
        // a name would not count.
        const bool x64 = name.rfind(u"X64_", 0) == 0;
        EXPECT_EQ(rows[i].is64Bit, x64);
        // ANY, at index 22, belongs to no one architecture, so its code is not compared.
        if (i < 22) {
            EXPECT_EQ(rows[i].architectureCode, x64 ? kX64 : kX86);
        }
    }
    // With 23 distinct numbers, a smallest of 0 and a largest of 22 prove that none is skipped.
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), 22);
}

TEST_F(PlatformSupportManagerTest, NameByOperatingSystemAndArchitecture)
{
    struct Case {
        std::uint32_t os;
        std::uint32_t architecture;
        bool found;
        const char16_t* name;
    };
    const Case cases[] = {
        {0x190213, kX64, true, u"X64_XP"},
        {0x190213, kX86, true, u"XP"},
        {0x190213, 0x190201, true, u"XP"},           // any other code falls to the 32-bit row
        {0x190212, kX64, true, u"2000"},             // a 32-bit row ignores the architecture
        {0x190253, kX86, false, u"UNSUPPORTED"},     // listed only as 64-bit
        {0x190253, kX64, true, u"X64_2008_R2"},
        {0x190255, kX86, false, u"UNSUPPORTED"},
        {0x19025A, kX64, true, u"X64_2019"},
        {0x190258, kX64, true, u"X64_WINDOWS10"},
        {0x190258, kX86, true, u"WINDOWS10"},
        {0x190201, 0x190201, false, u"UNSUPPORTED"}, // "ANY" is never found
        {0x123456, kX86, false, u"UNSUPPORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.os << "/" << c.architecture);
        // A failed look-up must overwrite this with UNSUPPORTED, not leave the caller's old text
        // in place.
        std::u16string name = u"stale";
        EXPECT_EQ(manager->getPlatformName(c.os, c.architecture, name), c.found);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(PlatformSupportManagerTest, LookUpsByNumberNameAndIndex)
{
    std::int32_t number = -1;
    EXPECT_TRUE(manager->getPlatformNumber(u"VISTA", number));
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(manager->getPlatformNumber(u"X64_2012_R2", number));
    EXPECT_EQ(number, 17);
    // Names match exactly, including case and blanks. UNSUPPORTED is a text the look-up by code
    // returns, not a row of the table.
    for (const char16_t* unknown : {u"vista", u"", u"VISTA ", u"UNSUPPORTED"}) {
        number = -1;
        EXPECT_FALSE(manager->getPlatformNumber(unknown, number));
        // On failure the number is that of ANY, which is itself a valid row, so a caller has to
        // test the returned flag.
        EXPECT_EQ(number, 22);
    }

    const PlatformRecord* record = nullptr;
    // Unlike the look-up by name of system and architecture, the one by number does find ANY.
    ASSERT_TRUE(manager->findPlatform(22, record));
    EXPECT_EQ(std::u16string(record->name), u"ANY");
    ASSERT_TRUE(manager->findPlatform(2, record));
    EXPECT_EQ(record->majorVersion, 5);
    EXPECT_EQ(record->minorVersion, 2);
    EXPECT_EQ(record->build, 2600);
    EXPECT_EQ(record->osCode, 0x190213u);
    EXPECT_FALSE(manager->findPlatform(23, record));
    // The pointer still held the row of number 2, so the failed call has cleared it.
    EXPECT_EQ(record, nullptr);
    EXPECT_FALSE(manager->findPlatform(-1, record));

    std::u16string name = u"stale";
    EXPECT_TRUE(manager->getPlatformNameByNumber(13, name));
    EXPECT_EQ(name, u"X64_WINDOWS8");
    EXPECT_FALSE(manager->getPlatformNameByNumber(99, name));
    // This look-up empties the name on failure, where getPlatformName writes UNSUPPORTED.
    EXPECT_EQ(name, u"");

    // Number order, not table order; "ANY" is indexed too.
    for (std::size_t i = 0; i < 23; ++i) {
        ASSERT_TRUE(manager->getPlatformByIndex(i, record)) << i;
        EXPECT_EQ(record->number, static_cast<std::int32_t>(i));
    }
    // XP is number 1, although the platform list names X64_XP before it.
    ASSERT_TRUE(manager->getPlatformByIndex(1, record));
    EXPECT_EQ(std::u16string(record->name), u"XP");
    EXPECT_FALSE(manager->getPlatformByIndex(23, record));
    EXPECT_EQ(record, nullptr);

    EXPECT_TRUE(manager->isKnownOsCode(0x190213));
    // This code counts as known here even though getPlatformName reports it as unsupported.
    EXPECT_TRUE(manager->isKnownOsCode(0x190201));
    EXPECT_FALSE(manager->isKnownOsCode(0x190217));
}

TEST_F(PlatformSupportManagerTest, ListAndArchitectures)
{
    // The list holds the 22 counted platforms and leaves out ANY.
    EXPECT_EQ(manager->getPlatformList(),
              u"[ 2000 | X64_XP | XP | X64_2003 | 2003 | X64_VISTA | VISTA | X64_2008 | 2008 | X64_WINDOWS7 | "
              u"WINDOWS7 | X64_2008_R2 | X64_WINDOWS8 | WINDOWS8 | X64_2012 | X64_WINDOWS8_1 | WINDOWS8_1 | "
              u"X64_2012_R2 | X64_WINDOWS10 | WINDOWS10 | X64_2016 | X64_2019 ]");

    struct Case {
        std::size_t index;
        const char* name;
        const char* prefix;
        bool flag;
    };
    // Name and prefix differ for index 2, AMD64 against X64. Index 3 is the first one past the
    // three architectures and gives empty texts, as does 1000.
    for (const Case& c : {Case{0, "X86", "X86", true}, Case{1, "IA64", "IA64", false}, Case{2, "AMD64", "X64", false},
                          Case{3, "", "", false}, Case{1000, "", "", false}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(manager->getArchitectureName(c.index), c.name);
        // Starting from the opposite value proves that the call writes the flag, even for an index
        // out of range.
        bool flag = !c.flag;
        EXPECT_EQ(manager->getArchitecturePrefix(c.index, flag), c.prefix);
        EXPECT_EQ(flag, c.flag);
    }
}

} // namespace
