// What the legacy controls share: the widget colour table, the common tags
// and open steps, closing, and the groups of check boxes and radio buttons.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>

namespace Tovra {

// Twelve groups of colour indexes; group g entry n is colours(g, n) (1-based).
std::uint8_t widgetColour(int group, int entry);
// Outline, edges and corner from four entries of a group, from first on.
void setFrameColours(System& s, int group, int first);

// The common tags of every control; true when the tag was one of them.
bool readCommonTag(System& control, const Tag& tag, bool& noShow);
// Position in the parent's client area; client rectangle defaults.
void placeInParent(System& control);
void defaultClient(System& control, int inset);
// Initial focus: the first control of a window is highlighted.
void initialFocus(System& control, bool highlight);
// The common close: detach, fill with the parent's background, forget.
void closeControl(System& control);
// The frame of a text entry box in its draw state.
void drawEntryFrame(System& box);
// A text entry box placed in its parent with its client area and an id.
void placeEntryBox(System& box);
// Attached to the window list (internal error 53007 when it cannot be),
// with its hot key when it has one.
void attachEntryBox(System& box, std::uint8_t hotKey);
// The control takes the keys, the pointer and the highlight.
void focusControl(System& control);
// Clears pointerTarget, highlighted and selected where they are the object.
void forgetObject(const System* object);

// Check boxes or radio buttons of which one is chosen; the screen that opens
// them fills it.
struct ControlGroup {
    ControlGroup() = default;
    ControlGroup(std::int16_t capacity, std::int16_t selected) : capacity(capacity), selected(selected) {}

    std::int16_t capacity = 0;
    std::int16_t selected = 0;
    std::int16_t last = -1;
    System* members[10] = {};

    // Position -1 appends; 0 to capacity - 1 stores there.
    static bool Add(ControlGroup* group, System* control, int position);
    // The control becomes the selected one; every other member is unchecked
    // and reports so to its parent.
    static void Select(ControlGroup* group, System* control);
};

} // namespace Tovra
