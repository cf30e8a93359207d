// How the legacy interface draws: the drawing bracket that holds back keys
// and the pointer, the flush to the display, and the primitives on an
// object's client area (or into a screen image).
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra {

class System;
struct TvMap;

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

struct DrawState {
    std::uint8_t drawNesting = 1;
    std::uint8_t drawDepth = 0;
    std::uint8_t pointerHoldDepth = 0;
    std::uint8_t pointerParked = 0;
    std::uint8_t redrawHold = 0;
    std::uint16_t pointerPresent = 0;
    std::vector<int> savedNesting;
};

DrawState& drawState();
void resetDrawState();

void HideMouse(System* sys);
void ShowMouse();
void BeginPointerHold(System* sys);
void EndPointerHold();
void ParkPointer(System* sys);
std::uint32_t SaveUpdateState(System* window);
void RestoreUpdateState(System* window, std::uint32_t state);
// Shows what was drawn since the last call; false when nothing waited.
bool UpdateScreen();

// The object whose client area cuts the object's drawing: its parent, but
// none for a menu, which is drawn over its parent (a window or the menu
// whose row opened it).
const System* clippingParent(const System* sys);

// The toolkit's screen pixels (palette indexes); null without a screen.
std::uint8_t* screenPixel(int x, int y);
// Tells the toolkit that a screen rectangle changed.
void screenChanged(int x, int y, int w, int h);

void FillArea(System* sys, int x, int y, int w, int h, std::uint8_t colour, TvMap* target = nullptr);
void DrawLine(System* sys, int x1, int y1, int x2, int y2, std::uint8_t colour, TvMap* target = nullptr);
void PlotPixel(System* sys, int x, int y, std::uint8_t colour, TvMap* target = nullptr);
void DrawFrame(System* sys, int x, int y, int w, int h, int kind, TvMap* target = nullptr);
void DrawSymbol(System* sys, int kind, int x, int y, int w, int h, TvMap* target = nullptr);
void DrawDisc(System* sys, int cx, int cy, int r, std::uint8_t colour, bool inBracket);
void DrawCircle(System* sys, int cx, int cy, int r, std::uint8_t lower, std::uint8_t upper, bool inBracket);
// A rectangle of the window's frame size at screen (x, y), dotted and
// inverted: drawing it again at the same place erases it.
void DrawDragOutline(int x, int y, const System* window);

// Where the balloon of a text of that size goes for the object: the image
// at (imageX, imageY) on the screen, the body at (radius, bodyTop) in it.
struct BubbleLayout {
    int bodyWidth = 0, bodyHeight = 0, radius = 0;
    bool above = true;
    int imageX = 0, imageY = 0, imageWidth = 0, imageHeight = 0;
    int bodyTop = 0;
    // Image columns of the tail's tip and of the first of its ten base points.
    int tipX = 0, baseX = 0;
};
BubbleLayout bubbleLayout(const System* sys, int textWidth, int textHeight);
// Draws the balloon over the object until the pointer moves or a key comes.
void ShowBubbleHelp(System* sys, const char* text);

// The program window's title after its first "[" becomes the text; the text
// and a line end also go to the standard output unless the run is blind.
void SetWindowStatus(const char* text);

} // namespace Tovra
