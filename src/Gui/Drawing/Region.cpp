/*
 * Keeps an area as rectangles in horizontal bands, top to bottom and left to right within a band.
 * Set operations go through combine, which cuts both operands into bands, turns each band into x
 * spans, merges the spans by the operation and builds a new list. The simple cases are settled
 * before that call.
 */
#include "Gui/Drawing/Region.h"

#include <algorithm>

namespace Tovra::Gui {

namespace {

struct Span {
    std::int32_t left;
    std::int32_t right;
    bool operator==(const Span&) const = default;
};

// The sorted, merged spans of the rectangles that cover the row y.
std::vector<Span> spansAt(const std::vector<Rect>& rects, std::int32_t y)
{
    std::vector<Span> spans;
    for (const Rect& r : rects) {
        if (!r.isEmpty() && r.top <= y && y < r.bottom)
            spans.push_back({r.left, r.right});
    }
    // The merge below looks only at the last span, so it needs them ordered by left edge.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        // Spans that merely touch are joined as well: 0 to 5 and 5 to 8 become 0 to 8. This lets
        // equal coverage compare equal between bands.
        if (!merged.empty() && s.left <= merged.back().right)
            merged.back().right = std::max(merged.back().right, s.right);
        else
            merged.push_back(s);
    }
    return merged;
}

// The points where coverage may change, sorted: the x borders of both lists.
template <class Keep>
std::vector<Span> combineSpans(const std::vector<Span>& a, const std::vector<Span>& b, Keep keep)
{
    std::vector<std::int32_t> xs;
    for (const Span& s : a) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    for (const Span& s : b) {
        xs.push_back(s.left);
        xs.push_back(s.right);
    }
    std::sort(xs.begin(), xs.end());
    // Duplicates would produce spans of zero width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    auto inside = [](const std::vector<Span>& spans, std::int32_t x) {
        return std::any_of(spans.begin(), spans.end(), [x](const Span& s) { return s.left <= x && x < s.right; });
    };
    std::vector<Span> out;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        // Coverage cannot change between two neighbouring borders, so testing the left one settles
        // the whole piece. Taking 3 to 5 out of 0 to 10 gives borders 0, 3, 5, 10 and keeps 0 to 3
        // and 5 to 10.
        if (!keep(inside(a, xs[i]), inside(b, xs[i])))
            continue;
        if (!out.empty() && out.back().right == xs[i])
            out.back().right = xs[i + 1];
        else
            out.push_back({xs[i], xs[i + 1]});
    }
    return out;
}

} // namespace

Region::Region(const Rect& rect) : rects_{rect} {}

void Region::offset(std::int32_t dx, std::int32_t dy)
{
    for (Rect& r : rects_)
        r = r.offset(dx, dy);
}

Rect Region::bounds() const
{
    if (rects_.empty())
        return {};
    // Top and bottom come straight from the first and last rectangle, which relies on the band
    // order; left and right need the loop.
    Rect b{rects_.front().left, rects_.front().top, rects_.front().right, rects_.back().bottom};
    for (const Rect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.right = std::max(b.right, r.right);
    }
    return b;
}

bool Region::contains(Point point) const
{
    return std::any_of(rects_.begin(), rects_.end(), [point](const Rect& r) { return r.contains(point); });
}

bool Region::intersects(const Rect& rect) const
{
    return std::any_of(rects_.begin(), rects_.end(), [&rect](const Rect& r) { return r.intersects(rect); });
}

// True only if a single stored rectangle holds all of rect; one spread over two bands gives false.
bool Region::containsRect(const Rect& rect) const
{
    return std::any_of(rects_.begin(), rects_.end(), [&rect](const Rect& r) { return r.containsRect(rect); });
}

// Row by row between the horizontal borders of both operands; a band whose
// spans equal those of the band just above it and that touches it is
// joined to it.
void Region::combine(const std::vector<Rect>& other, Op op)
{
    std::vector<std::int32_t> ys;
    const std::vector<Rect>* lists[] = {&rects_, &other};
    for (const std::vector<Rect>* list : lists) {
        for (const Rect& r : *list) {
            if (r.isEmpty())
                continue;
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<Rect> result;
    result.reserve(rects_.size() * 2);
    std::vector<Span> previous;
    // Index in result where the latest band begins, so that the whole band can be extended
    // downwards.
    std::size_t previousStart = 0;
    std::int32_t previousBottom = 0;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        // No rectangle starts or ends inside a band, so its top row speaks for all its rows.
        const std::vector<Span> a = spansAt(rects_, ys[i]);
        const std::vector<Span> b = spansAt(other, ys[i]);
        std::vector<Span> spans;
        switch (op) {
        case Op::Unite:
            spans = combineSpans(a, b, [](bool x, bool y) { return x || y; });
            break;
        case Op::Subtract:
            spans = combineSpans(a, b, [](bool x, bool y) { return x && !y; });
            break;
        case Op::Intersect:
            spans = combineSpans(a, b, [](bool x, bool y) { return x && y; });
            break;
        }
        // previousBottom stays behind here, so the next band no longer touches the previous one
        // and is not joined across the gap.
        if (spans.empty())
            continue;
        // Uniting rows 0 to 10 with rows 10 to 20 of equal width extends the first rectangle to 20
        // instead of adding a second.
        if (!previous.empty() && previousBottom == ys[i] && spans == previous) {
            for (std::size_t k = previousStart; k < result.size(); ++k)
                result[k].bottom = ys[i + 1];
        } else {
            previousStart = result.size();
            for (const Span& s : spans)
                result.push_back({s.left, ys[i], s.right, ys[i + 1]});
        }
        previous = spans;
        previousBottom = ys[i + 1];
    }
    // Replaced only at the end, because the loop reads rects_ for each band and other may be the
    // very same list.
    rects_ = std::move(result);
}

void Region::unite(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    if (rects_.empty()) {
        rects_ = {rect};
        return;
    }
    combine({rect}, Op::Unite);
}

void Region::unite(const Region& region)
{
    if (rects_.empty()) {
        rects_ = region.rects_;
        return;
    }
    combine(region.rects_, Op::Unite);
}

// Cutting a hole from the middle of one rectangle leaves four: one above, two beside it and one
// below.
void Region::subtract(const Rect& rect)
{
    if (rect.isEmpty() || rects_.empty())
        return;
    combine({rect}, Op::Subtract);
}

void Region::subtract(const Region& region)
{
    if (region.rects_.empty() || rects_.empty())
        return;
    combine(region.rects_, Op::Subtract);
}

// An empty rect gets no early return, unlike in subtract, because it has to clear the region;
// combine then finds no spans to keep.
void Region::intersect(const Rect& rect)
{
    if (rects_.empty())
        return;
    combine({rect}, Op::Intersect);
}

void Region::intersect(const Region& region)
{
    if (rects_.empty())
        return;
    combine(region.rects_, Op::Intersect);
}

} // namespace Tovra::Gui
