#include "Gui/Fonts/Font.h"

#include "Core/ByteOrder.h"
#include "Core/ExtLib/TextUtilities.h"
#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/Services/ApplicationPathServer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::FontCollection";

FontCollection* currentCollection = nullptr;

bool hasMagic(const std::uint8_t* bytes, std::size_t size)
{
    return bytes && size >= 4 && std::memcmp(bytes, Font::kMagic, 4) == 0;
}

const Font::Glyph* searchGlyph(const std::vector<Font::Glyph>& glyphs, char16_t code)
{
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                               [](const Font::Glyph& g, char16_t c) { return g.code < c; });
    return it != glyphs.end() && it->code == code ? &*it : nullptr;
}

} // namespace

namespace Font {

std::uint32_t Data::imageEnd(const Glyph& glyph) const
{
    const std::size_t index = std::size_t(&glyph - glyphs.data());
    const std::uint32_t end = index + 1 < glyphs.size() ? glyphs[index + 1].imageColumn : std::uint32_t(bitmap.width());
    return std::max(end, glyph.imageColumn);
}

const Glyph* findGlyph(const Data& font, char16_t character)
{
    if (font.glyphs.empty())
        return nullptr;
    if (const Glyph* glyph = searchGlyph(font.glyphs, character))
        return glyph;
    if (const Glyph* glyph = searchGlyph(font.glyphs, font.defaultChar))
        return glyph;
    return &font.glyphs.front();
}

std::unique_ptr<Data> readRecord(const std::uint8_t* record, std::size_t size)
{
    // Offsets here are from the end of the length field.
    constexpr std::size_t kNameAt = 4;
    auto font = std::make_unique<Data>();
    std::size_t at = kNameAt;
    for (;; at += 2) {
        if (at + 2 > size)
            return nullptr;
        const char16_t unit = Core::loadLittleEndian16(record + at);
        if (unit == 0)
            break;
        font->name.push_back(unit);
    }
    const std::size_t m = (font->name.size() + 1) | 1;
    at = kNameAt + 2 * m;
    if (at + 22 > size)
        return nullptr;
    font->size = Core::loadLittleEndian16(record + at);
    const std::uint32_t width = Core::loadLittleEndian32(record + at + 2);
    const std::uint32_t height = Core::loadLittleEndian32(record + at + 6);
    const std::uint32_t pixelBytes = Core::loadLittleEndian32(record + at + 10);
    font->height = Core::loadLittleEndian16(record + at + 14);
    font->ascent = Core::loadLittleEndian16(record + at + 16);
    font->defaultChar = Core::loadLittleEndian16(record + at + 18);
    const std::uint16_t count = Core::loadLittleEndian16(record + at + 20);
    at += 22;
    if (std::uint64_t(count) * 8 + pixelBytes > size - at)
        return nullptr;
    const std::uint64_t stride = ((std::uint64_t(width) + 31) >> 3) & ~std::uint64_t(3);
    // A row's bytes are counted in 32 bits: its width and 31 must fit.
    if (std::uint64_t(width) + 31 > 0x7FFFFFFFu || height > 0x7FFFFFFFu || stride * height > pixelBytes ||
        font->height > height)
        return nullptr;
    font->glyphs.resize(count);
    for (Glyph& glyph : font->glyphs) {
        glyph.code = Core::loadLittleEndian16(record + at);
        glyph.leftBearing = std::int8_t(record[at + 2]);
        glyph.advanceWidth = std::int8_t(record[at + 3]);
        glyph.imageColumn = Core::loadLittleEndian32(record + at + 4);
        if (glyph.imageColumn > width)
            return nullptr;
        at += 8;
    }
    const Colour blackWhite[2] = {Colour(0xFF000000u), Colour(0xFFFFFFFFu)};
    font->bitmap.assign(Size{std::int32_t(width), std::int32_t(height)}, 1,
                        std::make_shared<Palette>(blackWhite, blackWhite + 2, 2), record + at,
                        record + at + std::size_t(stride * height), Colour(0));
    return font;
}

} // namespace Font

FontCollection::FontCollection()
{
    currentCollection = this;
}

FontCollection::~FontCollection()
{
    deleteFonts(0, fonts_.size());
    if (currentCollection == this)
        currentCollection = nullptr;
}

FontCollection* FontCollection::current()
{
    return currentCollection;
}

bool FontCollection::load(const std::string& fileName)
{
    Core::TraceScope scope(kClass, "load");
    // The program's path, found on the machine's drives.
    const std::u16string path =
        Corvane::CorvaneMgr::getStaticHandle().get<Utilities::ApplicationPathServer>()->doGetFilePath(
            ExtLib::utf8StringToUcs2(fileName));
    const std::unique_ptr<std::istream> in = Core::openProgramFileForReading(ExtLib::ucs2ToUtf8(path));
    if (!in)
        return false;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(*in)), std::istreambuf_iterator<char>());
    return load(bytes.data(), bytes.size());
}

bool FontCollection::load(const std::uint8_t* image, std::size_t size)
{
    if (!hasMagic(image, size))
        return false;
    const std::size_t mark = fonts_.size();
    if (loadRecords(image + 4, size - 4))
        return true;
    deleteFonts(mark, fonts_.size());
    return false;
}

bool FontCollection::loadRecords(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t at = 0;
    for (;;) {
        if (size - at < 4)
            return false;
        const std::uint32_t length = Core::loadLittleEndian32(bytes + at);
        if (length == 0)
            return true;
        if (length < 4 || length > size - at)
            return false;
        std::unique_ptr<Font::Data> font = Font::readRecord(bytes + at + 4, length - 4);
        if (!font)
            return false;
        fonts_.push_back(font.release());
        at += length;
    }
}

void FontCollection::deleteFonts(std::size_t first, std::size_t last)
{
    last = std::min(last, fonts_.size());
    if (first >= last)
        return;
    for (std::size_t i = first; i < last; ++i)
        delete fonts_[i];
    fonts_.erase(fonts_.begin() + std::ptrdiff_t(first), fonts_.begin() + std::ptrdiff_t(last));
}

FontCollection::List FontCollection::fontsNamed(const std::u16string& name) const
{
    const std::u16string wanted = ExtLib::ucs2ToLowerCopy(name);
    List found;
    for (Font::Data* font : fonts_)
        if (ExtLib::ucs2ToLowerCopy(font->name) == wanted)
            found.push_back(font);
    return found;
}

FontCollection::List FontCollection::defaultFamilyFonts() const
{
    return fonts_.empty() ? List() : fontsNamed(fonts_.front()->name);
}

std::vector<std::u16string> FontCollection::familyNames() const
{
    std::vector<std::u16string> names;
    for (const Font::Data* font : fonts_)
        names.push_back(ExtLib::ucs2ToLowerCopy(font->name));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Font::Data* findFont(const std::u16string& name, std::int32_t size)
{
    const FontCollection* collection = FontCollection::current();
    if (!collection)
        return nullptr;
    FontCollection::List candidates = collection->fontsNamed(name);
    if (candidates.empty())
        candidates = collection->defaultFamilyFonts();
    Font::Data* best = nullptr;
    std::int32_t bestDistance = 0;
    for (Font::Data* font : candidates) {
        const std::int32_t distance = std::abs(std::int32_t(font->size) - size);
        if (distance == 0)
            return font;
        if (!best || distance < bestDistance) {
            best = font;
            bestDistance = distance;
        }
    }
    return best;
}

Font::Data* findFont(std::int32_t size)
{
    return findFont(std::u16string(), size);
}

Font::Data* defaultFont()
{
    const FontCollection* collection = FontCollection::current();
    return collection ? collection->firstFont() : nullptr;
}

} // namespace Tovra::Gui
