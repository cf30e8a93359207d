// A track with a knob that stands for a value; the scroll bar's middle.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>

namespace Tovra {

namespace Kind {
inline constexpr std::uint8_t kSlider = 8;
inline constexpr std::uint8_t kScrollBar = 9;
} // namespace Kind

inline constexpr std::uint32_t SLD_MIN = 240;
inline constexpr std::uint32_t SLD_MAX = 241;
inline constexpr std::uint32_t SLD_VALUE = 242;
inline constexpr std::uint32_t SLD_VERTICAL = 245;
inline constexpr std::uint32_t SLD_PAGE = 246;
inline constexpr std::uint32_t SLD_STEP = 247;

// The range a slider or scroll bar is opened with.
struct SliderRange {
    std::int32_t& minimum;
    std::int32_t& maximum;
    std::int32_t& value;
    std::uint8_t& orientation;
    std::int32_t& page;
};
// True when the tag was one of the range's; aliases takes the scroll bar's
// numbers (350 to 355) as well.
bool readRangeTag(const Tag& tag, const SliderRange& range, bool aliases);

// Frame, pressed, disabled and text colours of one group of the widget
// colour table, with the background given.
void setTrackColours(System& s, int group, std::uint8_t background);

class Slider : public System {
public:
    Slider();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Slider() override;

    static bool Open(Slider* slider, int list, TagList tags = {});
    static void Close(Slider* slider);
    static void Paint(Slider* slider);
    static void MakeKnob(Slider* slider);
    static void PlaceKnob(Slider* slider);
    static void Move(Slider* slider, int x, int y);

    bool vertical() const { return orientation == 1; }
    // The track along the axis.
    int trackLength() const { return vertical() ? clientHeight : clientWidth; }
    // The knob's offset from the client's start along the axis.
    int knobOffset() const { return knobOffset_; }

    std::uint8_t orientation = 0;
    std::int32_t maximum = 0;
    std::int32_t minimum = 0;
    std::int32_t page = 1;
    std::int32_t step = 1;
    std::int32_t value = 0;
    std::int16_t knobLength = 0;
    struct TvMap* pattern = nullptr;

    // The knob float and its picture, null while the slider is not shown.
    const struct Float* knobFloat() const { return knobFloat_; }

private:
    void jump();
    void drag();
    void showKnob();
    void removeKnob();
    // The value of a knob offset, counted from 0, and the offset of a value.
    std::int32_t valueAt(int offset) const;
    int offsetOf(std::int32_t value) const;
    // The screen position of the client's start.
    int trackStartX() const;
    int trackStartY() const;

    int knobOffset_ = 0;
    struct Float* knobFloat_ = nullptr;
    struct TvMap* knobImage_ = nullptr;
};

} // namespace Tovra
