// The toolkit's bitmap fonts: one font's glyph table and one-bit bitmap, the
// font collection read from font files, and lookups by family and size.
#pragma once

#include "Gui/Drawing/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Gui {

struct TextMetrics {
    std::int32_t ascent = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
};

namespace Font {

struct Glyph {
    std::uint16_t code = 0;
    std::int8_t leftBearing = 0;
    std::int8_t advanceWidth = 0;
    std::uint32_t imageColumn = 0;
};

struct Data {
    std::u16string name;
    std::uint16_t size = 0;
    std::uint16_t height = 0;
    std::uint16_t ascent = 0;
    std::uint16_t defaultChar = 0;
    std::vector<Glyph> glyphs;
    Bitmap bitmap;

    std::int32_t descent() const { return std::int32_t(height) - std::int32_t(ascent); }
    // Columns of the glyph's image: up to the next record's, the last one
    // up to the bitmap's width.
    std::uint32_t imageEnd(const Glyph& glyph) const;
};

inline constexpr std::uint8_t kMagic[4] = {0xF0, 0x6E, 0x74, 0x54};

// The record for the character, else for defaultChar, else the first;
// null for an empty table.
const Glyph* findGlyph(const Data& font, char16_t character);

// One font record without its length field; null when a name, count,
// column or the pixel data does not lie within the bytes or the bitmap.
std::unique_ptr<Data> readRecord(const std::uint8_t* record, std::size_t size);

} // namespace Font

class FontCollection {
public:
    using List = std::vector<Font::Data*>;

    // Becomes the current collection.
    FontCollection();
    ~FontCollection();
    FontCollection(const FontCollection&) = delete;
    FontCollection& operator=(const FontCollection&) = delete;

    static FontCollection* current();

    // A font file named relative to the program's directory.
    bool load(const std::string& fileName);
    // A font image held in `size` bytes; a record running past them, or no
    // zero length before their end, fails.
    bool load(const std::uint8_t* image, std::size_t size);
    void deleteFonts(std::size_t first, std::size_t last);

    List fonts() const { return fonts_; }
    List fontsNamed(const std::u16string& name) const;
    List defaultFamilyFonts() const;
    Font::Data* firstFont() const { return fonts_.empty() ? nullptr : fonts_.front(); }
    std::vector<std::u16string> familyNames() const;

private:
    bool loadRecords(const std::uint8_t* bytes, std::size_t size);

    List fonts_;
};

Font::Data* findFont(const std::u16string& name, std::int32_t size);
Font::Data* findFont(std::int32_t size);
Font::Data* defaultFont();

} // namespace Tovra::Gui
