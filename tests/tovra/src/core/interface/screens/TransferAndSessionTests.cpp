// The transfer-option menu (the Action menu ending in Back or Quit) and the
// TovraCast session dialog on the offscreen display, driven by keys and
// clicks: what each answers and which settings it leaves.
#include "ScreenMachineFixture.h"

#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/SessionDialog.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::Usage::letter;
namespace Usage = Testing::Usage;

class TransferAndSession : public Testing::ScreenMachineFixture {
protected:
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        // Every wait plays the script's steps, also over the main window.
        mainWindow() = nullptr;
        savedMode_ = MCastGetDirectServerMode();
        savedAddress_ = MCastGetServerAddress();
        savedTransfer_ = MCastGetTransferMode();
    }
    void TearDown() override
    {
        MCastSetDirectServerMode(savedMode_);
        MCastSetServerAddress(savedAddress_.c_str());
        MCastSetTransferMode(savedTransfer_);
        ScreenMachineFixture::TearDown();
    }
    // The open controls of a kind, in the order they were opened.
    template <class C>
    static std::vector<C*> controls()
    {
        std::vector<C*> found;
        System* s = uiState().windowList;
        while (s != nullptr && s->prev != nullptr)
            s = s->prev;
        for (; s != nullptr; s = s->next)
            if (auto* c = dynamic_cast<C*>(s); c != nullptr && c->open)
                found.push_back(c);
        return found;
    }
    static void click(System* control)
    {
        SendMsg(nullptr, control, Msg::kLButtonDown, 1, true);
        SendMsg(nullptr, control, Msg::kLButtonUp, 1, true);
    }
    // The dialog's OK and Cancel are its last two buttons.
    static Button* okButton()
    {
        const auto buttons = controls<Button>();
        return buttons.size() >= 2 ? buttons[buttons.size() - 2] : nullptr;
    }
    static Button* cancelButton()
    {
        const auto buttons = controls<Button>();
        return buttons.empty() ? nullptr : buttons.back();
    }

    int savedMode_ = 0;
    std::string savedAddress_;
    int savedTransfer_ = 0;
};

TEST_F(TransferAndSession, TheActionMenuEndsInBackOrQuitAndAnswersTheCommandPicked)
{
    struct Case {
        bool back;
        std::vector<std::uint32_t> keys;
        std::uint16_t command;
        const char* lastItem;
    } cases[] = {
        {true, {letter('b')}, 90, "&Back"},
        {false, {letter('q')}, 90, "&Quit"},
        {true, {Usage::kEscape}, 90, "&Back"},
        {true, {letter('c'), letter('i')}, 61, "&Back"},
        {false, {letter('d'), Usage::kEnter}, 40, "&Quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastItem + std::to_string(c.keys.size()) + std::to_string(c.command));
        legacyRunFlags().back = c.back;
        std::string last;
        bool shown = false;
        then([&] {
            Menu* action = ui().mainMenu()->FindItem(101)->submenu;
            shown = action->isShown() && !ui().mainMenu()->isShown();
            Menu::Item* item = action->items();
            while (item != nullptr && item->next != nullptr)
                item = item->next;
            if (item != nullptr && item->id == 90)
                last = item->title;
        });
        for (std::uint32_t key : c.keys)
            press(key);
        EXPECT_EQ(ui().SelectTransferOption(), c.command) << c.lastItem << " " << c.keys.size();
        EXPECT_TRUE(shown);
        EXPECT_EQ(last, c.lastItem);
        EXPECT_TRUE(script().empty());
    }
}

TEST_F(TransferAndSession, OkWaitsForANameAndWithTheServerChoiceForAnAddress)
{
    std::string session = "@MCold";
    bool automatic = true;
    std::string address;
    bool okGreyedAtFirst = false, okAfterName = false, addressGreyed = false;
    bool okWithoutAddress = true, okWithAddress = false;
    then([&] {
        const auto boxes = controls<InputBox>();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_STREQ(boxes[0]->GetText(), "old") << "the name after @MC is edited";
        addressGreyed = boxes[1]->isDisabled();
        boxes[0]->SetText("", true);
    });
    then([&] { okGreyedAtFirst = okButton()->isDisabled(); });
    type("lab");
    then([&] { okAfterName = !okButton()->isDisabled(); });
    then([&] { click(controls<RadioButton>()[1]); }); // Server IP Address
    then([&] {});
    then([&] {
        okWithoutAddress = !okButton()->isDisabled();
        InputBox* box = controls<InputBox>()[1];
        EXPECT_FALSE(box->isDisabled());
        box->SetText("10.0.0.5", true);
    });
    then([&] {});
    then([&] {
        okWithAddress = !okButton()->isDisabled();
        click(okButton());
    });
    EXPECT_EQ(askSessionDialog(session, "Body text of more than sixty characters, so that it counts one line.", "Title",
                               70, automatic, address),
              1);
    EXPECT_TRUE(addressGreyed);
    EXPECT_TRUE(okGreyedAtFirst);
    EXPECT_TRUE(okAfterName);
    EXPECT_FALSE(okWithoutAddress);
    EXPECT_TRUE(okWithAddress);
    EXPECT_EQ(session, "@MClab");
    EXPECT_FALSE(automatic);
    EXPECT_EQ(address, "10.0.0.5");
    EXPECT_TRUE(controls<InputBox>().empty()) << "the dialog is closed";
}

// Left and Right move the focus among the dialog's controls, skipping the
// greyed address box, and back into the name box.
TEST_F(TransferAndSession, TheArrowKeysMoveTheFocusAmongTheControls)
{
    constexpr std::uint32_t kRight = 0x4F, kLeft = 0x50;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> moves;
        const char* typed;
        int result;
        const char* session;
    };
    const Case cases[] = {
        {"Left from the first button back into the name", {Usage::kTab, kLeft}, "d", 1, "@MCd"},
        {"Right over the greyed address to Cancel", {Usage::kTab, kRight, kRight, kRight}, nullptr, 0, "@MCx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string session = "@MCx";
        bool automatic = true;
        std::string address;
        type("abc");
        for (const std::uint32_t key : c.moves)
            press(key);
        if (c.typed != nullptr)
            type(c.typed);
        press(Usage::kEnter);
        EXPECT_EQ(askSessionDialog(session, "", "Title", 70, automatic, address), c.result);
        EXPECT_EQ(session, c.session);
        EXPECT_TRUE(script().empty());
        script().clear();
    }
}

TEST_F(TransferAndSession, CancelAndEscapeLeaveEverythingAsItWas)
{
    for (const bool escape : {false, true}) {
        std::string session = "@MCx";
        bool automatic = true;
        std::string address;
        type("abc");
        if (escape)
            press(Usage::kEscape);
        else
            then([&] { click(cancelButton()); });
        EXPECT_EQ(askSessionDialog(session, "", "Title", 70, automatic, address), 0) << escape;
        EXPECT_EQ(session, "@MCx");
        EXPECT_TRUE(automatic);
        EXPECT_EQ(address, "");
    }
}

TEST_F(TransferAndSession, TheSessionChoiceGoesToTheMulticastLayerOnlyOnOk)
{
    MCastSetDirectServerMode(0);
    MCastSetServerAddress("");
    std::string session = "@MCold";
    // Skip: no dialog at all.
    EXPECT_FALSE(ui().WinGetMCastSession(session, true));
    EXPECT_EQ(session, "@MCold");

    // Cancel: the server settings stay.
    then([&] { click(cancelButton()); });
    EXPECT_TRUE(ui().WinGetMCastSession(session, false));
    EXPECT_EQ(MCastGetDirectServerMode(), 0);
    EXPECT_EQ(MCastGetServerAddress(), "");

    // A server address typed: direct mode with that address.
    std::string title;
    then([&] {
        title = uiState().activeWindow->title;
        EXPECT_STREQ(controls<InputBox>()[0]->GetText(), "") << "the dialog starts without a name";
    });
    type("lab");
    then([&] { click(controls<RadioButton>()[1]); });
    then([&] { controls<InputBox>()[1]->SetText("192.168.7.1", true); });
    then([&] {});
    then([&] { click(okButton()); });
    EXPECT_FALSE(ui().WinGetMCastSession(session, false));
    EXPECT_EQ(title, "TovraCast Session Name to Join");
    EXPECT_EQ(session, "@MClab");
    EXPECT_EQ(MCastGetDirectServerMode(), 1);
    EXPECT_EQ(MCastGetServerAddress(), "192.168.7.1");
}

TEST_F(TransferAndSession, TovraCastUnicastFromTheMenusSetsItsModeAndACancelledDialogBacksOut)
{
    ui().setNetworkCheck(+[] { return true; });
    MCastSetTransferMode(0);
    bool dialog = false;
    // The letter the item shows underlined opens it.
    press(letter('t'));
    press(letter('u'));
    then([&] { dialog = controls<InputBox>().size() == 2; });
    press(Usage::kEscape);
    bool stop = false;
    EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(dialog);
    EXPECT_EQ(MCastGetTransferMode(), 2);
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    EXPECT_TRUE(settings.get(Utilities::Keys::kIsMulticastMode));
    EXPECT_EQ(settings.get(Utilities::Keys::kSessionName), "") << "nothing joined";
    EXPECT_TRUE(script().empty());
}

// The Primary's address dialog shows its whole NOTE: the text-entry dialog
// is as wide as its prompt's widest line, and stays on the screen.
TEST_F(TransferAndSession, ThePrimarysAddressDialogShowsItsWholeNote)
{
    const std::string format = getMessageText(DLG_IP_TXT_SERVER_RUNNING_AND_LOCAL_IP);
    char prompt[600];
    std::snprintf(prompt, sizeof prompt, format.c_str(), "fe80:1234:5678:9abc:def0:1234:5678:9abc%enp0s31f6");
    const int promptWidth = int(TextExtent(nullptr, prompt, nullptr, 0, 0, false) >> 16);
    ASSERT_GT(promptWidth, 330) << "the NOTE is wider than the dialog's own width";
    int left = -1, right = -1;
    then([&] {
        const System* dialog = uiState().activeWindow;
        ASSERT_NE(dialog, nullptr);
        left = dialog->x;
        right = dialog->x + dialog->width;
    });
    press(Usage::kEscape);
    std::string typed;
    EXPECT_EQ(RequestString(prompt, getMessageText(DLG_IP_TXT_SLAVEIP).c_str(), typed, 79, 0, 0), 0);
    EXPECT_GE(left, 0);
    EXPECT_LE(right, 640);
    EXPECT_GE(right - left, 10 + promptWidth + 10);
}

} // namespace
} // namespace Tovra
