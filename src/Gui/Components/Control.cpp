#include "Gui/Components/Control.h"

#include "Core/Trace.h"
#include "Gui/Components/Window.h"
#include "Gui/Events/XmlEvent.h"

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
    if (event.id == EventId::kXmlAttr && xmlAttribute(event).name == u"tab-stop")
        return handlerFunction(&Control::xmlTabStop);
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

void Control::xmlTabStop(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlTabStop");
    tabStop_ = parseBoolean(xmlAttribute(event).value);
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
