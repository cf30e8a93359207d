#include "tovra/src/core/system/Animation.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <new>

namespace Tovra {

namespace {

void drawFrame(System* window, Animation* a)
{
    const TvMap* image = a->image;
    const int frames = std::max<int>(image->frameCount, 1);
    const int h = image->height / frames;
    const int frame = std::clamp<int>(a->frame, 0, frames - 1);
    DrawTvMapPart(window, window->x + window->clientX + a->x, window->y + window->clientY + a->y, a->image, 0,
                  frame * h, image->width, h);
}

} // namespace

Animation* AnimTvMap(System* window, TvMap* image, int x, int y, int delay, std::uint8_t mode)
{
    if (window == nullptr || image == nullptr)
        return nullptr;
    auto* a = new (std::nothrow) Animation;
    if (a == nullptr)
        raiseInternalError(103, "System:AnimTvMap:anim");
    a->image = image;
    a->x = std::int16_t(x);
    a->y = std::int16_t(y);
    a->delay = std::int16_t(delay);
    a->mode = mode;
    a->window = window;
    HideMouse(window);
    drawFrame(window, a);
    ShowMouse();
    a->timer = AddTimer(window, delay, mode == 2, a);
    return a;
}

void AnimStep(System* window, Animation* a)
{
    if (a == nullptr)
        return;
    ++a->frame;
    if (a->frame >= std::max<int>(a->image->frameCount, 1))
        a->frame = 0;
    HideMouse(window);
    drawFrame(window, a);
    ShowMouse();
}

void StopAnim(System* window, Animation* a, int finalFrame)
{
    if (a == nullptr)
        return;
    DeleteTimer(window, a->timer);
    if (finalFrame >= 0) {
        a->frame = std::int16_t(finalFrame - 1);
        AnimStep(window, a);
    }
    delete a;
}

} // namespace Tovra
