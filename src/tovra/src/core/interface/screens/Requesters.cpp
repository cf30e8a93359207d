#include "tovra/src/core/interface/screens/Requesters.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Animation.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/KeepAlive/StopwatchClock.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

std::uint8_t gAnswer = kNoRequesterAnswer;
RequesterObserver gObserver = nullptr;

class ReqWindow : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    ReqWindow* previous = nullptr;
    std::vector<std::unique_ptr<Button>> buttons;
};

ReqWindow*& topRequester()
{
    static ReqWindow* top = nullptr;
    return top;
}

// The animation of the topmost requester's icon, when it has frames.
Animation*& requesterAnimation()
{
    static Animation* animation = nullptr;
    return animation;
}

bool canShow()
{
    return Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI") != nullptr && uiState().root != nullptr;
}

} // namespace

// An input box the focus leaves ends its edit.
void moveDialogFocus(Window* w, const std::vector<System*>& controls, bool forward)
{
    if (controls.empty())
        return;
    UiState& ui = uiState();
    auto it = std::find(controls.begin(), controls.end(), ui.selected);
    std::size_t at = it == controls.end() ? 0 : std::size_t(it - controls.begin());
    for (std::size_t step = 0; step < controls.size(); ++step) {
        at = forward ? (at + 1) % controls.size() : (at + controls.size() - 1) % controls.size();
        System* c = controls[at];
        if (!c->isDisabled() && c->open)
            break;
    }
    System* next = controls[at];
    if (next->isDisabled() || !next->open || next == ui.selected)
        return;
    if (ui.selected != nullptr && ui.selected->kind == Kind::kInputBox)
        SendMsg(w, ui.selected, Msg::kLooseFocus, 1, true);
    else if (ui.selected != nullptr)
        SendMsg(w, ui.selected, Msg::kMouseNotOver, 1, true);
    ui.keyboardFocus = w;
    ui.selected = ui.highlighted = ui.pointerTarget = next;
    if (next->kind == Kind::kInputBox)
        static_cast<InputBox*>(next)->BeginEdit(0);
    else
        SendMsg(w, next, Msg::kMouseOver, 1, true);
}

namespace {

void ReqWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kKeyDown:
        for (const auto& b : buttons) {
            for (HotKey* h = hotKeys; h != nullptr; h = h->next)
                if (h->target == b.get() && std::tolower(h->key) == std::tolower(int(param & 0xFF))) {
                    SendMsg(this, b.get(), Msg::kLButtonUp, 1, true);
                    return;
                }
        }
        break;
    case Msg::kSpecialKeyDown: {
        std::vector<System*> list;
        for (const auto& b : buttons)
            list.push_back(b.get());
        if (param == 153 || param == 155)
            moveDialogFocus(this, list, false);
        else if (param == 154 || param == 156)
            moveDialogFocus(this, list, true);
        else if (param == 158)
            gAnswer = 0;
        break;
    }
    case Msg::kClose:
        gAnswer = 0;
        break;
    case Msg::kButtonUp:
        if (sender != nullptr)
            gAnswer = std::uint8_t(sender->id);
        break;
    default:
        HandleMessage(this, sender, code, param);
        break;
    }
}

std::vector<std::string> splitButtons(const char* text)
{
    std::vector<std::string> out;
    if (text == nullptr || *text == '\0')
        return out;
    std::string all = text;
    std::size_t from = 0;
    while (out.size() < 7) {
        const std::size_t bar = all.find("||", from);
        out.push_back(all.substr(from, bar == std::string::npos ? std::string::npos : bar - from).substr(0, 31));
        if (bar == std::string::npos)
            break;
        from = bar + 2;
    }
    return out;
}

std::uint8_t hotKeyOf(const std::string& label)
{
    const std::size_t amp = label.find('&');
    if (amp == std::string::npos || amp + 1 >= label.size())
        return 0;
    return std::uint8_t(std::tolower(static_cast<unsigned char>(label[amp + 1])));
}

// The time a question of a running operation waits for its answer is not
// the operation's: its start tick moves on by that much, so that the time
// elapsed and the speed count only the operation's own work. A wait that
// the waited seconds count already is left alone.
class OperationClockHold {
public:
    OperationClockHold()
        : ui_(dynamic_cast<LegacyInterface*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI"))),
          timer_(
              dynamic_cast<Utilities::StopwatchClock*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer")))
    {
        if (ui_ == nullptr || timer_ == nullptr || ui_->progressState().waitCounted)
            return;
        startTick_ = ui_->progressState().startTick;
        askedAt_ = timer_->now();
    }
    void answered()
    {
        if (startTick_ == 0 || ui_->progressState().startTick != startTick_)
            return;
        const std::uint32_t moved = startTick_ + timer_->difference(timer_->now(), askedAt_);
        ui_->progressState().startTick = moved != 0 ? moved : 1;
    }

private:
    LegacyInterface* ui_;
    Utilities::StopwatchClock* timer_;
    std::uint32_t startTick_ = 0; // 0: no operation timed
    std::uint32_t askedAt_ = 0;
};

// Runs the message loop until the result cell is set.
void waitForAnswer()
{
    const std::uint32_t saved = SaveUpdateState(uiState().root);
    OperationClockHold hold;
    FlushKeyboard();
    try {
        while (gAnswer == kNoRequesterAnswer)
            IdleTick();
    } catch (...) {
        RestoreUpdateState(uiState().root, saved);
        throw;
    }
    FlushKeyboard();
    RestoreUpdateState(uiState().root, saved);
    hold.answered();
}

// The text-entry window: an input box, OK and Cancel.
class EntryWindow : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;

    InputBox box;
    Button ok;
    Button cancel;
};

void EntryWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    // The first answer stands: Enter on a focused button also reaches the
    // window after the button has answered.
    auto answer = [](std::uint8_t value) {
        if (gAnswer == kNoRequesterAnswer)
            gAnswer = value;
    };
    switch (code) {
    case Msg::kSpecialKeyDown:
        if (param == 13)
            answer(1);
        else if (param == 155 || param == 156)
            moveDialogFocus(this, {&box, &ok, &cancel}, param == 156);
        else if (param == 158)
            answer(0);
        else
            HandleMessage(this, sender, code, param);
        break;
    case Msg::kEntered:
        answer(1);
        break;
    case Msg::kButtonUp:
        if (sender != nullptr && sender->id == 1)
            answer(1);
        else if (sender != nullptr && sender->id == 2)
            answer(0);
        break;
    case Msg::kClose:
        answer(0);
        break;
    default:
        HandleMessage(this, sender, code, param);
        break;
    }
}

} // namespace

std::uint8_t& requesterAnswer() noexcept
{
    return gAnswer;
}

RequesterObserver setRequesterObserver(RequesterObserver observer) noexcept
{
    const RequesterObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

std::string FormatTextAndNumber(const char* text, int number)
{
    char out[512];
    std::snprintf(out, sizeof out, "%s (%d)", text != nullptr ? text : "", int(std::uint16_t(number)));
    return out;
}

int Requester_Basic(const char* body, int defaultIndex, int escapeIndex, const char* buttonTexts, const char* title,
                    TagList tags)
{
    Core::TraceScope scope("Requester_Basic");
    if (gObserver != nullptr)
        gObserver(title != nullptr ? title : "", body != nullptr ? body : "");
    int x = 130, y = 100, width = 350, height = 135, movable = 1;
    bool noWait = false;
    TvMap* icon = nullptr;
    TvMap* picture = nullptr;
    for (const Tag& t : tags) {
        switch (t.tag) {
        case REQ_X:
            if (std::int64_t(t.value) != -1)
                x = int(t.value);
            break;
        case REQ_Y:
            if (std::int64_t(t.value) != -1)
                y = int(t.value);
            break;
        case REQ_WIDTH:
            width = std::uint16_t(t.value);
            break;
        case REQ_HEIGHT:
            height = std::max<int>(std::uint16_t(t.value), 135);
            break;
        case REQ_NOWAIT:
            noWait = t.value != 0;
            break;
        case REQ_ICON:
            icon = t.pointer<TvMap>();
            break;
        case REQ_PICTURE:
            picture = t.pointer<TvMap>();
            break;
        case REQ_MOVABLE:
            movable = int(t.value);
            break;
        default:
            break;
        }
    }
    if (!canShow()) {
        // Nobody can answer: the first button counts as chosen, so that a
        // caller waiting on the result cell goes on.
        gAnswer = 1;
        return 0;
    }
    UiState& ui = uiState();
    ++ui.requesterNesting;
    const std::vector<std::string> labels = splitButtons(buttonTexts);
    FlushMessages(nullptr, 0);
    System* const savedFocus = ui.keyboardFocus;
    System* const savedActive = ui.activeWindow;
    System* const savedSelected = ui.selected;
    HideMouse(ui.root);

    auto* req = new ReqWindow;
    req->previous = topRequester();
    topRequester() = req;
    Window::Open(req, 0,
                 {{CTL_WIDTH, width},
                  {CTL_HEIGHT, height},
                  {CTL_X, x},
                  {CTL_Y, y},
                  {CTL_TITLE, title != nullptr ? title : ""},
                  {WIN_MODAL, 1},
                  {WIN_MOVABLE, movable},
                  {WIN_NOFRAME, picture != nullptr ? 1 : 0}});
    const int count = int(labels.size());
    int buttonWidth = count < 5 ? 70 : 50;
    for (const std::string& label : labels) {
        std::string marked;
        MarkHotKeyLetter(label.c_str(), marked);
        buttonWidth = std::max(buttonWidth, int(TextExtent(req, marked.c_str(), nullptr, 0, 0, false) >> 16) + 10);
    }
    const int gap = count > 0 ? (req->clientWidth - count * buttonWidth) / (count + 1) : 0;
    for (int i = 0; i < count; ++i) {
        auto b = std::make_unique<Button>();
        Button::Open(b.get(), 0,
                     {{CTL_WIDTH, buttonWidth},
                      {CTL_HEIGHT, 22},
                      {CTL_X, gap + i * (buttonWidth + gap)},
                      {CTL_Y, (height - 135) + (picture != nullptr ? 72 : 80)},
                      {CTL_TITLE, labels[std::size_t(i)].c_str()},
                      {CTL_HOTKEY, unsigned(hotKeyOf(labels[std::size_t(i)]))},
                      {CTL_PARENT, static_cast<System*>(req)},
                      {CTL_ID, i + 1},
                      {CTL_NOFACE, picture != nullptr ? 1 : 0}});
        req->buttons.push_back(std::move(b));
    }
    const int offset = icon != nullptr ? icon->width + 15 : 0;
    if (icon != nullptr && icon->frameCount > 1)
        requesterAnimation() = AnimTvMap(req, icon, 10, 8, 10, 2);
    else if (icon != nullptr)
        DrawTvMap(req, 10, 8, icon, nullptr);
    if (picture != nullptr)
        DrawTvMapAt(req, req->x, req->y, picture);
    else if (body != nullptr)
        PrintAt(req, 10 + offset, 10, body, {{1, req->textColour}, {5, req->clientWidth - offset - 20}});
    if (count > 0) {
        if (ui.highlighted != nullptr)
            SendMsg(req, ui.highlighted, Msg::kMouseNotOver, 1, true);
        Button* chosen = req->buttons[std::size_t(std::clamp(defaultIndex, 0, count - 1))].get();
        ui.selected = ui.highlighted = ui.pointerTarget = chosen;
        SendMsg(req, chosen, Msg::kMouseOver, 1, true);
    }
    ui.keyboardFocus = req;
    ui.activeWindow = req;
    gAnswer = kNoRequesterAnswer;
    ShowMouse();
    if (noWait) {
        --ui.requesterNesting;
        return 0;
    }
    waitForAnswer();
    int result = gAnswer;
    if (result == 0)
        result = escapeIndex + 1;
    CloseMessageWindow();
    ui.keyboardFocus = savedFocus != nullptr && savedFocus->open ? savedFocus : nullptr;
    ui.activeWindow = savedActive != nullptr && savedActive->open ? savedActive : nullptr;
    if (ui.activeWindow != nullptr && ui.activeWindow->kind == Kind::kWindow)
        Window::SetTitle(static_cast<Window*>(ui.activeWindow), ui.activeWindow->title);
    if (savedSelected != nullptr && savedSelected->open) {
        ui.selected = ui.highlighted = ui.pointerTarget = savedSelected;
        SendMsg(savedSelected, savedSelected, Msg::kMouseOver, 1, true);
    }
    --ui.requesterNesting;
    return result - 1;
}

void CloseMessageWindow() noexcept
{
    ReqWindow* req = topRequester();
    if (req == nullptr)
        return;
    try {
        HideMouse(req);
        if (requesterAnimation() != nullptr) {
            Animation* animation = std::exchange(requesterAnimation(), nullptr);
            StopAnim(req, animation, -1);
        }
        if (req->isOpenWindow())
            Window::Close(req);
        req->buttons.clear();
        topRequester() = req->previous;
        delete req;
        ShowMouse();
    } catch (...) {
        topRequester() = req->previous;
    }
}

int RequesterMsg(std::uint32_t bodyId, int defaultIndex, int escapeIndex, int batchAnswer, std::uint32_t buttonsId,
                 std::uint32_t titleId, TagList tags)
{
    if (legacyRunFlags().batch)
        return batchAnswer;
    const std::string title = FormatTextAndNumber(getMessageText(titleId).c_str(), int(titleId & 0xFFFF));
    return Requester_Basic(getMessageText(bodyId).c_str(), defaultIndex, escapeIndex, getMessageText(buttonsId).c_str(),
                           title.c_str(), tags);
}

int RequesterMsg(std::uint32_t bodyId, int batchAnswer, std::uint32_t buttonsId, std::uint32_t titleId)
{
    return RequesterMsg(bodyId, batchAnswer, batchAnswer, batchAnswer, buttonsId, titleId, {});
}

int RequesterText(const char* body, int number, int defaultIndex, int escapeIndex, int batchAnswer,
                  std::uint32_t buttonsId, std::uint32_t titleId, TagList tags)
{
    return RequesterTextNumbered(body, number, defaultIndex, escapeIndex, batchAnswer, buttonsId,
                                 getMessageText(titleId).c_str(), tags);
}

int RequesterTextNumbered(const char* body, int number, int defaultIndex, int escapeIndex, int batchAnswer,
                          std::uint32_t buttonsId, const char* title, TagList tags)
{
    if (legacyRunFlags().batch)
        return batchAnswer;
    const std::string numbered = FormatTextAndNumber(title, number);
    return Requester_Basic(body, defaultIndex, escapeIndex, getMessageText(buttonsId).c_str(), numbered.c_str(), tags);
}

int RequesterButtonsId(const char* body, int defaultIndex, int escapeIndex, std::uint32_t buttonsId, const char* title,
                       TagList tags)
{
    return Requester_Basic(body, defaultIndex, escapeIndex, getMessageText(buttonsId).c_str(), title, tags);
}

int RequesterTitleId(const char* body, int defaultIndex, int escapeIndex, std::uint32_t buttonsId,
                     std::uint32_t titleId, TagList tags)
{
    return Requester_Basic(body, defaultIndex, escapeIndex, getMessageText(buttonsId).c_str(),
                           getMessageText(titleId).c_str(), tags);
}

int RequestString(const char* prompt, const char* title, std::string& text, int maxLength, std::uint64_t tag570,
                  std::uint64_t tag571)
{
    Core::TraceScope scope("RequestString");
    if (uiState().root == nullptr)
        return 0;
    UiState& ui = uiState();
    System* const savedFocus = ui.keyboardFocus;
    System* const savedActive = ui.activeWindow;
    const int lines = int(std::strlen(prompt != nullptr ? prompt : "") / 60);
    const int extra = lines * builtinGlyphSet().height;
    // A prompt wider than the dialog widens it, so that no line is cut at
    // its right edge; the dialog stays on the screen.
    const int promptWidth = prompt != nullptr ? int(TextExtent(nullptr, prompt, nullptr, 0, 0, false) >> 16) : 0;
    const int width = std::min(std::max(350, promptWidth + 30), kScreenWidth);
    const int left = std::min(130, (kScreenWidth - width) / 2);
    const std::string initial = text.substr(0, std::size_t(std::clamp(maxLength, 0, 0xFFFF)));
    auto entry = std::make_unique<EntryWindow>();
    if (!Window::Open(entry.get(), 0,
                      {{CTL_WIDTH, width},
                       {CTL_HEIGHT, 130 + extra},
                       {CTL_X, left},
                       {CTL_Y, 100},
                       {CTL_TITLE, title != nullptr ? title : ""},
                       {WIN_MODAL, 1},
                       {WIN_MOVABLE, 0}}))
        return 0;
    ++ui.requesterNesting;
    System* const parent = entry.get();
    const bool made = InputBox::Open(&entry->box, 0,
                                     {{CTL_WIDTH, 230},
                                      {CTL_HEIGHT, 19},
                                      {CTL_X, 50},
                                      {CTL_Y, 30 + extra},
                                      {IBT_DEFAULT, initial.c_str()},
                                      {IBT_MAXCHARS, unsigned(std::clamp(maxLength, 0, 0xFFFF))},
                                      {CTL_PARENT, parent},
                                      {CTL_ID, 3},
                                      {IBT_PASSWORD, tag570},
                                      {IBT_FILTER, tag571}}) &&
                      Button::Open(&entry->ok, 0,
                                   {{CTL_WIDTH, 70},
                                    {CTL_HEIGHT, 22},
                                    {CTL_X, 50},
                                    {CTL_Y, 70 + extra},
                                    {CTL_TITLEMSG, unsigned(BUTTON_OK)},
                                    {CTL_HOTKEYMSG, unsigned(BUTTON_OK_HKEY)},
                                    {CTL_PARENT, parent},
                                    {CTL_ID, 1}}) &&
                      Button::Open(&entry->cancel, 0,
                                   {{CTL_WIDTH, 70},
                                    {CTL_HEIGHT, 22},
                                    {CTL_X, 210},
                                    {CTL_Y, 70 + extra},
                                    {CTL_TITLEMSG, unsigned(BUTTON_CANCEL)},
                                    {CTL_HOTKEYMSG, unsigned(BUTTON_CANCEL_HKEY)},
                                    {CTL_PARENT, parent},
                                    {CTL_ID, 2}});
    auto finish = [&] {
        Window::Close(entry.get());
        ui.keyboardFocus = savedFocus != nullptr && savedFocus->open ? savedFocus : nullptr;
        ui.activeWindow = savedActive != nullptr && savedActive->open ? savedActive : nullptr;
        --ui.requesterNesting;
        gAnswer = kNoRequesterAnswer;
    };
    if (!made) {
        finish();
        return 0;
    }
    System::Disable(&entry->ok);
    if (prompt != nullptr)
        PrintAt(entry.get(), 10, 10, prompt, {{1, entry->textColour}});
    if (ui.highlighted != nullptr && ui.highlighted != &entry->box)
        SendMsg(entry.get(), ui.highlighted, Msg::kMouseNotOver, 1, true);
    ui.selected = ui.highlighted = ui.pointerTarget = nullptr;
    ui.activeWindow = entry.get();
    entry->box.BeginEdit(0);
    gAnswer = kNoRequesterAnswer;
    bool okEnabled = false;
    const std::uint32_t saved = SaveUpdateState(ui.root);
    FlushKeyboard();
    try {
        while (gAnswer == kNoRequesterAnswer) {
            const bool wanted = *entry->box.GetText() != '\0';
            if (wanted != okEnabled) {
                okEnabled = wanted;
                if (wanted)
                    System::Enable(&entry->ok);
                else
                    System::Disable(&entry->ok);
            }
            IdleTick();
        }
    } catch (...) {
        RestoreUpdateState(ui.root, saved);
        finish();
        throw;
    }
    RestoreUpdateState(ui.root, saved);
    text = entry->box.GetText();
    const int result = !text.empty() && gAnswer == 1 ? 1 : 0;
    finish();
    return result;
}

} // namespace Tovra
