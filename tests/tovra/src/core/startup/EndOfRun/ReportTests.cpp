#include "EndOfRunFixture.h"
#include "QuietCloneEngine.h"

#include "Core/Trace.h"

#include <Poco/Exception.h>
#include "Hal/Timer/Timer.h"
#include "Utilities/Resources/ResourceTestSupport.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/TraceLastXCalls.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::EndOfRunFixture;
using Testing::fileExists;
using Testing::readFile;

std::string supportLines()
{
    return ExpandProductTokens("\n|Sp");
}

std::string reportedConsole(const GError& error)
{
    ::testing::internal::CaptureStdout();
    reportError(error);
    return ::testing::internal::GetCapturedStdout();
}

class ReportTest : public EndOfRunFixture {};

TEST_F(ReportTest, EachKindPrintsTheAbortLineWithTheLowSixteenBitsAndWritesTheReportFile)
{
    struct Case {
        int type;
        int id;
        const char* text;
        const char* abortLine;
    };
    const Case cases[] = {
        {GError::Usage, 0x1B0247, "Unknown switch: -X\n", "\nABORT: 583, Unknown switch: -X\n\n"},
        {GError::System, 0x1B9D1D, "disk gone", "\nABORT: 40221, disk gone\n"},
        {GError::Declined, 0x1BFF01, "User Abort", "\nABORT: 65281, User Abort\n"},
        {GError::ImageCorrupt, 0x51234, "bad CRC", "\nABORT: 4660, bad CRC\n"},
        // A built error's text is printed as given: its message's tokens
        // were expanded when it was formatted, a bar left is a name's.
        {0, 12, "odd |Er", "\nABORT: 12, odd |Er\n"},
    };
    batchMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GError error(c.type, c.id, c.text, false);
        EXPECT_EQ(reportedConsole(error), c.abortLine);
        EXPECT_EQ(readFile(abortFile()), error.getReportText());
        EXPECT_EQ(abortFileName(), abortFile());
    }
}

// A message of the program's table with a token of its own; registered
// before the message service reads the tables.
constexpr std::uint32_t kId = 0x1B063B;
const Utilities::StringTableEntry kNamedEntries[] = {{"TEST_NAMED", kId, "|l could not open %s (|Er)"}};
const Utilities::StringTable kNamedTable(kNamedEntries, 1);

// A message's own product tokens are expanded, the names that go into it
// are printed as given: on the console, in the report file and its header.
TEST_F(ReportTest, NamesWithProductTokensArePrintedAsGiven)
{
    const char* names[] = {"C:\\|l.TOV", "x|Cp|In.tov", "|Sp", "a|c04b|nc", "50||50", "end|", "|"};
    batchMode();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string text;
        try {
            raiseSystemError(static_cast<int>(kId), name);
        } catch (const GError& error) {
            text = error.getText();
            EXPECT_EQ(reportedConsole(error), "\nABORT: 1595, " + text + "\n");
            EXPECT_NE(readFile(abortFile()).find("\nMessage: " + text + "\n"), std::string::npos);
        }
        EXPECT_EQ(text, ExpandProductTokens("|l") + std::string(" could not open ") + name + " (TOVRAERR.TXT)");
    }
}

TEST_F(ReportTest, AnInternalErrorAddsTheDetailsLineOnlyWhenAReportFileWasWritten)
{
    batchMode();
    const GError error(GError::Internal, 36000, "A GeneralException occurred", false);
    EXPECT_EQ(reportedConsole(error), "\nABORT: 36000, A GeneralException occurred\nAbort details output to "
                                          + abortFile() + ".\n" + supportLines() + "\n");

    settings().setString("Tovra::AbortLogPath", folder().file("missing/TOVRAERR.TXT"));
    const std::string console = reportedConsole(error);
    EXPECT_TRUE(abortFileName().empty());
    EXPECT_EQ(console, "A:\\TOVRAERR.TXT not output\n\nABORT: 36000, A GeneralException occurred\n");
}

TEST_F(ReportTest, SecretsNeverReachTheConsoleOrTheReportFile)
{
    batchMode();
    const GError error(GError::System, 0x1B0001,
                       "Cannot open http://bob:hunter2@example.com/x.tib with -PWD=hunter2", false);
    const std::string console = reportedConsole(error);
    const std::string file = readFile(abortFile());
    for (const std::string& shown : {console, file}) {
        EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
        EXPECT_NE(shown.find("example.com/x.tib"), std::string::npos) << shown;
    }
}

bool throwingCompletion()
{
    throw std::runtime_error("disk layer failed");
}

TEST_F(ReportTest, AStepThatThrowsDoesNotStopTheOthers)
{
    batchMode();
    asyncDiskIoHooks().completeOutstanding = &throwingCompletion;
    const GError error(GError::Usage, 0x1B0247, "Unknown switch: -X\n", false);
    const std::string console = reportedConsole(error);
    asyncDiskIoHooks().completeOutstanding = nullptr;
    EXPECT_EQ(console, "\nABORT: 583, Unknown switch: -X\n\n");
    EXPECT_EQ(readFile(abortFile()), error.getReportText());
}

// Requesters ------------------------------------------------------------

struct Shown {
    std::string title;
    std::string body;
};
std::vector<Shown> gShown;
void recordRequester(const char* title, const char* body)
{
    gShown.push_back({title, body});
}

class RequesterTest : public EndOfRunFixture {
protected:
    void SetUp() override
    {
        EndOfRunFixture::SetUp();
        gShown.clear();
        setRequesterObserver(&recordRequester);
    }
};

TEST_F(RequesterTest, ARequesterIsShownOnlyInteractivelyWithOpenScreensAndNeverForError207)
{
    struct Case {
        const char* name;
        bool batch, wizard, window, open;
        int n;
        bool shown;
    };
    const Case cases[] = {
        {"interactive", false, false, true, true, 583, true},
        {"batch", true, false, true, true, 583, false},
        {"wizard", false, true, true, true, 583, false},
        {"no window", false, false, false, true, 583, false},
        {"screens closed", false, false, true, false, 583, false},
        {"file text box", false, false, true, true, 207, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShown.clear();
        legacyRunFlags() = LegacyRunFlags{};
        legacyRunFlags().batch = c.batch;
        legacyRunFlags().wizard = c.wizard;
        openScreens();
        if (!c.window)
            legacyScreenState().screenWindow = nullptr;
        legacyScreenState().screensOpen = c.open;
        EXPECT_EQ(errorDialogWanted(c.n), c.shown);
        const GError error(GError::Usage, 0x1B0000 | c.n, "bad switch", false);
        reportedConsole(error);
        EXPECT_EQ(gShown.size(), c.shown ? 1u : 0u);
    }
}

TEST_F(RequesterTest, TheRequesterFollowsTheErrorType)
{
    const std::string support = supportLines();
    struct Case {
        int type;
        std::string title;
        std::string body;
    };
    const Case cases[] = {
        {GError::Internal, "Internal Error 7", "An internal inconsistency has been detected " + support},
        {GError::System, "Application Error 7", "disk on |Co" + support},
        {GError::Usage, "Usage Error 7", "disk on |Co"},
        {GError::Declined, "User Abort 7", "disk on |Co"},
        {GError::ImageCorrupt, "Application Error 7",
         "Tovra has detected corruption in the image file. Please perfom\nan integrity check on the image. "
             + support},
        {0, "Abort", "(7) disk on |Co" + support},
        {9, "Abort", "(7) disk on |Co"},
    };
    openScreens();
    settings().setBool("Tovra::FlagQuiet", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        gShown.clear();
        showErrorDialog(c.type, 7, "disk on |Co", "");
        ASSERT_EQ(gShown.size(), 1u);
        EXPECT_EQ(gShown[0].title, c.title);
        // The error text is drawn as written: its bars are doubled.
        std::string body = c.body;
        if (const auto at = body.find("|Co"); at != std::string::npos)
            body.replace(at, 3, "||Co");
        EXPECT_EQ(gShown[0].body, body);
        EXPECT_NE(requesterAnswer(), kNoRequesterAnswer);
        EXPECT_FALSE(settings().getBool("Tovra::FlagQuiet", true));
    }
}

// The end of a run shows its messages through the message service: a
// translation replaces the requesters' bodies, the support lines, the abort
// details line and the report file's notice.
TEST_F(RequesterTest, TheEndOfARunShowsTranslatedMessages)
{
    const auto checks = [this] {
        auto* resources = manager().cachedResourceManager();
        ASSERT_NE(resources, nullptr);
        const ResourceTest::Bytes catalogue = ResourceTest::buildMo({
            {"", "Content-Type: text/plain; charset=UTF-8\n"},
            {"ERROR_CONTACT_SUPPORT", " [Hilfe]"},
            {"ERROR_INTERNAL_INCONSISTENCY", "Interner Widerspruch%s"},
            {"ERROR_IMAGE_FILE_CORRUPTION", "Abbild besch\xC3\xA4""digt, bitte pr\xC3\xBC""fen.%s"},
            {"ERROR_IMAGE_FILE_BADVERIFY", "Abbild besch\xC3\xA4""digt, bitte neu anlegen.%s"},
            {"ERROR_ABORT_DETAILS", "Einzelheiten in %s.\n"},
            {"MSG_DETAILS_OUTPUT_TO_FILE", "Einzelheiten: %s"},
        });
        ASSERT_TRUE(resources->updateStringsFromBlob(catalogue.data(), catalogue.size()));

        EXPECT_EQ(composeErrorRequest(GError::Internal, 7, "x", false).text, "Interner Widerspruch [Hilfe]");
        EXPECT_EQ(composeErrorRequest(GError::System, 7, "disk", false).text, "disk [Hilfe]");
        EXPECT_EQ(composeErrorRequest(GError::ImageCorrupt, 7, "crc", false).text,
                  "Abbild besch\xC3\xA4""digt, bitte pr\xC3\xBC""fen. [Hilfe]");
        EXPECT_EQ(composeErrorRequest(GError::ImageCorrupt, 7, "crc", true).text,
                  "Abbild besch\xC3\xA4""digt, bitte neu anlegen. [Hilfe]");

        batchMode();
        const GError error(GError::Internal, 36000, "A GeneralException occurred", false);
        EXPECT_EQ(reportedConsole(error),
                  "\nABORT: 36000, A GeneralException occurred\nEinzelheiten in " + abortFile() + ".\n");

        ::testing::internal::CaptureStdout();
        std::ostringstream report;
        writeAbortReport(report, 7, "Failed", "TOVRAERR.TXT", false);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Einzelheiten: TOVRAERR.TXT");
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

TEST_F(RequesterTest, ImageCorruptionFoundByAnImageCheckAsksForANewImage)
{
    const ErrorRequest request = composeErrorRequest(GError::ImageCorrupt, 9, "crc", true);
    EXPECT_EQ(request.kind, ErrorRequesterKind::ApplicationError);
    EXPECT_EQ(request.text,
              "Tovra has detected corruption in the image file. Please create\na new image. " + supportLines());
}

TEST_F(RequesterTest, CorruptionMetWhileTheEngineChecksAnImageAsksForANewImage)
{
    const std::string check =
        "Tovra has detected corruption in the image file. Please create\na new image. " + supportLines();
    const std::string other =
        "Tovra has detected corruption in the image file. Please perfom\nan integrity check on the image. " +
        supportLines();
    ClonePoint image;
    auto* engine = new Testing::QuietCloneEngine();
    ASSERT_TRUE(manager().addObject(engine, false));
    openScreens();
    const struct {
        const char* name;
        ClonePoint* source;
        TransferOption option;
        const std::string& body;
    } cases[] = {
        {"no current source", nullptr, OPTION_NONE, other},
        {"image check", &image, OPTION_CHECK_FILE, check},
        {"restore", &image, OPTION_FILE_TO_DISK, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gShown.clear();
        engine->source = c.source;
        image.setTransferOption(c.option);
        showErrorDialog(GError::ImageCorrupt, 9, "crc", "");
        ASSERT_EQ(gShown.size(), 1u);
        EXPECT_EQ(gShown[0].title, "Application Error 9");
        EXPECT_EQ(gShown[0].body, c.body);
    }
    engine->source = nullptr;
}

TEST_F(RequesterTest, WithoutTheSettingsStoreTheRequesterStepFailsWithPocosNullPointerException)
{
    openScreens();
    Utilities::ConfigurationServer& store = settings();
    ASSERT_TRUE(manager().removeObject(&store));
    delete &store;
    EXPECT_THROW(ScopedSettingOverride(Utilities::Keys::kFlagQuiet, true), Poco::NullPointerException);
    // reportError drops the exception and goes on with the console line.
    EXPECT_THROW(showErrorDialog(GError::Usage, 583, "x", ""), Poco::NullPointerException);
    ::testing::internal::CaptureStdout();
    printAbortLine(GError::Usage, 583, "x", "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nABORT: 583, x\n");
}

TEST_F(RequesterTest, ScopedSettingOverrideHoldsTheValueAndPutsTheOldOneBack)
{
    EXPECT_FALSE(settings().getBool("Tovra::FlagQuiet", false));
    {
        ScopedSettingOverride quiet(Utilities::Keys::kFlagQuiet, true);
        EXPECT_TRUE(settings().getBool("Tovra::FlagQuiet", false));
    }
    EXPECT_FALSE(settings().getBool("Tovra::FlagQuiet", true));
}

// Ring of the last calls --------------------------------------------------

class ManualTimer : public Hal::Timer {
public:
    explicit ManualTimer(std::uint32_t* tick) : tick_(tick) {}
    std::uint32_t now() override { return (*tick_)++; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }

private:
    std::uint32_t* tick_;
};

class TraceRingDumpTest : public EndOfRunFixture {
protected:
    void SetUp() override
    {
        EndOfRunFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new ManualTimer(&tick_), false));
        legacyRunFlags().debug[5].given = true;
        legacyRunFlags().debug[5].text = log();
    }
    std::string log() const { return folder().file("tovralog.txt"); }

    std::uint32_t tick_ = 5;
};

TEST_F(TraceRingDumpTest, TheRingGoesToTheDebugLogOldestFirstAndTheDumpAddsNothingToIt)
{
    legacyRunFlags().debug[4].given = true;
    Core::TraceStack& stack = *Core::TraceStack::current();
    ASSERT_EQ(stack.size(), 0u);
    TraceLastXCalls ring(40 * 16, stack);
    {
        Core::TraceScope outer("Disk", "read");
        Core::TraceScope inner("helper");
    }
    dumpTraceRing(1, 1, "", "");
    const std::string once = "Start Trace Log:\n"
                             "         5 >Disk::read\n"
                             "         6  >helper\n"
                             "         7  <helper\n"
                             "         8 <Disk::read\n"
                             "End Trace\n";
    EXPECT_EQ(readFile(log()), once);
    dumpTraceRing(1, 1, "", "");
    EXPECT_EQ(readFile(log()), once + once);
}

TEST_F(TraceRingDumpTest, WithoutTheRingSwitchNothingIsWritten)
{
    TraceLastXCalls ring(40 * 16, *Core::TraceStack::current());
    {
        Core::TraceScope scope("Disk", "read");
    }
    dumpTraceRing(1, 1, "", "");
    EXPECT_FALSE(fileExists(log()));
}

} // namespace
} // namespace Tovra
