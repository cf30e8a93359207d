#include "operations/Switches/SwitchTestSupport.h"

#include "Utilities/Resources/ResourceTestSupport.h"
#include "tovra/src/core/base/MessageText.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"

#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

struct Call {
    std::string name;
    std::string text;
    std::string rest;
};

std::vector<Call>& calls()
{
    static std::vector<Call> list;
    return list;
}

void record(const char* name, char* text, char* rest)
{
    calls().push_back({name, text, rest});
}

// Appends "-APPENDED" to the argument manager's list.
void appendSwitch(const char* name, char* text, char* rest)
{
    record(name, text, rest);
    auto* manager = dynamic_cast<TovraArgumentManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("TovraArgumentManager"));
    std::vector<std::string> list = manager->getSwitches();
    list.push_back("-APPENDED");
    manager->setSwitches(list);
}

// The prefix rows stand first here: the table must move them behind.
const SwitchEntry kPrefixRows[] = {
    {"I>", &record, SwitchPass::Options, 0},
    {"S>", &record, SwitchPass::Options, 0},
};
const SwitchEntry kRows[] = {
    {"*", &record, SwitchPass::Debug, 0},
    {"LOG", &record, SwitchPass::LogOutput, 1},
    {"LOGE", &record, SwitchPass::LogOutput, 1},
    {"AFILE", &record, SwitchPass::ArgumentFiles, 0},
    {"SURE", &record, SwitchPass::RunMode, 0},
    {"IA", &record, SwitchPass::Disks, 0},
    {"PRESERVE", &record, SwitchPass::Options, 1},
    {"PRESERVEIFEXISTS", &record, SwitchPass::Options, 1},
    {"F", &record, SwitchPass::Options, 0},
    {"FATLIMIT", &record, SwitchPass::Options, 0},
    {"SPAN", &record, SwitchPass::Options, 0},
    {"?", &record, SwitchPass::Options, 0},
    {"APPEND", &appendSwitch, SwitchPass::Options, 0},
    {"APPENDED", &record, SwitchPass::Options, 0},
    {"CLONE", &record, SwitchPass::Operation, 0},
    {"FORCEINTERACTIVE", &record, SwitchPass::Interactive, 0},
};

class SwitchProcessingTest : public SwitchFixture {
protected:
    void SetUp() override
    {
        SwitchFixture::SetUp();
        calls().clear();
        const std::span<const SwitchEntry> groups[] = {kPrefixRows, kRows};
        table_ = std::make_unique<ScopedSwitchTable>(assembleSwitchTable(groups));
    }
    void TearDown() override
    {
        table_.reset();
        calls().clear();
        SwitchFixture::TearDown();
    }

    std::vector<std::string> calledNames() const
    {
        std::vector<std::string> names;
        for (const Call& call : calls())
            names.push_back(call.name);
        return names;
    }

private:
    std::unique_ptr<ScopedSwitchTable> table_;
};

TEST_F(SwitchProcessingTest, MatchesTheRowTheRulesChoose)
{
    struct Case {
        const char* text;
        const char* name;
        const char* rest;
    };
    const Case cases[] = {
        {"-PRESERVEIFEXISTS=x", "PRESERVEIFEXISTS", "=x"},
        {"-PRESERVE=x", "PRESERVE", "=x"},
        {"-LOGE", "LOGE", ""},
        {"-LOG", "LOG", ""},
        {"-LOG=file", "LOG", "=file"},
        {"-F32", "F", "32"},
        {"-FATLIMIT", "FATLIMIT", ""},
        {"-IRQ", "I>", "RQ"},
        {"-IA", "IA", ""},
        {"-I", "I>", ""},
        {"/sure", "SURE", ""},
        {"-SURE", "SURE", ""},
        {"-Sure", "SURE", ""},
        {"-S5", "S>", "5"},
        {"-SPAN", "SPAN", ""},
        {"-*4:64", "*", "4:64"},
        {"-?", "?", ""},
        {"-afile=stats.txt", "AFILE", "=stats.txt"},
    };
    for (const Case& c : cases) {
        calls().clear();
        processText(c.text, 0, 20);
        ASSERT_EQ(calls().size(), 1u) << c.text;
        EXPECT_EQ(calls()[0].name, c.name) << c.text;
        EXPECT_EQ(calls()[0].rest, c.rest) << c.text;
        EXPECT_EQ(calls()[0].text, std::string(c.text + 1)) << c.text;
    }
}

TEST_F(SwitchProcessingTest, PrefixRowsAreMovedBehindEveryFullName)
{
    const std::vector<SwitchEntry>& table = getSwitchTable();
    ASSERT_GE(table.size(), 2u);
    EXPECT_STREQ(table[table.size() - 2].name, "I>");
    EXPECT_STREQ(table[table.size() - 1].name, "S>");
    EXPECT_STREQ(table[0].name, "*");
}

TEST_F(SwitchProcessingTest, RunsOnlyInsideThePassWindow)
{
    processText("-SURE", 1, 10);
    processText("-SURE", 12, 20);
    EXPECT_TRUE(calls().empty());
    processText("-SURE", 11, 11);
    EXPECT_EQ(calledNames(), std::vector<std::string>{"SURE"});
}

TEST_F(SwitchProcessingTest, UnknownSwitchIsReportedOnlyWhenPass19IsInTheWindow)
{
    for (int pass = 1; pass <= 18; ++pass)
        EXPECT_NO_THROW(processText("-BOGUS", pass, pass));
    const GError error = caughtError([] { processText("-BOGUS", 19, 19); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(static_cast<std::uint32_t>(error.getId()), ERROR_INVALID_SWITCH);
    EXPECT_EQ(error.getText(), "Invalid switch: BOGUS\n");
    EXPECT_EQ(caughtError([] { processText("/BOGUS", 0, 20); }).getText(), "Invalid switch: BOGUS\n");
}

TEST_F(SwitchProcessingTest, UnknownSwitchMessageMasksSecrets)
{
    const GError error = caughtError([] { processText("-XPWD=hunter2", 0, 20); });
    EXPECT_EQ(static_cast<std::uint32_t>(error.getId()), ERROR_INVALID_SWITCH);
    EXPECT_EQ(error.getText().find("hunter2"), std::string::npos) << error.getText();
}

TEST_F(SwitchProcessingTest, TextWithoutLeadingDashFailsInAnyPass)
{
    const GError error = caughtError([] { processText("SURE", 1, 1); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(static_cast<std::uint32_t>(error.getId()), ERROR_ARGS_MUST_BE_PRECEEDED_WITH);
    EXPECT_EQ(error.getText(), "Arguments must be preceeded with a '-' or a '/'");
    EXPECT_TRUE(calls().empty());
}

TEST_F(SwitchProcessingTest, TransferOptionIsSetBeforeAnyCheck)
{
    caughtError([] { processText("BAD", 0, 20, OPTION_DISK_TO_FILE); });
    EXPECT_EQ(getCurrentTransferOption(), OPTION_DISK_TO_FILE);
    processText("-SURE", 0, 20, OPTION_NONE);
    EXPECT_EQ(getCurrentTransferOption(), OPTION_DISK_TO_FILE);
    processText("-SURE", 0, 20, OPTION_FILE_TO_PART);
    EXPECT_EQ(getCurrentTransferOption(), OPTION_FILE_TO_PART);
}

TEST_F(SwitchProcessingTest, OverLongTextReachesRawRowsWholeAndIsRefusedElsewhere)
{
    const std::string value(5000, 'a');
    processText("-LOG=" + value, 0, 20);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].rest, "=" + value);
    EXPECT_EQ(calls()[0].text.size(), kSwitchTextMax);

    calls().clear();
    const GError error = caughtError([&] { processText("-AFILE=" + value, 0, 20); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(error.getText(), "Switch -AFILE too long (at most 4351 characters)\n");
    EXPECT_TRUE(calls().empty());

    // Exactly the longest copy is still run.
    const std::string longest = "AFILE=" + std::string(kSwitchTextMax - 6, 'b');
    processText("-" + longest, 0, 20);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].text, longest);
}

TEST_F(SwitchProcessingTest, ArgumentPassesRunEachSwitchInItsPassAndInOrder)
{
    arguments().setSwitches({"-CLONE", "-*4", "-LOG=x", "-SURE", "-AFILE=y", "-FORCEINTERACTIVE"});
    ProcessArgumentsToPass(1);
    EXPECT_EQ(calledNames(), std::vector<std::string>{"*"});
    EXPECT_EQ(getSwitchPassRecord(), 1);

    ProcessArgumentsToPass(5);
    EXPECT_EQ(calledNames(), (std::vector<std::string>{"*", "LOG", "AFILE"}));
    ProcessArgumentsToPass(5);
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_EQ(getSwitchPassRecord(), 5);

    ProcessArgumentsToPass(20);
    EXPECT_EQ(calledNames(), (std::vector<std::string>{"*", "LOG", "AFILE", "SURE", "CLONE", "FORCEINTERACTIVE"}));
    EXPECT_EQ(getSwitchPassRecord(), 20);
}

TEST_F(SwitchProcessingTest, UnknownArgumentIsReportedAfterEveryHandlerOfPasses1To18)
{
    arguments().setSwitches({"-BOGUS", "-FORCEINTERACTIVE"});
    EXPECT_NO_THROW(ProcessArgumentsToPass(18));
    EXPECT_EQ(calledNames(), std::vector<std::string>{"FORCEINTERACTIVE"});
    const GError error = caughtError([] { ProcessArgumentsToPass(20); });
    EXPECT_EQ(error.getText(), "Invalid switch: BOGUS\n");
}

TEST_F(SwitchProcessingTest, SwitchesAppendedDuringAPassRunInThatPass)
{
    arguments().setSwitches({"-APPEND"});
    ProcessArgumentsToPass(15);
    EXPECT_EQ(calledNames(), (std::vector<std::string>{"APPEND", "APPENDED"}));
}

TEST_F(SwitchProcessingTest, GetArgumentsRunsPasses1To19)
{
    std::string clone = "-CLONE", sure = "-SURE", bogus = "-BOGUS";
    char* texts[] = {clone.data(), sure.data()};
    GetArguments(2, texts);
    EXPECT_EQ(calledNames(), (std::vector<std::string>{"SURE", "CLONE"}));

    char* withBogus[] = {bogus.data()};
    EXPECT_EQ(caughtError([&] { GetArguments(1, withBogus); }).getText(), "Invalid switch: BOGUS\n");
}

class ScriptTest : public SwitchProcessingTest {
protected:
    void writeScript(const std::string& text) { writeFile(onC("script.txt"), text); }
};

TEST_F(ScriptTest, RunsOneLineAtATimeUntilAnEmptyLine)
{
    writeScript("-SURE  -CLONE\r\n-AFILE=a\n\n-LOG\n");
    setScriptFile("C:\\script.txt");
    EXPECT_TRUE(RunScriptLine());
    EXPECT_EQ(calledNames(), (std::vector<std::string>{"SURE", "CLONE"}));
    EXPECT_TRUE(RunScriptLine());
    EXPECT_EQ(calls().back().text, "AFILE=a");
    EXPECT_FALSE(RunScriptLine());
    EXPECT_EQ(calls().size(), 3u);
    EXPECT_EQ(getScriptLinesRun(), 3u);
}

TEST_F(ScriptTest, EndsAtTheEndOfTheFileOrWithoutAFile)
{
    writeScript("-SURE");
    setScriptFile("C:\\script.txt");
    EXPECT_TRUE(RunScriptLine());
    EXPECT_FALSE(RunScriptLine());
    setScriptFile("C:\\missing.txt");
    EXPECT_FALSE(RunScriptLine());
}

TEST_F(ScriptTest, OverLongLineIsRefusedNotCut)
{
    const std::string line = "-AFILE=" + std::string(kScriptLineMax, 'x');
    writeScript("-SURE\n" + line + "\n-CLONE\n");
    setScriptFile("C:\\script.txt");
    EXPECT_TRUE(RunScriptLine());
    const GError error = caughtError([] { RunScriptLine(); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(error.getText(), "Line 2 of script file C:\\script.txt too long (at most 1023 characters)\n");
    EXPECT_EQ(calledNames(), std::vector<std::string>{"SURE"});

    // A line of exactly the limit runs.
    writeScript(std::string("-AFILE=") + std::string(kScriptLineMax - 7, 'y') + "\n");
    setScriptFile("C:\\script.txt");
    EXPECT_TRUE(RunScriptLine());
    EXPECT_EQ(calls().back().text.size(), kScriptLineMax - 1);
}

TEST_F(ScriptTest, UnknownSwitchInAScriptLineIsReported)
{
    writeScript("-SURE -NOSUCH\n");
    setScriptFile("C:\\script.txt");
    EXPECT_EQ(caughtError([] { RunScriptLine(); }).getText(), "Invalid switch: NOSUCH\n");
}

// The table's own rows, through the assembled table.
class OwnRowsTest : public SwitchFixture {};

TEST_F(OwnRowsTest, ScriptSwitchChecksItsFileAndSetsTheScriptState)
{
    writeFile(onC("ops.txt"), "-kxcrypt\n");
    const GError missing = caughtError([] { processText("-SCRIPT=C:\\missing.txt", 0, 20); });
    EXPECT_EQ(static_cast<std::uint32_t>(missing.getId()), ERROR_SWITCH_USAGE_USE_AS_FOLLOWS);
    EXPECT_EQ(missing.getText(), "Switch usage error, usage: -SCRIPT=name");
    EXPECT_FALSE(legacyRunFlags().batch);
    EXPECT_FALSE(isScriptMode());
    EXPECT_EQ(caughtError([] { processText("-SCRIPT", 0, 20); }).getText(), "Switch usage error, usage: -SCRIPT=name");
    EXPECT_EQ(caughtError([] { processText("-SCRIPT=", 0, 20); }).getText(), "Switch usage error, usage: -SCRIPT=name");

    processText("-script=C:\\ops.txt", 0, 20);
    EXPECT_TRUE(legacyRunFlags().batch);
    EXPECT_TRUE(isScriptMode());
    EXPECT_EQ(getScriptFile(), "C:\\ops.txt");
    EXPECT_EQ(getScriptLinesRun(), 0u);
    EXPECT_TRUE(RunScriptLine());
    EXPECT_TRUE(getKxCryptFlag());
}

TEST_F(OwnRowsTest, EveryRowIsReachableByItsOwnName)
{
    const std::vector<SwitchEntry>& table = getSwitchTable();
    for (const SwitchEntry& row : table) {
        std::string name = row.name;
        if (!name.empty() && name.back() == '>')
            name.pop_back();
        EXPECT_EQ(findSwitchEntry(name.c_str()), &row) << row.name << " is shadowed by an earlier row";
        EXPECT_GE(row.pass, SwitchPass::Debug) << row.name;
        EXPECT_LE(row.pass, SwitchPass::Interactive) << row.name;
        EXPECT_NE(row.handler, nullptr) << row.name;
    }
}

TEST(KeywordReaderTest, ReadsKeysAndValuesOfACommaSeparatedText)
{
    SetKeywordText("clone,mode=create,src=1,dst=D:\\DISK1.TOV");
    EXPECT_EQ(NextKeyword(), ',');
    EXPECT_STREQ(getCurrentKeyword(), "clone");
    EXPECT_EQ(NextKeyword(), '=');
    char mode[16] = "", src[16] = "", dst[64] = "";
    while (getCurrentKeyword()[0] != '\0') {
        const bool taken = GetKeywordValue("MODE", mode, sizeof mode) || GetKeywordValue("SRC", src, sizeof src) ||
                           GetKeywordValue("DST", dst, sizeof dst);
        ASSERT_TRUE(taken) << getCurrentKeyword();
    }
    EXPECT_STREQ(mode, "create");
    EXPECT_STREQ(src, "1");
    EXPECT_STREQ(dst, "D:\\DISK1.TOV");
    EXPECT_EQ(getKeywordSeparator(), '\0');
    EXPECT_EQ(NextKeyword(), '\0');
}

class KeywordErrorTest : public SwitchFixture {};

TEST_F(KeywordErrorTest, RefusesMalformedAndOverLongValues)
{
    struct Case {
        const char* text;
        std::size_t size;
        const char* message;
    };
    const Case cases[] = {
        {"x,src=1,src=2", 16, "Duplicate SRC keyword\n"},
        {"x,src", 16, "'=' expected after SRC\n"},
        {"x,src,dst=1", 16, "'=' expected after SRC\n"},
        {"x,src=1=2", 16, "',' or null expected after 1\n"},
        // A cut value would name another disk and partition.
        {"x,src=12:3", 4, "Value of SRC too long (at most 3 characters)\n"},
    };
    for (const Case& c : cases) {
        char src[16] = "";
        SetKeywordText(c.text);
        NextKeyword();
        const GError error = caughtError([&] {
            while (getCurrentKeyword()[0] != '\0') {
                if (!GetKeywordValue("SRC", src, c.size))
                    NextKeyword();
            }
        });
        EXPECT_EQ(error.getType(), GError::Usage) << c.text;
        EXPECT_EQ(error.getText(), c.message) << c.text;
        if (c.size == 4) {
            EXPECT_STREQ(src, "") << "nothing of a refused value is kept";
        }
    }

    char src[16] = "";
    SetKeywordText("src=123");
    NextKeyword();
    EXPECT_TRUE(GetKeywordValue("src", src, 4));
    EXPECT_STREQ(src, "123");
    EXPECT_FALSE(GetKeywordValue("dst", src, 4));
}

TEST_F(KeywordErrorTest, RefusesAKeywordLongerThanItsBuffer)
{
    const std::string longest(kKeywordMax, 'k');
    SetKeywordText(longest.c_str());
    EXPECT_EQ(NextKeyword(), '\0');
    EXPECT_EQ(std::strlen(getCurrentKeyword()), kKeywordMax);

    const std::string tooLong = "x," + std::string(kKeywordMax + 1, 'k');
    SetKeywordText(tooLong.c_str());
    NextKeyword();
    EXPECT_EQ(caughtError([] { NextKeyword(); }).getText(), "Keyword too long (at most 4351 characters)\n");
}

TEST_F(KeywordErrorTest, UsageTableAndUsageError)
{
    EXPECT_EQ(FindSwitchUsage("afile"), static_cast<std::int32_t>(ERROR_SWITCH_USAGE_FILENAME));
    EXPECT_EQ(FindSwitchUsage("VHDSIZE"), static_cast<std::int32_t>(ERROR_SWITCH_USAGE_VHD_SIZE));
    EXPECT_STREQ(FindSwitchUsageText("AFILE"), "=filename");
    EXPECT_STREQ(FindSwitchUsageText("vhdsize"), "=size in MB to create the vhd disk.");
    EXPECT_STREQ(FindSwitchUsageText("Mcyl"), "MCYL (maxout cylinder) must be set to 1022 or 1023");
    EXPECT_EQ(FindSwitchUsage("nosuch"), -1);
    EXPECT_EQ(FindSwitchUsageText("AFIL"), nullptr);

    const GError error = caughtError([] { RaiseSwitchUsageError("AFILE", FindSwitchUsageText("AFILE")); });
    EXPECT_EQ(error.getType(), GError::Usage);
    EXPECT_EQ(static_cast<std::uint32_t>(error.getId()), ERROR_SWITCH_USAGE_USE_AS_FOLLOWS);
    EXPECT_EQ(error.getText(), "Switch usage error, usage: -AFILE=filename");
    EXPECT_EQ(caughtError([] { RaiseSwitchUsageError("SURE", nullptr); }).getText(),
              "Switch usage error, usage: -SURE");
}

// Every usage text of the table is a message of its own, shown in the
// user's language: each row's id holds the row's text, and a translation
// replaces it in the usage error.
TEST_F(KeywordErrorTest, UsageTextsAreMessagesATranslationReplaces)
{
    for (const SwitchUsage& row : getSwitchUsageTable()) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.messageId, 0);
        if (std::string(row.name) != "ASSIGN") {
            EXPECT_EQ(getMessageText(static_cast<std::uint32_t>(row.messageId)), row.text);
        }
    }
    const auto checks = [this] {
        auto* resources = manager().cachedResourceManager();
        ASSERT_NE(resources, nullptr);
        const ResourceTest::Bytes catalogue =
            ResourceTest::buildMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                   {"ERROR_SWITCH_USAGE_FILENAME", "=Dateiname"},
                                   {"ERROR_SWITCH_USAGE_TCPM", "[:Adresse]"},
                                   {"ERROR_SWITCH_USAGE_LEVEL_1_TO_9", "Stufe (1 bis 9)"}});
        ASSERT_TRUE(resources->updateStringsFromBlob(catalogue.data(), catalogue.size()));
        struct Case {
            const char* text;
            const char* shown;
        };
        const Case cases[] = {
            {"-AFILE", "Switch usage error, usage: -AFILE=Dateiname"},
            {"-TCPM=x", "Switch usage error, usage: -TCPM[:Adresse]"},
            {"-Z12", "Switch usage error, usage: -ZStufe (1 bis 9)"},
            // A text with no message of its own stays as written.
            {"-NTC=1", "Switch usage error, usage: -NTC-"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            std::string text = c.text;
            EXPECT_EQ(caughtError([&] { ProcessSwitch(text.data(), 0, 20, OPTION_NONE); }).getText(), c.shown);
        }
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

} // namespace
} // namespace Tovra::Testing
