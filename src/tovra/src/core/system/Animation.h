// An animated image in a window: its frames are bands of equal height, one
// under the other; a step shows the next. No clock steps it.
#pragma once

#include <cstdint>

namespace Tovra {

class System;
struct Timer;
struct TvMap;

struct Animation {
    TvMap* image = nullptr;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t delay = 0;
    std::int16_t frame = 0;
    std::uint8_t mode = 0;
    Timer* timer = nullptr;
    System* window = nullptr;
};

// Draws the first frame at (x, y) of the window's client area.
Animation* AnimTvMap(System* window, TvMap* image, int x, int y, int delay, std::uint8_t mode);
void AnimStep(System* window, Animation* animation);
// With a final frame of 0 or more, that frame is left shown.
void StopAnim(System* window, Animation* animation, int finalFrame);

} // namespace Tovra
