#include "Gui/Components/Component.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/XmlEvent.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Component";

std::int32_t readNumber(const std::string& text, std::size_t from)
{
    return std::int32_t(std::strtol(text.c_str() + std::min(from, text.size()), nullptr, 10));
}

} // namespace

Component::Component(std::u16string id, bool visible) : id_(std::move(id)), visible_(visible)
{
    Core::TraceScope scope(kClass, "constructor");
}

Component::~Component()
{
    if (parent_)
        invalidate();
    releaseMouse();
    for (Component* child : children_) {
        child->parent_ = nullptr;
        delete child;
    }
    children_.clear();
    if (parent_) {
        std::erase(parent_->children_, this);
        parent_->postEvent(GenericEvent(EventId::kChildrenChanged), 0, true);
        parent_->postEvent(GenericEvent(EventId::kBoundsChanged), 0, true);
    }
}

EventHandler::HandlerFunction Component::handlerFor(const Event& event)
{
    switch (event.id) {
    case EventId::kXmlNode:
        return handlerFunction(&Component::xmlUndefinedNode);
    case EventId::kXmlAttr: {
        static const std::pair<const char16_t*, void (Component::*)(const Event&)> table[] = {
            {u"id", &Component::xmlId},
            {u"bounds", &Component::xmlBounds},
            {u"size", &Component::xmlSize},
            {u"width", &Component::xmlWidth},
            {u"height", &Component::xmlHeight},
            {u"size-hint", &Component::xmlSizeHint},
            {u"width-hint", &Component::xmlWidthHint},
            {u"height-hint", &Component::xmlHeightHint},
            {u"position", &Component::xmlPosition},
            {u"x", &Component::xmlX},
            {u"y", &Component::xmlY},
            {u"enabled", &Component::xmlEnabled},
            {u"visible", &Component::xmlVisible},
            {u"fgcolor", &Component::xmlFgcolor},
            {u"bgcolor", &Component::xmlBgcolor},
        };
        const std::u16string& name = xmlAttribute(event).name;
        for (const auto& [entry, function] : table) {
            if (name == entry)
                return handlerFunction(function);
        }
        return handlerFunction(&Component::xmlUndefinedAttr);
    }
    case EventId::kXmlText:
        return handlerFunction(&Component::xmlTextNotAllowed);
    default:
        return nullptr;
    }
}

const Xml::Attribute& Component::xmlAttribute(const Event& event)
{
    return *static_cast<const XmlAttrEvent&>(event).attribute;
}

std::int32_t Component::xmlNumber(const Event& event)
{
    return parseNumbers(xmlAttribute(event).value, 1)[0];
}

Window* Component::getWindow()
{
    return parent_ ? parent_->getWindow() : nullptr;
}

Region Component::getShape()
{
    return Region(bounds_);
}

Size Component::getPreferredSize()
{
    Size size = getMinimumSize();
    if (sizeHint_.width > 0 && sizeHint_.width > size.width)
        size.width = sizeHint_.width;
    if (sizeHint_.height > 0 && sizeHint_.height > size.height)
        size.height = sizeHint_.height;
    return size;
}

void Component::add(Component* child, Component* before)
{
    Core::TraceScope scope(kClass, "add");
    auto at = before ? std::find(children_.begin(), children_.end(), before) : children_.end();
    children_.insert(at, child);
    child->parent_ = this;
    child->invalidate();
    if (!bounds_.isEmpty()) {
        postEvent(GenericEvent(EventId::kChildrenChanged), 0, true);
        postEvent(GenericEvent(EventId::kBoundsChanged), 0, true);
    }
}

Component* Component::find(const std::u16string& id)
{
    if (id_ == id)
        return this;
    for (Component* child : children_) {
        if (Component* found = child->find(id))
            return found;
    }
    return nullptr;
}

bool Component::isChild(const Component* component) const
{
    return std::find(children_.begin(), children_.end(), component) != children_.end();
}

void Component::setBounds(Rect r)
{
    invalidate();
    if (!bounds_.isEmpty() || !r.isEmpty()) {
        const Size minimum = getMinimumSize();
        const Size maximum = getMaximumSize();
        if (r.width() < minimum.width)
            r.right = r.left + minimum.width;
        else if (r.width() > maximum.width)
            r.right = r.left + maximum.width;
        if (r.height() < minimum.height)
            r.bottom = r.top + minimum.height;
        else if (r.height() > maximum.height)
            r.bottom = r.top + maximum.height;
    }
    bounds_ = r;
    postEvent(GenericEvent(EventId::kBoundsChanged), 0, true);
    invalidate();
}

void Component::moveTo(Point p)
{
    Core::TraceScope scope(kClass, "moveTo");
    if (p.x == bounds_.left && p.y == bounds_.top)
        return;
    const Point oldTopLeft{bounds_.left, bounds_.top};
    const Point parentTopLeft = parent_ ? Point{parent_->bounds_.left, parent_->bounds_.top} : Point{};
    std::optional<Graphics> context;
    if (parent_)
        context.emplace(*parent_);
    Region old = localVisibleRegion();
    old.offset(parentTopLeft.x, parentTopLeft.y);
    const Rect b = old.bounds();
    const std::int32_t dx = p.x - oldTopLeft.x;
    const std::int32_t dy = p.y - oldTopLeft.y;
    bounds_ = bounds_.offset(dx, dy);

    // The pending redraw of the old area moves with the component.
    const Point screenOffset = parent_ ? parent_->ancestorOffset() : Point{};
    if (Window* window = getWindow(); window && !window->invalidRegion().isEmpty()) {
        Region oldOnScreen = old;
        oldOnScreen.offset(screenOffset.x, screenOffset.y);
        Region pending = window->invalidRegion();
        pending.intersect(oldOnScreen);
        window->invalidRegion().subtract(pending);
        pending.offset(dx, dy);
        window->invalidRegion().unite(pending);
    }

    Region now = localVisibleRegion();
    now.offset(parentTopLeft.x, parentTopLeft.y);
    if (context) {
        context->addToUpdateRegion(now);
        context->copyArea(Point{p.x + b.left - oldTopLeft.x, p.y + b.top - oldTopLeft.y}, old);
    }
    Region oldMoved = old;
    oldMoved.offset(dx, dy);
    Region exposed = now;
    exposed.subtract(oldMoved);
    Region left = old;
    left.subtract(now);
    exposed.unite(left);
    if (parent_)
        parent_->invalidate(exposed);
    if (Desktop* desktop = Desktop::instance())
        desktop->invalidRegion().unite(visibleRegion());
}

Point Component::ancestorOffset() const
{
    Point p;
    for (const Component* c = parent_; c; c = c->parent_) {
        p.x += c->bounds_.left;
        p.y += c->bounds_.top;
    }
    return p;
}

Region Component::shownShape()
{
    return isShown() ? getShape() : Region();
}

Region Component::visibleRegion()
{
    Region r = shownShape();
    Component* c = this;
    while (c->parent_ && !r.isEmpty()) {
        Component* p = c->parent_;
        auto it = std::find(p->children_.begin(), p->children_.end(), c);
        for (++it; it != p->children_.end(); ++it) {
            Component* s = *it;
            if (s->isShown() && s->bounds_.intersects(c->bounds_))
                r.subtract(s->shownShape());
        }
        r.offset(p->bounds_.left, p->bounds_.top);
        r.intersect(p->shownShape());
        c = p;
    }
    return r;
}

Region Component::localVisibleRegion()
{
    Region r = visibleRegion();
    const Point o = ancestorOffset();
    r.offset(-o.x, -o.y);
    return r;
}

void Component::setEnabled(bool enabled)
{
    disableCount_ += enabled ? 1 : -1;
    if (disableCount_ != (enabled ? 0 : -1))
        return;
    postToTree(SetEnabledEvent(EventId::kSetEnabled, enabled ? 1 : 0));
    if (Mouse::instance() && Desktop::instance()) {
        const Point p = Mouse::instance()->getPointerPosition();
        Desktop::instance()->postEvent(MouseEvent(EventId::kMouseMove, p.x, p.y, keyboardModifiers()));
    }
}

bool Component::isEnabled() const
{
    for (const Component* c = this; c; c = c->parent_) {
        if (c->disableCount_ < 0)
            return false;
    }
    return true;
}

void Component::setSiblingsEnabled(bool enabled)
{
    if (!parent_)
        return;
    for (Component* sibling : parent_->children_) {
        if (sibling != this)
            sibling->setEnabled(enabled);
    }
}

void Component::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    invalidate();
    visible_ = visible;
    handleEvent(GenericEvent(EventId::kVisibilityChanged));
    if (Mouse::instance())
        postMouseMoveAtPointer(true);
    invalidate();
}

void Component::postMouseMoveAtPointer(bool toCapture)
{
    const Point p = Mouse::instance()->getPointerPosition();
    const MouseEvent move(EventId::kMouseMove, p.x, p.y, keyboardModifiers());
    if (toCapture) {
        if (Component* capture = getMouseCapture())
            capture->handleEvent(move);
    }
    if (Desktop* desktop = Desktop::instance())
        desktop->postEvent(move, -100, false);
}

bool Component::isShown() const
{
    for (const Component* c = this; c; c = c->parent_) {
        if (!c->visible_)
            return false;
    }
    return true;
}

void Component::setForeColour(Colour colour)
{
    Core::TraceScope scope(kClass, "setForeColour");
    if (colour == foreColour_)
        return;
    foreColour_ = colour;
    invalidate();
}

void Component::setBackColour(Colour colour)
{
    Core::TraceScope scope(kClass, "setBackColour");
    if (colour == backColour_)
        return;
    backColour_ = colour;
    invalidate();
}

Colour Component::effectiveForeColour() const
{
    for (const Component* c = this; c; c = c->parent_) {
        if (c->foreColour_.isSet())
            return c->foreColour_;
    }
    return 0;
}

Colour Component::effectiveBackColour() const
{
    for (const Component* c = this; c; c = c->parent_) {
        if (c->backColour_.isSet())
            return c->backColour_;
    }
    return 0;
}

void Component::toFront()
{
    Core::TraceScope scope(kClass, "toFront");
    if (!parent_)
        return;
    const Region before = localVisibleRegion();
    parent_->doToFront(this);
    parent_->postEvent(GenericEvent(EventId::kChildrenChanged), 0, true);
    Region exposed = shownShape();
    exposed.subtract(before);
    invalidate(exposed);
}

void Component::toBack()
{
    Core::TraceScope scope(kClass, "toBack");
    if (!parent_)
        return;
    invalidate();
    parent_->doToBack(this);
    parent_->postEvent(GenericEvent(EventId::kChildrenChanged), 0, true);
}

void Component::invalidate()
{
    if (isShown())
        if (Desktop* desktop = Desktop::instance())
            desktop->invalidate(*this);
}

void Component::invalidate(const Region& region)
{
    if (isShown())
        if (Desktop* desktop = Desktop::instance())
            desktop->invalidate(*this, region);
}

void Component::postToTree(const Event& event)
{
    postEvent(event);
    for (Component* child : children_)
        child->postToTree(event);
}

void Component::captureMouse()
{
    if (Desktop* desktop = Desktop::instance())
        desktop->setMouseCapture(this);
}

void Component::releaseMouse()
{
    if (Desktop* desktop = Desktop::instance()) {
        if (desktop->mouseCapture() == this)
            desktop->setMouseCapture(nullptr);
    }
}

Component* Component::getMouseCapture() const
{
    Desktop* desktop = Desktop::instance();
    return desktop ? desktop->mouseCapture() : nullptr;
}

bool Component::parseBoolean(const std::u16string& text)
{
    std::u16string lower = text;
    ExtLib::ucs2ToLowerInPlace(lower);
    return lower == u"true";
}

int Component::parseAlignment(const std::u16string& text)
{
    std::u16string lower = text;
    ExtLib::ucs2ToLowerInPlace(lower);
    if (lower == u"center")
        return 1;
    if (lower == u"right" || lower == u"bottom")
        return 2;
    if (lower == u"full")
        return 3;
    return 0;
}

std::vector<std::int32_t> Component::parseNumbers(const std::u16string& text, int count)
{
    const std::string narrow = ExtLib::ucs2ToNarrow(text);
    std::vector<std::int32_t> numbers;
    numbers.push_back(readNumber(narrow, 0));
    std::ptrdiff_t comma = -1;
    for (int i = 1; i < count; ++i) {
        const std::size_t found = narrow.find(',', std::size_t(comma + 1));
        comma = found == std::string::npos ? -1 : std::ptrdiff_t(found);
        numbers.push_back(readNumber(narrow, std::size_t(comma + 1)));
    }
    return numbers;
}

void Component::xmlId(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlId");
    id_ = xmlAttribute(event).value;
}

void Component::xmlBounds(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlBounds");
    const auto n = parseNumbers(xmlAttribute(event).value, 4);
    bounds_ = Rect(n[0], n[1], n[2], n[3]);
}

void Component::xmlSize(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlSize");
    const auto n = parseNumbers(xmlAttribute(event).value, 2);
    bounds_.right = bounds_.left + n[0];
    bounds_.bottom = bounds_.top + n[1];
}

void Component::xmlWidth(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlWidth");
    bounds_.right = bounds_.left + xmlNumber(event);
}

void Component::xmlHeight(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlHeight");
    bounds_.bottom = bounds_.top + xmlNumber(event);
}

void Component::xmlSizeHint(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlSizeHint");
    const auto n = parseNumbers(xmlAttribute(event).value, 2);
    sizeHint_ = Size{n[0], n[1]};
}

void Component::xmlWidthHint(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlWidthHint");
    sizeHint_.width = xmlNumber(event);
}

void Component::xmlHeightHint(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlHeightHint");
    sizeHint_.height = xmlNumber(event);
}

void Component::xmlPosition(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlPosition");
    const auto n = parseNumbers(xmlAttribute(event).value, 2);
    bounds_ = Rect(n[0], n[1], n[0] + bounds_.width(), n[1] + bounds_.height());
}

void Component::xmlX(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlX");
    const std::int32_t x = xmlNumber(event);
    bounds_ = Rect(x, bounds_.top, x + bounds_.width(), bounds_.bottom);
}

void Component::xmlY(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlY");
    const std::int32_t y = xmlNumber(event);
    bounds_ = Rect(bounds_.left, y, bounds_.right, y + bounds_.height());
}

void Component::xmlEnabled(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlEnabled");
    setEnabled(parseBoolean(xmlAttribute(event).value));
}

void Component::xmlVisible(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlVisible");
    visible_ = parseBoolean(xmlAttribute(event).value);
    postEvent(GenericEvent(EventId::kVisibilityChanged));
}

void Component::xmlFgcolor(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlFgcolor");
    setForeColour(Colour::fromString(xmlAttribute(event).value));
}

void Component::xmlBgcolor(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlBgcolor");
    setBackColour(Colour::fromString(xmlAttribute(event).value));
}

void Component::xmlUndefinedAttr(const Event&)
{
    Core::TraceScope scope(kClass, "xmlUndefinedAttr");
}

void Component::xmlUndefinedNode(const Event&)
{
    Core::TraceScope scope(kClass, "xmlUndefinedNode");
}

void Component::xmlTextNotAllowed(const Event&)
{
    Core::TraceScope scope(kClass, "xmlTextNotAllowed");
}

void Component::xmlAttrNoAction(const Event&)
{
    Core::TraceScope scope(kClass, "xmlAttrNoAction");
}

void Component::xmlNodeNoAction(const Event&)
{
    Core::TraceScope scope(kClass, "xmlNodeNoAction");
}

void Component::xmlTextNoAction(const Event&)
{
    Core::TraceScope scope(kClass, "xmlTextNoAction");
}

} // namespace Tovra::Gui
