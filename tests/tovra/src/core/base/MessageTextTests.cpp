#include "../EngineErrorFixture.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageText.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace Tovra {
namespace {

class MessageTextResourcesTest : public Testing::EngineErrorFixture {};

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
};

TEST(MessageTextTest, IdZeroIsEmptyWithoutAskingTheServices)
{
    // No live manager here: a lookup would fail the service assertion.
    EXPECT_EQ(getMessageText(0), "");
}

TEST_F(MessageTextResourcesTest, EveryRecordComesThroughTheResources)
{
    EXPECT_EQ(getMessageText(0x1B0195), "\nABORT: %i, %s\n");
    for (const ExpectedRecord& record : kExpected)
        EXPECT_EQ(getMessageText(record.id), record.text) << record.name;
}

TEST_F(MessageTextResourcesTest, UnknownIdGivesTheStub)
{
    const std::string text = getMessageText(0x1BFFFF);
    EXPECT_EQ(text.rfind("[1835007]: ", 0), 0u) << text;
}

TEST(ErrorTableTest, RecordsHoldTheProgramMessagesInIdOrder)
{
    ASSERT_GE(getErrorTableSize(), static_cast<int>(std::size(kExpected)));
    std::set<std::uint32_t> ids;
    std::set<std::string> names;
    std::uint32_t previous = 0;
    for (int index = 0; index < getErrorTableSize(); ++index) {
        std::uint32_t id = 0;
        const char* name = nullptr;
        const char* text = nullptr;
        ASSERT_TRUE(getErrorTableEntry(index, id, name, text)) << index;
        ASSERT_NE(name, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(id >> 16, 0x1Bu) << name;
        EXPECT_GT(id, previous) << name;
        previous = id;
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
        EXPECT_TRUE(names.insert(name).second) << "duplicate name " << name;
    }
    for (const ExpectedRecord& record : kExpected) {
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
    const int last = getErrorTableSize() - 1;
    std::uint32_t id = 0;
    const char* name = nullptr;
    const char* text = nullptr;
    ASSERT_TRUE(getErrorTableEntry(last, id, name, text));

    for (int index : {getErrorTableSize(), -1, INT_MIN, INT_MAX}) {
        std::uint32_t idOut = 77;
        const char* nameOut = "untouched";
        const char* textOut = "untouched";
        EXPECT_FALSE(getErrorTableEntry(index, idOut, nameOut, textOut)) << index;
        EXPECT_EQ(idOut, 77u);
        EXPECT_STREQ(nameOut, "untouched");
        EXPECT_STREQ(textOut, "untouched");
    }
}

} // namespace
} // namespace Tovra
