// Where the graphics device sends the input and the repaints its window
// receives: the root window registers itself while it lives.
#pragma once

#include "Gui/Drawing/Region.h"

namespace Tovra::Gui {

class Event;

class DeviceInputTarget {
public:
    // The registered target, or null.
    static DeviceInputTarget* current();
    static void setCurrent(DeviceInputTarget* target);

    virtual void postDeviceEvent(const Event& event) = 0;
    // The area in screen coordinates.
    virtual void repaintDeviceArea(const Region& area) = 0;
    virtual Rect deviceBounds() const = 0;

protected:
    ~DeviceInputTarget() = default;
};

} // namespace Tovra::Gui
