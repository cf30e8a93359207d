#include "tovra/src/core/controls/ScrollBar.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/WholeArea.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>

namespace Tovra {

namespace {

inline constexpr std::uint16_t kHome = 146;
inline constexpr std::uint16_t kEnd = 147;

} // namespace

ScrollBar::ScrollBar()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

ScrollBar::~ScrollBar()
{
    if (state != 0)
        Close(this);
}

bool ScrollBar::Open(ScrollBar* b, int list, TagList tags)
{
    Core::TraceScope scope("ScrollBar::Open");
    b->kind = Kind::kScrollBar;
    b->flags = 0x12000;
    setTrackColours(*b, 10, widgetColour(9, 8));
    bool noShow = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (readRangeTag(t, {b->minimum, b->maximum, b->value, b->orientation, b->page}, true))
                continue;
            switch (t.tag) {
            case SCB_DELAY1:
                b->firstDelay = std::uint16_t(t.value);
                break;
            case SCB_DELAY2:
                b->repeatDelay = std::uint16_t(t.value);
                break;
            case SCB_STEP:
                b->step = std::int32_t(t.value);
                break;
            default:
                readCommonTag(*b, t, noShow);
                break;
            }
        }
    }
    b->value = std::max(b->value, b->minimum);
    placeInParent(*b);
    defaultClient(*b, 0);
    if (b->id == 0)
        b->id = std::int16_t(NextUniqueId());
    b->state = 1;
    AttachSystem(b);
    HideMouse(b);
    const int cw = b->clientWidth;
    const int ch = b->clientHeight;
    const bool v = b->vertical();
    b->slider_ = std::make_unique<Slider>();
    Slider::Open(b->slider_.get(), 0,
                 {{CTL_X, v ? 0 : ch - 2},
                  {CTL_Y, v ? cw - 2 : 0},
                  {CTL_WIDTH, v ? cw : cw + 3 - 2 * ch},
                  {CTL_HEIGHT, v ? ch + 3 - 2 * cw : ch},
                  {SLD_MIN, b->minimum},
                  {SLD_MAX, b->maximum},
                  {SLD_VALUE, b->value},
                  {SLD_VERTICAL, unsigned(b->orientation)},
                  {CTL_PARENT, static_cast<System*>(b)},
                  {SLD_PAGE, b->page},
                  {CTL_PARENTHOVER, 1},
                  {CTL_PATTERN, trackPattern()},
                  {CTL_THINFRAME, 1},
                  {SLD_STEP, b->step},
                  {CTL_TABSTOP, 0},
                  {CTL_OWNER, static_cast<System*>(b)}});
    const int side = v ? cw : ch;
    b->first_ = std::make_unique<Button>();
    b->second_ = std::make_unique<Button>();
    for (Button* arrow : {b->first_.get(), b->second_.get()}) {
        const bool second = arrow == b->second_.get();
        Button::Open(arrow, 0,
                     {{CTL_X, second && !v ? cw - ch : 0},
                      {CTL_Y, second && v ? ch - cw : 0},
                      {CTL_WIDTH, side},
                      {CTL_HEIGHT, side},
                      {CTL_SYMBOL, v ? (second ? 2 : 1) : (second ? 4 : 3)},
                      {CTL_SYMBOLPOS, 3},
                      {CTL_PARENT, static_cast<System*>(b)},
                      {CTL_PARENTHOVER, 1},
                      {CTL_TABSTOP, 0},
                      {CTL_THINFRAME, 1},
                      {CTL_NOFRAME, 1},
                      {CTL_BGCOLOUR, unsigned(b->fillColour)},
                      {CTL_OWNER, static_cast<System*>(b)}});
    }
    b->look = 1;
    Paint(b);
    ShowMouse();
    initialFocus(*b, false);
    return true;
}

void ScrollBar::Close(ScrollBar* b)
{
    Core::TraceScope scope("ScrollBar::Close");
    if (b->slider_)
        Slider::Close(b->slider_.get());
    for (Button* arrow : {b->first_.get(), b->second_.get()})
        if (arrow != nullptr)
            Button::Close(arrow);
    b->slider_.reset();
    b->first_.reset();
    b->second_.reset();
    FlushMessages(b, 0);
    closeControl(*b);
}

void ScrollBar::Move(ScrollBar* b, int x, int y)
{
    if (b->slider_)
        Slider::Move(b->slider_.get(), x, y);
}

void ScrollBar::paintFrame()
{
    WholeArea whole(*this);
    const int cw = whole.clientWidth(), ch = whole.clientHeight();
    const std::uint8_t outline = outlineColour, dark = edgeColour2;
    if (look == 5) {
        outlineColour = 0;
        edgeColour2 = 8;
    }
    DrawFrame(this, 0, 0, width, height, 6);
    const bool v = vertical();
    const int side = v ? cw : ch;
    const int length = v ? ch : cw;
    // Separators between the arrows and the track.
    auto pair = [&](int at, int light) {
        if (v) {
            DrawLine(this, 1, at, side - 2, at, edgeColour2);
            DrawLine(this, 1, light, side - 3, light, edgeColour1);
        } else {
            DrawLine(this, at, 1, at, side - 2, edgeColour2);
            DrawLine(this, light, 1, light, side - 3, edgeColour1);
        }
    };
    pair(side - 2, side - 1);
    pair(length - side - 1, length - side);
    outlineColour = outline;
    edgeColour2 = dark;
}

void ScrollBar::Paint(ScrollBar* b)
{
    if (b->state == 0 || !b->open || (b->flags & SysFlag::kHidden) != 0)
        return;
    HideMouse(b);
    if (b->look == 1 && b->slider_) {
        b->slider_->value = b->value;
        b->slider_->look = 1;
        Slider::PlaceKnob(b->slider_.get());
        for (Button* arrow : {b->first_.get(), b->second_.get()}) {
            arrow->look = 1;
            Button::Paint(arrow);
        }
    }
    b->paintFrame();
    ShowMouse();
}

bool ScrollBar::changeTo(std::int64_t to)
{
    const std::int32_t next = std::int32_t(std::clamp<std::int64_t>(to, minimum, std::max(minimum, maximum)));
    if (next == value)
        return false;
    value = next;
    if (parent != nullptr)
        SendMsg(this, parent, Msg::kSetValue, std::uint64_t(std::int64_t(value)), true);
    if (slider_)
        SendMsg(this, slider_.get(), Msg::kSetValue, std::uint64_t(std::int64_t(value)), true);
    return true;
}

void ScrollBar::repeat(bool down)
{
    Button* arrow = down ? second_.get() : first_.get();
    bool first = true;
    do {
        const bool moved = down ? value < maximum && changeTo(std::int64_t(value) + step)
                                : value > minimum && changeTo(std::int64_t(value) - step);
        if (moved) {
            Delay(first ? firstDelay : repeatDelay);
            first = false;
        }
        PollInput();
    } while (inputState().leftDown != 0 || inputState().rightDown != 0);
    if (arrow != nullptr) {
        arrow->look = 1;
        Button::Paint(arrow);
    }
}

void ScrollBar::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kMouseOver:
    case Msg::kMouseNotOver: {
        const bool child = sender != nullptr && sender != this &&
                           (sender == slider_.get() || sender == first_.get() || sender == second_.get());
        const int px = MouseX(this), py = MouseY(this);
        if (child && px >= 0 && py >= 0 && px < width && py < height)
            break;
        if (flags & SysFlag::kParentHover) {
            if (parent != nullptr)
                SendMsg(this, parent, code, 1, true);
        } else {
            look = code == Msg::kMouseOver ? 5 : 6;
            Paint(this);
        }
        break;
    }
    case Msg::kSpecialKeyDown:
        switch (std::uint16_t(param)) {
        case kHome:
            changeTo(minimum);
            break;
        case kEnd:
            changeTo(maximum);
            break;
        case Key::kUp:
            if (value > minimum)
                changeTo(std::int64_t(value) - step);
            break;
        case Key::kDown:
            if (value < maximum)
                changeTo(std::int64_t(value) + step);
            break;
        default:
            break;
        }
        break;
    case Msg::kSetValue:
        value = std::int32_t(param);
        if (parent != nullptr)
            SendMsg(this, parent, Msg::kSetValue, param, true);
        if (sender != slider_.get() && slider_)
            SendMsg(this, slider_.get(), Msg::kSetValue, param, true);
        break;
    case Msg::kButtonDown:
        if (sender != nullptr && (sender == first_.get() || sender == second_.get()))
            repeat(sender == second_.get());
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    case Msg::kClose:
        Close(this);
        break;
    default:
        break;
    }
}

} // namespace Tovra
