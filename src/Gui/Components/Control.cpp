#include "Gui/Components/Control.h"

#include "Core/Trace.h"
#include "Gui/Components/Window.h"

namespace Tovra::Gui {

namespace {
constexpr const char* kClass = "Gui::Control";
}

Control::Control(std::u16string id, EventHandler* handler, bool visible, bool tabStop)
    : Component(std::move(id), visible), handler_(handler), tabStop_(tabStop)
{
}

EventHandler::HandlerFunction Control::handlerFor(const Event& event)
{
    if (event.id == EventId::kMouseMove)
        return handlerFunction(&Control::onMouseMove);
    return Component::handlerFor(event);
}

void Control::notifyHandler(std::uint32_t eventId)
{
    Core::TraceScope scope(kClass, "notifyHandler");
    if (getId().empty())
        return;
    EventHandler* target = handler_;
    if (!target) {
        if (Window* window = getWindow())
            target = window->notifyTarget();
    }
    if (target)
        target->postEvent(ControlEvent(eventId, getId(), std::int64_t(reinterpret_cast<std::intptr_t>(this))));
}

bool Control::showsFocus()
{
    Window* window = getWindow();
    return window && window->isFocusVisible() && window->focusedControl() == this;
}

bool Control::applyAttribute(const std::u16string& name, const std::u16string& value)
{
    if (name == u"tab-stop") {
        Core::TraceScope scope(kClass, "xmlTabStop");
        tabStop_ = parseBoolean(value);
        return true;
    }
    return Component::applyAttribute(name, value);
}

void Control::onMouseMove(const Event& event)
{
    Core::TraceScope scope(kClass, "onMouseMove");
    const auto& move = static_cast<const MouseEvent&>(event);
    if (!isEnabled())
        return;
    const bool inside = localVisibleRegion().contains(Point{move.x, move.y});
    if (inside == hover_)
        return;
    if (hover_) {
        hover_ = false;
        if (!pressed_) {
            releaseMouse();
            handleEvent(MouseCaptureEvent(EventId::kMouseCapture, 0));
        }
    } else {
        hover_ = true;
        captureMouse();
        handleEvent(MouseCaptureEvent(EventId::kMouseCapture, 1));
    }
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 5));
}

} // namespace Tovra::Gui
