#include "Gui/Components/Component.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/XmlEvent.h"

#include <algorithm>
#include <cstdlib>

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
    if (event.id == EventId::kXmlAttr)
        return handlerFunction(&Component::onXmlAttr);
    return nullptr;
}

void Component::onXmlAttr(const Event& event)
{
    const Xml::Attribute& attribute = *static_cast<const XmlAttrEvent&>(event).attribute;
    applyAttribute(attribute.name, attribute.value);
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

bool Component::applyAttribute(const std::u16string& name, const std::u16string& value)
{
    Rect& b = bounds_;
    if (name == u"id") {
        id_ = value;
    } else if (name == u"bounds") {
        const auto n = parseNumbers(value, 4);
        b = Rect(n[0], n[1], n[2], n[3]);
    } else if (name == u"size") {
        const auto n = parseNumbers(value, 2);
        b.right = b.left + n[0];
        b.bottom = b.top + n[1];
    } else if (name == u"width") {
        b.right = b.left + parseNumbers(value, 1)[0];
    } else if (name == u"height") {
        b.bottom = b.top + parseNumbers(value, 1)[0];
    } else if (name == u"size-hint") {
        const auto n = parseNumbers(value, 2);
        sizeHint_ = Size{n[0], n[1]};
    } else if (name == u"width-hint") {
        sizeHint_.width = parseNumbers(value, 1)[0];
    } else if (name == u"height-hint") {
        sizeHint_.height = parseNumbers(value, 1)[0];
    } else if (name == u"position") {
        const auto n = parseNumbers(value, 2);
        b = Rect(n[0], n[1], n[0] + b.width(), n[1] + b.height());
    } else if (name == u"x") {
        const std::int32_t x = parseNumbers(value, 1)[0];
        b = Rect(x, b.top, x + b.width(), b.bottom);
    } else if (name == u"y") {
        const std::int32_t y = parseNumbers(value, 1)[0];
        b = Rect(b.left, y, b.right, y + b.height());
    } else if (name == u"enabled") {
        setEnabled(parseBoolean(value));
    } else if (name == u"visible") {
        visible_ = parseBoolean(value);
        postEvent(GenericEvent(EventId::kVisibilityChanged));
    } else if (name == u"fgcolor") {
        setForeColour(Colour::fromString(value));
    } else if (name == u"bgcolor") {
        setBackColour(Colour::fromString(value));
    } else {
        return false;
    }
    return true;
}

} // namespace Tovra::Gui
