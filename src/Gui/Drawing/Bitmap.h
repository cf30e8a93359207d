// Indexed-colour bitmaps of 1, 4 and 8 bits with a shared palette, laid out
// as a bottom-up Windows device-independent bitmap, and the pixel-level
// drawing primitives (callers clip first).
#pragma once

#include "Gui/Drawing/Palette.h"
#include "Gui/Drawing/Region.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Gui {

class DeviceFormat;

struct Pen {
    static constexpr std::array<std::uint8_t, 8> kSolid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr std::array<std::uint8_t, 8> kDotted = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

    Colour foreground = 0;
    Colour background = 0;
    std::array<std::uint8_t, 8> pattern = kSolid;
    // 0 paint, 1 invert.
    std::int32_t mode = 0;
};

class Bitmap {
public:
    Bitmap();
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Size size, std::int32_t depth, std::shared_ptr<Palette> palette, const std::uint8_t* pixelsFirst = nullptr,
           const std::uint8_t* pixelsLast = nullptr, Colour transparentColour = 0);
    // A BITMAPINFOHEADER with its colour table of `size` bytes; see assign.
    Bitmap(const std::uint8_t* image, std::size_t size, std::uint32_t bitsOffset);
    ~Bitmap();

    void assign(Size size, std::int32_t depth, std::shared_ptr<Palette> palette,
                const std::uint8_t* pixelsFirst = nullptr, const std::uint8_t* pixelsLast = nullptr,
                Colour transparentColour = 0);
    // Reads a device-independent bitmap held in `size` bytes: header, colour
    // table and, at bitsOffset (0: right after the table), the bottom-up
    // rows. False with the bitmap unchanged when the header is refused or
    // the table or the rows do not lie within the bytes.
    bool assign(const std::uint8_t* image, std::size_t size, std::uint32_t bitsOffset);
    // A whole Windows bitmap file held in memory ("BM" file header first).
    bool assignFile(const std::uint8_t* file, std::size_t size);
    // A Windows bitmap file, named relative to the program's directory.
    bool load(const std::string& fileName);

    // A bitmap in the device's current format: its depth, its palette shared.
    static Bitmap createForGD(DeviceFormat& device, Size size);
    // The same for the program-wide screen's device.
    static Bitmap createForScreen(Size size);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t depth() const { return depth_; }
    std::int32_t stride() const { return stride_; }
    Size size() const { return {width_, height_}; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::vector<std::uint8_t>& pixels() { return pixels_; }
    const std::shared_ptr<Palette>& palette() const { return palette_; }
    Colour transparentColour() const { return transparentColour_; }

    std::uint32_t getPixel(std::int32_t x, std::int32_t y) const { return getPixel_(*this, x, y); }
    void setPixel(std::int32_t x, std::int32_t y, std::uint32_t index) { setPixel_(*this, x, y, index); }
    Colour colourAt(std::int32_t x, std::int32_t y) const;

    void plot(Point origin, std::int32_t x, std::int32_t y, const Pen& pen);
    void fillRect(Point origin, const Rect& rect, const Pen& pen);
    void drawLine(Point origin, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, bool drawLast,
                  const Pen& pen);
    void blit(const Rect& destRect, const Bitmap& source, const Rect& sourceRect);
    void fillMask(Point destPoint, const std::function<int(std::int32_t, std::int32_t)>& mask, const Rect& sourceRect,
                  Colour colour);
    void gradient(Point origin, const Rect& fullRect, const Rect& clipRect, Colour topColour, Colour bottomColour);

private:
    using GetPixel = std::uint32_t (*)(const Bitmap&, std::int32_t, std::int32_t);
    using SetPixel = void (*)(Bitmap&, std::int32_t, std::int32_t, std::uint32_t);
    struct PlotContext;

    void setDepth(std::int32_t depth);
    std::uint8_t* row(std::int32_t y) { return pixels_.data() + std::size_t(height_ - y - 1) * std::size_t(stride_); }
    const std::uint8_t* row(std::int32_t y) const
    {
        return pixels_.data() + std::size_t(height_ - y - 1) * std::size_t(stride_);
    }
    void plotWith(const PlotContext& context, std::int32_t x, std::int32_t y);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t depth_ = 0;
    std::int32_t stride_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::shared_ptr<Palette> palette_;
    Colour transparentColour_ = 0;
    GetPixel getPixel_;
    SetPixel setPixel_;
};

} // namespace Tovra::Gui
