#include "Gui/Components/Button.h"

#include "Core/ExtLib/TextUtilities.h"
#include "Core/Trace.h"
#include "Gui/Components/Appearance.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Window.h"
#include "Gui/Events/XmlEvent.h"
#include "XmlReader/Query.h"

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Button";

Colour mean(Colour a, Colour b)
{
    return Colour::fromRgb(std::uint8_t((a.red() + b.red()) >> 1), std::uint8_t((a.green() + b.green()) >> 1),
                           std::uint8_t((a.blue() + b.blue()) >> 1));
}

} // namespace

Button::Button(std::u16string id, std::shared_ptr<Xml::Node> title, EventHandler* handler, bool visible, bool tabStop)
    : Button(std::move(id), std::move(title), handler, false, visible, tabStop)
{
}

Button::Button(std::u16string id, std::shared_ptr<Xml::Node> title, EventHandler* handler, bool selected, bool visible,
               bool tabStop)
    : Control(std::move(id), handler, visible, tabStop), title_(std::move(title)), selected_(selected)
{
}

Button::~Button() = default;

EventHandler::HandlerFunction Button::handlerFor(const Event& event)
{
    switch (event.id) {
    case EventId::kRedraw:
        return handlerFunction(&Button::onPaint);
    case EventId::kActivate:
        return handlerFunction(&Button::onActivate);
    case EventId::kSetEnabled:
        return handlerFunction(&Button::onSetEnabled);
    case EventId::kKeyboardCues:
        return handlerFunction(&Button::onShowKeyboardCues);
    case EventId::kMouseDown:
        return handlerFunction(&Button::onMouseDown);
    case EventId::kMouseUp:
        return handlerFunction(&Button::onMouseUp);
    case EventId::kMnemonic:
        return handlerFunction(&Button::onMnemonic);
    case EventId::kSetAsDefault:
        return handlerFunction(&Button::onSetAsDefault);
    case EventId::kRedrawControl:
        return handlerFunction(&Button::onRedrawControl);
    case EventId::kXmlNode:
        if (static_cast<const XmlNodeEvent&>(event).node->getName() == u"button")
            return handlerFunction(&Button::xmlButton);
        return handlerFunction(&Button::xmlNodeNoAction);
    case EventId::kXmlText:
        return handlerFunction(&Button::xmlTextNoAction);
    case EventId::kXmlAttr:
        if (xmlAttribute(event).name == u"default")
            return handlerFunction(&Button::xmlDefault);
        if (xmlAttribute(event).name == u"selected")
            return handlerFunction(&Button::xmlSelected);
        return Control::handlerFor(event);
    default:
        return Control::handlerFor(event);
    }
}

Size Button::getMinimumSize()
{
    Graphics g(*this, Graphics::Measuring{});
    const TextMetrics metrics = g.measureText(title_);
    const Size padding = defaultAppearance().button().padding();
    return {padding.width + metrics.width, padding.height + metrics.height};
}

void Button::setTitle(std::shared_ptr<Xml::Node> title)
{
    title_ = std::move(title);
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 3));
}

void Button::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 4));
    handleEvent(GenericEvent(EventId::kSelectionChanged));
    notifyHandler(EventId::kSelectionChanged);
}

void Button::activate()
{
    Core::TraceScope scope(kClass, "activate");
    handleEvent(GenericEvent(EventId::kButtonActivated));
    notifyHandler(EventId::kButtonActivated);
}

void Button::xmlDefault(const Event&)
{
    Core::TraceScope scope(kClass, "xmlDefault");
    postEvent(GenericEvent(EventId::kSetAsDefault), 0, false);
}

void Button::xmlSelected(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlSelected");
    setSelected(parseBoolean(xmlAttribute(event).value));
}

void Button::onPaint(const Event&)
{
    Core::TraceScope scope(kClass, "onPaint");
    Graphics g(*this);
    const Rect& b = bounds();
    const std::int32_t l = b.left;
    const std::int32_t t = b.top;
    const std::int32_t r = b.right;
    const std::int32_t bo = b.bottom;
    g.pen().background = effectiveBackColour();
    g.pen().foreground = g.pen().background;
    for (const Point p : {Point{l, t}, Point{l, bo - 1}, Point{r - 1, bo - 1}, Point{r - 1, t}})
        g.drawPoint(p);

    const ButtonAppearance& look = defaultAppearance().button();
    const bool enabled = isEnabled();
    const Colour edge = enabled ? look.frameColour() : look.disabledFrameColour();
    const Colour text = enabled ? look.textColour() : look.disabledTextColour();
    Colour face = look.faceColour();
    Colour ring = look.ringColour();
    if (enabled) {
        Desktop* desktop = Desktop::instance();
        Window* window = getWindow();
        if (desktop && desktop->mouseCapture() == this) {
            const bool down = isHover() && isPressed();
            face = down ? look.pressedFaceColour() : look.hotFaceColour();
            ring = down ? look.pressedRingColour() : look.hotRingColour();
        } else if (window && window->isActive() && window->getDefaultButton() == this) {
            face = look.defaultFaceColour();
            ring = look.defaultRingColour();
        }
    }

    g.pen().foreground = mean(g.pen().background, edge);
    g.drawLine({l + 1, t}, {l - 1, t + 2});
    g.drawLine({l, bo - 2}, {l + 2, bo});
    g.drawLine({r - 2, bo - 1}, {r, bo - 3});
    g.drawLine({r - 1, t + 1}, {r - 3, t - 1});

    g.pen().foreground = edge;
    const Point outline[] = {{l, t + 2},     {l, bo - 3}, {l + 2, bo - 1}, {r - 3, bo - 1}, {r - 1, bo - 3},
                             {r - 1, t + 2}, {r - 3, t},  {l + 2, t},      {l, t + 2}};
    for (std::size_t i = 1; i < std::size(outline); ++i)
        g.drawLine(outline[i - 1], outline[i]);

    g.pen().foreground = ring;
    g.drawRect(Rect(l + 2, t + 1, r - 2, bo - 1));
    g.drawRect(Rect(l + 1, t + 2, r - 1, bo - 2));
    g.fillRect(Rect(l + 3, t + 3, r - 3, bo - 3), face, face);
    if (showsFocus())
        g.drawFocusRect(Rect(l + 2, t + 2, r - 2, bo - 2));

    g.pen().foreground = text;
    g.drawTextInRect(b, 1, 1, title_);
}

void Button::onActivate(const Event&)
{
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 1));
}

void Button::onSetEnabled(const Event& event)
{
    if (static_cast<const IntEvent&>(event).value == 0) {
        setHover(false);
        setPressed(false);
        releaseMouse();
    }
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 0));
}

void Button::onShowKeyboardCues(const Event&)
{
    if (Xml::findNode(title_, "key"))
        handleEvent(RedrawControlEvent(EventId::kRedrawControl, 3));
}

void Button::onMouseDown(const Event&)
{
    Core::TraceScope scope(kClass, "onMouseDown");
    if (!isEnabled())
        return;
    setPressed(true);
    if (Window* window = getWindow())
        window->setFocus(this);
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 6));
}

void Button::onMouseUp(const Event&)
{
    Core::TraceScope scope(kClass, "onMouseUp");
    if (!isEnabled())
        return;
    if (isPressed()) {
        if (isHover())
            activate();
        else
            releaseMouse();
    } else if (!isHover()) {
        releaseMouse();
    }
    setPressed(false);
    handleEvent(RedrawControlEvent(EventId::kRedrawControl, 7));
}

void Button::onMnemonic(const Event& event)
{
    Core::TraceScope scope(kClass, "onMnemonic");
    if (!isEnabled() || !isShown())
        return;
    const std::shared_ptr<Xml::Node> key = Xml::findNode(title_, "key");
    if (!key || !key->getChildren() || key->getChildren()->getText().empty())
        return;
    const std::u16string first = ExtLib::ucs2ToUpperCopy(key->getChildren()->getText().substr(0, 1));
    if (first[0] == static_cast<const KeyboardEvent&>(event).character)
        activate();
}

void Button::onSetAsDefault(const Event&)
{
    if (Window* window = getWindow())
        window->setDefaultButton(this);
}

void Button::onRedrawControl(const Event& event)
{
    if (static_cast<const IntEvent&>(event).value != 1) {
        invalidate();
        return;
    }
    Window* window = getWindow();
    if (window && (window->getDefaultButton() == this || window->focusedControl() == this))
        handleEvent(RedrawControlEvent(EventId::kRedrawControl, 2));
}

void Button::xmlButton(const Event& event)
{
    Core::TraceScope scope(kClass, "xmlButton");
    setTitle(static_cast<const XmlNodeEvent&>(event).node->getChildren());
}

} // namespace Tovra::Gui
