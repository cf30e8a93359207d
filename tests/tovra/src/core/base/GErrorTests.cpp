/*
 * Checks how engine errors are built, thrown, reported and shown. The fixture routes report
 * writing and the warnings sink into local recorders, so a test can tell from the text which
 * writer ran and from gWarnings how often an error was built. Thrown errors come back to the tests
 * through caught(), which returns a copy and so adds no report of its own. Tables of cases then
 * drive the raise helpers and the show helpers, the latter under different run flags, screens and
 * interfaces. The remaining tests pin the length limits of both text buffers, including cuts next
 * to multi-byte characters.
 */
#include "../EngineErrorFixture.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::EngineErrorFixture;

// Report writers that show which of the two ran, and a warnings sink.
std::vector<std::string> gWarnings;

// The "H:" mark is what later assertions look for to prove that the header writer was chosen,
// which happens when the last constructor argument is true.
void recordHeader(std::ostream& out, std::uint16_t number, const char* text)
{
    out << "H:" << number << ":" << text;
}
void recordFull(std::ostream& out, std::uint16_t number, const char* text)
{
    out << "F:" << number << ":" << text;
}
// Leaves the stream empty, which lets a test reach the fallback text used when a writer produces
// nothing.
void writeNothing(std::ostream&, std::uint16_t, const char*) {}
void recordWarning(const std::string& report)
{
    gWarnings.push_back(report);
}

// Shared state is global here: the hooks and gWarnings outlive a single test, so each test starts
// by setting both again.
class GErrorTest : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first and the hooks are assigned last, so the recorders replace
        // whatever hooks were in place by then.
        EngineErrorFixture::SetUp();
        gWarnings.clear();
        gErrorReportHooks() = GErrorReportHooks{&recordHeader, &recordFull, &recordWarning};
    }
};

// Runs the call and hands back a copy of the error it threw. Copying appends nothing to the
// warnings, so a caller may still count exactly one entry afterwards. An exception of another type
// is not caught here and fails the test by itself.
GError caught(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (const GError& error) {
        return error;
    }
    // ADD_FAILURE is used because FAIL returns without a value and cannot stand in a function that
    // returns a GError. The test goes on with the dummy below, whose construction also sends a
    // report to the hooks.
    ADD_FAILURE() << "nothing was thrown";
    return GError(0, 0, "", true);
}

TEST_F(GErrorTest, ConstructionStoresFieldsPreparesTheReportAndAppendsItOnce)
{
    const GError error(GError::Usage, 0x1B0247, "Unknown switch: -X\n", false);
    EXPECT_EQ(error.getType(), 3);
    EXPECT_EQ(error.getId(), 0x1B0247);
    // The number is the low half of the id: 0x1B0247 & 0xFFFF is 0x0247, which is 583.
    EXPECT_EQ(error.getErrorNumber(), 583);
    EXPECT_EQ(error.getText(), "Unknown switch: -X\n");
    EXPECT_EQ(error.getReportText(), "F:583:Unknown switch: -X\n");
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0], error.getReportText());

    const GError copy(error);
    EXPECT_EQ(copy.getType(), error.getType());
    EXPECT_EQ(copy.getId(), error.getId());
    EXPECT_EQ(copy.getText(), error.getText());
    EXPECT_EQ(copy.getReportText(), error.getReportText());
    EXPECT_EQ(gWarnings.size(), 1u) << "a copy is no new error";

    // The last argument is true, so the header writer runs and the report starts with "H:". The id
    // 36000 is below 65536, so number and id are the same. This is a new error, not a copy, and
    // the warnings grow from one to two.
    const std::shared_ptr<GError> shared = makeGError(GError::Internal, 36000, "A GeneralException occurred", true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getType(), 1);
    EXPECT_EQ(shared->getId(), 36000);
    EXPECT_EQ(shared->getReportText(), "H:36000:A GeneralException occurred");
    EXPECT_EQ(gWarnings.size(), 2u);
}

TEST_F(GErrorTest, ReportIsNeverEmpty)
{
    // Both writers are silenced because the two errors below take different ones: false selects
    // the full writer and true the header writer. The fallback text must come out either way, and
    // it is also what reaches the sink.
    gErrorReportHooks() = GErrorReportHooks{&writeNothing, &writeNothing, &recordWarning};
    EXPECT_EQ(GError(2, 1, "x", false).getReportText(), "** TovraError **");
    EXPECT_EQ(GError(3, 1, "x", true).getReportText(), "** TovraError **");
    ASSERT_EQ(gWarnings.size(), 2u);
    EXPECT_EQ(gWarnings[1], "** TovraError **");

    // Null hooks are allowed for the writers as well as for the sink: construction still succeeds
    // and the report is the fallback. A null text is stored as an empty string.
    gErrorReportHooks() = GErrorReportHooks{nullptr, nullptr, nullptr};
    const GError bare(1, 2, nullptr, false);
    EXPECT_EQ(bare.getText(), "");
    EXPECT_EQ(bare.getReportText(), "** TovraError **");
}

TEST_F(GErrorTest, DefaultReportHeaderAndFullReportCarryTheNumberAndText)
{
    gErrorReportHooks() = defaultGErrorReportHooks();
    const GError header(GError::Usage, 0x1B0247, "Unknown switch: -X", true);
    const GError full(GError::System, 0x1B0247, "Unknown switch: -X", false);
    // Only the two lines that both reports must share are searched for, so the rest of the default
    // layout may change without breaking this test. The inequality after the loop keeps the two
    // layouts distinct.
    for (const GError* error : {&header, &full}) {
        EXPECT_NE(error->getReportText().find("Error Number: 583\n"), std::string::npos) << error->getReportText();
        EXPECT_NE(error->getReportText().find("Message: Unknown switch: -X\n"), std::string::npos);
    }
    EXPECT_NE(header.getReportText(), full.getReportText());
}

// One call that must throw, with the fields expected on the caught error. headerOnly says which
// writer must have produced the report.
struct RaiseCase {
    const char* name;
    std::function<void()> raise;
    int type;
    int id;
    std::string text;
    bool headerOnly;
};

TEST_F(GErrorTest, EachHelperThrowsItsTypeIdAndFormattedText)
{
    // The direct helpers are expected to give the full report, while RaiseOrShowError gives the
    // header report for types 3 and 4 and the full one for type 2. The same usage message
    // therefore appears twice, once with "F:" and once with "H:". Internal, image-corrupt and
    // system-text errors take their format from the caller; the others look it up by id.
    const RaiseCase cases[] = {
        {"internal", [] { raiseInternalError(8027, "bad %s %d", "node", 7); }, 1, 8027, "bad node 7", false},
        {"system", [] { raiseSystemError(ERROR_CANNOT_OPEN_ARG_FILE, "a.txt"); }, 2, 0x1B4A41,
         "Unable to open argument file a.txt", false},
        {"system text", [] { raiseSystemErrorText(ERROR_INVALID_SWITCH, "read failed at %u", 12u); }, 2, 0x1B2774,
         "read failed at 12", false},
        {"usage", [] { raiseUsageError(ERROR_UNKNOWN_SWITCH, "-X"); }, 3, 0x1B0247, "Unknown switch: -X\n", false},
        {"user abort", [] { raiseUserAbort(ERROR_ARGS_MUST_BE_PRECEEDED_WITH); }, 4, 0x1B4A42,
         "Arguments must be preceeded with a '-' or a '/'", false},
        {"user error", [] { raiseUserError(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS, "DL", "=n"); }, 4, 0x1B4A38,
         "Switch usage error, usage: -DL=n", false},
        {"image corrupt", [] { raiseImageCorruptError(5012, "span %d of %d", 2, 3); }, 5, 5012, "span 2 of 3", false},
        {"raise-or-show system", [] { RaiseOrShowError(true, 2, ERROR_ABORT, 7, "x"); }, 2, 0x1B0195,
         "\nABORT: 7, x\n", false},
        {"raise-or-show usage", [] { RaiseOrShowError(true, 3, ERROR_UNKNOWN_SWITCH, "-X"); }, 3, 0x1B0247,
         "Unknown switch: -X\n", true},
        {"raise-or-show declined", [] { RaiseOrShowError(true, 4, ERROR_INVALID_SWITCH, "-Y"); }, 4, 0x1B2774,
         "Invalid switch: -Y\n", true},
        {"id 0 gives an empty text", [] { raiseUsageError(0); }, 3, 0, "", false},
    };
    for (const RaiseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below belongs to this case alone.
        gWarnings.clear();
        const GError error = caught(c.raise);
        EXPECT_EQ(error.getType(), c.type);
        EXPECT_EQ(error.getId(), c.id);
        EXPECT_EQ(error.getText(), c.text);
        // Rebuilds what the recorders write. For id 0x1B4A41 the masked number is 19009, giving
        // "F:19009:Unable to open argument file a.txt"; an id such as 8027 passes the mask
        // unchanged.
        const std::string expectedReport =
            (c.headerOnly ? "H:" : "F:") + std::to_string(c.id & 0xFFFF) + ":" + c.text;
        EXPECT_EQ(error.getReportText(), expectedReport);
        EXPECT_EQ(gWarnings.size(), 1u) << "the report is appended once, when the error is built";
    }
}

TEST_F(GErrorTest, UnknownMessageIdRaisesWithTheStubText)
{
    const GError error = caught([] { raiseSystemError(0x1BFFFF, "ignored"); });
    EXPECT_EQ(error.getType(), 2);
    EXPECT_EQ(error.getId(), 0x1BFFFF);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // bracketed number is the whole id in decimal: 0x1BFFFF is 1835007.
    EXPECT_EQ(error.getText().rfind("[1835007]: ", 0), 0u) << error.getText();
}

// Formatting is bounded: 511 characters fit, longer results are cut there.
TEST_F(GErrorTest, OverLongTextsAreCutAtTheBufferEnd)
{
    // 511 characters and the terminator fill 512 bytes. With "%s!" the exclamation mark would be
    // character 512, so it is dropped and the result equals the text without it.
    const std::string fits(511, 'a');
    const std::string tooLong(5000, 'b');
    const std::string prefix = "Unable to open argument file ";

    EXPECT_EQ(caught([&] { raiseInternalError(1, "%s", fits.c_str()); }).getText(), fits);
    EXPECT_EQ(caught([&] { raiseInternalError(1, "%s!", fits.c_str()); }).getText(), fits);
    EXPECT_EQ(caught([&] { raiseImageCorruptError(1, "%s", tooLong.c_str()); }).getText(), tooLong.substr(0, 511));
    EXPECT_EQ(caught([&] { raiseSystemErrorText(1, "%s", tooLong.c_str()); }).getText(), tooLong.substr(0, 511));
    // The limit covers the finished text, not the argument: the prefix takes 29 characters, which
    // leaves 482 for the file name.
    EXPECT_EQ(caught([&] { raiseSystemError(ERROR_CANNOT_OPEN_ARG_FILE, tooLong.c_str()); }).getText(),
              prefix + tooLong.substr(0, 511 - prefix.size()));
    // For the remaining helpers the length alone is checked, which shows that each of them applies
    // the same bound.
    EXPECT_EQ(caught([&] { raiseUsageError(ERROR_CANNOT_OPEN_ARG_FILE, tooLong.c_str()); }).getText().size(), 511u);
    EXPECT_EQ(caught([&] { raiseUserAbort(ERROR_CANNOT_OPEN_ARG_FILE, tooLong.c_str()); }).getText().size(), 511u);
    EXPECT_EQ(caught([&] { raiseUserError(ERROR_CANNOT_OPEN_ARG_FILE, tooLong.c_str()); }).getText().size(), 511u);
    EXPECT_EQ(caught([&] { RaiseOrShowError(true, 3, ERROR_CANNOT_OPEN_ARG_FILE, tooLong.c_str()); })
                  .getText()
                  .size(),
              511u);
}

TEST_F(GErrorTest, CutNeverSplitsAUtf8Sequence)
{
    // 510 bytes plus the two-byte character make 512, one more than fits. A plain cut at 511 would
    // keep a lone \xC3, so the text must shrink to 510 bytes instead.
    const std::string head(510, 'a');
    // "\xC3\xA9" would end at byte 512: the whole character goes.
    EXPECT_EQ(caught([&] { raiseInternalError(1, "%s\xC3\xA9", head.c_str()); }).getText(), head);
    // A three-byte character cut after its second byte.
    const std::string shorter(509, 'a');
    // 509 and three bytes make 512 again, but here two bytes of the character would remain, so the
    // cut has to step back over both.
    EXPECT_EQ(caught([&] { raiseInternalError(1, "%s\xE2\x82\xAC", shorter.c_str()); }).getText(), shorter);
    // A character that ends exactly at the limit stays.
    EXPECT_EQ(caught([&] { raiseInternalError(1, "%s\xC3\xA9z", std::string(509, 'a').c_str()); }).getText(),
              std::string(509, 'a') + "\xC3\xA9");
}

// The legacy interface as a test double: records its status messages.
class RecordingInterface : public OldTovraUI {
public:
    // Keeps a reference to the caller's vector, which must outlive this object. The recorded
    // messages therefore stay readable after the interface is deleted.
    explicit RecordingInterface(std::vector<std::string>& shown) : shown_(shown) {}
    void showStatusMessage(const char* text) override { shown_.push_back(text); }

private:
    std::vector<std::string>& shown_;
};

// The run flags and surroundings of one show call, with the exact console output and status lines
// expected from it. An empty console and an empty status list mean that neither of these two
// received anything.
struct ShowCase {
    const char* name;
    bool batch;
    bool wizard;
    bool blind;
    bool screenWindow;
    bool interface;
    std::function<void()> show;
    std::string console;
    std::vector<std::string> status;
};

// Covers the order of the choices. In batch mode an installed interface gets the status line and
// the console stays quiet; without one the console is used unless the run is blind. Interactive
// runs without a screen window print with "Error: " in front, even if an interface is installed.
// Status messages go to the interface first, also in a blind run, and otherwise to the console.
TEST_F(GErrorTest, ShowHelpersChooseTheirOutputByRunFlags)
{
    const auto unknownSwitch = [] { ShowErrorMessage(ERROR_UNKNOWN_SWITCH, "-X"); };
    const auto notThrown = [] { RaiseOrShowError(false, 3, ERROR_UNKNOWN_SWITCH, "-X"); };
    // The message itself ends in a newline, so the number lands on the next line. The console
    // output adds one more newline after it; the status line does not.
    const std::string numbered = "Unknown switch: -X\n (583)";
    const ShowCase cases[] = {
        {"batch: console", true, false, false, false, false, unknownSwitch, numbered + "\n", {}},
        {"batch and blind: nothing", true, false, true, false, false, unknownSwitch, "", {}},
        {"wizard: console", false, true, false, false, false, unknownSwitch, numbered + "\n", {}},
        {"batch with the interface: status line", true, false, false, false, true, unknownSwitch, "", {numbered}},
        {"interactive without screens", false, false, false, false, false, unknownSwitch,
         "Error: " + numbered + "\n", {}},
        {"interactive with the interface, no screens", false, false, false, false, true, unknownSwitch,
         "Error: " + numbered + "\n", {}},
        {"interactive with a screen window: requester", false, false, false, true, false, unknownSwitch, "", {}},
        {"raise-or-show without throwing", true, false, false, false, false, notThrown, numbered + "\n", {}},
        {"formatted error, no number", true, false, false, false, false, [] { showFormattedError("disk %d", 3); },
         "disk 3\n", {}},
        {"formatted error, interactive", false, false, false, false, false,
         [] { showFormattedError("disk %d", 3); }, "Error: disk 3\n", {}},
        {"status message", false, false, false, true, false,
         [] { showStatusMessageById(ERROR_INVALID_SWITCH, "-Q"); }, "Invalid switch: -Q\n\n", {}},
        {"status message, blind", false, false, true, false, false,
         [] { showStatusMessageById(ERROR_INVALID_SWITCH, "-Q"); }, "", {}},
        {"status message to the interface", false, false, true, false, true,
         [] { showStatusMessageById(ERROR_INVALID_SWITCH, "-Q"); }, "", {"Invalid switch: -Q\n"}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        RecordingInterface* ui = nullptr;
        // The interface must be registered before show() runs, since the helpers look for it at
        // the time of the call.
        if (c.interface) {
            ui = new RecordingInterface(shown);
            ASSERT_TRUE(manager().addObject(ui, false));
        }
        legacyRunFlags().batch = c.batch;
        legacyRunFlags().wizard = c.wizard;
        legacyRunFlags().blind = c.blind;
        // The address of this local serves as a non-null window; false puts the pointer back to
        // null, so no case inherits the window of the one before.
        int window = 0;
        legacyScreenState().screenWindow = c.screenWindow ? &window : nullptr;
        gWarnings.clear();

        ::testing::internal::CaptureStdout();
        c.show();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(shown, c.status);
        // Cleared just before the call, so an entry here could only come from a GError built while
        // showing.
        EXPECT_TRUE(gWarnings.empty()) << "showing builds no error";

        // The object is taken out of the manager before it is deleted; the other order would leave
        // the manager with a dangling pointer, and the next case would still find an interface.
        if (ui != nullptr) {
            ASSERT_TRUE(manager().removeObject(ui));
            delete ui;
        }
    }
}

// Status texts may have 4095 characters, against 511 for error texts. The medium text makes 29 +
// 3000 = 3029 characters and comes through whole.
TEST_F(GErrorTest, StatusMessagesUseTheLargerBuffer)
{
    legacyRunFlags().batch = true;
    const std::string prefix = "Unable to open argument file ";
    const std::string medium(3000, 'm');
    const std::string huge(10000, 'h');

    ::testing::internal::CaptureStdout();
    showStatusMessageById(ERROR_CANNOT_OPEN_ARG_FILE, medium.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), prefix + medium + "\n");

    ::testing::internal::CaptureStdout();
    showStatusMessageById(ERROR_CANNOT_OPEN_ARG_FILE, huge.c_str());
    // 4095 less the 29 of the prefix leaves 4066 characters of the argument. The closing newline
    // is added after the cut and does not count towards the limit.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), prefix + huge.substr(0, 4095 - prefix.size()) + "\n");

    // The numbered form is built from the 511-character text.
    ::testing::internal::CaptureStdout();
    // The number is added after the cut, so it survives even an over-long text: 511 characters,
    // then " (19009)", the low half of 0x1B4A41.
    ShowErrorMessage(ERROR_CANNOT_OPEN_ARG_FILE, huge.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), prefix + huge.substr(0, 511 - prefix.size()) + " (19009)\n");
}

} // namespace
} // namespace Tovra
