#include "Gui/Components/Window.h"

#include "Core/Trace.h"
#include "Gui/Components/Button.h"
#include "Gui/Components/Control.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/XmlEvent.h"
#include "XmlReader/Node.h"

#include <algorithm>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Window";

// Depth first in child order over shown, enabled components.
void collectTabStops(Component* c, std::vector<Control*>& stops)
{
    if (!c->isShown() || !c->isEnabled())
        return;
    if (auto* control = dynamic_cast<Control*>(c); control && control->isTabStop())
        stops.push_back(control);
    for (Component* child : c->children())
        collectTabStops(child, stops);
}

} // namespace

Window::Window(const Colour& foreColour, const Colour& backColour, const Font::Data* font,
               std::shared_ptr<Xml::Node> title)
    : Component(u"", false), font_(font), title_(std::move(title)), notifyTarget_(this)
{
    Core::TraceScope scope(kClass, "constructor");
    if (Desktop* desktop = Desktop::instance(); desktop && desktop != static_cast<Component*>(this))
        desktop->add(this);
    setForeColour(foreColour);
    setBackColour(backColour);
    if (keyboardModifiers() == Modifier::kAlt)
        flags_ = kKeyboardCues;
}

Window::~Window()
{
    if (Desktop* desktop = Desktop::instance(); desktop && desktop->activeWindow() == this)
        desktop->setActiveWindow(nullptr);
}

EventHandler::HandlerFunction Window::handlerFor(const Event& event)
{
    switch (event.id) {
    case EventId::kValidate:
        return handlerFunction(&Window::onValidate);
    case EventId::kVisibilityChanged:
        return handlerFunction(&Window::onSetVisible);
    case EventId::kCentreWindow:
        return handlerFunction(&Window::onCentreWindow);
    case EventId::kKey:
        return handlerFunction(&Window::onChar);
    case EventId::kXmlNode:
        if (static_cast<const XmlNodeEvent&>(event).node->getName() == u"title")
            return handlerFunction(&Window::xmlTitle);
        return Component::handlerFor(event);
    default:
        return Component::handlerFor(event);
    }
}

void Window::doToFront(Component* child)
{
    auto& list = childList();
    auto it = std::find(list.begin(), list.end(), child);
    if (it == list.end() || it + 1 == list.end())
        return;
    list.erase(it);
    list.push_back(child);
}

void Window::doToBack(Component* child)
{
    auto& list = childList();
    auto it = std::find(list.begin(), list.end(), child);
    if (it == list.end() || it == list.begin())
        return;
    list.erase(it);
    list.insert(list.begin(), child);
}

void Window::setTitle(std::shared_ptr<Xml::Node> title)
{
    Core::TraceScope scope(kClass, "setTitle");
    title_ = std::move(title);
    invalidate();
}

void Window::xmlTitle(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlTitle");
    setTitle(static_cast<const XmlNodeEvent&>(event).node->getChildren());
}

void Window::doSetDefaultButton(Control*)
{
    Core::TraceScope scope(kClass, "doSetDefaultButton");
}

void Window::centre()
{
    postEvent(GenericEvent(EventId::kCentreWindow));
}

void Window::cycleFocus(bool forward)
{
    std::vector<Control*> stops;
    collectTabStops(this, stops);
    Control* current = focusedControl();
    if (stops.empty()) {
        setFocus(nullptr);
        return;
    }
    auto at = std::find(stops.begin(), stops.end(), current);
    if (forward) {
        if (!current) {
            setFocus(stops.front());
        } else if (at == stops.end()) {
            setFocus(nullptr);
        } else {
            setFocus(at + 1 == stops.end() ? stops.front() : *(at + 1));
        }
    } else {
        if (!current)
            return;
        if (at == stops.end())
            setFocus(nullptr);
        else
            setFocus(at == stops.begin() ? stops.back() : *(at - 1));
    }
}

void Window::cycleFocusToSibling(bool forward)
{
    Control* current = focusedControl();
    if (!current || !current->getParent())
        return;
    const auto& siblings = current->getParent()->children();
    const std::size_t n = siblings.size();
    std::size_t i = std::size_t(std::find(siblings.begin(), siblings.end(), current) - siblings.begin());
    for (std::size_t step = 0; step < n; ++step) {
        i = forward ? (i + 1) % n : (i + n - 1) % n;
        if (auto* control = dynamic_cast<Control*>(siblings[i])) {
            setFocus(control);
            return;
        }
    }
}

void Window::setFocus(Control* control)
{
    if (control == focus_)
        return;
    Control* oldDefault = getDefaultButton();
    Control* old = focus_;
    focus_ = control;
    const IntEvent redraw(EventId::kRedrawControl, 2);
    if (old)
        old->handleEvent(redraw);
    if (oldDefault && oldDefault != old)
        oldDefault->handleEvent(redraw);
    if (focus_) {
        focus_->handleEvent(GenericEvent(EventId::kFocusGained));
        focus_->handleEvent(redraw);
    }
}

void Window::setShowFocus(bool show)
{
    if (show == showFocus_)
        return;
    showFocus_ = show;
    if (focus_)
        focus_->handleEvent(IntEvent(EventId::kRedrawControl, 2));
}

void Window::setDefaultButton(Control* button)
{
    Control* old = getDefaultButton();
    if (button == old)
        return;
    if (old)
        old->invalidate();
    doSetDefaultButton(button);
    if (button)
        button->invalidate();
}

Control* Window::getDefaultButton()
{
    if (auto* focused = dynamic_cast<Button*>(focusedControl()))
        return focused;
    return doGetDefaultButton();
}

Control* Window::focusedControl()
{
    return focus_ && focus_->isEnabled() && focus_->isShown() ? focus_ : nullptr;
}

bool Window::isActive() const
{
    const Desktop* desktop = Desktop::instance();
    return desktop && desktop->activeWindow() == this;
}

bool Window::isFrontWindow() const
{
    Desktop* desktop = Desktop::instance();
    return desktop && desktop->topmostShownChild() == this;
}

bool Window::isFocusVisible() const
{
    return showFocus_ && isActive();
}

void Window::onValidate(const Event& event)
{
    invalidRegion_.subtract(static_cast<const ValidateEvent&>(event).region);
    invalidRegion_.intersect(shownShape());
}

void Window::onSetVisible(const Event&)
{
    if (Desktop* desktop = Desktop::instance()) {
        desktop->handleEvent(GenericEvent(EventId::kChildrenChanged));
        if (isShown() && bounds().isEmpty())
            desktop->placeWindow(*this);
    }
}

void Window::onCentreWindow(const Event&)
{
    Desktop* desktop = Desktop::instance();
    if (!desktop)
        return;
    const Rect d = desktop->bounds();
    const Rect w = bounds();
    const std::int32_t left = std::max((d.right - d.left - w.width()) / 2, 0);
    const std::int32_t top = std::max((d.bottom - d.top - w.height()) / 2, 0);
    setBounds(Rect(left, top, left + w.width(), top + w.height()));
}

void Window::onChar(const Event& event)
{
    const auto& key = static_cast<const KeyboardEvent&>(event);
    const bool alt = key.modifiers & Modifier::kAlt;
    const bool ctrl = key.modifiers & Modifier::kCtrl;
    const bool shift = key.modifiers & Modifier::kShift;
    if (key.scanCode == 15 && !alt && !ctrl) {
        cycleFocus(!shift);
        setShowFocus(true);
        return;
    }
    if (!alt && !ctrl && !shift) {
        if (Control* focused = focusedControl()) {
            KeyboardEvent copy = key;
            focused->handleEvent(copy);
            if (copy.handled)
                return;
        }
        switch (key.scanCode) {
        case 72:
        case 75:
        case 77:
        case 80:
            if (focusedControl())
                cycleFocusToSibling(key.scanCode == 77 || key.scanCode == 80);
            else
                cycleFocus(true);
            setShowFocus(true);
            break;
        case 1:
            if (auto* cancel = dynamic_cast<Button*>(find(u"cancel")))
                cancel->activate();
            break;
        case 28:
        case 224:
            if (auto* button = dynamic_cast<Button*>(getDefaultButton()))
                button->activate();
            break;
        case 57:
            if (auto* button = dynamic_cast<Button*>(focusedControl()))
                button->activate();
            break;
        default:
            break;
        }
        return;
    }
    if (alt && !ctrl) {
        if (!(flags_ & kKeyboardCues)) {
            flags_ |= kKeyboardCues;
            postToTree(GenericEvent(EventId::kKeyboardCues));
        }
        if (key.character != 0)
            postToTree(KeyboardEvent(EventId::kMnemonic, key.character, key.scanCode, key.modifiers));
        return;
    }
    if (Control* focused = focusedControl())
        focused->handleEvent(key);
}

} // namespace Tovra::Gui
