// Screen images: a byte per pixel and the five-plane map that restoring
// draws from; the 16-colour palette; the screen dump to a BMP file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Tovra {

class System;

namespace TvMapFlag {
inline constexpr std::int16_t kAllocated = 0x1;
inline constexpr std::int16_t kStatic = 0x2;
inline constexpr std::int16_t kPixels = 0x4;
inline constexpr std::int16_t kPlanes = 0x8;
} // namespace TvMapFlag

inline constexpr std::uint8_t kTransparent = 6;

struct TvMap {
    std::int16_t mapKind = 513;
    std::uint8_t* pixels = nullptr;
    std::uint8_t* planes = nullptr;
    std::int16_t rowLength = 0;
    std::int16_t planeWidth = 0;
    std::int16_t height = 0;
    std::int16_t width = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t frameCount = 1;
    std::int16_t spare1 = 0;
    std::int16_t spare2 = 0;
    std::uint8_t spare3 = 0;
    std::int16_t flags = 0;
};

// fill below 256 is a colour; otherwise it is a TvMap* tiled over the image
// (only when flags is exactly kPixels).
TvMap* CreateTvMap(System* sys, int width, int height, std::uintptr_t fill, int flags);
void FreeTvMap(System* sys, TvMap* map);
void CtoP(System* sys, TvMap* map, bool reuse);
void BlitPlanes(System* sys, int x, int y, const TvMap* map, int srcX, int srcY, int w, int h);
TvMap* GrabTvMap(System* sys, int x, int y, int w, int h, TvMap* map);
TvMap* SaveScreenArea(System* sys, int x, int y, int w, int h);
void RestoreTvMap(System* sys, const TvMap* map);
// At (x, y) of the object's client area, or into the target image.
void DrawTvMap(System* window, int x, int y, TvMap* map, TvMap* target);
void DrawTvMapAt(System* sys, int x, int y, TvMap* map);
void DrawTvMapPart(System* sys, int x, int y, TvMap* map, int srcX, int srcY, int w, int h);
void TileTvMap(System* window, int x, int y, int w, int h, TvMap* map, TvMap* target);
TvMap* RotateTvMap(System* sys, const TvMap* map, int degrees);
void ShadeArea(System* sys, TvMap* map, int x, int y, int w, int h, int passes, const std::uint16_t* table);
// Darkens the pixels of map under those of mask at (x, y) whose colour bit
// is set in colourMask.
void ShadeMasked(System* window, TvMap* map, const TvMap* mask, int x, int y, std::uint16_t colourMask, int passes);

// The palette as red, green, blue.
const std::array<std::array<std::uint8_t, 3>, 16>& legacyPalette();
const std::array<std::uint8_t, 16>& shadeTable();
// Gives the toolkit's screen bitmap the 16 colours.
void BuildPalette();
// Hands one colour to the graphics device's colour table (a device without
// one keeps its colours).
void SetDeviceColour(std::uint32_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The BMP file of the screen (the screen's colours as the display shows them).
std::string screenDumpBytes(const TvMap& screen);
// Asks for a file name and writes the screen to it.
void ScreenDump();

// The built-in pictures; made on first use, freed with the screen.
TvMap* logoPicture();
TvMap* backgroundPattern();
// The track of a scroll bar's slider.
TvMap* trackPattern();
TvMap* iconPicture(int number);
// The requesters' icons: a message, a question, an error and a wait.
TvMap* messageIconPicture();
TvMap* questionIconPicture();
TvMap* errorIconPicture();
TvMap* waitIconPicture();
void freeBuiltinPictures();

} // namespace Tovra
