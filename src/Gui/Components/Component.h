// The base of every element of the toolkit's screen: a place in the tree,
// bounds in the parent's coordinates, a size hint, enabled and visible
// state and two colours, with the region questions drawing needs.
#pragma once

#include "Gui/Drawing/Colour.h"
#include "Gui/Events/EventHandler.h"
#include "XmlReader/Node.h"

#include <string>
#include <vector>

namespace Tovra::Gui {

class Window;

class Component : public EventHandler {
public:
    using ActivateEvent = IntEvent;
    using SetEnabledEvent = IntEvent;
    using ValidateEvent = Gui::ValidateEvent;
    using MouseEvent = Gui::MouseEvent;
    using KeyboardEvent = Gui::KeyboardEvent;
    using TimerEvent = Gui::TimerEvent;

    Component(std::u16string id, bool visible);
    // Invalidates its area, drops the mouse capture, destroys the children
    // and leaves the parent.
    ~Component() override;

    HandlerFunction handlerFor(const Event& event) override;
    virtual int integerQuery() { return 0; }
    virtual Window* getWindow();
    virtual Region getShape();
    virtual void doToFront(Component*) {}
    virtual void doToBack(Component*) {}
    virtual Size sizeQuery() { return {1, 1}; }
    virtual Size getMinimumSize() { return {1, 1}; }
    virtual Size getMaximumSize() { return {1000000, 1000000}; }
    virtual Size getPreferredSize();
    virtual std::int32_t getRedrawPriority() { return -102; }
    virtual std::int32_t getValidatePriority() { return -103; }

    // At the end when before is null, else in before's place.
    void add(Component* child, Component* before = nullptr);
    Component* find(const std::u16string& id);
    void setId(std::u16string id) { id_ = std::move(id); }
    const std::u16string& getId() const { return id_; }
    Component* getParent() const { return parent_; }
    bool isChild(const Component* component) const;
    const std::vector<Component*>& children() const { return children_; }

    const Rect& bounds() const { return bounds_; }
    void setBounds(Rect rect);
    // Keeps the size and reuses the pixels already on the screen.
    void moveTo(Point point);
    void setSizeHint(Size size) { sizeHint_ = size; }
    Size sizeHint() const { return sizeHint_; }
    Point ancestorOffset() const;
    Region visibleRegion();
    Region localVisibleRegion();
    Region shownShape();

    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setSiblingsEnabled(bool enabled);
    void setVisible(bool visible);
    bool isVisibleFlag() const { return visible_; }
    bool isShown() const;
    void setForeColour(Colour colour);
    void setBackColour(Colour colour);
    Colour foreColour() const { return foreColour_; }
    Colour backColour() const { return backColour_; }
    Colour effectiveForeColour() const;
    Colour effectiveBackColour() const;

    void toFront();
    void toBack();

    void invalidate();
    // In the component's context coordinates (those of its bounds).
    void invalidate(const Region& region);
    void postToTree(const Event& event);
    void captureMouse();
    void releaseMouse();
    Component* getMouseCapture() const;

    static bool parseBoolean(const std::u16string& text);
    static int parseAlignment(const std::u16string& text);
    // The count numbers of a comma-separated list, read as the layout reads
    // them (a missing comma starts the next number at the text's start).
    static std::vector<std::int32_t> parseNumbers(const std::u16string& text, int count);

protected:
    static const Xml::Attribute& xmlAttribute(const Event& event);
    // The attribute's value read as one number.
    static std::int32_t xmlNumber(const Event& event);

    // The layout attributes of the element. The geometry ones write bounds
    // and size hint directly: no clamping, invalidation or event.
    void xmlId(const Event& event);
    void xmlBounds(const Event& event);
    void xmlSize(const Event& event);
    void xmlWidth(const Event& event);
    void xmlHeight(const Event& event);
    void xmlSizeHint(const Event& event);
    void xmlWidthHint(const Event& event);
    void xmlHeightHint(const Event& event);
    void xmlPosition(const Event& event);
    void xmlX(const Event& event);
    void xmlY(const Event& event);
    void xmlEnabled(const Event& event);
    void xmlVisible(const Event& event);
    void xmlFgcolor(const Event& event);
    void xmlBgcolor(const Event& event);
    // Ignored attributes, child elements and text; the NoAction ones are for
    // derived tables that accept and ignore them.
    void xmlUndefinedAttr(const Event& event);
    void xmlUndefinedNode(const Event& event);
    void xmlTextNotAllowed(const Event& event);
    void xmlAttrNoAction(const Event& event);
    void xmlNodeNoAction(const Event& event);
    void xmlTextNoAction(const Event& event);
    // Sets bounds_ with no clamping, invalidation or event.
    void storeBounds(const Rect& rect) { bounds_ = rect; }
    std::vector<Component*>& childList() { return children_; }

private:
    void postMouseMoveAtPointer(bool toCapture);

    std::u16string id_;
    Component* parent_ = nullptr;
    std::vector<Component*> children_;
    Rect bounds_;
    Size sizeHint_;
    std::int32_t disableCount_ = 0;
    bool visible_;
    Colour foreColour_ = 0;
    Colour backColour_ = 0;
};

} // namespace Tovra::Gui
