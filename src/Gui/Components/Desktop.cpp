#include "Gui/Components/Desktop.h"

#include "Core/Trace.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/Application.h"

namespace Tovra::Gui {

namespace {

Desktop*& theDesktop()
{
    static Desktop* desktop = nullptr;
    return desktop;
}

void activateTree(Component& c, int flag)
{
    if (!c.isShown())
        return;
    c.postEvent(IntEvent(EventId::kActivate, flag));
    for (Component* child : c.children())
        activateTree(*child, flag);
}

} // namespace

Desktop::Desktop(const Colour& colour) : Window(colour, colour, nullptr)
{
    Core::TraceScope scope("Gui::Desktop", "constructor");
    theDesktop() = this;
    DeviceInputTarget::setCurrent(this);
}

Desktop::~Desktop()
{
    if (theDesktop() == this)
        theDesktop() = nullptr;
    if (DeviceInputTarget::current() == this)
        DeviceInputTarget::setCurrent(nullptr);
}

Desktop* Desktop::instance()
{
    return theDesktop();
}

void Desktop::postDeviceEvent(const Event& event)
{
    Gui::postEvent(this, event, 0, false);
}

void Desktop::repaintDeviceArea(const Region& area)
{
    invalidate(*this, area);
}

Rect Desktop::deviceBounds() const
{
    return bounds();
}

EventHandler::HandlerFunction Desktop::handlerFor(const Event& event)
{
    switch (event.id) {
    case EventId::kRedraw:
        return handlerFunction(&Desktop::onRedraw);
    case EventId::kChildrenChanged:
        return handlerFunction(&Desktop::activateTopmost);
    case EventId::kValidate:
        return handlerFunction(&Desktop::onDesktopValidate);
    case EventId::kMouseMove:
    case EventId::kMouseDown:
    case EventId::kMouseUp:
        return handlerFunction(&Desktop::onMouse);
    case EventId::kKey:
        return handlerFunction(&Desktop::onKey);
    default:
        return Window::handlerFor(event);
    }
}

void Desktop::invalidate(Component& component)
{
    if (!component.isShown())
        return;
    redrawWalk(*this, component.visibleRegion(), Point{0, 0});
}

void Desktop::invalidate(Component& component, Region region)
{
    const Point o = component.ancestorOffset();
    region.offset(o.x, o.y);
    region.intersect(component.visibleRegion());
    if (region.isEmpty())
        return;
    redrawWalk(*this, region, Point{0, 0});
}

void Desktop::redrawWalk(Component& c, const Region& area, Point offset)
{
    c.postEvent(GenericEvent(EventId::kRedraw), c.getRedrawPriority(), true);
    if (c.getWindow() == &c) {
        Region own = c.shownShape();
        own.intersect(area);
        static_cast<Window&>(c).invalidRegion().unite(own);
    }
    for (Component* d : c.children()) {
        if (d->isShown() && area.intersects(d->bounds().offset(offset.x, offset.y)))
            redrawWalk(*d, area, Point{offset.x + d->bounds().left, offset.y + d->bounds().top});
    }
}

void Desktop::setActiveWindow(Window* window)
{
    if (window == activeWindow_)
        return;
    if (activeWindow_)
        activateTree(*activeWindow_, 0);
    activeWindow_ = window;
    if (window)
        activateTree(*window, 1);
}

Window* Desktop::topmostShownChild() const
{
    for (auto it = children().rbegin(); it != children().rend(); ++it) {
        if ((*it)->isShown())
            return dynamic_cast<Window*>(*it);
    }
    return nullptr;
}

void Desktop::activateTopmost(const Event&)
{
    if (Window* top = topmostShownChild())
        setActiveWindow(top);
}

void Desktop::placeWindow(Window& window)
{
    const Size preferred = window.getPreferredSize();
    const Size minimum = window.getMinimumSize();
    const Size maximum = window.getMaximumSize();
    const Rect b = window.bounds();
    auto fit = [](std::int32_t size, std::int32_t wanted, std::int32_t lo, std::int32_t hi) {
        return size == 0 ? wanted : std::clamp(size, lo, hi);
    };
    const std::int32_t w = fit(b.width() > 0 ? b.width() : 0, preferred.width, minimum.width, maximum.width);
    const std::int32_t h = fit(b.height() > 0 ? b.height() : 0, preferred.height, minimum.height, maximum.height);
    Point place{b.left, b.top};
    if (b.left == 0 && b.top == 0) {
        if (cascadeX_ + w > bounds().right || cascadeY_ + h > bounds().bottom) {
            cascadeX_ = 0;
            cascadeY_ = 0;
        }
        place = Point{cascadeX_, cascadeY_};
        cascadeX_ += 32;
        cascadeY_ += 32;
    }
    window.setBounds(Rect(place, Size{w, h}));
}

void Desktop::setMouseCapture(Component* component)
{
    mouseCapture_ = component;
    if (!component) {
        Point p{-1, -1};
        if (Mouse* mouse = Mouse::instance())
            p = mouse->getPointerPosition();
        postEvent(MouseEvent(EventId::kMouseMove, p.x, p.y, keyboardModifiers()));
    }
}

void Desktop::onRedraw(const Event&)
{
    Graphics g(*this);
    Region background(bounds());
    for (Component* child : children()) {
        if (child->isShown())
            background.subtract(child->bounds().offset(bounds().left, bounds().top));
    }
    g.fillRegion(background, g.pen().background);
}

void Desktop::onDesktopValidate(const Event& event)
{
    const Region& v = static_cast<const ValidateEvent&>(event).region;
    Region copy = v;
    copy.intersect(invalidRegion());
    invalidRegion().subtract(v);
    invalidRegion().intersect(shownShape());
    Screen* screen = Screen::instance();
    if (!screen || !screen->bitmap())
        return;
    for (const Rect& r : copy.rects()) {
        Mouse::PointerGuard guard(r);
        screen->device()->blit(Point{r.left, r.top}, *screen->bitmap(), r);
    }
}

void Desktop::onMouse(const Event& event)
{
    auto e = static_cast<const MouseEvent&>(event);
    Component* start = mouseCapture_ ? mouseCapture_ : this;
    Point p = start->ancestorOffset();
    p.x += start->bounds().left;
    p.y += start->bounds().top;
    Component* candidate = start;
    const std::vector<Component*>* list = &start->children();
    bool searching = true;
    while (searching) {
        searching = false;
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            Component* child = *it;
            if (child->isShown() && child->bounds().contains(Point{e.x - p.x, e.y - p.y})) {
                candidate = child;
                if (!child->children().empty()) {
                    p.x += child->bounds().left;
                    p.y += child->bounds().top;
                    list = &child->children();
                    searching = true;
                }
                break;
            }
        }
    }
    if (candidate == this)
        return;
    if (e.id == EventId::kMouseDown) {
        Window* window = candidate->getWindow();
        if (window && window != this && window != topmostShownChild() && window->isEnabled())
            window->toFront();
    }
    const Point o = candidate->ancestorOffset();
    e.x -= o.x;
    e.y -= o.y;
    candidate->handleEvent(e);
}

void Desktop::onKey(const Event& event)
{
    const auto& key = static_cast<const KeyboardEvent&>(event);
    const bool function = (key.scanCode >= 59 && key.scanCode <= 68) || key.scanCode == 87 || key.scanCode == 88;
    if ((key.modifiers & (Modifier::kAlt | Modifier::kCtrl)) || function) {
        if (Application::instance().handleKeyboardAccelerator(key))
            return;
    }
    if (activeWindow_)
        activeWindow_->handleEvent(key);
}

} // namespace Tovra::Gui
