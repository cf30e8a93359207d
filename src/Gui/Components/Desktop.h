// The root window: covers the screen, paints the background where no
// window lies, routes input, keeps the active window, places new windows
// and copies finished areas of the screen bitmap to the device.
#pragma once

#include "Gui/Components/Window.h"
#include "Gui/Device/DeviceInputTarget.h"

namespace Tovra::Gui {

class Desktop : public Window, private DeviceInputTarget {
public:
    explicit Desktop(const Colour& colour);
    ~Desktop() override;

    static Desktop* instance();

    HandlerFunction handlerFor(const Event& event) override;

    void invalidate(Component& component);
    // The region in the component's context coordinates.
    void invalidate(Component& component, Region region);
    void setActiveWindow(Window* window);
    Window* activeWindow() const { return activeWindow_; }
    Window* topmostShownChild() const;
    void placeWindow(Window& window);
    void setMouseCapture(Component* component);
    Component* mouseCapture() const { return mouseCapture_; }

private:
    void postDeviceEvent(const Event& event) override;
    void repaintDeviceArea(const Region& area) override;
    Rect deviceBounds() const override;

    void redrawWalk(Component& c, const Region& area, Point offset);
    void onRedraw(const Event& event);
    void activateTopmost(const Event& event);
    void onDesktopValidate(const Event& event);
    void onMouse(const Event& event);
    void onKey(const Event& event);

    Component* mouseCapture_ = nullptr;
    Window* activeWindow_ = nullptr;
    std::int32_t cascadeX_ = 0;
    std::int32_t cascadeY_ = 0;
};

} // namespace Tovra::Gui
