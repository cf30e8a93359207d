// The toolkit's geometry: points, rectangles (right and bottom exclusive)
// and regions held as banded, non-overlapping rectangles.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra::Gui {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    Rect() = default;
    Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) : left(l), top(t), right(r), bottom(b) {}
    Rect(Point topLeft, Size size)
        : left(topLeft.x), top(topLeft.y), right(topLeft.x + size.width), bottom(topLeft.y + size.height)
    {
    }

    bool operator==(const Rect&) const = default;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool contains(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    bool containsRect(const Rect& r) const
    {
        return left <= r.left && r.right <= right && top <= r.top && r.bottom <= bottom;
    }
    bool intersects(const Rect& r) const
    {
        return r.top < bottom && top < r.bottom && r.left < right && left < r.right;
    }
    Rect offset(std::int32_t dx, std::int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

// After every operation: no rectangle is empty or overlaps another; the
// rectangles come in bands of equal top and bottom, by increasing top; the
// spans of a band go by increasing left and do not touch.
class Region {
public:
    Region() = default;
    // Holds the rectangle as given, even an empty one.
    explicit Region(const Rect& rect);

    bool isEmpty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }

    void offset(std::int32_t dx, std::int32_t dy);
    // All zero for an empty region.
    Rect bounds() const;
    bool contains(Point point) const;
    bool intersects(const Rect& rect) const;
    // One rectangle of the region holds the whole rectangle.
    bool containsRect(const Rect& rect) const;

    void unite(const Rect& rect);
    void unite(const Region& region);
    void subtract(const Rect& rect);
    void subtract(const Region& region);
    void intersect(const Rect& rect);
    void intersect(const Region& region);

    bool operator==(const Region&) const = default;

private:
    enum class Op { Unite, Subtract, Intersect };
    void combine(const std::vector<Rect>& other, Op op);

    std::vector<Rect> rects_;
};

} // namespace Tovra::Gui
