// The screen on the offscreen display: modes, palette, copies to the
// window, input turned into events, and drawing through components.
#include "Core/Crc32.h"
#include "Gui/Components/Control.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/Win32GD.h"
#include "Gui/Events/Application.h"
#include "Platform/Gdi.h"

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Tovra::Gui;

namespace {

class ScreenTest : public GuiTest::ServicesFixture {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ServicesFixture::SetUp();
    }
    void TearDown() override
    {
        closeScreen();
        EventQueue::entries().clear();
        Application::destroyInstance();
        ServicesFixture::TearDown();
    }

    Win32GD& device() { return static_cast<Win32GD&>(*Screen::instance()->device()); }

    // Runs the dispatch step until nothing is left.
    static void dispatchAll()
    {
        for (int i = 0; i < 1000 && !EventQueue::entries().empty(); ++i)
            Application::instance().processNextEvent(false);
    }

    std::shared_ptr<KeyboardEvent> nextKey()
    {
        pollGraphicsDevice();
        return std::dynamic_pointer_cast<KeyboardEvent>(findEvent(Desktop::instance(), EventId::kKey));
    }
};

// Draws its own rectangle, a frame and a diagonal when redrawn.
class Panel : public Control {
public:
    Panel(Colour fill, Colour line) : Control(u"panel", nullptr, true, true), fill_(fill), line_(line) {}
    HandlerFunction handlerFor(const Event& event) override
    {
        if (event.id == EventId::kRedraw)
            return handlerFunction(&Panel::onRedraw);
        return Control::handlerFor(event);
    }
    void onRedraw(const Event&)
    {
        Graphics g(*this);
        g.fillRect(bounds(), fill_, fill_);
        g.pen().foreground = line_;
        g.drawRect(bounds());
        g.drawLine({bounds().left, bounds().top}, {bounds().right, bounds().bottom});
    }

private:
    Colour fill_;
    Colour line_;
};

std::uint32_t screenCrc()
{
    const auto& pixels = Screen::instance()->bitmap()->pixels();
    return Tovra::Core::crc32(pixels.data(), pixels.size());
}

} // namespace

TEST_F(ScreenTest, ModesAndTheDevicePalette)
{
    ASSERT_TRUE(createScreen(1, standardColour(4), u"Tovra"));
    const auto& bitmap = *Screen::instance()->bitmap();
    EXPECT_EQ(bitmap.size(), Size(640, 480));
    EXPECT_EQ(bitmap.depth(), 8);
    const Palette& p = *Screen::instance()->device()->getPalette();
    EXPECT_EQ(p.at(20), Colour(0xFFFFFFFF));
    EXPECT_EQ(p.at(39), Colour(0xFF000000));
    EXPECT_EQ(p.at(40), Colour(0xFF000000));
    EXPECT_EQ(p.at(41), Colour(0xFF000033));
    EXPECT_EQ(p.at(255), Colour(0xFFFFFFFF));
    EXPECT_EQ(Desktop::instance()->bounds(), Rect(0, 0, 640, 480));

    EXPECT_TRUE(Screen::instance()->setMode(3));
    EXPECT_EQ(Screen::instance()->bitmap()->size(), Size(800, 600));
    EXPECT_FALSE(Screen::instance()->setMode(5));
    EXPECT_EQ(Screen::instance()->bitmap()->size(), Size(800, 600));

    // An unknown mode makes no screen.
    for (std::uint32_t mode : {0u, 5u}) {
        EXPECT_FALSE(createScreen(mode, standardColour(0), u"Tovra"));
        EXPECT_EQ(Screen::instance(), nullptr);
        EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"TovraScreen", nullptr), nullptr);
    }
    ASSERT_TRUE(createScreen(2, standardColour(0), u"Tovra"));
    EXPECT_EQ(Screen::instance()->bitmap()->size(), Size(640, 480));
}

TEST(Win32GD, DibMapping)
{
    EXPECT_EQ(Win32GD::dibColour(0xFFC0DCC0).value(), 0xC0DCC0u);
    EXPECT_EQ(Win32GD::dibColour(0xFF3F233F).value(), 0x3F233Fu);
    EXPECT_EQ(Win32GD::dibColour(Colour::fromRgb(0x10, 0x20, 0xC8)).value(), 0xCC0000u);
    EXPECT_EQ(Win32GD::dibColour(Colour::fromRgb(0x2A, 0x2B, 0xD5)).value(), 0xFF3300u);
}

TEST_F(ScreenTest, BlitShowsTheBitmapThroughThePalette)
{
    ASSERT_TRUE(createScreen(1, standardColour(0), u"Tovra"));
    Bitmap& bitmap = *Screen::instance()->bitmap();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            bitmap.setPixel(x, y, std::uint32_t((x * 7 + y * 13) & 0xFF));
    device().blit({0, 0}, bitmap, Rect(0, 0, 640, 480));
    int w = 0, h = 0;
    const std::vector<std::uint32_t> shown = Tovra::Platform::windowSurfacePixels(device().window(), w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    const Palette& p = *bitmap.palette();
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const Colour c = Win32GD::dibColour(p.at(bitmap.getPixel(x, y)));
            const std::uint32_t rgb = std::uint32_t(c.red()) << 16 | std::uint32_t(c.green()) << 8 | c.blue();
            wrong += shown[std::size_t(y) * 640 + std::size_t(x)] != rgb;
        }
    EXPECT_EQ(wrong, 0);

    // A part lands in its place.
    bitmap.setPixel(10, 20, 13);
    device().blit({10, 20}, bitmap, Rect(10, 20, 11, 21));
    Bitmap back({1, 1}, 8, bitmap.palette());
    device().getPixel(back, Rect(10, 20, 11, 21));
    EXPECT_EQ(back.getPixel(0, 0), 13u);
}

TEST_F(ScreenTest, KeysBecomeKeyboardEvents)
{
    ASSERT_TRUE(createScreen(1, standardColour(0), u"Tovra"));
    using Tovra::Platform::injectKey;
    const std::uint32_t kA = 4, kF1 = 58, kF4 = 61, kLCtrl = 224, kLAlt = 226, kDown = 81, kEnter = 40;

    injectKey(kLCtrl, true);
    auto ctrl = nextKey();
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->character, 0);
    EXPECT_EQ(ctrl->scanCode, 0x1D);
    injectKey(kA, true);
    auto ctrlA = nextKey();
    ASSERT_TRUE(ctrlA);
    EXPECT_EQ(ctrlA->character, 'A');
    EXPECT_TRUE(ctrlA->modifiers & Modifier::kCtrl);
    injectKey(kA, false);
    injectKey(kLCtrl, false);

    injectKey(kF1, true);
    auto f1 = nextKey();
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->character, 0);
    EXPECT_EQ(f1->scanCode, 59);
    injectKey(kF1, false);

    injectKey(kLAlt, true);
    ASSERT_TRUE(nextKey());
    injectKey(kF4, true);
    auto altF4 = nextKey();
    ASSERT_TRUE(altF4);
    EXPECT_EQ(altF4->scanCode, 62);
    EXPECT_TRUE(altF4->modifiers & Modifier::kAlt);
    EXPECT_FALSE(findEvent(&Application::instance(), EventId::kQuit));
    injectKey(kF4, false);
    injectKey(kLAlt, false);

    const struct {
        std::uint32_t usage;
        std::uint8_t scanCode;
        std::uint16_t character;
    } plain[] = {{kDown, 0x50, 0}, {kEnter, 28, 0x0D}, {kA, 0x1E, 'a'}, {41, 1, 0x1B}, {43, 15, 9}, {88, 0x1C, 0x0D}};
    for (const auto& k : plain) {
        injectKey(k.usage, true);
        auto e = nextKey();
        ASSERT_TRUE(e) << k.usage;
        EXPECT_EQ(e->scanCode, k.scanCode) << k.usage;
        EXPECT_EQ(e->character, k.character) << k.usage;
        injectKey(k.usage, false);
    }
    pollGraphicsDevice();
    EXPECT_FALSE(findEvent(Desktop::instance(), EventId::kKey));
}

// A bitmap made for the screen takes the format of the screen there is now.
TEST_F(ScreenTest, ABitmapForTheScreenTakesTheFormatOfTheScreenOfTheMoment)
{
    for (const std::uint32_t mode : {1u, 2u}) {
        ASSERT_TRUE(createScreen(mode, standardColour(0), u"Tovra")) << mode;
        const Bitmap bitmap = Bitmap::createForScreen({12, 7});
        EXPECT_EQ(bitmap.size(), (Size{12, 7}));
        EXPECT_EQ(bitmap.depth(), device().getModeInfo().depth);
        EXPECT_EQ(bitmap.palette(), device().getPalette());
        closeScreen();
    }
}

TEST_F(ScreenTest, CloseGivesOneQuitAndTheWindowStays)
{
    ASSERT_TRUE(createScreen(1, standardColour(0), u"Tovra"));
    Tovra::Platform::injectClose(device().window());
    pollGraphicsDevice();
    EXPECT_TRUE(findEvent(&Application::instance(), EventId::kQuit));
    EXPECT_FALSE(findEvent(&Application::instance(), EventId::kQuit));
    EXPECT_TRUE(IsWindow(device().window()));

    Tovra::Platform::injectMouseMove(device().window(), 30, 40);
    Tovra::Platform::injectMouseButton(device().window(), 31, 41, true);
    pollGraphicsDevice();
    auto move = std::dynamic_pointer_cast<MouseEvent>(findEvent(Desktop::instance(), 0x20008, 0x2000a));
    auto press = std::dynamic_pointer_cast<MouseEvent>(findEvent(Desktop::instance(), 0x20008, 0x2000a));
    ASSERT_TRUE(move && press);
    // The older entry of equal priority stands behind the newer.
    EXPECT_EQ(press->id, EventId::kMouseMove);
    EXPECT_EQ(press->x, 30);
    EXPECT_EQ(move->id, EventId::kMouseDown);
    EXPECT_EQ(move->y, 41);
}

TEST_F(ScreenTest, PaintInvalidatesTheDesktopAndIsValidated)
{
    ASSERT_TRUE(createScreen(1, standardColour(0), u"Tovra"));
    dispatchAll();
    Tovra::Platform::injectExpose(device().window());
    pollGraphicsDevice();
    EXPECT_FALSE(Desktop::instance()->invalidRegion().isEmpty());
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(device().window(), &update, FALSE));

    // With no desktop the paint is validated all the same and the pump ends.
    Win32GD bare;
    ASSERT_TRUE(bare.create(1));
    closeScreen();
    Tovra::Platform::injectExpose(bare.window());
    bare.pumpMessages();
    EXPECT_FALSE(GetUpdateRect(bare.window(), &update, FALSE));
}

// Small scenes drawn through windows and components, clipped by what lies
// in front, as the screen bitmap's CRC-32.
TEST_F(ScreenTest, ScenesDrawClippedIntoTheScreenBitmap)
{
    ASSERT_TRUE(createScreen(1, standardColour(4), u"Tovra"));
    dispatchAll();
    const std::uint32_t background = screenCrc();
    EXPECT_EQ(Screen::instance()->bitmap()->getPixel(5, 5), 4u);

    auto* back = new Window(standardColour(0), standardColour(7), nullptr);
    back->add(new Panel(standardColour(13), standardColour(19)));
    back->children().front()->setBounds(Rect(10, 10, 110, 60));
    back->setBounds(Rect(50, 40, 250, 190));
    back->setVisible(true);
    dispatchAll();
    const Bitmap& b = *Screen::instance()->bitmap();
    EXPECT_EQ(b.getPixel(61, 51), 19u); // frame corner of the panel
    EXPECT_EQ(b.getPixel(80, 70), 13u);
    EXPECT_EQ(b.getPixel(49, 40), 4u);
    const std::uint32_t oneWindow = screenCrc();

    auto* front = new Window(standardColour(0), standardColour(7), nullptr);
    front->add(new Panel(standardColour(14), standardColour(0)));
    front->children().front()->setBounds(Rect(0, 0, 80, 80));
    front->setBounds(Rect(100, 60, 180, 140));
    front->setVisible(true);
    dispatchAll();
    EXPECT_EQ(b.getPixel(120, 90), 14u);
    EXPECT_EQ(Desktop::instance()->activeWindow(), front);

    // The back window's panel now covers the front one's; outside the
    // panel a plain window paints nothing.
    back->toFront();
    dispatchAll();
    EXPECT_EQ(b.getPixel(120, 90), 13u);
    EXPECT_EQ(b.getPixel(175, 120), 14u);
    EXPECT_EQ(Desktop::instance()->activeWindow(), back);

    EXPECT_EQ(background, 0x3EE53617u) << std::hex << background;
    EXPECT_EQ(oneWindow, 0x13C6AFB1u) << std::hex << oneWindow;
    EXPECT_EQ(screenCrc(), 0x1062719Au) << std::hex << screenCrc();
}
