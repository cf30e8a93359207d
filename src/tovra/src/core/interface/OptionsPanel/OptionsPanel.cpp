#include "tovra/src/core/interface/OptionsPanel/OptionsPanel.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr int kAcceptId = 99;
constexpr int kCancelId = 100;
constexpr int kSaveId = 101;
// Pixels between the end of a control's label (5 inside its width) and
// its description.
constexpr int kDescriptionGap = 6;

enum Group { kNone = -1, kGroupA, kGroupB, kGroupC, kGroupImage, kGroupTape };

struct OptionRow {
    std::uint32_t text;
    std::uint32_t hotKey;
    bool radio;
    int group;
    int secondGroup;
    std::uint32_t description; // 0: none
    int descriptionX;          // beside the control's x
};

// The 21 options in the settings file's order.
const OptionRow kOptions[] = {
    {SWITCH_SPANNING, SWITCH_SPANNING_HKEY, false, kNone, kNone, SWITCH_SPANNING_DESC, 120},
    {SWITCH_AUTONAME, SWITCH_AUTONAME_HKEY, false, kNone, kNone, SWITCH_AUTONAME_DESC, 120},
    {SWITCH_COMPATIBLE, SWITCH_COMPATIBLE_HKEY, false, kNone, kNone, SWITCH_COMPATIBLE_DESC, 120},
    {SWITCH_CRC_IGNORE, SWITCH_CRC_IGNORE_HKEY, false, kNone, kNone, SWITCH_CRC_IGNORE_DESC, 120},
    {SWITCH_CREATE_CRC32, SWITCH_CREATE_CRC32_HKEY, false, kNone, kNone, SWITCH_CREATE_CRC32_DESC, 120},
    {SWITCH_FAT32_CONVERSION, SWITCH_FAT32_CONVERSION_HKEY, false, kGroupA, kNone, SWITCH_FAT32_CONVERSION_DESC, 130},
    {SWITCH_64K_FAT_CLUSTERS, SWITCH_64K_FAT_CLUSTERS_HKEY, false, kGroupB, kGroupA, SWITCH_64K_FAT_CLUSTERS_DESC, 130},
    {SWITCH_FAT_LIMIT, SWITCH_FAT_LIMIT_HKEY, false, kGroupB, kNone, SWITCH_FAT_LIMIT_DESC, 130},
    {SWITCH_SURE, SWITCH_SURE_HKEY, false, kNone, kNone, SWITCH_SURE_DESC, 110},
    {SWITCH_FORCE_CLONING, SWITCH_FORCE_CLONING_HKEY, false, kNone, kNone, SWITCH_FORCE_CLONING_DESC, 110},
    {SWITCH_REBOOT, SWITCH_REBOOT_HKEY, false, kGroupC, kNone, SWITCH_REBOOT_DESC, 110},
    {SWITCH_EXIT_TO_DOS, SWITCH_EXIT_TO_DOS_HKEY, false, kGroupC, kNone, SWITCH_EXIT_TO_DOS_DESC, 110},
    {SWITCH_IMAGE_DEFAULT, SWITCH_IMAGE_DEFAULT_HKEY, true, kGroupImage, kNone, 0, 0},
    {SWITCH_IMAGE_ALL, SWITCH_IMAGE_ALL_HKEY, true, kGroupImage, kNone, SWITCH_IMAGE_ALL_DESC, 115},
    {SWITCH_IMAGE_BOOT, SWITCH_IMAGE_BOOT_HKEY, true, kGroupImage, kNone, SWITCH_IMAGE_BOOT_DESC, 115},
    {SWITCH_IMAGE_DISK, SWITCH_IMAGE_DISK_HKEY, true, kGroupImage, kNone, SWITCH_IMAGE_DISK_DESC, 115},
    {SWITCH_TAPE_DEFAULT, SWITCH_TAPE_DEFAULT_HKEY, true, kGroupTape, kNone, 0, 0},
    {SWITCH_TAPE_BUFFERED, SWITCH_TAPE_BUFFERED_HKEY, true, kGroupTape, kNone, 0, 0},
    {SWITCH_TAPE_UNBUFFERED, SWITCH_TAPE_UNBUFFERED_HKEY, true, kGroupTape, kNone, 0, 0},
    {SWITCH_TAPE_EJECT, SWITCH_TAPE_EJECT_HKEY, false, kNone, kNone, 0, 0},
    {SWITCH_PASSWORD_PROTECT, SWITCH_PASSWORD_PROTECT_HKEY, false, kNone, kNone, 0, 0},
};

struct TabRow {
    std::uint32_t title;
    int x;
    std::uint32_t help;
    int first;
    int count;
};

const TabRow kTabs[] = {
    {OPTIONS_DLG_TAB_SPAN_CRC, 32, HELP_TAB_SPAN_OPTIONS, 0, 5},
    {OPTIONS_DLG_TAB_FAT32_64, 92, HELP_TAB_FAT_OPTIONS, 5, 3},
    {OPTIONS_DLG_TAB_MISC, 157, HELP_TAB_MISC_OPTIONS, 8, 4},
    {OPTIONS_DLG_TAB_IMAGE_TAPE, 196, HELP_TAB_TAPE_OPTIONS, 12, 8},
    {OPTIONS_DLG_TAB_SECURITY, 270, HELP_TAB_SECURITY_OPTIONS, 20, 1},
    {OPTIONS_DLG_TAB_SAVE_SETTINGS, 326, 0, 0, 0},
};

constexpr std::int16_t kGroupCapacity[5] = {2, 2, 2, 4, 3};

// Where an option's control stands on its page.
void placeOf(int option, int diff, int& x, int& y)
{
    x = 32;
    if (option < 5) {
        y = 60 + 42 * diff;
    } else if (option < 12) {
        y = 60 + 55 * diff;
    } else if (option < 16) {
        y = 45 + 30 * diff;
    } else {
        static const int kTapeX[] = {32, 32, 150, 320};
        static const int kTapeY[] = {176, 198, 176, 176};
        if (option < 20) {
            x = kTapeX[option - 16];
            y = kTapeY[option - 16];
        } else {
            y = 60;
        }
    }
}

// The option's text without its first underline codes.
std::string plainOptionText(std::uint32_t id)
{
    std::string text = getMessageText(id);
    for (const char* code : {"|U", "|u"}) {
        const std::size_t at = text.find(code);
        if (at != std::string::npos)
            text.erase(at, 2);
    }
    return text;
}

bool isMark(const System* control)
{
    return control != nullptr && (control->kind == Kind::kCheckBox || control->kind == Kind::kRadioButton);
}

} // namespace

OptionsWin::OptionsWin() = default;

OptionsWin::~OptionsWin()
{
    try {
        close();
    } catch (...) {
    }
}

void OptionsWin::open(bool withSaveTab)
{
    saveTabShown = withSaveTab;
    Window::Open(this, 0,
                 {{CTL_WIDTH, 590},
                  {CTL_HEIGHT, 314},
                  {CTL_X, 25},
                  {CTL_Y, 60},
                  {CTL_TITLEMSG, OPTIONS_DLG_TITLE},
                  {WIN_MODAL, 1}});
    Button::Open(&accept, 0,
                 {{CTL_WIDTH, 65},
                  {CTL_HEIGHT, 22},
                  {CTL_X, 196},
                  {CTL_Y, 265},
                  {CTL_TITLEMSG, BUTTON_ACCEPT},
                  {CTL_HOTKEY, 'a'},
                  {CTL_ID, kAcceptId},
                  {CTL_PARENT, static_cast<System*>(this)}});
    Button::Open(&cancel, 0,
                 {{CTL_WIDTH, 65},
                  {CTL_HEIGHT, 22},
                  {CTL_X, 312},
                  {CTL_Y, 265},
                  {CTL_TITLEMSG, BUTTON_CANCEL},
                  {CTL_HOTKEY, 'c'},
                  {CTL_ID, kCancelId},
                  {CTL_PARENT, static_cast<System*>(this)}});
    DrawFrame(this, 15, 25, 555, 235, 7);
    // The options as the run has them now.
    setIniFlagsFromGlobals();
    const std::span<IniFlagEntry> table = iniFlagTable();
    for (const TabRow& row : kTabs) {
        if (row.title == OPTIONS_DLG_TAB_SAVE_SETTINGS && !withSaveTab)
            break;
        auto tab = std::make_unique<OptionsTab>();
        tab->first = row.first;
        tab->count = row.count;
        for (int i = 0; i < row.count; ++i)
            tab->edited.push_back(table[std::size_t(row.first + i)].value);
        Tab::Open(&tab->tab, 0,
                  {{CTL_PARENT, static_cast<System*>(this)},
                   {CTL_OWNER, static_cast<System*>(this)},
                   {CTL_TITLEMSG, row.title},
                   {CTL_X, row.x},
                   {CTL_Y, 5},
                   {CTL_HELPMSG, row.help}});
        tabs.push_back(std::move(tab));
    }
    current = 0;
    pageDrawn = false;
    // The first tab selected, Accept under the pointer roles, the keys to
    // the panel.
    if (!tabs.empty()) {
        SendMsg(this, &tabs[0]->tab, Msg::kLButtonDown, 1, true);
        SendMsg(this, &tabs[0]->tab, Msg::kMouseNotOver, 1, true);
    }
    UiState& ui = uiState();
    SendMsg(this, &accept, Msg::kMouseOver, 1, true);
    ui.pointerTarget = ui.highlighted = ui.selected = &accept;
    ui.keyboardFocus = this;
    result = 127;
}

void OptionsWin::closePage()
{
    for (auto& [option, control] : page) {
        if (control->kind == Kind::kCheckBox)
            CheckBox::Close(static_cast<CheckBox*>(control.get()));
        else if (control->kind == Kind::kRadioButton)
            RadioButton::Close(static_cast<RadioButton*>(control.get()));
        else
            Button::Close(static_cast<Button*>(control.get()));
    }
    page.clear();
    for (OptionsTab* tab = current < tabs.size() ? tabs[current].get() : nullptr; tab != nullptr; tab = nullptr)
        tab->tab.pageControls = {};
}

void OptionsWin::close()
{
    if (!isOpenWindow())
        return;
    closePage();
    for (auto& tab : tabs)
        Tab::Close(&tab->tab);
    tabs.clear();
    Button::Close(&accept);
    Button::Close(&cancel);
    Window::Close(this);
}

void OptionsWin::selectTab(std::size_t index)
{
    if (index >= tabs.size() || (index == current && pageDrawn))
        return;
    closePage();
    FillArea(this, 17, 27, 550, 231, fillColour);
    if (index != current && current < tabs.size())
        SendMsg(this, &tabs[current]->tab, Msg::kLooseFocus, 1, true);
    current = index;
    pageDrawn = false;
    // The page comes with the click or key that chose its tab.
    drawPage();
}

int OptionsWin::tabIndexOf(const System* control) const
{
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (control == &tabs[i]->tab)
            return int(i);
    return -1;
}

// The panel's controls in window-list order that a key may move to.
std::vector<System*> OptionsWin::reachable() const
{
    std::vector<System*> controls;
    for (System* s = next; s != nullptr; s = s->next)
        if (s->parent == this && s->state != 0 && !s->isDisabled() && (s->flags & SysFlag::kHidden) == 0)
            controls.push_back(s);
    return controls;
}

void OptionsWin::moveSelection(std::uint16_t key)
{
    UiState& ui = uiState();
    System* from = ui.selected;
    System* to = nullptr;
    const bool back = key == Key::kLeft || key == Key::kUp;
    if (const int t = tabIndexOf(from); t >= 0) {
        const int n = int(tabs.size());
        if (key == Key::kLeft)
            to = &tabs[std::size_t((t + n - 1) % n)]->tab;
        else if (key == Key::kRight)
            to = &tabs[std::size_t((t + 1) % n)]->tab;
        else if (key == Key::kDown)
            to = tabs[std::size_t(t)]->tab.pageControls[0];
    } else if (current < tabs.size()) {
        Tab& tab = tabs[current]->tab;
        const std::vector<System*> controls = reachable();
        const auto at = std::find(controls.begin(), controls.end(), from);
        if (key == Key::kUp && from != nullptr && from == tab.pageControls[0]) {
            to = &tab;
        } else if (!back && from != nullptr && from->kind == Kind::kButton && from->next != nullptr &&
                   from->next->kind == Kind::kTab) {
            to = &tab;
        } else if (!controls.empty()) {
            // Tabs are reached only from the page or from the buttons.
            std::size_t i = at != controls.end() ? std::size_t(at - controls.begin()) : controls.size() - 1;
            for (std::size_t step = 0; step < controls.size(); ++step) {
                i = back ? (i + controls.size() - 1) % controls.size() : (i + 1) % controls.size();
                if (controls[i]->kind != Kind::kTab) {
                    to = controls[i];
                    break;
                }
            }
        }
    }
    if (to == nullptr || to == from)
        return;
    if (from != nullptr)
        SendMsg(this, from, Msg::kMouseNotOver, 1, true);
    if (to->kind == Kind::kTab) {
        SendMsg(this, to, Msg::kLButtonDown, 1, true);
    } else if (to->kind == Kind::kInputBox) {
        ui.keyboardFocus = to;
        SendMsg(this, to, Msg::kLButtonDown, 1, true);
    } else {
        SendMsg(this, to, Msg::kMouseOver, 1, true);
    }
    ui.pointerTarget = ui.highlighted = ui.selected = to;
}

void OptionsWin::drawPage()
{
    if (pageDrawn || current >= tabs.size())
        return;
    pageDrawn = true;
    OptionsTab& tab = *tabs[current];
    const int h = builtinGlyphSet().height;
    HideMouse(this);
    if (saveTabShown && current + 1 == tabs.size()) {
        PrintAt(this, 35, 45, getMessageText(OPTIONS_DLG_TXT_ACTIVE_SWITCHES).c_str());
        auto save = std::make_unique<Button>();
        Button::Open(save.get(), 0,
                     {{CTL_WIDTH, 128},
                      {CTL_HEIGHT, 22},
                      {CTL_X, 395},
                      {CTL_Y, 224},
                      {CTL_TITLEMSG, BUTTON_SAVE_SETTINGS},
                      {CTL_HOTKEY, 's'},
                      {CTL_ID, kSaveId},
                      {CTL_PARENT, static_cast<System*>(this)}});
        tab.tab.pageControls = {save.get()};
        page.emplace_back(-1, std::move(save));
        int k = 0;
        const std::string defaultText = getMessageText(TXT_DEFAULT);
        for (std::size_t t = 0; t + 1 < tabs.size(); ++t) {
            for (int i = 0; i < tabs[t]->count; ++i) {
                if (tabs[t]->edited[std::size_t(i)] == 0)
                    continue;
                const std::string text = plainOptionText(kOptions[tabs[t]->first + i].text);
                if (text == defaultText)
                    continue;
                const int x = k < 7 ? 45 : 175;
                const int y = k < 7 ? 65 + 20 * k : 20 * k - 75;
                PrintAt(this, x, y, text.c_str());
                ++k;
            }
        }
        ShowMouse();
        UpdateScreen();
        return;
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        groups[g] = ControlGroup(kGroupCapacity[g], 0);
    std::size_t slot = 0;
    // The page's descriptions share one column right of its widest label.
    int descriptionColumn = 0;
    struct Description {
        int option;
        int y;
    };
    std::vector<Description> descriptions;
    for (int diff = 0; diff < tab.count; ++diff) {
        const int option = tab.first + diff;
        const OptionRow& row = kOptions[option];
        int x = 0, y = 0;
        placeOf(option, diff, x, y);
        ControlGroup* group = row.group != kNone ? &groups[std::size_t(row.group)] : nullptr;
        const TagList tags = {{CTL_PARENT, static_cast<System*>(this)},
                              {CTL_OWNER, static_cast<System*>(this)},
                              {CTL_X, x},
                              {CTL_Y, y},
                              {CTL_WIDTH, 16},
                              {CTL_HEIGHT, 16},
                              {CTL_TITLEMSG, row.text},
                              {CTL_CHECKED, tab.edited[std::size_t(diff)]},
                              {CTL_SYMBOL, 6},
                              {CTL_HOTKEYMSG, row.hotKey},
                              {CTL_ID, option + 1},
                              {CTL_GROUP, static_cast<void*>(group)}};
        std::unique_ptr<System> control;
        if (row.radio) {
            auto button = std::make_unique<RadioButton>();
            RadioButton::Open(button.get(), 0, tags);
            control = std::move(button);
        } else {
            auto box = std::make_unique<CheckBox>();
            CheckBox::Open(box.get(), 0, tags);
            if (row.secondGroup != kNone) {
                box->secondGroup = &groups[std::size_t(row.secondGroup)];
                ControlGroup::Add(box->secondGroup, box.get(), -1);
            }
            control = std::move(box);
        }
        if (group != nullptr)
            ControlGroup::Add(group, control.get(), -1);
        if (row.description != 0) {
            descriptionColumn =
                std::max({descriptionColumn, x + row.descriptionX, x + control->width - 5 + kDescriptionGap});
            descriptions.push_back({option, y});
        }
        const bool last = diff + 1 == tab.count;
        if (!last && !(option >= 12 && option < 15) && option < 16) {
            DrawLine(this, 25, y + 25, 530, y + 25, 15);
            DrawLine(this, 25, y + 26, 530, y + 26, edgeColour1);
        }
        if (slot + 1 < tab.tab.pageControls.size())
            tab.tab.pageControls[slot++] = control.get();
        page.emplace_back(option, std::move(control));
    }
    // A description's last line stands beside its control, its first lines
    // above.
    for (const Description& d : descriptions) {
        const std::string text = getMessageText(kOptions[d.option].description);
        const int above = int(std::count(text.begin(), text.end(), '\n'));
        PrintAt(this, descriptionColumn, d.y + 2 - above * h, text.c_str());
    }
    ShowMouse();
    UpdateScreen();
}

void OptionsWin::storeEdited() const
{
    const std::span<IniFlagEntry> table = iniFlagTable();
    for (const auto& tab : tabs)
        for (int i = 0; i < tab->count; ++i)
            table[std::size_t(tab->first + i)].value = tab->edited[std::size_t(i)];
}

void OptionsWin::saveSettings()
{
    // The question is asked even in no-prompt runs: the file outlives them.
    EngineRunFlags& flags = engineRunFlags();
    const bool sure = flags.sureMode;
    flags.sureMode = false;
    const LegacyRunFlags saved = legacyRunFlags();
    legacyRunFlags().batch = legacyRunFlags().blind = legacyRunFlags().wizard = false;
    const bool yes = AskToProceed(QUESTION_PROCEED_WITH_SAVING_TO_TOVRA_INI, true);
    flags.sureMode = sure;
    legacyRunFlags() = saved;
    if (!yes)
        return;
    storeEdited();
    WriteSettingsFile("|In");
    // The focus goes back to Accept.
    UiState& ui = uiState();
    if (ui.selected != nullptr && ui.selected != &accept)
        SendMsg(this, ui.selected, Msg::kMouseNotOver, 1, true);
    SendMsg(this, &accept, Msg::kMouseOver, 1, true);
    ui.pointerTarget = ui.highlighted = ui.selected = &accept;
    ui.keyboardFocus = this;
}

void OptionsWin::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kSpecialKeyDown:
        if (param == Key::kEscape) {
            result = 0;
            return;
        }
        if (param == 13) {
            if (tabIndexOf(uiState().pointerTarget) >= 0)
                SendMsg(this, uiState().pointerTarget, Msg::kLButtonDown, 1, true);
            return;
        }
        if (param == Key::kLeft || param == Key::kRight || param == Key::kUp || param == Key::kDown) {
            moveSelection(std::uint16_t(param));
            return;
        }
        break;
    case Msg::kButtonDown:
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (sender == &tabs[i]->tab) {
                selectTab(i);
                return;
            }
        }
        break;
    case Msg::kButtonUp:
        if (sender == &accept) {
            storeEdited();
            result = 1;
            setGlobalsFromIniFlags();
            return;
        }
        if (sender == &cancel) {
            result = 0;
            return;
        }
        for (auto& [option, control] : page) {
            if (control.get() != sender)
                continue;
            if (option < 0) {
                saveSettings();
            } else if (isMark(sender) && current < tabs.size()) {
                OptionsTab& tab = *tabs[current];
                const int at = option - tab.first;
                if (at >= 0 && at < tab.count)
                    tab.edited[std::size_t(at)] = static_cast<MarkControl*>(sender)->checked;
            }
            return;
        }
        break;
    default:
        break;
    }
    Window::OnMessage(sender, code, param);
}

void PaintOptions(LegacyInterface& ui)
{
    Core::TraceScope scope("PaintOptions");
    if (!ui.screensOpen())
        return;
    OptionsWin panel;
    panel.open(true);
    while (panel.result == 127) {
        panel.drawPage();
        IdleTick();
    }
    panel.close();
}

} // namespace Tovra
