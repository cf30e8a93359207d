// Marked-up text: the built-in 12-pixel font, the format codes ("|B",
// "|c07", "|n", ...), measuring, word wrapping and drawing.
#pragma once

#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <string>

namespace Tovra {

class System;
struct TvMap;

struct GlyphSet {
    std::uint8_t height = 0;
    const std::uint8_t* glyphs = nullptr;
    const std::uint32_t* offsets = nullptr;
};

struct TextStyle {
    const GlyphSet* glyphSet = nullptr;
    std::uint32_t colour = 0;
    std::uint32_t reserved = 0;
    std::uint8_t reserved1 = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t letterSpacing = 0;
    std::uint8_t lineSpacing = 1;
    std::uint8_t background = 6;
    std::uint8_t styleBits = 0;
};

namespace Style {
inline constexpr std::uint8_t kBold = 0x1;
inline constexpr std::uint8_t kUnderline = 0x2;
inline constexpr std::uint8_t kShadow = 0x10;
} // namespace Style

// The built-in font; the default style exists while the screen is open.
const GlyphSet& builtinGlyphSet();
TextStyle* defaultStyle();
void setDefaultStyle(TextStyle* style);

std::uint32_t TextExtent(System* window, const char* text, const TextStyle* style, int maxWidth, int maxLines,
                         bool raw);
std::uint8_t CharWidth(System* window, unsigned char ch, const GlyphSet* glyphSet);
// Writes line feeds into the text.
std::uint32_t WrapText(System* window, char* text, const TextStyle* style, int maxWidth);
TvMap* DrawText(System* window, const char* text, const TextStyle* style, int maxWidth, int maxLines, int skipCount,
                TvMap* target, int x, int y, bool raw);
// Print tags: 1 colour, 2 placement, 3 background, 4 style bits, 5 width,
// 6 lines, 7 line spacing, 8 skip count, 9 target, 10 raw.
// Frees the image text is drawn into (the screen closes).
void FreeTextScratch();
int PrintAt(System* window, int x, int y, const char* text, TagList tags = {});
int printMessage(System* window, int x, int y, std::uint32_t messageId, TagList tags = {});
void DrawLabelledFrame(System* window, int x, int y, int w, int h, int frameKind, const char* text, int align,
                       std::uint8_t colour, TvMap* target);

std::size_t StripFormatCodes(const char* text, std::string& out);
void MarkHotKeyLetter(const char* text, std::string& out);
int ParseDigits(const char* text, int count);

// Text from outside (names, labels, descriptions) with its bars doubled, so
// that it draws as written.
std::string plainText(const std::string& text);
// A message composed with such text: its product tokens expanded first, then
// every bar doubled.
std::string plainMessage(const char* text);

} // namespace Tovra
