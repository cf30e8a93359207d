#include "tovra/src/core/system/Float.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <new>

namespace Tovra {

namespace {

void grabUnder(System* sys, Float* f)
{
    GrabTvMap(sys, f->x, f->y, f->image->width, f->image->height, f->backMap);
}

void drawPicture(System* sys, Float* f)
{
    DrawTvMapAt(sys, f->x, f->y, f->image);
}

void place(System* sys, Float* f, int x, int y)
{
    BeginPointerHold(sys);
    HideMouse(sys);
    RestoreTvMap(sys, f->backMap);
    f->x = std::int16_t(x);
    f->y = std::int16_t(y);
    grabUnder(sys, f);
    drawPicture(sys, f);
    ShowMouse();
    EndPointerHold();
}

} // namespace

Float*& floatList()
{
    static Float* list = nullptr;
    return list;
}

Float* AddFloat(System* owner, TvMap* image, int minX, int minY, int maxX, int maxY, int x, int y,
                std::uint8_t userFlag)
{
    if (image == nullptr || maxX < minX || maxY < minY)
        return nullptr;
    if (x < minX || x > maxX)
        x = minX;
    if (y < minY || y > maxY)
        y = minY;
    auto* f = new (std::nothrow) Float;
    if (f == nullptr)
        raiseInternalError(103, "System:AddFloat");
    f->backMap = CreateTvMap(owner, image->width, image->height, kTransparent, TvMapFlag::kPixels);
    if (f->backMap == nullptr) {
        delete f;
        return nullptr;
    }
    f->owner = owner;
    f->image = image;
    f->minX = std::int16_t(minX);
    f->minY = std::int16_t(minY);
    f->maxX = std::int16_t(maxX);
    f->maxY = std::int16_t(maxY);
    f->x = std::int16_t(x);
    f->y = std::int16_t(y);
    f->userFlag = userFlag;
    HideMouse(owner);
    grabUnder(owner, f);
    drawPicture(owner, f);
    ShowMouse();
    Float** tail = &floatList();
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = f;
    return f;
}

void RemoveFloat(System* sys, Float* f)
{
    Float** at = &floatList();
    while (*at != nullptr && *at != f)
        at = &(*at)->next;
    if (f == nullptr || *at == nullptr)
        return;
    *at = f->next;
    HideMouse(sys);
    RestoreTvMap(sys, f->backMap);
    ShowMouse();
    FreeTvMap(sys, f->backMap);
    delete f;
}

void RedrawFloat(System* sys, Float* f)
{
    if (f == nullptr)
        return;
    HideMouse(sys);
    grabUnder(sys, f);
    drawPicture(sys, f);
    ShowMouse();
}

void MoveFloat(System* sys, Float* f, int x, int y)
{
    if (f == nullptr || x < f->minX || x > f->maxX || y < f->minY || y > f->maxY)
        return;
    place(sys, f, x, y);
}

bool DragFloatTo(System* sys, Float* f, int pointerX, int pointerY)
{
    int x = std::min(pointerX - f->grabX, f->maxX - f->image->width);
    int y = std::min(pointerY - f->grabY, f->maxY - f->image->height);
    x = std::max(x, int(f->minX));
    y = std::max(y, int(f->minY));
    if (x == f->x && y == f->y)
        return false;
    place(sys, f, x, y);
    return true;
}

Float* FloatAt(int x, int y)
{
    for (Float* f = floatList(); f != nullptr; f = f->next)
        if (x >= f->x && x <= f->x + f->image->width - 1 && y >= f->y && y <= f->y + f->image->height - 1)
            return f;
    return nullptr;
}

} // namespace Tovra
