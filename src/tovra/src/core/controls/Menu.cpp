#include "tovra/src/core/controls/Menu.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr int kRow = 22;
constexpr int kSeparator = 8;

bool contains(const System* s, int px, int py)
{
    return px >= s->x && px < s->x + s->width && py >= s->y && py < s->y + s->height;
}

} // namespace

Menu::Menu()
{
    width = 100;
    height = 10;
    clientX = -1;
    clientY = -1;
}

Menu::~Menu()
{
    for (Item* i = items_; i != nullptr;) {
        Item* n = i->next;
        delete i->button;
        delete i;
        i = n;
    }
}

bool Menu::Open(Menu* m, int list, TagList tags)
{
    m->flags = SysFlag::kDrawn;
    setFrameColours(*m, 11, 4);
    m->fillColour = widgetColour(11, 3);
    m->textColour = widgetColour(11, 1);
    m->disabledColour = widgetColour(11, 11);
    m->stripColour_ = widgetColour(11, 9);
    m->kind = Kind::kMenu;
    bool hasTitle = false;
    bool noShow = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            switch (t.tag) {
            case CTL_TITLEMSG:
            case CTL_TITLE:
                readCommonTag(*m, t, noShow);
                hasTitle = true;
                break;
            case WIN_SHADOW:
                if (t.value == 0)
                    m->shadowOn_ = 0;
                else
                    m->shadowSize_ = std::uint8_t(t.value);
                break;
            case MNT_STAYOPEN:
                m->stayOpen_ = t.value != 0 ? 1 : 0;
                break;
            default:
                readCommonTag(*m, t, noShow);
                break;
            }
        }
    }
    if (hasTitle) {
        m->width += 20;
        m->leftMargin_ = 20;
    }
    placeInParent(*m);
    defaultClient(*m, 2);
    if (m->id == 0)
        m->id = std::int16_t(NextUniqueId());
    return true;
}

int Menu::AddMenuItem(std::uint32_t titleId, TvMap* image, std::int16_t id, std::uint32_t hotKeyId, Menu* submenu,
                      std::uint64_t helpId)
{
    auto* item = new Item;
    item->title = titleId != 0 ? getMessageText(titleId) : std::string();
    item->image = image;
    item->id = id;
    item->hotKey = hotKeyId != 0 ? std::uint8_t(getMessageText(hotKeyId).c_str()[0]) : 0;
    item->submenu = submenu;
    item->helpId = helpId;
    if (submenu != nullptr)
        submenu->parent = this;
    Item** tail = &items_;
    Item* previous = nullptr;
    while (*tail != nullptr) {
        previous = *tail;
        tail = &(*tail)->next;
    }
    item->previous = previous;
    *tail = item;
    return 1;
}

void Menu::DisableItem(std::int16_t id)
{
    if (Item* i = FindItem(id))
        i->disabled = 1;
}

Menu::Item* Menu::FindItem(std::int16_t id)
{
    for (Item* i = items_; i != nullptr; i = i->next)
        if (i->id == id)
            return i;
    return nullptr;
}

bool Menu::itemHasSubmenu(std::int16_t id)
{
    Item* i = FindItem(id);
    return i != nullptr && i->submenu != nullptr;
}

Menu::Item* Menu::itemOf(const System* button)
{
    if (button == nullptr)
        return nullptr;
    for (Item* i = items_; i != nullptr; i = i->next)
        if (i->button == button)
            return i;
    return nullptr;
}

void Menu::Paint()
{
    const int saved[4] = {clientX, clientY, clientWidth, clientHeight};
    clientX = clientY = 0;
    clientWidth = width;
    clientHeight = height;
    HideMouse(this);
    FillArea(this, 0, 0, width, height, fillColour);
    DrawFrame(this, 0, 0, width, height, 1);
    if (leftMargin_ != 0) {
        FillArea(this, 3, 3, leftMargin_ - 5, height - 6, stripColour_);
        const std::uint32_t e = TextExtent(this, title, nullptr, 0, 0, false);
        const int tw = int(e >> 16);
        if (title[0] != '\0' && tw <= height - 8) {
            TvMap* text = DrawText(this, title, nullptr, 0, 0, 0, nullptr, 0, 0, false);
            if (TvMap* turned = RotateTvMap(this, text, 270)) {
                DrawTvMap(this, 3 + (leftMargin_ - 5 - turned->width) / 2, height - 4 - turned->height, turned,
                          nullptr);
                FreeTvMap(this, turned);
            }
        }
    }
    clientX = saved[0];
    clientY = saved[1];
    clientWidth = saved[2];
    clientHeight = saved[3];
    paintMarks();
    if (shadowOn_) {
        const int s = shadowSize_;
        auto shade = [this](int sx, int sy, int sw, int sh) {
            TvMap* strip = SaveScreenArea(this, sx, sy, sw, sh);
            if (strip == nullptr)
                return;
            ShadeArea(this, strip, 0, 0, strip->rowLength, strip->height, 2, nullptr);
            DrawTvMapAt(this, strip->x, strip->y, strip);
            FreeTvMap(this, strip);
        };
        if (shadowWidth_ > 0)
            shade(x + width, y + s, shadowWidth_, height + shadowHeight_ - s);
        if (shadowHeight_ > 0)
            shade(x + s, y + height, (width / 8) * 8, shadowHeight_);
    }
    ShowMouse();
}

// The separators' etched lines and the submenu arrows, beside the rows'
// buttons.
void Menu::paintMarks()
{
    int row = 1;
    for (Item* i = items_; i != nullptr; i = i->next) {
        if (i->id == -1) {
            DrawLine(this, leftMargin_ + 2, row + 3, clientWidth - 12, row + 3, edgeColour2);
            DrawLine(this, leftMargin_ + 2, row + 4, clientWidth - 12, row + 4, edgeColour1);
            row += kSeparator;
            continue;
        }
        if (i->submenu != nullptr) {
            const std::uint8_t saved = textColour;
            if (i->disabled)
                textColour = disabledColour;
            DrawSymbol(this, 4, clientWidth - 12, row + 5, 8, 8);
            textColour = saved;
        }
        row += kRow;
    }
}

void Menu::focusButton(Button* button)
{
    UiState& ui = uiState();
    if (ui.highlighted != nullptr && ui.highlighted != button)
        SendMsg(this, ui.highlighted, Msg::kMouseNotOver, 1, true);
    button->look = 5;
    Button::Paint(button);
    ui.pointerTarget = ui.highlighted = ui.selected = button;
}

bool Menu::ShowMenu(int px, int py, int placement)
{
    Core::TraceScope scope("Menu::ShowMenu");
    if (shown_)
        return false;
    int h = 4, w = 0;
    for (Item* i = items_; i != nullptr; i = i->next) {
        h += i->id == -1 ? kSeparator : kRow;
        const int tw = int(TextExtent(this, i->title.c_str(), nullptr, 0, 0, false) >> 16);
        w = std::max(w, leftMargin_ + 32 + tw + (i->image != nullptr ? i->image->width + 3 : 0));
    }
    height = h;
    width = std::max(w, leftMargin_ + 32);
    clientX = clientY = 2;
    clientWidth = width - 4;
    clientHeight = height - 4;
    if (py + height > 370)
        py = 370 - height;
    if (placement == 2)
        py -= height;
    if (px + width > 639)
        px -= width;
    if (py + height > 479)
        py -= height;
    x = px;
    y = py;
    shadowWidth_ = shadowOn_ ? std::int16_t(std::clamp(640 - (x + width), 0, int(shadowSize_))) : 0;
    shadowHeight_ = shadowOn_ ? std::int16_t(std::clamp(480 - (y + height), 0, int(shadowSize_))) : 0;
    AttachSystem(this);
    uiState().leavePopup = this;
    backMap_ = SaveScreenArea(this, x, y, width + shadowWidth_, height + shadowHeight_);
    shown_ = 1;
    HideMouse(this);
    Paint();
    int row = 1;
    Button* first = nullptr;
    for (Item* i = items_; i != nullptr; i = i->next) {
        if (i->id == -1) {
            row += kSeparator;
            continue;
        }
        auto* b = new Button;
        i->button = b;
        Button::Open(b, 0,
                     {{CTL_WIDTH, clientWidth - leftMargin_ - 14},
                      {CTL_HEIGHT, 20},
                      {CTL_X, leftMargin_},
                      {CTL_Y, row},
                      {CTL_SYMBOL, 0},
                      {CTL_TITLE, i->title.c_str()},
                      {CTL_SYMBOLPOS, 1},
                      {CTL_ALIGN, 1},
                      {CTL_THINFRAME, 1},
                      {CTL_BGCOLOUR, unsigned(fillColour)},
                      {CTL_ID, int(i->id)},
                      {CTL_PARENT, static_cast<System*>(this)},
                      {CTL_DISABLED, unsigned(i->disabled)},
                      {CTL_HOTKEY, unsigned(i->hotKey)},
                      {CTL_HELPMSG, unsigned(i->helpId)}});
        if (first == nullptr && !i->disabled)
            first = b;
        row += kRow;
    }
    ShowMouse();
    System::Activate(this, false);
    if (first != nullptr)
        focusButton(first);
    uiState().activeWindow = this;
    return true;
}

void Menu::CloseMenu(bool closeAll)
{
    if (!shown_)
        return;
    HideMouse(this);
    for (Item* i = items_; i != nullptr; i = i->next) {
        if (i->button != nullptr) {
            Button::Close(i->button);
            delete i->button;
            i->button = nullptr;
        }
    }
    FlushMessages(this, 0);
    Detach();
    UiState& ui = uiState();
    if (ui.leavePopup == this)
        ui.leavePopup = nullptr;
    if (backMap_ != nullptr) {
        RestoreTvMap(this, backMap_);
        FreeTvMap(this, backMap_);
        backMap_ = nullptr;
    }
    shown_ = 0;
    ShowMouse();
    forgetObject(this);
    Menu* up = parentMenu_;
    parentMenu_ = nullptr;
    if (up != nullptr) {
        if (closeAll && !up->stayOpen_) {
            up->CloseMenu(true);
        } else if (up->shown_) {
            ui.leavePopup = up;
            System::Activate(up, false);
            for (Item* i = up->items_; i != nullptr; i = i->next)
                if (i->submenu == this && i->button != nullptr)
                    up->focusButton(i->button);
            ui.activeWindow = up;
        }
    }
    if (ui.activeWindow == this)
        ui.activeWindow = nullptr;
}

bool Menu::onOpeningRow(int px, int py) const
{
    if (parentMenu_ == nullptr)
        return false;
    for (const Item* i = parentMenu_->items_; i != nullptr; i = i->next)
        if (i->submenu == this && i->button != nullptr && contains(i->button, px, py))
            return true;
    return false;
}

void Menu::showSubmenu(Item* item)
{
    if (item->submenu == nullptr || item->button == nullptr)
        return;
    if (!item->submenu->shown_) {
        item->submenu->parentMenu_ = this;
        item->submenu->ShowMenu(x + width - 15, item->button->y, 1);
    }
    // The focus is in the submenu: the row that opened it, which a click
    // drew pressed, goes back to its plain look.
    if (uiState().highlighted != item->button)
        SendMsg(this, item->button, Msg::kMouseNotOver, 1, true);
}

void Menu::moveSelection(bool forward)
{
    Item* current = itemOf(uiState().selected);
    if (current == nullptr)
        return;
    Item* i = current;
    for (int guard = 0; guard < 256; ++guard) {
        i = forward ? i->next : i->previous;
        if (i == nullptr) {
            i = items_;
            if (!forward)
                while (i->next != nullptr)
                    i = i->next;
        }
        if (i == current)
            return;
        if (i->button != nullptr && !i->button->isDisabled() && (i->button->flags & SysFlag::kTabStop))
            break;
    }
    SendMsg(this, current->button, Msg::kMouseNotOver, 1, true);
    focusButton(i->button);
}

void Menu::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    UiState& ui = uiState();
    switch (code) {
    case Msg::kSpecialKeyDown:
        switch (param) {
        case 13:
        case 156: {
            Item* i = itemOf(ui.selected);
            if (i == nullptr || i->disabled)
                break;
            if (i->submenu != nullptr)
                showSubmenu(i);
            else if (param == 13) {
                SendMsg(this, i->button, Msg::kLButtonUp, 1, true);
            }
            break;
        }
        case 153:
            moveSelection(false);
            break;
        case 154:
            moveSelection(true);
            break;
        case 155:
        case 158:
            if (!stayOpen_)
                CloseMenu(false);
            break;
        default:
            break;
        }
        break;
    case Msg::kButtonUp: {
        Item* i = itemOf(ui.pointerTarget);
        if (i == nullptr)
            i = itemOf(ui.selected);
        if (i == nullptr || i->disabled)
            break;
        if (i->submenu != nullptr) {
            showSubmenu(i);
            break;
        }
        const std::int16_t chosen = i->button->id;
        // The root menu stays; the menus above it close.
        Menu* top = this;
        while (top->parentMenu_ != nullptr && !top->stayOpen_)
            top = top->parentMenu_;
        System* owner = top->parent;
        if (!stayOpen_)
            CloseMenu(true);
        if (owner != nullptr)
            SendMsg(this, owner, Msg::kMenuSelect, std::uint64_t(std::int64_t(chosen)), true);
        break;
    }
    case Msg::kLooseFocus: {
        if (!shown_)
            break;
        const InputState& in = inputState();
        const int px = in.pointerX, py = in.pointerY;
        if (contains(this, px, py))
            break;
        if (in.leftDown) {
            // A press on the row that opened a menu keeps that menu open.
            Menu* m = this;
            while (m != nullptr && !contains(m, px, py) && !m->onOpeningRow(px, py)) {
                Menu* up = m->parentMenu_;
                if (!m->stayOpen_)
                    m->CloseMenu(false);
                m = up;
            }
            break;
        }
        // The pointer left: the menus above the one it went to close, but
        // for a submenu whose opening row it rests on.
        Menu* holder = parentMenu_;
        while (holder != nullptr && !contains(holder, px, py))
            holder = holder->parentMenu_;
        if (holder == nullptr || (holder == parentMenu_ && onOpeningRow(px, py)))
            break;
        for (Menu* m = this; m != nullptr && m != holder;) {
            Menu* up = m->parentMenu_;
            if (!m->stayOpen_)
                m->CloseMenu(false);
            m = up;
        }
        break;
    }
    case Msg::kRedraw:
        look = 1;
        if (shown_)
            Paint();
        break;
    case Msg::kClose:
        Close(this);
        break;
    case Msg::kTimer:
        ShowBubbleHelp(this, bubbleText);
        break;
    default:
        break;
    }
}

void Menu::Close(Menu* m)
{
    m->CloseMenu(false);
    for (Item* i = m->items_; i != nullptr;) {
        Item* n = i->next;
        delete i->button;
        delete i;
        i = n;
    }
    m->items_ = nullptr;
    FlushMessages(m, 0);
    m->Detach();
    forgetObject(m);
}

} // namespace Tovra
