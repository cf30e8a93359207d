// A component that takes part in focus cycling, follows the mouse with
// the capture and notifies a handler.
#pragma once

#include "Gui/Components/Component.h"

namespace Tovra::Gui {

class Control : public Component {
public:
    using RedrawControlEvent = IntEvent;
    using MouseCaptureEvent = IntEvent;

    Control(std::u16string id, EventHandler* handler, bool visible, bool tabStop);

    HandlerFunction handlerFor(const Event& event) override;
    virtual bool isTabStop() { return tabStop_; }

    // Posts ControlEvent(id, the control's id, its address) to the handler,
    // or to the window's notify target; nobody for an empty id.
    void notifyHandler(std::uint32_t eventId);
    void setTabStop(bool tabStop) { tabStop_ = tabStop; }
    void setHover(bool hover) { hover_ = hover; }
    bool isHover() const { return hover_; }
    bool isPressed() const { return pressed_; }
    bool showsFocus();
    // Also "tab-stop".

protected:
    void setPressed(bool pressed) { pressed_ = pressed; }

private:
    void onMouseMove(const Event& event);
    void xmlTabStop(const Event& event);

    EventHandler* handler_;
    bool tabStop_;
    bool hover_ = false;
    bool pressed_ = false;
};

} // namespace Tovra::Gui
