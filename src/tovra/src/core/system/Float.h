// Floats: pictures on the screen that the user drags with the pointer inside
// an area, with the screen under each kept to put back.
#pragma once

#include <cstdint>

namespace Tovra {

class System;
struct TvMap;

struct Float {
    Float* next = nullptr;
    System* owner = nullptr;
    TvMap* image = nullptr;
    TvMap* backMap = nullptr;
    std::int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    std::int16_t x = 0, y = 0;
    std::int16_t grabX = 0, grabY = 0;
    std::uint8_t userFlag = 0;
    std::uint8_t dragging = 0;
    std::uint8_t hovered = 0;
};

// The floats in the order they were added.
Float*& floatList();

// Null when the area is empty; a start outside the area is its top-left.
Float* AddFloat(System* owner, TvMap* image, int minX, int minY, int maxX, int maxY, int x, int y,
                std::uint8_t userFlag);
void RemoveFloat(System* sys, Float* f);
void RedrawFloat(System* sys, Float* f);
// A position outside the area does nothing.
void MoveFloat(System* sys, Float* f, int x, int y);
// A dragged float follows the pointer less its grab offset, kept inside its
// area; false when it did not move.
bool DragFloatTo(System* sys, Float* f, int pointerX, int pointerY);
// The float under a screen position (edges included), or null.
Float* FloatAt(int x, int y);

} // namespace Tovra
