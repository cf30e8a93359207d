/*
 * Checks which object answers interface calls when none is installed and when one is. The fixture
 * removes the current callback and resets the run flags, so each test starts from the default
 * answers and restores the earlier callback at the end. One test sends a table of calls to the
 * default object and compares answer and console output. The other installs two recorders in turn,
 * and checks that the latest one gets the calls and that the same default object returns after
 * removal.
 */
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/SpanFileTarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Tovra;

// A span target that records whether anything asked it.
class UntouchedSpan : public SpanFileTarget {
public:
    // The const queries give fixed answers and leave no trace; renaming or checking the span sets
    // the flag.
    std::string spanName() const override { return "IMAGE.001"; }
    void renameSpan(const std::string&) override { touched = true; }
    // The single = is meant: the call records itself and reports success in one expression.
    bool checkSpan(bool) override { return touched = true; }
    int spanCounter() const override { return 0; }
    int driveType() const override { return -1; }
    bool touched = false;
};

// The installed callback and the run flags are global, so both are put into a known state before a
// test and restored after it.
class InterfaceCallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        // Installing null selects the default object, and the return value is the callback that
        // was active, kept for TearDown.
        previous_ = installInterfaceCallback(nullptr);
    }
    void TearDown() override
    {
        installInterfaceCallback(previous_);
        legacyRunFlags() = LegacyRunFlags{};
    }

private:
    InterfaceCallback* previous_ = nullptr;
};

// One call on the default object. Calls that return nothing are wrapped to yield true, so one
// comparison serves both kinds.
struct DefaultCase {
    const char* name;
    bool blind;
    std::function<bool(InterfaceCallback&)> call; // the answer, true for none
    bool answer;
    std::string console;
};

// Without the interface: the status text on the console unless blind, no
// requester, no prompt possible, no span prompt, no help screen, and the
// progress screen's calls do nothing.
TEST_F(InterfaceCallbackTest, WithoutTheInterfaceEachCallAnswersAsARunWithoutIt)
{
    UntouchedSpan span;
    // In the lambdas the comma operator runs the void call first and then yields true. The status
    // text is tried with and without blind, which is the flag expected to silence it.
    const DefaultCase cases[] = {
        {"status text", false, [](InterfaceCallback& c) { return c.showStatusMessage("Copying"), true; }, true,
         "Copying\n"},
        {"status text, blind", true, [](InterfaceCallback& c) { return c.showStatusMessage("Copying"), true; }, true,
         ""},
        {"status cleared", false, [](InterfaceCallback& c) { return c.clearStatusMessage(), true; }, true, ""},
        {"error requester", false, [](InterfaceCallback& c) { return c.showErrorRequester("Bad"), true; }, true, ""},
        {"prompt possible", false, [](InterfaceCallback& c) { return c.canPrompt(); }, false, ""},
        {"span prompt, reading", false, [&](InterfaceCallback& c) { return c.askForSpan(span, true); }, false, ""},
        {"span prompt, writing", false, [&](InterfaceCallback& c) { return c.askForSpan(span, false); }, false, ""},
        {"partition details", false,
         [](InterfaceCallback& c) { return c.paintPartitionDetails(nullptr, nullptr), true; }, true, ""},
        {"wait time", false, [](InterfaceCallback& c) { return c.addWaitTime(1500), true; }, true, ""},
        {"current file", false, [](InterfaceCallback& c) { return c.notifyFile(42, "$MFT"), true; }, true, ""},
        {"current file, a message", false, [](InterfaceCallback& c) { return c.notifyFileMessage(42, 7), true; }, true,
         ""},
        {"help screen", false, [](InterfaceCallback& c) { return c.showHelp(); }, false, ""},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the call and again for each case, so a blind case does not silence the ones
        // after it.
        legacyRunFlags().blind = c.blind;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(getInterfaceCallback()), c.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
    }
    // Checked once after the loop, so it covers the reading and the writing prompt together.
    EXPECT_FALSE(span.touched) << "nobody prompted: the span target is left as it was";
}

// An interface double: records what reached it.
class RecordingCallback : public InterfaceCallback {
public:
    void showStatusMessage(const char* text) override { shown.emplace_back(text); }
    bool showHelp() override { return true; }
    std::vector<std::string> shown;
};

TEST_F(InterfaceCallbackTest, AnInstalledCallbackIsReachedUntilRemoved)
{
    // Kept by reference so that its address can be compared at the end: removing a callback must
    // bring back this very object.
    InterfaceCallback& without = getInterfaceCallback();
    // Both recorders are locals, so they have to be uninstalled before the test returns; the
    // install of null further down does that.
    RecordingCallback first;
    RecordingCallback second;
    EXPECT_EQ(installInterfaceCallback(&first), nullptr);
    // Installing replaces and does not chain: the first recorder comes back as the return value
    // and receives nothing from here on.
    EXPECT_EQ(installInterfaceCallback(&second), &first) << "the one installed before is answered";
    ::testing::internal::CaptureStdout();
    getInterfaceCallback().showStatusMessage("Verifying");
    EXPECT_TRUE(getInterfaceCallback().showHelp());
    // An installed callback takes the text instead of the console, not in addition to it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(first.shown.empty());
    EXPECT_EQ(second.shown, std::vector<std::string>{"Verifying"});

    EXPECT_EQ(installInterfaceCallback(nullptr), &second);
    EXPECT_EQ(&getInterfaceCallback(), &without);
    ::testing::internal::CaptureStdout();
    getInterfaceCallback().showStatusMessage("Done");
    EXPECT_FALSE(getInterfaceCallback().showHelp());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Done\n");
    // The count is still one, so "Done" went to the default object and not to the removed
    // recorder.
    EXPECT_EQ(second.shown.size(), 1U);
}

} // namespace
