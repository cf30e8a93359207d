#include "tovra/src/core/controls/Slider.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/WholeArea.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Float.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>

namespace Tovra {

bool readRangeTag(const Tag& t, const SliderRange& r, bool aliases)
{
    const std::uint32_t tag = aliases && t.tag >= 350 && t.tag <= 355 ? t.tag - 110 : t.tag;
    switch (tag) {
    case SLD_MIN:
        r.minimum = std::int32_t(t.value);
        return true;
    case SLD_MAX:
        r.maximum = std::int32_t(t.value);
        return true;
    case SLD_VALUE:
        r.value = std::int32_t(t.value);
        return true;
    case SLD_VERTICAL:
        r.orientation = std::uint8_t(t.value);
        return true;
    case SLD_PAGE:
        if (t.tag != SLD_PAGE)
            return false;
        r.page = std::int32_t(t.value);
        return true;
    default:
        return false;
    }
}

void setTrackColours(System& s, int group, std::uint8_t background)
{
    setFrameColours(s, group, 4);
    s.fillColour = background;
    s.highlightColour = widgetColour(group, 2);
    s.disabledColour = widgetColour(group, 3);
    s.textColour = widgetColour(group, 1);
}

Slider::Slider()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

Slider::~Slider()
{
    if (state != 0)
        Close(this);
}

bool Slider::Open(Slider* s, int list, TagList tags)
{
    Core::TraceScope scope("Slider::Open");
    s->kind = Kind::kSlider;
    s->flags = 0x12000;
    setTrackColours(*s, 9, widgetColour(8, 8));
    bool noShow = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (readRangeTag(t, {s->minimum, s->maximum, s->value, s->orientation, s->page}, false))
                continue;
            switch (t.tag) {
            case SLD_STEP:
                s->step = std::int32_t(t.value);
                break;
            case CTL_PATTERN:
                s->pattern = t.pointer<TvMap>();
                break;
            default:
                readCommonTag(*s, t, noShow);
                break;
            }
        }
    }
    placeInParent(*s);
    defaultClient(*s, 2);
    if (s->id == 0)
        s->id = std::int16_t(NextUniqueId());
    MakeKnob(s);
    s->state = 1;
    s->look = 1;
    AttachSystem(s);
    if (!noShow)
        Paint(s);
    initialFocus(*s, false);
    return true;
}

void Slider::MakeKnob(Slider* s)
{
    const int e = s->trackLength();
    const std::int64_t range = std::int64_t(s->maximum) - s->minimum;
    int length = range == 0 ? e - 1 : int(double(e) * e / double(range + e));
    length = std::max(length, e >= 100 ? 25 : 8);
    s->knobLength = std::int16_t(length);
    s->removeKnob();
    const int w = s->vertical() ? s->clientWidth : length;
    const int h = s->vertical() ? length : s->clientHeight;
    s->knobImage_ = CreateTvMap(s, std::max(w, 1), std::max(h, 1), 5, TvMapFlag::kPixels);
    TvMap* image = s->knobImage_;
    DrawLine(s, 0, 0, w - 1, 0, 7, image);
    DrawLine(s, 0, 0, 0, h - 1, 7, image);
    DrawLine(s, w - 1, 0, w - 1, h - 1, 2, image);
    DrawLine(s, 0, h - 1, w - 1, h - 1, 2, image);
    if (s->vertical()) {
        DrawLine(s, 1, length / 2 - 1, w - 2, length / 2 - 1, 2, image);
        DrawLine(s, 1, length / 2, w - 2, length / 2, 7, image);
    } else {
        DrawLine(s, length / 2 - 1, 1, length / 2 - 1, h - 2, 2, image);
        DrawLine(s, length / 2, 1, length / 2, h - 2, 7, image);
    }
    s->knobOffset_ = s->offsetOf(s->value);
    // A slider already on the screen shows the new knob at once.
    if (s->state != 0)
        Paint(s);
}

void Slider::removeKnob()
{
    RemoveFloat(this, knobFloat_);
    knobFloat_ = nullptr;
    FreeTvMap(this, knobImage_);
    knobImage_ = nullptr;
}

std::int32_t Slider::valueAt(int offset) const
{
    // A track no longer than its knob has no room to move in.
    const int room = trackLength() - knobLength;
    if (room <= 0)
        return 0;
    return std::int32_t((std::int64_t(maximum) - minimum) * offset / room);
}

int Slider::offsetOf(std::int32_t at) const
{
    const std::int64_t range = std::int64_t(maximum) - minimum;
    const int room = std::max(0, trackLength() - knobLength);
    return range == 0 ? 0 : int(std::clamp<std::int64_t>(std::int64_t(room) * at / range, 0, room));
}

int Slider::trackStartX() const
{
    return x + clientX;
}

int Slider::trackStartY() const
{
    return y + clientY;
}

void Slider::PlaceKnob(Slider* s)
{
    s->knobOffset_ = s->offsetOf(s->value);
    if (s->knobFloat_ != nullptr)
        MoveFloat(s, s->knobFloat_, s->trackStartX() + (s->vertical() ? 0 : s->knobOffset_),
                  s->trackStartY() + (s->vertical() ? s->knobOffset_ : 0));
}

void Slider::Move(Slider* s, int x, int y)
{
    const int dx = x - s->x, dy = y - s->y;
    s->x = x;
    s->y = y;
    // The knob, its area and what lies under it move with the track; the
    // window that moves draws them at the new place.
    if (Float* f = s->knobFloat_) {
        f->x = std::int16_t(f->x + dx);
        f->y = std::int16_t(f->y + dy);
        f->minX = std::int16_t(f->minX + dx);
        f->maxX = std::int16_t(f->maxX + dx);
        f->minY = std::int16_t(f->minY + dy);
        f->maxY = std::int16_t(f->maxY + dy);
        f->backMap->x = std::int16_t(f->backMap->x + dx);
        f->backMap->y = std::int16_t(f->backMap->y + dy);
    }
}

void Slider::showKnob()
{
    if (knobImage_ == nullptr)
        return;
    if (knobFloat_ != nullptr) {
        RedrawFloat(this, knobFloat_);
        return;
    }
    // The knob moves along the track only: the other coordinate is fixed at
    // the client's edge.
    const int left = trackStartX(), top = trackStartY();
    const int e = trackLength();
    const int kx = left + (vertical() ? 0 : knobOffset_);
    const int ky = top + (vertical() ? knobOffset_ : 0);
    knobFloat_ = vertical() ? AddFloat(this, knobImage_, left, top, left, top + e, kx, ky, 0)
                            : AddFloat(this, knobImage_, left, top, left + e, top, kx, ky, 0);
}

void Slider::Paint(Slider* s)
{
    if (s->state == 0 || !s->open || (s->flags & SysFlag::kHidden) != 0)
        return;
    HideMouse(s);
    {
        WholeArea whole(*s);
        const std::uint8_t outline = s->outlineColour, dark = s->edgeColour2;
        if (s->look == 5) {
            s->outlineColour = 0;
            s->edgeColour2 = 8;
        }
        if ((s->flags & SysFlag::kThinFrame) == 0)
            DrawFrame(s, 0, 0, s->width, s->height, 6);
        s->outlineColour = outline;
        s->edgeColour2 = dark;
        if (s->look == 1 || s->look == 7) {
            if (s->pattern != nullptr)
                TileTvMap(s, 1, 1, s->width - 3, s->height - 3, s->pattern, nullptr);
            else
                FillArea(s, 2, 2, s->width - 4, s->height - 4, s->fillColour);
        }
    }
    s->showKnob();
    ShowMouse();
}

void Slider::Close(Slider* s)
{
    s->removeKnob();
    FlushMessages(s, 0);
    closeControl(*s);
}

void Slider::jump()
{
    const int pointer = vertical() ? MouseY(this) : MouseX(this);
    const int offset = std::clamp(pointer - knobLength / 2, 0, std::max(0, trackLength() - knobLength));
    const std::int32_t at = valueAt(offset);
    if (at == value)
        return;
    value = at;
    if (parent != nullptr)
        SendMsg(this, parent, Msg::kSetValue, std::uint64_t(std::int64_t(at)), true);
    PlaceKnob(this);
}

void Slider::drag()
{
    if (knobFloat_ == nullptr)
        return;
    knobOffset_ = vertical() ? knobFloat_->y - trackStartY() : knobFloat_->x - trackStartX();
    const std::int32_t at = valueAt(knobOffset_);
    if (at == value)
        return;
    value = at;
    if (parent != nullptr)
        SendMsg(this, parent, Msg::kSetValue, std::uint64_t(std::int64_t(at)), true);
}

void Slider::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kLButtonDown:
        jump();
        break;
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kMouseOver:
    case Msg::kMouseNotOver:
        look = code == Msg::kMouseOver ? 5 : 6;
        Paint(this);
        break;
    case Msg::kSetValue:
        value = std::int32_t(param);
        PlaceKnob(this);
        break;
    case Msg::kFloatSet:
    case Msg::kFloatMoved:
        // The knob was dragged: its place on the track is the value.
        drag();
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
