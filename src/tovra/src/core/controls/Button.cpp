#include "tovra/src/core/controls/Button.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>
#include <string>

namespace Tovra {

namespace {

void report(Button* b, std::uint32_t code, std::uint64_t param)
{
    if (b->parent != nullptr)
        SendMsg(b, b->parent, code, param, true);
}

void paintIn(Button* b, std::uint8_t look)
{
    b->look = look;
    Button::Paint(b);
}

} // namespace

Button::Button()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

bool Button::Open(Button* b, int list, TagList tags)
{
    Core::TraceScope scope("Button::Open");
    b->titleHeight = 17;
    b->flags = 0x12000;
    setFrameColours(*b, 3, 5);
    b->fillColour = widgetColour(2, 6);
    b->highlightColour = widgetColour(3, 3);
    b->disabledColour = widgetColour(3, 4);
    b->textColour = widgetColour(3, 1);
    b->colourSpare1 = widgetColour(3, 2);
    b->kind = Kind::kButton;
    bool noShow = false;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (readCommonTag(*b, t, noShow))
                continue;
            switch (t.tag) {
            case CTL_ALIGN:
                b->alignment = std::uint8_t(t.value);
                break;
            case CTL_SYMBOL:
                b->symbol = std::uint32_t(t.value);
                break;
            case CTL_SYMBOLPOS:
                b->symbolPlacement = std::uint8_t(t.value);
                break;
            case CTL_ACTION:
                b->releaseAction = std::uint8_t(t.value);
                break;
            case CTL_HOVERFOCUS:
                if (t.value != 0)
                    b->flags |= SysFlag::kHoverFocus | SysFlag::kTabStop;
                break;
            case CTL_LEFTLOOK:
                b->leftLook = std::uint8_t(t.value);
                break;
            case CTL_HOTKEYMSG:
                hotKey = std::uint8_t(getMessageText(std::uint32_t(t.value)).c_str()[0]);
                break;
            case CTL_HOTKEY:
                hotKey = std::uint8_t(t.value);
                break;
            case CTL_NOFACE:
                if (t.value != 0)
                    b->flags |= SysFlag::kNoFace;
                break;
            default:
                break;
            }
        }
    }
    placeInParent(*b);
    if (b->symbolPlacement == 3 && b->title[0] != '\0')
        b->symbolPlacement = 1;
    defaultClient(*b, (b->flags & SysFlag::kThinFrame) ? 1 : 3);
    if (b->id == 0)
        b->id = std::int16_t(NextUniqueId());
    b->bubbleDelay = b->parent != nullptr && b->parent->kind == Kind::kMenu ? 4 : 54;
    b->bubbleTimer = AddTimer(b, std::int32_t(b->bubbleDelay), false, nullptr);
    b->bubbleTimer->armed = 0;
    if (hotKey != 0)
        System::AddHotKey(b, hotKey, b);
    if (!noShow) {
        b->look = b->isDisabled() ? 7 : 1;
        AttachSystem(b);
        Paint(b);
        if ((b->flags & SysFlag::kHoverFocus) == 0)
            initialFocus(*b, true);
    }
    b->state = 1;
    return true;
}

std::uint8_t Button::WasPressed(Button* b)
{
    const std::uint8_t was = b->pressed;
    b->pressed = 0;
    return was;
}

void Button::Close(Button* b)
{
    FlushMessages(b, 0);
    closeControl(*b);
}

void Button::Paint(Button* b)
{
    if ((b->flags & SysFlag::kDrawn) == 0 || (b->flags & SysFlag::kHidden) != 0 || !b->open)
        return;
    int w = b->width, h = b->height;
    if (const System* p = b->parent) {
        if (b->x > p->x + p->width || b->y > p->y + p->height)
            return;
        const int right = p->x + p->clientX + p->clientWidth - 1;
        const int bottom = p->y + p->clientY + p->clientHeight - 1;
        w = std::min(w, right - b->x);
        h = std::min(h, bottom - b->y);
    }
    const int saved[4] = {b->clientX, b->clientY, b->clientWidth, b->clientHeight};
    b->clientX = 0;
    b->clientY = 0;
    b->clientWidth = w;
    b->clientHeight = h;
    HideMouse(b);
    const bool noFrame = (b->flags & SysFlag::kNoFrame) != 0;
    const bool thin = (b->flags & SysFlag::kThinFrame) != 0;
    const std::uint8_t dark = b->edgeColour2;
    auto raisedDark5 = [b, dark](int x, int y, int fw, int fh) {
        b->edgeColour2 = 5;
        DrawFrame(b, x, y, fw, fh, 1);
        b->edgeColour2 = dark;
    };
    switch (b->look) {
    case 1:
        if (noFrame)
            FillArea(b, 1, 1, w - 3, h - 3, b->fillColour);
        else if (thin)
            FillArea(b, 1, 1, w - 2, h - 2, b->fillColour);
        else {
            raisedDark5(0, 0, w, h);
            DrawFrame(b, 1, 1, w - 2, h - 2, 0);
            DrawFrame(b, 2, 2, w - 4, h - 4, 2);
            FillArea(b, 3, 3, w - 6, h - 6, b->fillColour);
        }
        break;
    case 4:
        if (noFrame)
            FillArea(b, 2, 2, w - 4, h - 4, b->fillColour);
        else if (thin) {
            DrawFrame(b, 0, 0, w, h, 1);
            FillArea(b, 1, 1, w - 2, h - 2, b->fillColour);
        } else {
            DrawFrame(b, 1, 1, w - 2, h - 2, 0);
            DrawFrame(b, 2, 2, w - 4, h - 4, 1);
            FillArea(b, 3, 3, w - 6, h - 6, b->fillColour);
        }
        break;
    case 5:
        if (thin)
            DrawFrame(b, 0, 0, w, h, 2);
        else if (!noFrame) {
            b->edgeColour2 = 5;
            DrawFrame(b, 0, 0, w, h, 2);
            b->edgeColour2 = dark;
        }
        break;
    case 6:
        if (thin)
            DrawFrame(b, 0, 0, w, h, 5);
        else if (!noFrame) {
            if (b->leftLook == 255)
                raisedDark5(0, 0, w, h);
            else
                DrawFrame(b, 0, 0, w, h, 5);
        }
        break;
    case 7:
        if (noFrame || thin)
            FillArea(b, 2, 2, w - 4, h - 4, b->fillColour);
        else {
            DrawFrame(b, 1, 1, w - 2, h - 2, 0);
            DrawFrame(b, 2, 2, w - 4, h - 4, 2);
            FillArea(b, 3, 3, w - 6, h - 6, b->fillColour);
        }
        break;
    default:
        break;
    }
    b->clientX = saved[0];
    b->clientY = saved[1];
    b->clientWidth = saved[2];
    b->clientHeight = saved[3];
    if ((b->flags & SysFlag::kNoFace) == 0)
        DrawFace(b);
    ShowMouse();
}

void Button::DrawFace(Button* b)
{
    const int cw = b->clientWidth, ch = b->clientHeight;
    const int p = b->look == 4 ? 1 : 0;
    const bool inMenu = b->parent != nullptr && b->parent->kind == Kind::kMenu;
    const std::uint8_t ring = (b->look == 4 || b->look == 5) && !inMenu ? 3 : b->fillColour;
    const std::uint8_t outline = b->outlineColour;
    b->outlineColour = ring;
    DrawFrame(b, 1, 1, cw - 2, ch - 2, 0);
    b->outlineColour = outline;
    const std::uint8_t colour =
        (b->look == 4 || b->look == 5) ? b->colourSpare1 : (b->look == 7 ? std::uint8_t(2) : b->textColour);
    int textX = 4 + p;
    if (b->title[0] != '\0') {
        std::string label;
        MarkHotKeyLetter(b->title, label);
        const int tw = int(TextExtent(b, label.c_str(), nullptr, 0, 0, false) >> 16);
        const int fh = builtinGlyphSet().height;
        const int y = ch / 2 - fh / 2 + p;
        int x = 4 + p;
        if (b->alignment == 3)
            x = cw / 2 - tw / 2 + p;
        else if (b->alignment == 2)
            x = cw - tw - 5 + p;
        if (b->symbol != 0 && b->symbolPlacement == 1 && b->alignment == 1)
            x += ch - 4;
        textX = x;
        if (b->look == 7) {
            PrintAt(b, x + 1, y + 1, label.c_str(), {{1, 15}});
            PrintAt(b, x, y, label.c_str(), {{1, 3}});
        } else {
            PrintAt(b, x, y, label.c_str(), {{1, unsigned(colour)}});
        }
    }
    (void)textX;
    if (b->symbol != 0 && b->symbol < 100) {
        const int sx = b->title[0] == '\0' ? p : 3 + p;
        if (b->symbolPlacement == 1)
            DrawSymbol(b, int(b->symbol), sx, 1 + p, ch - 4, ch - 3);
        else
            DrawSymbol(b, int(b->symbol), sx + (cw - ch + 3) / 2, 2 + p, ch - 4, ch - 4);
    }
}

void Button::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    if (isDisabled() && code != Msg::kRedraw && code != Msg::kClose)
        return;
    switch (code) {
    case Msg::kLButtonDown:
        if (param != 0 && look != 4) {
            paintIn(this, 4);
            held = 1;
            report(this, Msg::kButtonDown, 1);
        }
        break;
    case Msg::kLButtonUp:
        paintIn(this, 1);
        paintIn(this, 5);
        held = 0;
        if (releaseAction == 0) {
            if (param != 0) {
                pressed = 1;
                report(this, Msg::kButtonUp, 1);
            }
        } else if (releaseAction == 1 && parent != nullptr) {
            SendMsg(this, parent, Msg::kClose, 1, true);
        }
        break;
    case Msg::kRButtonDown:
        report(this, Msg::kRButtonDown, param);
        break;
    case Msg::kRButtonUp:
        report(this, Msg::kRButtonUp, 1);
        break;
    case Msg::kMouseOver:
        if (!open)
            break;
        paintIn(this, 5);
        report(this, Msg::kMouseOver, 1);
        if (param != 0 && bubbleTimer != nullptr) {
            bubbleTimer->armed = 1;
            bubbleTimer->count = 0;
        }
        break;
    case Msg::kMouseNotOver:
        if (bubbleTimer != nullptr) {
            bubbleTimer->armed = 0;
            bubbleTimer->count = 0;
        }
        if (!open)
            break;
        HideMouse(this);
        if (look == 4)
            paintIn(this, 1);
        paintIn(this, 6);
        ShowMouse();
        report(this, Msg::kMouseNotOver, 1);
        break;
    case Msg::kSpecialKeyDown:
        if (param == 13) {
            pressed = 1;
            report(this, Msg::kButtonUp, 1);
        } else if (param == 158) {
            pressed = 0;
            report(this, Msg::kSpecialKeyDown, 158);
        }
        break;
    case Msg::kSetTitle:
        std::snprintf(title, sizeof title, "%s", reinterpret_cast<const char*>(std::uintptr_t(param)));
        Paint(this);
        break;
    case Msg::kRedraw:
        if (param == 5)
            look = 5;
        else
            look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    case Msg::kClose:
        Close(this);
        break;
    case Msg::kTimer:
        if (parent != nullptr && parent->kind == Kind::kMenu && static_cast<Menu*>(parent)->itemHasSubmenu(id))
            report(this, Msg::kButtonUp, 1);
        else
            ShowBubbleHelp(this, bubbleText);
        break;
    default:
        break;
    }
}

} // namespace Tovra
