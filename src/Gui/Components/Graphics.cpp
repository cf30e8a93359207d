#include "Gui/Components/Graphics.h"

#include "Gui/Components/Component.h"
#include "Gui/Components/Screen.h"
#include "Gui/Components/Window.h"
#include "XmlReader/Node.h"
#include "XmlReader/Query.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tovra::Gui {

Graphics::Graphics(Component& component)
{
    pen_.foreground = standardColour(0);
    pen_.background = standardColour(0);
    font_ = defaultFont();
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
    textFlags_ = window->flags();
    if (Screen* screen = Screen::instance())
        target_ = screen->bitmap().get();
}

Graphics::Graphics(Component& component, Measuring)
{
    pen_.foreground = standardColour(0);
    pen_.background = standardColour(0);
    font_ = defaultFont();
    if (Window* window = component.getWindow()) {
        pen_.foreground = component.effectiveForeColour();
        pen_.background = component.effectiveBackColour();
        font_ = window->font();
        textFlags_ = window->flags();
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
    const std::int32_t dx = destPoint.x - b.left;
    const std::int32_t dy = destPoint.y - b.top;
    Region moved = region;
    moved.offset(dx + origin_.x, dy + origin_.y);
    Region clip = clipRegion();
    clip.intersect(b.offset(dx + origin_.x, dy + origin_.y));
    clip.intersect(moved);
    const auto& rects = clip.rects();
    auto copyOne = [&](const Rect& r) { target_->blit(r, *target_, r.offset(-dx, -dy)); };
    if (dy > 0)
        std::for_each(rects.rbegin(), rects.rend(), copyOne);
    else
        std::for_each(rects.begin(), rects.end(), copyOne);
}

void Graphics::addToUpdateRegion(const Region& region)
{
    updateRegion_.unite(region);
}

} // namespace Tovra::Gui

namespace Tovra::Gui {

namespace {

// Tab and line feed read as a space; other control characters are skipped.
bool textCharacter(char16_t& c)
{
    if (c == 9 || c == 10)
        c = 32;
    return c >= 32;
}

std::int32_t readSignedInteger(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text)
        narrow.push_back(c < 0x80 ? char(c) : '?');
    return std::int32_t(std::strtol(narrow.c_str(), nullptr, 0));
}

} // namespace

struct Graphics::TextStyle {
    const Font::Data* font;
    Colour colour;
    std::uint32_t flags;
};

Graphics::TextStyle Graphics::saveStyle() const
{
    return {font_, pen_.foreground, textFlags_};
}

void Graphics::restoreStyle(const TextStyle& style)
{
    font_ = style.font;
    pen_.foreground = style.colour;
    textFlags_ = style.flags;
}

TextMetrics Graphics::measureString(const std::u16string& text) const
{
    TextMetrics metrics;
    if (!font_)
        return metrics;
    for (char16_t c : text) {
        if (!textCharacter(c))
            continue;
        if (const Font::Glyph* glyph = Font::findGlyph(*font_, c))
            metrics.width += glyph->advanceWidth + ((textFlags_ & kBold) ? 1 : 0);
    }
    metrics.ascent = font_->ascent;
    metrics.height = font_->height;
    return metrics;
}

void Graphics::measureNodes(const std::shared_ptr<Xml::Node>& nodes, TextMetrics& metrics)
{
    for (std::shared_ptr<Xml::Node> node = nodes; node; node = node->mNext) {
        if (!node->getText().empty()) {
            const TextMetrics part = measureString(node->getText());
            metrics.width += part.width;
            if (!font_)
                continue;
            if (part.ascent > metrics.ascent) {
                metrics.height += part.ascent - metrics.ascent;
                metrics.ascent = part.ascent;
            }
            const std::int32_t descent = part.height - part.ascent;
            if (descent > metrics.height - metrics.ascent)
                metrics.height = metrics.ascent + descent;
            continue;
        }
        const TextStyle saved = saveStyle();
        applyTextStyle(node);
        measureNodes(node->getChildren(), metrics);
        if ((textFlags_ & kItalic) && !(saved.flags & kItalic))
            metrics.width += 3;
        restoreStyle(saved);
    }
}

TextMetrics Graphics::measureText(const std::shared_ptr<Xml::Node>& nodes)
{
    TextMetrics metrics;
    measureNodes(nodes, metrics);
    return metrics;
}

void Graphics::drawGlyphImage(const Region& clip, Point dest, const Rect& source)
{
    const Rect destRect(dest, Size{source.width(), source.height()});
    if (destRect.isEmpty())
        return;
    const Bitmap& image = font_->bitmap;
    auto ink = [&image](std::int32_t x, std::int32_t y) { return int(image.getPixel(x, y)); };
    if (clip.containsRect(destRect)) {
        target_->fillMask(dest, ink, source, pen_.foreground);
        return;
    }
    if (!clip.intersects(destRect))
        return;
    for (const Rect& r : clip.rects()) {
        const Rect piece(std::max(r.left, destRect.left), std::max(r.top, destRect.top),
                         std::min(r.right, destRect.right), std::min(r.bottom, destRect.bottom));
        if (piece.isEmpty())
            continue;
        const Rect from = piece.offset(source.left - dest.x, source.top - dest.y);
        target_->fillMask({piece.left, piece.top}, ink, from, pen_.foreground);
    }
}

Point Graphics::drawString(Point position, std::int32_t baseline, const std::u16string& text)
{
    if (!font_ || text.empty())
        return position;
    const Region clip = clipRegion();
    if (baseline != 0)
        baseline -= font_->ascent;
    const Point start = position;
    const std::int32_t rows = font_->height;
    const bool bold = textFlags_ & kBold;
    const bool italic = textFlags_ & kItalic;
    for (char16_t c : text) {
        if (!textCharacter(c))
            continue;
        const Font::Glyph* glyph = Font::findGlyph(*font_, c);
        if (!glyph)
            continue;
        if (target_) {
            const std::int32_t left = std::int32_t(glyph->imageColumn);
            const std::int32_t right = std::int32_t(font_->imageEnd(*glyph));
            const Point at{origin_.x + position.x + glyph->leftBearing, origin_.y + position.y + baseline};
            for (std::int32_t pass = 0; pass < (bold ? 2 : 1); ++pass) {
                if (!italic) {
                    drawGlyphImage(clip, {at.x + pass, at.y}, Rect(left, 0, right, rows));
                    continue;
                }
                std::int32_t shift = -((font_->descent() + 1) / 2);
                for (std::int32_t bottom = rows; bottom > 0; bottom -= 2, ++shift) {
                    const std::int32_t top = std::max(bottom - 2, 0);
                    drawGlyphImage(clip, {at.x + pass + shift, at.y + top}, Rect(left, top, right, bottom));
                }
            }
        }
        position.x += glyph->advanceWidth + (bold ? 1 : 0);
    }
    if ((textFlags_ & kUnderline) && position.x != start.x) {
        const std::int32_t y = start.y + baseline + font_->ascent + 1;
        drawLine({start.x, y}, {position.x, y});
    }
    return position;
}

Point Graphics::drawNodes(Point position, std::int32_t lineAscent, const std::shared_ptr<Xml::Node>& nodes)
{
    for (std::shared_ptr<Xml::Node> node = nodes; node; node = node->mNext) {
        if (!node->getText().empty()) {
            position = drawString(position, lineAscent, node->getText());
            continue;
        }
        const TextStyle saved = saveStyle();
        applyTextStyle(node);
        position = drawNodes(position, lineAscent, node->getChildren());
        if ((textFlags_ & kItalic) && !(saved.flags & kItalic))
            position.x += 3;
        restoreStyle(saved);
    }
    return position;
}

Point Graphics::drawText(Point position, std::int32_t lineAscent, const std::shared_ptr<Xml::Node>& nodes)
{
    return drawNodes(position, lineAscent, nodes);
}

Point Graphics::drawTextInRect(const Rect& rect, std::int32_t horizontal, std::int32_t vertical,
                               const std::shared_ptr<Xml::Node>& nodes)
{
    const TextMetrics metrics = measureText(nodes);
    std::int32_t x = rect.left;
    if (horizontal == 1)
        x = rect.left + (rect.right - rect.left - metrics.width) / 2;
    else if (horizontal == 2)
        x = rect.right - metrics.width;
    std::int32_t y = rect.top;
    if (vertical == 1 || vertical == 3)
        y = rect.top + (rect.bottom - rect.top - metrics.height) / 2;
    else if (vertical == 2)
        y = rect.bottom - metrics.height;
    return drawText({x, y}, metrics.ascent, nodes);
}

void Graphics::applyTextStyle(const std::shared_ptr<Xml::Node>& element)
{
    const std::u16string& name = element->getName();
    if (name == u"n") {
        textFlags_ = 0;
    } else if (name == u"b") {
        textFlags_ |= kBold;
    } else if (name == u"i") {
        textFlags_ |= kItalic;
    } else if (name == u"u") {
        textFlags_ |= kUnderline;
    } else if (name == u"key") {
        if (textFlags_ & kKeyboardCues)
            textFlags_ |= kUnderline;
    } else if (name == u"font") {
        if (auto face = Xml::attribute(element, "face"))
            font_ = findFont(face->value, font_ ? font_->size : 0);
        if (auto size = Xml::attribute(element, "size"))
            font_ = findFont(font_ ? font_->name : std::u16string(), readSignedInteger(size->value));
        if (auto colour = Xml::attribute(element, "color"))
            pen_.foreground = Colour::fromString(colour->value);
    }
}

} // namespace Tovra::Gui
