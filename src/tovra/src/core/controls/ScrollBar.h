// A slider between two arrow buttons, stepped by keys and held arrows; the
// list view's rows scroll with it.
#pragma once

#include "tovra/src/core/controls/Slider.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class Button;

inline constexpr std::uint32_t SCB_MIN = 350;
inline constexpr std::uint32_t SCB_MAX = 351;
inline constexpr std::uint32_t SCB_VALUE = 352;
inline constexpr std::uint32_t SCB_VERTICAL = 355;
inline constexpr std::uint32_t SCB_DELAY1 = 356;
inline constexpr std::uint32_t SCB_DELAY2 = 357;
inline constexpr std::uint32_t SCB_STEP = 359;

class ScrollBar : public System {
public:
    ScrollBar();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~ScrollBar() override;

    static bool Open(ScrollBar* bar, int list, TagList tags = {});
    static void Close(ScrollBar* bar);
    static void Paint(ScrollBar* bar);
    static void Move(ScrollBar* bar, int x, int y);

    bool vertical() const { return orientation == 1; }
    Slider* slider() const { return slider_.get(); }
    Button* firstArrow() const { return first_.get(); }
    Button* secondArrow() const { return second_.get(); }

    std::uint8_t orientation = 1;
    std::int32_t maximum = 0;
    std::int32_t minimum = 0;
    std::int32_t value = 0;
    std::int32_t step = 1;
    std::int32_t page = 1;
    std::uint16_t firstDelay = 300;
    std::uint16_t repeatDelay = 100;

private:
    // Sets the value when it changed: the parent and the slider learn it.
    bool changeTo(std::int64_t to);
    void repeat(bool down);
    void paintFrame();

    std::unique_ptr<Slider> slider_;
    std::unique_ptr<Button> first_;
    std::unique_ptr<Button> second_;
};

} // namespace Tovra
