// Components, controls, windows and the desktop on a screen of the
// offscreen display: attributes, enabled state, focus cycling, key and
// mouse routing, window placement, drawing contexts and the mouse ring.
#include "Core/Trace.h"
#include "Gui/Components/Control.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Mouse.h"
#include "Gui/Components/Screen.h"
#include "Gui/Components/XmlFactory.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/Application.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Tovra::Gui;

namespace {

class ToolkitTest : public GuiTest::ScreenFixture {
protected:
    Window* shownWindow(Rect bounds)
    {
        auto* w = new Window(standardColour(0), standardColour(7), nullptr);
        w->setBounds(bounds);
        w->setVisible(true);
        dispatchAll();
        return w;
    }
};

// Counts what reaches it.
class Probe : public Control {
public:
    explicit Probe(std::u16string id, bool tabStop = true) : Control(std::move(id), nullptr, true, tabStop) {}
    HandlerFunction handlerFor(const Event& event) override
    {
        if (event.id == EventId::kMouseDown || event.id == EventId::kKey || event.id == EventId::kSetEnabled)
            return handlerFunction(&Probe::record);
        return Control::handlerFor(event);
    }
    void record(const Event& event)
    {
        ids.push_back(event.id);
        if (const auto* m = dynamic_cast<const MouseEvent*>(&event))
            last = Point{m->x, m->y};
        if (const auto* k = dynamic_cast<const KeyboardEvent*>(&event))
            k->handled = consumeKeys;
    }
    std::vector<std::uint32_t> ids;
    Point last;
    bool consumeKeys = false;
};

KeyboardEvent key(std::uint8_t scanCode, std::uint8_t modifiers = 0, std::uint16_t character = 0)
{
    return KeyboardEvent(EventId::kKey, character, scanCode, modifiers);
}

} // namespace

// The element's parts reach the component as the factory hands them over.
void layout(Component& c, const std::string& attributes, const std::string& content = "")
{
    XmlFactory<Component>::construct(xmlFactoryRegistry(), c, GuiTest::parse("<c " + attributes + ">" + content + "</c>"));
}

// The Gui::Component scopes opened on this thread.
class ScopeRecorder : public Tovra::Core::TraceAction {
public:
    ScopeRecorder() : TraceAction(*Tovra::Core::TraceStack::current()) {}
    void onPush() noexcept override
    {
        const char* className = nullptr;
        const char* methodName = nullptr;
        getStack().top(className, methodName);
        if (std::string(className) == "Gui::Component")
            names.emplace_back(methodName);
    }
    void onPop() noexcept override {}
    std::vector<std::string> names;
};

TEST_F(ToolkitTest, LayoutAttributes)
{
    const struct {
        const char* attributes;
        Rect bounds;
    } cases[] = {
        {"bounds='10,20,110,70'", Rect(10, 20, 110, 70)},
        {"bounds='5'", Rect(5, 5, 5, 5)},
        {"bounds='1,2'", Rect(1, 2, 1, 2)},
        {"size='50'", Rect(0, 0, 50, 50)},
        {"position='10,10' size='100,50'", Rect(10, 10, 110, 60)},
        {"size='100,50' position='10,10'", Rect(10, 10, 110, 60)},
        {"x='7' width='3' y='-2' height='4'", Rect(7, -2, 10, 2)},
        {"bounds='10,20,30,40' x='0' y='0'", Rect(0, 0, 20, 20)},
    };
    for (const auto& t : cases) {
        Probe c(u"c");
        layout(c, t.attributes);
        EXPECT_EQ(c.bounds(), t.bounds) << t.attributes;
    }

    Probe hinted(u"h");
    layout(hinted, "size-hint='30,40' width-hint='35' id='named'");
    EXPECT_EQ(hinted.sizeHint().width, 35);
    EXPECT_EQ(hinted.sizeHint().height, 40);
    EXPECT_EQ(hinted.getId(), u"named");

    Probe yes(u"y");
    layout(yes, "enabled='TRUE'");
    yes.setEnabled(false);
    EXPECT_TRUE(yes.isEnabled());
    yes.setEnabled(false);
    EXPECT_FALSE(yes.isEnabled());
    for (const char* value : {"yes", "1", "on"}) {
        Probe no(u"n");
        layout(no, std::string("enabled='") + value + "'");
        EXPECT_FALSE(no.isEnabled()) << value;
    }
}

TEST_F(ToolkitTest, EveryPartOfTheElementHasItsHandler)
{
    Probe c(u"c");
    ScopeRecorder recorder;
    layout(c, "id='a' bounds='1,2,3,4' colour='red' visible='false' tab-stop='false'", "words<child/>");
    // The element itself comes first, as a node.
    const std::vector<std::string> expected = {"xmlUndefinedNode", "xmlId", "xmlBounds", "xmlUndefinedAttr", "xmlVisible",
                                               "xmlTextNotAllowed", "xmlUndefinedNode"};
    std::vector<std::string> seen;
    for (const std::string& name : recorder.names)
        if (name.rfind("xml", 0) == 0)
            seen.push_back(name);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(c.getId(), u"a");
    EXPECT_FALSE(c.isVisibleFlag());
    EXPECT_FALSE(c.isTabStop());
}

TEST_F(ToolkitTest, EnabledStateAndColoursFollowTheTree)
{
    Window* w = shownWindow(Rect(0, 0, 100, 100));
    auto* c = new Probe(u"c");
    w->add(c);
    c->setEnabled(false);
    c->setEnabled(false);
    c->setEnabled(true);
    dispatchAll();
    EXPECT_FALSE(c->isEnabled());
    EXPECT_EQ(std::count(c->ids.begin(), c->ids.end(), EventId::kSetEnabled), 1);

    w->setForeColour(standardColour(16));
    EXPECT_EQ(c->effectiveForeColour(), standardColour(16));
    layout(*c, "fgcolor='red'");
    EXPECT_EQ(c->effectiveForeColour(), Colour(0xFF0000FF));
    layout(*c, "fgcolor='nonsense'");
    EXPECT_EQ(c->effectiveForeColour(), standardColour(16));
}

TEST_F(ToolkitTest, TabCyclesTheFocusAndArrowsStayAmongSiblings)
{
    Window* w = shownWindow(Rect(0, 0, 200, 200));
    auto* a = new Probe(u"a");
    auto* b = new Probe(u"b");
    auto* notStop = new Probe(u"n", false);
    auto* c = new Probe(u"c");
    for (Probe* p : {a, b, notStop, c}) {
        w->add(p);
        p->setBounds(Rect(0, 0, 10, 10));
    }
    w->handleEvent(key(15, Modifier::kShift));
    EXPECT_EQ(w->focusedControl(), nullptr);
    w->handleEvent(key(15));
    EXPECT_EQ(w->focusedControl(), a);
    EXPECT_TRUE(w->showFocus());
    w->handleEvent(key(15));
    w->handleEvent(key(15));
    EXPECT_EQ(w->focusedControl(), c);
    w->handleEvent(key(15));
    EXPECT_EQ(w->focusedControl(), a);
    w->handleEvent(key(15, Modifier::kShift));
    EXPECT_EQ(w->focusedControl(), c);

    w->setFocus(notStop);
    w->handleEvent(key(15));
    EXPECT_EQ(w->focusedControl(), nullptr);
    w->handleEvent(key(15));
    EXPECT_EQ(w->focusedControl(), a);

    // Arrows land on the next control among the siblings, tab stop or not.
    w->setFocus(b);
    w->handleEvent(key(80));
    EXPECT_EQ(w->focusedControl(), notStop);
    w->setFocus(a);
    w->handleEvent(key(72));
    EXPECT_EQ(w->focusedControl(), c);

    // A key the focused control consumes goes no further.
    c->consumeKeys = true;
    w->setFocus(c);
    w->handleEvent(key(80));
    EXPECT_EQ(w->focusedControl(), c);

    // Ctrl+Tab goes to the focused control; Alt sets the keyboard cues once.
    c->ids.clear();
    w->handleEvent(key(15, Modifier::kCtrl));
    EXPECT_EQ(c->ids, (std::vector<std::uint32_t>{EventId::kKey}));
    EXPECT_EQ(w->focusedControl(), c);
    w->handleEvent(key(30, Modifier::kAlt, 'A'));
    EXPECT_EQ(w->flags() & Window::kKeyboardCues, Window::kKeyboardCues);
    EXPECT_TRUE(findEvent(a, EventId::kMnemonic));
}

TEST_F(ToolkitTest, MouseGoesToTheComponentUnderThePointer)
{
    Window* back = shownWindow(Rect(10, 10, 110, 110));
    auto* inBack = new Probe(u"back");
    back->add(inBack);
    inBack->setBounds(Rect(5, 5, 50, 50));
    Window* front = shownWindow(Rect(60, 60, 160, 160));
    auto* inFront = new Probe(u"front");
    front->add(inFront);
    inFront->setBounds(Rect(0, 0, 100, 100));
    dispatchAll();
    EXPECT_EQ(desktop->topmostShownChild(), front);

    desktop->handleEvent(MouseEvent(EventId::kMouseDown, 20, 25, 0));
    EXPECT_EQ(desktop->topmostShownChild(), back);
    ASSERT_EQ(inBack->ids, (std::vector<std::uint32_t>{EventId::kMouseDown}));
    EXPECT_EQ(inBack->last, Point(10, 15));

    // Over the bare desktop: dropped. With a capture: to the capture.
    desktop->handleEvent(MouseEvent(EventId::kMouseDown, 600, 400, 0));
    desktop->setMouseCapture(inFront);
    desktop->handleEvent(MouseEvent(EventId::kMouseDown, 600, 400, 0));
    EXPECT_EQ(inFront->ids.size(), 1u);
    desktop->setMouseCapture(nullptr);
    EXPECT_EQ(inBack->ids.size(), 1u);
}

TEST_F(ToolkitTest, KeysGoToAcceleratorsFirstWithCtrlOrAlt)
{
    Window* w = shownWindow(Rect(0, 0, 50, 50));
    auto* c = new Probe(u"c");
    w->add(c);
    c->setBounds(Rect(0, 0, 10, 10));
    w->setFocus(c);
    dispatchAll();
    ASSERT_EQ(desktop->activeWindow(), w);
    Application::instance().setKeyboardAccelerators({KeyboardAccelerator{'S', 0, Modifier::kCtrl, u"save"}});
    desktop->handleEvent(key(31, Modifier::kCtrl, 'S'));
    EXPECT_TRUE(c->ids.empty());
    desktop->handleEvent(key(31, 0, 's'));
    EXPECT_EQ(c->ids, (std::vector<std::uint32_t>{EventId::kKey}));
}

TEST_F(ToolkitTest, WindowsWithoutAPlaceCascade)
{
    std::vector<Window*> windows;
    for (int i = 0; i < 3; ++i) {
        auto* w = new Window(standardColour(0), standardColour(7), nullptr);
        w->setSizeHint(Size{100, 50});
        w->setVisible(true);
        windows.push_back(w);
    }
    EXPECT_EQ(windows[0]->bounds(), Rect(0, 0, 100, 50));
    EXPECT_EQ(windows[1]->bounds(), Rect(32, 32, 132, 82));
    EXPECT_EQ(windows[2]->bounds(), Rect(64, 64, 164, 114));
    auto* big = new Window(standardColour(0), standardColour(7), nullptr);
    big->setSizeHint(Size{600, 100});
    big->setVisible(true);
    EXPECT_EQ(big->bounds(), Rect(0, 0, 600, 100));

    auto* wide = new Window(standardColour(0), standardColour(7), nullptr);
    wide->setBounds(Rect(0, 0, 900, 100));
    wide->centre();
    dispatchAll();
    EXPECT_EQ(wide->bounds().left, 0);
    EXPECT_EQ(wide->bounds().top, 190);
}

TEST_F(ToolkitTest, RedrawsAreQueuedOnceAndValidatesCopyOnce)
{
    Window* w = shownWindow(Rect(0, 0, 50, 50));
    w->invalidate();
    w->invalidate();
    EXPECT_TRUE(findEvent(w, EventId::kRedraw));
    EXPECT_FALSE(findEvent(w, EventId::kRedraw));
    dispatchAll();
    EXPECT_TRUE(desktop->invalidRegion().isEmpty());

    // A context of a window with nothing invalid draws nothing (a plain
    // window draws nothing when redrawn, so it is validated here).
    w->handleEvent(ValidateEvent(Region(Rect(0, 0, 640, 480))));
    EXPECT_TRUE(w->invalidRegion().isEmpty());
    Bitmap& screen = *Screen::instance()->bitmap();
    const std::vector<std::uint8_t> before = screen.pixels();
    {
        Graphics g(*w);
        g.fillRect(Rect(0, 0, 50, 50), standardColour(13), standardColour(13));
    }
    EXPECT_TRUE(screen.pixels() == before);
}

TEST_F(ToolkitTest, MovingAComponentReusesItsPixelsAndRedrawsWhatItLeft)
{
    Window* w = shownWindow(Rect(5, 7, 105, 107));
    auto* c = new Probe(u"c");
    w->add(c);
    c->setBounds(Rect(10, 10, 20, 20));
    dispatchAll();
    w->handleEvent(ValidateEvent(Region(Rect(0, 0, 640, 480))));
    Bitmap& screen = *Screen::instance()->bitmap();
    for (int y = 17; y < 27; ++y)
        for (int x = 15; x < 25; ++x)
            screen.setPixel(x, y, 19);
    // A redraw pending in the old area is carried along.
    w->invalidRegion().unite(Rect(15, 17, 17, 19));

    c->moveTo(Point{50, 40});
    EXPECT_EQ(c->bounds(), Rect(50, 40, 60, 50));
    for (const Point at : {Point{55, 47}, Point{64, 56}, Point{60, 52}})
        EXPECT_EQ(screen.getPixel(at.x, at.y), 19u) << at.x << "," << at.y;
    EXPECT_NE(screen.getPixel(65, 57), 19u);
    EXPECT_TRUE(w->invalidRegion().containsRect(Rect(15, 17, 25, 27)));
    EXPECT_TRUE(w->invalidRegion().containsRect(Rect(55, 47, 57, 49)));
    EXPECT_FALSE(w->invalidRegion().intersects(Rect(57, 49, 65, 57)));
    EXPECT_TRUE(desktop->invalidRegion().containsRect(Rect(55, 47, 65, 57)));

    const Region before = w->invalidRegion();
    c->moveTo(Point{50, 40});
    EXPECT_EQ(w->invalidRegion(), before);
}

TEST_F(ToolkitTest, GraphicsClipsLines)
{
    Window* w = shownWindow(Rect(0, 0, 5, 5));
    w->invalidRegion().unite(Rect(0, 0, 640, 480));
    Graphics g(*w);
    g.pen().foreground = standardColour(19);
    g.fillRect(Rect(-10, -10, 20, 20), standardColour(0), standardColour(0));
    g.drawLine({-10, -10}, {10, 10});
    const Bitmap& b = *Screen::instance()->bitmap();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.getPixel(i, i), 19u) << i;
    EXPECT_EQ(b.getPixel(5, 5), 0u);
    EXPECT_EQ(b.getPixel(1, 0), 0u);
}

TEST(Mouse, RingKeepsTheNewest32)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Win32GD device;
    Mouse mouse(device);
    for (int i = 0; i < 40; ++i)
        mouse.pushEvent(EventId::kMouseMove, Point{i, 0});
    std::vector<int> xs;
    while (auto e = mouse.popEvent())
        xs.push_back(e->x);
    ASSERT_EQ(xs.size(), 32u);
    EXPECT_EQ(xs.front(), 8);
    EXPECT_EQ(xs.back(), 39);
    EXPECT_EQ(mouse.getPointerPosition(), Point(-1, -1));
    mouse.setShape(7);
    EXPECT_EQ(mouse.shape(), 7);
}
