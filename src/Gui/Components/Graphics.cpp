#include "Gui/Components/Graphics.h"

#include "Gui/Components/Component.h"
#include "Gui/Components/Screen.h"
#include "Gui/Components/Window.h"

#include <algorithm>
#include <cmath>

namespace Tovra::Gui {

Graphics::Graphics(Component& component)
{
    pen_.foreground = standardColour(0);
    pen_.background = standardColour(0);
    Window* window = component.getWindow();
    if (!window)
        return;
    origin_ = component.ancestorOffset();
    visibleRegion_ = component.visibleRegion();
    updateRegion_ = window->invalidRegion();
    updateRegion_.offset(-origin_.x, -origin_.y);
    window->postEvent(ValidateEvent(visibleRegion_), window->getValidatePriority(), false);
    pen_.foreground = component.effectiveForeColour();
    pen_.background = component.effectiveBackColour();
    font_ = window->font();
    if (Screen* screen = Screen::instance())
        target_ = screen->bitmap().get();
}

Graphics::Graphics(Component& component, Measuring)
{
    pen_.foreground = standardColour(0);
    pen_.background = standardColour(0);
    if (Window* window = component.getWindow()) {
        pen_.foreground = component.effectiveForeColour();
        pen_.background = component.effectiveBackColour();
        font_ = window->font();
    }
    if (Screen* screen = Screen::instance())
        target_ = screen->bitmap().get();
}

Region Graphics::clipRegion() const
{
    Region update = updateRegion_;
    update.offset(origin_.x, origin_.y);
    Region clip = visibleRegion_;
    clip.intersect(update);
    return clip;
}

void Graphics::lineIn(const Rect& r, Point a, Point b)
{
    Point start = a;
    Point end = b;
    const std::int32_t lastRow = r.bottom - 1;
    const std::int32_t lastColumn = r.right - 1;
    if (a.x == b.x) {
        if (a.x < r.left || a.x >= r.right)
            return;
        if (std::max(a.y, b.y) < r.top || std::min(a.y, b.y) > lastRow)
            return;
        start.y = std::clamp(a.y, r.top, lastRow);
        if (!(b.y >= r.top && b.y <= lastRow))
            end.y = b.y > a.y ? lastRow : r.top;
    } else if (a.y == b.y) {
        if (a.y < r.top || a.y >= r.bottom)
            return;
        if (std::max(a.x, b.x) < r.left || std::min(a.x, b.x) > lastColumn)
            return;
        start.x = std::clamp(a.x, r.left, lastColumn);
        if (!(b.x >= r.left && b.x <= lastColumn))
            end.x = b.x > a.x ? lastColumn : r.left;
    } else {
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        double tmin = 0;
        double tmax = 1;
        auto edge = [&](double p, double q) {
            // p * t <= q
            if (p == 0)
                return q >= 0;
            const double t = q / p;
            if (p < 0)
                tmin = std::max(tmin, t);
            else
                tmax = std::min(tmax, t);
            return true;
        };
        if (!edge(-dx, a.x - r.left) || !edge(dx, lastColumn - a.x) || !edge(-dy, a.y - r.top) ||
            !edge(dy, lastRow - a.y) || tmax < tmin)
            return;
        start = Point{a.x + std::int32_t(std::trunc(dx * tmin)), a.y + std::int32_t(std::trunc(dy * tmin))};
        end = Point{a.x + std::int32_t(std::trunc(dx * tmax)), a.y + std::int32_t(std::trunc(dy * tmax))};
    }
    target_->drawLine(origin_, start.x, start.y, end.x, end.y, !(end == b), pen_);
}

Point Graphics::drawLine(Point from, Point to)
{
    if (!target_)
        return to;
    const Point a{from.x + origin_.x, from.y + origin_.y};
    const Point b{to.x + origin_.x, to.y + origin_.y};
    Region clip = clipRegion();
    if (a == b) {
        if (clip.contains(a))
            target_->plot(origin_, a.x, a.y, pen_);
        return to;
    }
    clip.intersect(Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1));
    for (const Rect& r : clip.rects())
        lineIn(r, a, b);
    return to;
}

void Graphics::drawPoint(Point point)
{
    const Point p{point.x + origin_.x, point.y + origin_.y};
    if (target_ && clipRegion().contains(p))
        target_->plot(origin_, p.x, p.y, pen_);
}

void Graphics::drawRect(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    Point p = drawLine({rect.left, rect.top}, {rect.left, rect.bottom - 1});
    p = drawLine(p, {rect.right - 1, rect.bottom - 1});
    p = drawLine(p, {rect.right - 1, rect.top});
    drawLine(p, {rect.left, rect.top});
}

void Graphics::drawFocusRect(const Rect& rect)
{
    const Pen saved = pen_;
    pen_.mode = 1;
    pen_.pattern = Pen::kDotted;
    drawRect(rect);
    pen_ = saved;
}

void Graphics::fillRect(const Rect& rect, Colour foreground, Colour background)
{
    if (!rect.isEmpty())
        fillRegion(Region(rect), foreground, background);
}

void Graphics::fillRegion(const Region& region, Colour foreground, Colour background)
{
    if (!target_ || region.isEmpty())
        return;
    Region area = region;
    area.offset(origin_.x, origin_.y);
    Region clip = clipRegion();
    clip.intersect(area);
    Pen pen = pen_;
    pen.foreground = foreground;
    pen.background = background;
    for (const Rect& r : clip.rects())
        target_->fillRect(origin_, r, pen);
}

void Graphics::gradient(const Rect& rect, Colour topColour, Colour bottomColour)
{
    if (!target_ || rect.isEmpty())
        return;
    const Rect full = rect.offset(origin_.x, origin_.y);
    Region clip = clipRegion();
    clip.intersect(full);
    for (const Rect& r : clip.rects())
        target_->gradient(origin_, full, r, topColour, bottomColour);
}

void Graphics::drawBitmap(Point point, const Bitmap& bitmap, const Rect& sourceRect)
{
    if (!target_ || sourceRect.left < 0 || sourceRect.top < 0 || sourceRect.right > bitmap.width() ||
        sourceRect.bottom > bitmap.height())
        return;
    const Rect dest(Point{point.x + origin_.x, point.y + origin_.y}, Size{sourceRect.width(), sourceRect.height()});
    Region clip = clipRegion();
    clip.intersect(dest);
    for (const Rect& r : clip.rects()) {
        const Rect source = r.offset(sourceRect.left - dest.left, sourceRect.top - dest.top);
        target_->blit(r, bitmap, source);
    }
}

void Graphics::copyArea(Point destPoint, const Region& region)
{
    if (!target_ || region.isEmpty())
        return;
    const Rect b = region.bounds();
    const std::int32_t dx = destPoint.x + origin_.x - b.left;
    const std::int32_t dy = destPoint.y + origin_.y - b.top;
    Region moved = region;
    moved.offset(dx, dy);
    Region clip = clipRegion();
    clip.intersect(b.offset(dx, dy));
    clip.intersect(moved);
    const auto& rects = clip.rects();
    auto copyOne = [&](const Rect& r) { target_->blit(r, *target_, r.offset(-dx, -dy)); };
    if (dy > 0)
        std::for_each(rects.rbegin(), rects.rend(), copyOne);
    else
        std::for_each(rects.begin(), rects.end(), copyOne);
}

} // namespace Tovra::Gui
