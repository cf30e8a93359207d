#include "tovra/src/core/controls/MarkControl.h"

#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>
#include <string>

namespace Tovra {

namespace {

// One latch for all check boxes, one for all radio buttons: a press and its
// release act once.
std::uint8_t checkBoxLatch = 0;
std::uint8_t radioLatch = 0;

void reportToParent(System* c, std::uint32_t code, std::uint64_t param)
{
    if (c->parent != nullptr)
        SendMsg(c, c->parent, code, param, true);
}

void armBubbleTimer(System* c, bool armed)
{
    if (c->bubbleTimer != nullptr) {
        c->bubbleTimer->armed = armed ? 1 : 0;
        c->bubbleTimer->count = 0;
    }
}

} // namespace

MarkControl::MarkControl()
{
    width = 16;
    height = 16;
    clientX = -1;
    clientY = -1;
}

bool MarkControl::isRadio() const
{
    return kind == Kind::kRadioButton;
}

bool MarkControl::openMark(std::uint8_t markKind, int list, TagList tags)
{
    titleHeight = 17;
    flags = 0x12000;
    setFrameColours(*this, 4, 4);
    fillColour = widgetColour(3, 9);
    highlightColour = widgetColour(4, 2);
    disabledColour = widgetColour(4, 3);
    textColour = widgetColour(4, 1);
    colourSpare1 = 8;
    kind = markKind;
    bool noShow = false;
    std::uint8_t hotKey = 0;
    if (list == 0) {
        for (const Tag& t : tags) {
            // Disabled, no-pointer and the push button's own tags are not read.
            if (t.tag == CTL_DISABLED || t.tag == CTL_NOPOINTER || t.tag == CTL_PARENTHOVER || t.tag == CTL_TABSTOP ||
                t.tag == CTL_NOFRAME)
                continue;
            if (readCommonTag(*this, t, noShow))
                continue;
            switch (t.tag) {
            case CTL_CHECKED:
                checked = t.value != 0 ? 1 : 0;
                break;
            case CTL_SYMBOL:
                symbol = std::uint32_t(t.value);
                break;
            case CTL_HOTKEYMSG:
                hotKey = std::uint8_t(getMessageText(std::uint32_t(t.value)).c_str()[0]);
                break;
            default:
                break;
            }
        }
    }
    placeInParent(*this);
    // The tag width is the mark's box; the label follows it.
    width += layout().textWidth + 15;
    if (clientX == -1)
        clientX = 3;
    if (clientY == -1)
        clientY = 3;
    if (clientWidth == 0)
        clientWidth = width;
    if (clientHeight == 0)
        clientHeight = height;
    if (id == 0)
        id = std::int16_t(NextUniqueId());
    if (!noShow) {
        look = 1;
        if (hotKey != 0)
            System::AddHotKey(this, hotKey, this);
        AttachSystem(this);
        paintMark();
        bubbleDelay = parent != nullptr && parent->kind == Kind::kMenu ? 4 : 54;
        bubbleTimer = AddTimer(this, std::int32_t(bubbleDelay), false, nullptr);
        bubbleTimer->armed = 0;
        initialFocus(*this, true);
    }
    state = 1;
    return true;
}

MarkControl::Layout MarkControl::layout()
{
    std::string label;
    MarkHotKeyLetter(title, label);
    Layout l{};
    l.textWidth = title[0] == '\0' ? 0 : int(TextExtent(this, label.c_str(), nullptr, 0, 0, false) >> 16);
    l.labelWidth = l.textWidth + 15;
    l.box = width - l.labelWidth;
    l.labelX = l.box + 5;
    return l;
}

MarkControl::PaintScope::PaintScope(MarkControl* c)
    : c_(c), saved_{c->clientX, c->clientY, c->clientWidth, c->clientHeight}
{
    if ((c->flags & SysFlag::kDrawn) == 0 || (c->flags & SysFlag::kHidden) != 0 || !c->open)
        return;
    int w = c->width, h = c->height;
    if (const System* p = c->parent) {
        if (c->x > p->x + p->width || c->y > p->y + p->height)
            return;
        w = std::min(w, p->x + p->clientX + p->clientWidth - 1 - c->x);
        h = std::min(h, p->y + p->clientY + p->clientHeight - 1 - c->y);
    }
    c->clientX = 0;
    c->clientY = 0;
    c->clientWidth = w;
    c->clientHeight = h;
    height_ = c->height;
    visible_ = true;
    HideMouse(c);
}

MarkControl::PaintScope::~PaintScope()
{
    c_->clientX = saved_[0];
    c_->clientY = saved_[1];
    c_->clientWidth = saved_[2];
    c_->clientHeight = saved_[3];
    if (visible_)
        ShowMouse();
}

void MarkControl::drawLabelText(int p)
{
    if (title[0] == '\0')
        return;
    std::string label;
    MarkHotKeyLetter(title, label);
    const Layout l = layout();
    const int x = width - l.textWidth - 5 + p;
    const int y = height / 2 - builtinGlyphSet().height / 2 + p;
    if (look == 7) {
        PrintAt(this, x + 1, y + 1, label.c_str(), {{1, 15}});
        PrintAt(this, x, y, label.c_str(), {{1, 3}});
    } else {
        PrintAt(this, x, y, label.c_str(), {{1, 0}});
    }
}

void MarkControl::paintMark()
{
    if (isRadio())
        RadioButton::Paint(static_cast<RadioButton*>(this));
    else
        CheckBox::Paint(static_cast<CheckBox*>(this));
}

void MarkControl::setState(std::uint8_t value, bool report)
{
    look = 1;
    checked = value;
    paintMark();
    if (report)
        reportToParent(this, Msg::kButtonUp, checked);
}

void MarkControl::choose(std::uint64_t param)
{
    std::uint8_t& held = isRadio() ? radioLatch : checkBoxLatch;
    if (held != 0 || (isRadio() && checked != 0))
        return;
    held = 1;
    look = 1;
    checked = isRadio() ? 1 : std::uint8_t(checked == 0);
    paintMark();
    if (param != 0) {
        look = 5;
        paintMark();
    }
    this->held = 0;
    ControlGroup::Select(static_cast<ControlGroup*>(data), this);
    if (!isRadio())
        ControlGroup::Select(static_cast<CheckBox*>(this)->secondGroup, this);
    if (param != 0)
        reportToParent(this, Msg::kButtonUp, checked);
}

void MarkControl::closeMark()
{
    closeControl(*this);
}

void MarkControl::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    std::uint8_t& latch = isRadio() ? radioLatch : checkBoxLatch;
    switch (code) {
    case Msg::kLButtonDown:
        // A latch still set here is of a press whose release went elsewhere.
        latch = 0;
        choose(param);
        break;
    case Msg::kLButtonUp:
        // The release of a press clears the latch; a release alone (a key)
        // chooses and leaves the latch clear for the next press.
        if (latch == 0)
            choose(param);
        latch = 0;
        break;
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        reportToParent(this, code, param);
        break;
    case Msg::kMouseOver:
        if (!open)
            break;
        look = 5;
        paintMark();
        if (held != 0) {
            look = 4;
            paintMark();
        }
        reportToParent(this, Msg::kMouseOver, 1);
        if (param != 0)
            armBubbleTimer(this, true);
        break;
    case Msg::kMouseNotOver:
        armBubbleTimer(this, false);
        if (!open)
            break;
        look = 6;
        paintMark();
        reportToParent(this, Msg::kMouseNotOver, 1);
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        paintMark();
        break;
    case Msg::kClose:
        closeMark();
        break;
    case Msg::kTimer:
        ShowBubbleHelp(this, bubbleText);
        break;
    default:
        break;
    }
}

} // namespace Tovra
