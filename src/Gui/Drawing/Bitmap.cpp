/*
 * Stores indexed pixels as padded rows, bottom row first, and reaches them through two function
 * pointers, getPixel_ and setPixel_, which setDepth picks for the bit depth. Both assign overloads
 * fill the fields and call setDepth, which needs width_ to be set already to work out the stride.
 * The pen-drawing methods turn colours into palette indexes first, then hand single pixels to
 * plotWith, which applies the pattern and the mode. A copy owns its pixels but shares the palette,
 * so a changed palette entry shows in every bitmap that holds it.
 */
#include "Gui/Drawing/Bitmap.h"
#include "Gui/Drawing/DeviceFormat.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Services/ApplicationPathServer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Bitmap";

// Serves bitmaps without a supported depth, so getPixel can call through its pointer without a
// null test.
std::uint32_t getNone(const Bitmap&, std::int32_t, std::int32_t)
{
    return 0;
}
void setNone(Bitmap&, std::int32_t, std::int32_t, std::uint32_t) {}

// Rows are padded to a multiple of 4 bytes. Nine pixels take 4 bytes at depth 1 (40 >> 3 is 5,
// masked to 4), 8 at depth 4 and 12 at depth 8. Other depths keep the old stride.
std::int32_t strideFor(std::int32_t width, std::int32_t depth, std::int32_t old)
{
    switch (depth) {
    case 1:
        return ((width + 31) >> 3) & ~3;
    case 4:
        return ((width + 7) >> 1) & ~3;
    case 8:
        return (width + 3) & ~3;
    default:
        return old;
    }
}

} // namespace

// Holds the pen colours already resolved to palette indexes, which spares plotWith a lookup for
// each painted pixel. It is filled as an aggregate, so field order matters: background comes
// before foreground.
struct Bitmap::PlotContext {
    Point origin;
    Pen pen;
    std::uint32_t backgroundIndex;
    std::uint32_t foregroundIndex;
};

Bitmap::Bitmap() : getPixel_(getNone), setPixel_(setNone)
{
    Core::TraceScope scope(kClass, "constructor");
}

// The accessors take the bitmap as an argument, so the copied pointers work on the copy's own
// pixels.
Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_), height_(other.height_), depth_(other.depth_), stride_(other.stride_),
      pixels_(other.pixels_), palette_(other.palette_), transparentColour_(other.transparentColour_),
      getPixel_(other.getPixel_), setPixel_(other.setPixel_)
{
    Core::TraceScope scope(kClass, "copy constructor");
}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
    Core::TraceScope scope(kClass, "operator=");
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        depth_ = other.depth_;
        stride_ = other.stride_;
        pixels_ = other.pixels_;
        palette_ = other.palette_;
        transparentColour_ = other.transparentColour_;
        getPixel_ = other.getPixel_;
        setPixel_ = other.setPixel_;
    }
    return *this;
}

Bitmap::Bitmap(Size size, std::int32_t depth, std::shared_ptr<Palette> palette, const std::uint8_t* pixelsFirst,
               const std::uint8_t* pixelsLast, Colour transparentColour)
    : getPixel_(getNone), setPixel_(setNone)
{
    Core::TraceScope scope(kClass, "assign constructor");
    assign(size, depth, std::move(palette), pixelsFirst, pixelsLast, transparentColour);
}

// The result of assign is not passed on; a refused image leaves an empty bitmap with depth 0.
Bitmap::Bitmap(const std::uint8_t* image, std::size_t size, std::uint32_t bitsOffset)
    : getPixel_(getNone), setPixel_(setNone)
{
    Core::TraceScope scope(kClass, "memory constructor");
    assign(image, size, bitsOffset);
}

Bitmap::~Bitmap() = default;

// Changes depth, stride and accessors together because they must agree. Sizing the pixel buffer is
// left to the caller.
void Bitmap::setDepth(std::int32_t depth)
{
    depth_ = depth;
    stride_ = strideFor(width_, depth, stride_);
    switch (depth) {
    case 1:
        getPixel_ = [](const Bitmap& b, std::int32_t x, std::int32_t y) -> std::uint32_t {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
            return (b.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
        };
        setPixel_ = [](Bitmap& b, std::int32_t x, std::int32_t y, std::uint32_t index) {
            std::uint8_t& byte = b.row(y)[x >> 3];
            const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
            byte = std::uint8_t((index & 1) ? (byte | bit) : (byte & ~bit));
        };
        break;
    case 4:
        getPixel_ = [](const Bitmap& b, std::int32_t x, std::int32_t y) -> std::uint32_t {
            const std::uint8_t byte = b.row(y)[x >> 1];
            // An even x is the high half of the byte, so x = 4 and x = 5 share byte 2.
            return (x & 1) ? (byte & 0x0F) : (byte >> 4);
        };
        setPixel_ = [](Bitmap& b, std::int32_t x, std::int32_t y, std::uint32_t index) {
            std::uint8_t& byte = b.row(y)[x >> 1];
            // The neighbouring pixel's half is kept, and an index above 15 loses its upper bits.
            byte = std::uint8_t((x & 1) ? ((byte & 0xF0) | (index & 0x0F)) : ((byte & 0x0F) | ((index & 0x0F) << 4)));
        };
        break;
    case 8:
        getPixel_ = [](const Bitmap& b, std::int32_t x, std::int32_t y) -> std::uint32_t { return b.row(y)[x]; };
        setPixel_ = [](Bitmap& b, std::int32_t x, std::int32_t y, std::uint32_t index) {
            b.row(y)[x] = std::uint8_t(index);
        };
        break;
    default:
        getPixel_ = getNone;
        setPixel_ = setNone;
        break;
    }
}

// A given pixel range is copied as it stands, so it should hold stride times height bytes, bottom
// row first, and must not point into this bitmap's own pixels. If either pointer is null, the
// pixels start as index 0.
void Bitmap::assign(Size size, std::int32_t depth, std::shared_ptr<Palette> palette, const std::uint8_t* pixelsFirst,
                    const std::uint8_t* pixelsLast, Colour transparentColour)
{
    Core::TraceScope scope(kClass, "assign");
    width_ = size.width;
    height_ = size.height;
    palette_ = std::move(palette);
    transparentColour_ = transparentColour;
    // Has to come before the buffer is sized below, because it computes stride_.
    setDepth(depth);
    if (pixelsFirst && pixelsLast)
        pixels_.assign(pixelsFirst, pixelsLast);
    else
        pixels_.assign(std::size_t(std::max(stride_, 0)) * std::size_t(std::max(height_, 0)), 0);
}

// The checks work on local values and finish before the first field is written, which is what
// keeps a refused image from changing the bitmap.
bool Bitmap::assign(const std::uint8_t* image, std::size_t size, std::uint32_t bitsOffset)
{
    Core::TraceScope scope(kClass, "memory assign");
    if (!image || size < 40)
        return false;
    const std::uint32_t biSize = Core::loadLittleEndian32(image);
    const std::int32_t width = std::int32_t(Core::loadLittleEndian32(image + 4));
    const std::int32_t height = std::int32_t(Core::loadLittleEndian32(image + 8));
    const std::uint16_t planes = Core::loadLittleEndian16(image + 12);
    const std::uint16_t bitCount = Core::loadLittleEndian16(image + 14);
    const std::uint32_t compression = Core::loadLittleEndian32(image + 16);
    std::uint32_t sizeImage = Core::loadLittleEndian32(image + 20);
    const std::uint32_t clrUsed = Core::loadLittleEndian32(image + 32);
    // A negative height would mean rows stored top first, which row() does not handle, so it is
    // refused.
    if (biSize < 1 || biSize > 1023 || width <= 0 || height <= 0 || planes != 1 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8) || compression != 0)
        return false;
    // A colour count of 0 means the full table for the depth, such as 16 entries at 4 bits.
    const std::uint32_t count = clrUsed != 0 ? clrUsed : (1u << bitCount);
    if (count > (1u << bitCount))
        return false;
    const std::uint64_t tableEnd = std::uint64_t(biSize) + 4ull * count;
    if (tableEnd > size)
        return false;
    // Agrees with strideFor: width 10 at 4 bits gives 71 >> 5 = 2 units of 4 bytes, so 8. The
    // 64-bit arithmetic keeps large dimensions from wrapping before the size checks.
    const std::uint64_t stride = ((std::uint64_t(width) * bitCount + 31) >> 5) << 2;
    const std::uint64_t needed = stride * std::uint64_t(height);
    // strideFor adds up to 31 to the width in signed 32-bit arithmetic, so that sum has to fit.
    if (std::uint64_t(width) + 31 > 0x7FFFFFFFu)
        return false;
    // An uncompressed bitmap may leave biSizeImage 0; it never holds less
    // than its rows.
    if (sizeImage == 0)
        sizeImage = std::uint32_t(std::min<std::uint64_t>(needed, 0xFFFFFFFFu));
    // A computed total beyond 32 bits was capped above and therefore fails here.
    if (sizeImage < needed)
        return false;
    const std::uint64_t start = bitsOffset != 0 ? bitsOffset : tableEnd;
    // A gap between the table and the rows is accepted, an overlap is not.
    if (start < tableEnd || start + needed > size)
        return false;

    width_ = width;
    height_ = height;
    setDepth(bitCount);
    // A new palette is made rather than the old one edited, since other bitmaps may share the old
    // one.
    auto palette = std::make_shared<Palette>(count, 512);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* q = image + biSize + 4 * i;
        // The table stores blue, green, red and a fourth byte that is skipped, while Colour keeps
        // red lowest: hex bytes 10 20 30 become 0xFF102030.
        palette->entry(i) = Colour(0xFF000000u | std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2]);
    }
    palette_ = std::move(palette);
    pixels_.assign(image + start, image + start + needed);
    // The entries just built have 0xFF in their top byte, so 0 matches none of them and blit skips
    // no pixel.
    transparentColour_ = 0;
    return true;
}

bool Bitmap::assignFile(const std::uint8_t* file, std::size_t size)
{
    // The letters "BM" read as a little-endian number give 0x4D42.
    if (!file || size < 14 || Core::loadLittleEndian16(file) != 0x4D42)
        return false;
    const std::uint32_t bfSize = Core::loadLittleEndian32(file + 2);
    const std::uint32_t bfOffBits = Core::loadLittleEndian32(file + 10);
    // The pixel bits lie after the info header, inside the file.
    if (bfSize > size || bfOffBits < 14 + 40 || bfOffBits >= bfSize)
        return false;
    // The file counts offsets from its first byte, assign from the info header. With a 40-byte
    // header and 256 colours, 1078 becomes 1064, which is 40 + 4 * 256. Bytes past bfSize are
    // ignored.
    return assign(file + 14, bfSize - 14, bfOffBits - 14);
}

bool Bitmap::load(const std::string& fileName)
{
    Core::TraceScope scope(kClass, "load");
    const std::string path = Corvane::CorvaneMgr::getStaticHandle().get<Utilities::ApplicationPathServer>()->doGetFilePath(fileName);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file arrives here with size 0 and is refused.
    return assignFile(bytes.data(), bytes.size());
}

Bitmap Bitmap::createForGD(DeviceFormat& device, Size size)
{
    Core::TraceScope scope(kClass, "createForGD");
    return Bitmap(size, device.getModeInfo().depth, device.getPalette());
}

Bitmap Bitmap::createForScreen(Size size)
{
    Core::TraceScope scope(kClass, "createForScreen");
    DeviceFormat* device = screenDeviceFormat();
    TOVRA_ASSERT(device != nullptr);
    // Tested again for builds where the assertion does not stop the program; the caller then gets
    // an empty bitmap.
    if (device == nullptr)
        return Bitmap();
    return createForGD(*device, size);
}

Colour Bitmap::colourAt(std::int32_t x, std::int32_t y) const
{
    return palette_->at(getPixel(x, y));
}

void Bitmap::plotWith(const PlotContext& c, std::int32_t x, std::int32_t y)
{
    // The mask repeats the 8 by 8 pattern from origin in both directions, also for negative
    // offsets: -1 & 7 is 7. The highest bit is the leftmost pixel.
    const bool bit = (c.pen.pattern[std::size_t((y - c.origin.y) & 7)] >> (7 - ((x - c.origin.x) & 7))) & 1;
    if (c.pen.mode == 1) {
        // Inverting leaves pixels under clear pattern bits alone, whereas painting gives them the
        // background.
        if (!bit)
            return;
        const Colour colour = palette_->at(getPixel(x, y));
        // Subtracting from 0xFFFFFF flips the three channels and the top byte is put back:
        // 0xFF0000FF becomes 0xFFFFFF00. The result is the nearest palette entry, so inverting
        // twice restores a pixel only if the palette holds fitting complements.
        setPixel(x, y, palette_->nearestIndex(Colour((0xFFFFFFu - (colour.value() & 0xFFFFFFu)) | (colour.value() & 0xFF000000u))));
        return;
    }
    setPixel(x, y, bit ? c.foregroundIndex : c.backgroundIndex);
}

void Bitmap::plot(Point origin, std::int32_t x, std::int32_t y, const Pen& pen)
{
    const PlotContext c{origin, pen, palette_->nearestIndex(pen.background), palette_->nearestIndex(pen.foreground)};
    plotWith(c, x, y);
}

// The right and bottom edges are excluded, so rectangles that share a border do not touch a pixel
// twice, which would undo an inversion.
void Bitmap::fillRect(Point origin, const Rect& rect, const Pen& pen)
{
    const PlotContext c{origin, pen, palette_->nearestIndex(pen.background), palette_->nearestIndex(pen.foreground)};
    for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
        for (std::int32_t x = rect.left; x < rect.right; ++x)
            plotWith(c, x, y);
    }
}

// Steps one pixel at a time along the longer axis, while the error term e decides when to move
// along the shorter one. This needs only integer arithmetic.
void Bitmap::drawLine(Point origin, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool drawLast,
                      const Pen& pen)
{
    const PlotContext c{origin, pen, palette_->nearestIndex(pen.background), palette_->nearestIndex(pen.foreground)};
    const std::int32_t dx = std::abs(x1 - x0);
    const std::int32_t dy = std::abs(y1 - y0);
    const std::int32_t sx = x1 > x0 ? 1 : -1;
    const std::int32_t sy = y1 > y0 ? 1 : -1;
    std::int32_t x = x0;
    std::int32_t y = y0;
    if (dx < dy) {
        std::int32_t e = 2 * dx - dy;
        while (y != y1) {
            plotWith(c, x, y);
            y += sy;
            if (e >= 0) {
                x += sx;
                e += 2 * (dx - dy);
            } else {
                e += 2 * dx;
            }
        }
    } else {
        // From (0,0) to (4,2), e starts at 0 and alternates between -4 and 0, which plots (0,0),
        // (1,1), (2,1) and (3,2).
        std::int32_t e = 2 * dy - dx;
        while (x != x1) {
            plotWith(c, x, y);
            x += sx;
            if (e >= 0) {
                y += sy;
                e += 2 * (dy - dx);
            } else {
                e += 2 * dy;
            }
        }
    }
    // Both loops stop short of the end point. Joined lines can leave it out so that a shared
    // corner is not inverted twice. A line of zero length draws just this pixel, or nothing.
    if (drawLast)
        plotWith(c, x1, y1);
}

// Copies without scaling: destRect gives only the target's left and top, sourceRect the size.
void Bitmap::blit(const Rect& destRect, const Bitmap& source, const Rect& sourceRect)
{
    if (sourceRect.isEmpty())
        return;
    const Palette& sp = *source.palette_;
    std::vector<std::uint32_t> table(sp.size());
    // Being 64 bits wide, -1 equals no pixel index and so means that nothing is transparent. If
    // several entries match the colour, the last one counts.
    std::int64_t transparent = -1;
    for (std::uint32_t i = 0; i < sp.size(); ++i) {
        table[i] = palette_->nearestIndex(sp.at(i));
        if (sp.at(i) == source.transparentColour_)
            transparent = i;
    }
    const std::int32_t dx = destRect.left - sourceRect.left;
    const std::int32_t dy = destRect.top - sourceRect.top;
    // Source and target may be the same bitmap, so the walk reads pixels before they are
    // overwritten. Moving columns 4 to 8 to 6 to 10 goes from right to left: 8 is read and written
    // to 10 before 6 overwrites it.
    const bool leftToRight = destRect.left < sourceRect.left;
    const bool topToBottom = destRect.top < sourceRect.top;
    for (std::int32_t i = 0; i < sourceRect.height(); ++i) {
        const std::int32_t y = topToBottom ? sourceRect.top + i : sourceRect.bottom - 1 - i;
        for (std::int32_t j = 0; j < sourceRect.width(); ++j) {
            const std::int32_t x = leftToRight ? sourceRect.left + j : sourceRect.right - 1 - j;
            const std::uint32_t index = source.getPixel(x, y);
            if (std::int64_t(index) == transparent)
                continue;
            setPixel(x + dx, y + dy, index < table.size() ? table[index] : 0);
        }
    }
}

// The mask is asked in source coordinates; the top left of sourceRect lands on destPoint.
void Bitmap::fillMask(Point destPoint, const std::function<int(std::int32_t, std::int32_t)>& mask,
                      const Rect& sourceRect, Colour colour)
{
    const std::uint32_t index = palette_->nearestIndex(colour);
    for (std::int32_t y = sourceRect.top; y < sourceRect.bottom; ++y) {
        for (std::int32_t x = sourceRect.left; x < sourceRect.right; ++x) {
            if (mask(x, y) != 0)
                setPixel(destPoint.x + x - sourceRect.left, destPoint.y + y - sourceRect.top, index);
        }
    }
}

void Bitmap::gradient(Point origin, const Rect& fullRect, const Rect& clipRect, Colour topColour, Colour bottomColour)
{
    const double span = double(fullRect.bottom - fullRect.top);
    // Measured from the top of fullRect, so repainting a clipped part gives nearly the same shades
    // as painting it whole. The clip rows must lie within fullRect, or t leaves the range 0 to 1.
    double t = double(clipRect.top - fullRect.top) / span;
    const double step = 1.0 / span;
    // An index the lookup cannot return for a palette with entries, so the first row matches no
    // previous pair.
    std::uint32_t previousFirst = palette_->size();
    std::uint32_t previousSecond = palette_->size();
    for (std::int32_t y = clipRect.top; y < clipRect.bottom; ++y, t += step) {
        auto mix = [t](int a, int b) { return int(a * (1 - t) + b * t); };
        const int r = mix(topColour.red(), bottomColour.red());
        const int g = mix(topColour.green(), bottomColour.green());
        const int b = mix(topColour.blue(), bottomColour.blue());
        std::uint32_t m = palette_->nearestIndex(Colour::fromRgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)));
        const Colour c = palette_->at(m);
        auto clamp = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };
        // The second colour lies as far beyond the wanted one as the first falls short, so a
        // dotted mix averages close to it. For a wanted red of 100 and a first match of 128, it
        // looks for 72.
        std::uint32_t n =
            palette_->nearestIndex(Colour::fromRgb(clamp(2 * r - c.red()), clamp(2 * g - c.green()), clamp(2 * b - c.blue())));
        // Keeps the two indexes in the same roles from row to row, even when nearest and second
        // nearest trade places, so the dots do not shift within a band. After A, B is stored as B,
        // A, a later A, B is swapped and a later B, A is left alone.
        if (!(n == previousSecond && m == previousFirst))
            std::swap(m, n);
        Pen pen;
        pen.pattern = Pen::kDotted;
        // plotWith paints from the indexes given here, so the pen's own colours stay unset.
        const PlotContext context{origin, pen, m, n};
        for (std::int32_t x = clipRect.left; x < clipRect.right; ++x)
            plotWith(context, x, y);
        previousFirst = m;
        previousSecond = n;
    }
}

} // namespace Tovra::Gui
