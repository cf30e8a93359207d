#include "tovra/src/core/controls/Tab.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/controls/WholeArea.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <cstdio>
#include <string>

namespace Tovra {

namespace {

inline constexpr std::uint16_t kEnterKey = 13;
inline constexpr std::uint16_t kEscapeKey = 158;

int labelWidth(System* s, const char* text)
{
    std::string label;
    MarkHotKeyLetter(text, label);
    return int(TextExtent(s, label.c_str(), defaultStyle(), 0, 0, false) >> 16);
}

} // namespace

Tab::Tab()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

Tab::~Tab()
{
    if (state != 0)
        Close(this);
}

bool Tab::Open(Tab* t, int list, TagList tags)
{
    Core::TraceScope scope("Tab::Open");
    t->kind = Kind::kTab;
    t->flags = 0x12000;
    t->outlineColour = widgetColour(3, 5);
    t->edgeColour1 = widgetColour(2, 3);
    t->cornerColour = widgetColour(3, 7);
    t->edgeColour2 = widgetColour(2, 5);
    t->fillColour = widgetColour(1, 7);
    t->highlightColour = widgetColour(3, 3);
    t->disabledColour = widgetColour(3, 4);
    t->textColour = widgetColour(3, 1);
    t->colourSpare1 = widgetColour(3, 2);
    bool noShow = false;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& tag : tags) {
            switch (tag.tag) {
            case CTL_ALIGN:
                t->alignment = std::uint8_t(tag.value);
                break;
            case CTL_SYMBOL:
                t->symbol = std::uint32_t(tag.value);
                break;
            case CTL_SYMBOLPOS:
                t->symbolPlacement = std::uint8_t(tag.value);
                break;
            case CTL_HOVERFOCUS:
                if (tag.value != 0)
                    t->flags |= SysFlag::kHoverFocus | SysFlag::kTabStop;
                break;
            case CTL_LEFTLOOK:
                t->tag32 = std::uint8_t(tag.value);
                break;
            case CTL_TABSTOP:
                // Only a non-zero value counts.
                if (tag.value != 0)
                    t->flags |= SysFlag::kTabStop;
                break;
            case CTL_HOTKEYMSG:
                hotKey = std::uint8_t(getMessageText(std::uint32_t(tag.value)).c_str()[0]);
                break;
            default:
                readCommonTag(*t, tag, noShow);
                break;
            }
        }
    }
    const int fh = builtinGlyphSet().height;
    t->width = labelWidth(t, t->title) + 20;
    t->height = fh + 10;
    if (t->owner != nullptr && t->owner->kind == Kind::kWindow) {
        t->pageWidth = std::uint16_t(t->owner->width);
        t->pageHeight = std::uint16_t(t->owner->height);
    }
    if (t->symbolPlacement == 3 && t->title[0] != '\0')
        t->symbolPlacement = 1;
    placeInParent(*t);
    const bool thin = (t->flags & SysFlag::kThinFrame) != 0;
    if (t->clientX == -1)
        t->clientX = thin ? 1 : 3;
    if (t->clientY == -1)
        t->clientY = thin ? 1 : 3;
    if (t->clientWidth == 0)
        t->clientWidth = t->width - (thin ? 2 : 6);
    if (t->clientHeight == 0)
        t->clientHeight = fh + (thin ? 8 : 4);
    if (t->id == 0)
        t->id = std::int16_t(NextUniqueId());
    t->bubbleTimer = AddTimer(t, std::int32_t(t->bubbleDelay), false, nullptr);
    t->bubbleTimer->armed = 0;
    if (hotKey != 0)
        System::AddHotKey(t, hotKey, t);
    t->state = 1;
    if (!noShow) {
        t->look = t->isDisabled() ? 7 : 1;
        AttachSystem(t);
        Paint(t);
        if ((t->flags & SysFlag::kHoverFocus) == 0)
            initialFocus(*t, true);
    }
    return true;
}

void Tab::Close(Tab* t)
{
    FlushMessages(t, 0);
    closeControl(*t);
}

void Tab::closePage()
{
    for (System*& control : pageControls) {
        if (control == nullptr)
            break;
        switch (control->kind) {
        case Kind::kButton:
            Button::Close(static_cast<Button*>(control));
            break;
        case Kind::kCheckBox:
            CheckBox::Close(static_cast<CheckBox*>(control));
            break;
        case Kind::kInputBox:
            InputBox::Close(static_cast<InputBox*>(control));
            break;
        case Kind::kRadioButton:
            RadioButton::Close(static_cast<RadioButton*>(control));
            break;
        default:
            continue;
        }
        control = nullptr;
    }
}

void Tab::DrawLabel(Tab* t)
{
    if (t->title[0] == '\0')
        return;
    std::string label;
    MarkHotKeyLetter(t->title, label);
    const int tw = labelWidth(t, t->title);
    const int fh = builtinGlyphSet().height;
    const int cw = t->clientWidth, ch = t->clientHeight;
    const int x = t->alignment == 3 ? cw / 2 - tw / 2 : t->alignment == 2 ? cw - tw - 5 : 4;
    const int y = ch / 2 - fh / 2;
    if (t->isDisabled()) {
        PrintAt(t, x + 1, y + 1, label.c_str(), {{1, 15}});
        PrintAt(t, x, y, label.c_str(), {{1, 3}});
    } else {
        PrintAt(t, x, y, label.c_str(), {{1, unsigned(t->look == 4 ? t->colourSpare1 : t->textColour)}});
    }
}

void Tab::Paint(Tab* t)
{
    if ((t->flags & SysFlag::kDrawn) == 0 || (t->flags & SysFlag::kHidden) != 0 || !t->open)
        return;
    HideMouse(t);
    {
        WholeArea whole(*t);
        const int w = t->width, h = t->height;
        switch (t->look) {
        case 1:
            FillArea(t, 0, 0, w, h, t->fillColour);
            DrawFrame(t, 0, 0, w, h, 10);
            break;
        case 4:
            FillArea(t, 0, 0, w, h, t->fillColour);
            DrawFrame(t, 5, 4, w - 10, h - 8, 8);
            DrawFrame(t, 0, 0, w, h, 9);
            break;
        case 5:
            DrawFrame(t, 5, 4, w - 10, h - 8, 8);
            break;
        case 6:
            DrawFrame(t, 5, 4, w - 10, h - 8, 5);
            break;
        case 7:
            if (t->flags & (SysFlag::kThinFrame | SysFlag::kNoFrame)) {
                FillArea(t, 2, 2, w - 4, h - 4, t->fillColour);
            } else {
                DrawFrame(t, 1, 1, w - 2, h - 2, 0);
                DrawFrame(t, 2, 2, w - 4, h - 4, 2);
                FillArea(t, 3, 3, w - 6, h - 6, t->fillColour);
            }
            break;
        default:
            break;
        }
    }
    DrawLabel(t);
    ShowMouse();
}

void Tab::report(std::uint32_t code, std::uint64_t param)
{
    if (parent != nullptr)
        SendMsg(this, parent, code, param, true);
}

void Tab::paintIn(std::uint8_t drawState)
{
    look = drawState;
    Paint(this);
}

void Tab::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    if (isDisabled() && code != Msg::kRedraw && code != Msg::kClose)
        return;
    switch (code) {
    case Msg::kLButtonDown:
        if (param == 0)
            break;
        report(Msg::kButtonDown, 1);
        if (look != 4) {
            paintIn(4);
            held = 1;
        }
        break;
    case Msg::kLButtonUp:
        paintIn(4);
        paintIn(5);
        held = 0;
        if (param != 0) {
            pressed = 1;
            report(Msg::kButtonUp, 1);
        }
        break;
    case Msg::kRButtonDown:
        report(code, param);
        break;
    case Msg::kRButtonUp:
        report(code, 1);
        break;
    case Msg::kMouseOver:
        paintIn(5);
        report(Msg::kMouseOver, 1);
        if (param != 0 && bubbleTimer != nullptr) {
            bubbleTimer->armed = 1;
            bubbleTimer->count = 0;
        }
        break;
    case Msg::kMouseNotOver:
        if (bubbleTimer != nullptr)
            bubbleTimer->armed = 0;
        paintIn(6);
        report(Msg::kMouseNotOver, 1);
        break;
    case Msg::kSpecialKeyDown:
        if (param == kEnterKey) {
            pressed = 1;
            report(Msg::kButtonDown, 1);
        } else if (param == kEscapeKey) {
            pressed = 0;
            report(Msg::kSpecialKeyDown, kEscapeKey);
        }
        break;
    case Msg::kSetTitle: {
        const char* text = reinterpret_cast<const char*>(std::uintptr_t(param));
        std::snprintf(title, sizeof title, "%s", text != nullptr ? text : "");
        Paint(this);
        break;
    }
    case Msg::kRedraw:
        paintIn(isDisabled() ? 7 : 1);
        break;
    case Msg::kClose:
        Close(this);
        break;
    case Msg::kLooseFocus:
        paintIn(1);
        closePage();
        break;
    case Msg::kTimer:
        ShowBubbleHelp(this, bubbleText);
        break;
    default:
        break;
    }
}

} // namespace Tovra
