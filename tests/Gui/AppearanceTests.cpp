// The default appearance: the values of each kind of component, the named
// ones taken from the twenty standard colours, and the implementations
// built on another appearance taking its base colours.
#include "Gui/Components/Appearance.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tovra::Gui;

namespace {

// Takes the colour as 0xRRGGBB; the casts to eight bits cut away the higher parts, so 0xFFCC33
// becomes 0xFF, 0xCC and 0x33.
Colour rgb(std::uint32_t hex)
{
    return Colour::fromRgb(std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex));
}

// Turns colours into plain numbers so that a whole group can be compared in one expectation and a
// failure prints the lists.
std::vector<std::uint32_t> values(std::initializer_list<Colour> colours)
{
    std::vector<std::uint32_t> out;
    for (const Colour c : colours)
        out.push_back(c.value());
    return out;
}

// Goes through Colour as well, so both sides of a comparison carry the same encoding and the tests
// need not know how value() packs its parts.
std::vector<std::uint32_t> hexes(std::initializer_list<std::uint32_t> list)
{
    std::vector<std::uint32_t> out;
    for (const std::uint32_t h : list)
        out.push_back(rgb(h).value());
    return out;
}

TEST(Appearance, TheDefaultAppearanceHoldsTheValuesOfEveryKind)
{
    const Appearance& a = defaultAppearance();
    // Both calls must return the same object, not equal copies.
    EXPECT_EQ(&a, &defaultAppearance());
    EXPECT_EQ(values({a.frameColour(), a.disabledFrameColour(), a.textColour(), a.disabledTextColour()}),
              hexes({0x000066, 0xC0C0C0, 0x000000, 0xA0A0A4}));
    EXPECT_EQ(values({a.panel().colour1(), a.panel().colour2()}), hexes({0x808080, 0xA0A0A4}));
    const ButtonAppearance& b = a.button();
    // The extra parentheses are needed: braces do not protect a comma from the macro, which would
    // otherwise see three arguments.
    EXPECT_EQ(b.padding(), (Size{32, 16}));
    // The first four repeat the base colours of the appearance. The others are the button's own,
    // and among the rings the hot one is 0xFFCC33 and the default one 0x66CCFF.
    EXPECT_EQ(values({b.frameColour(), b.disabledFrameColour(), b.textColour(), b.disabledTextColour(), b.faceColour(),
                      b.ringColour(), b.pressedFaceColour(), b.pressedRingColour(), b.hotFaceColour(),
                      b.hotRingColour(), b.defaultFaceColour(), b.defaultRingColour()}),
              hexes({0x000066, 0xC0C0C0, 0x000000, 0xA0A0A4, 0xFFFFFF, 0xFFFFFF, 0xCCCCCC, 0xCCCCCC, 0xFFFFFF,
                     0xFFCC33, 0xFFFFFF, 0x66CCFF}));
    const TabButtonAppearance& t = a.tabButton();
    // The first two equal the text colour and the disabled text colour of the appearance; the
    // second test shows that they are taken from there.
    EXPECT_EQ(values({t.colour1(), t.colour2(), t.colour3(), t.colour4(), t.colour5(), t.colour6(), t.colour7(),
                      t.colour8(), t.colour9(), t.colour10()}),
              hexes({0x000000, 0xA0A0A4, 0x808080, 0xA0A0A4, 0xFF8000, 0xA0A0A4, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                     0xCCCCCC}));
    const TextInputAppearance& i = a.textInput();
    // The second value is the disabled frame colour of the appearance again, 0xC0C0C0.
    EXPECT_EQ(values({i.colour1(), i.colour2()}), hexes({0x336699, 0xC0C0C0}));
    EXPECT_EQ(i.pair1(), (IntPair{2, 2}));
    EXPECT_EQ(i.value1(), 666);
    const FrameBorderAppearance& f = a.frameBorder();
    EXPECT_EQ(f.value1(), 1);
    EXPECT_EQ(f.pair1(), (IntPair{12, 12}));
    EXPECT_EQ(f.value2(), 3);
    EXPECT_EQ(values({f.colour1(), f.colour2(), f.colour3(), f.colour4(), f.colour5(), f.colour6(), f.colour7(),
                      f.colour8(), f.colour9(), f.colour10(), f.colour11()}),
              hexes({0x000080, 0xFFFFFF, 0x000000, 0x3399FF, 0x0066FF, 0x0000FF, 0x0000FF, 0x0066CC, 0x0033CC,
                     0x0000CC, 0x0000CC}));
    const ProgressBarAppearance& p = a.progressBar();
    // Here the first value is the frame colour, 0x000066.
    EXPECT_EQ(values({p.colour1(), p.colour2(), p.colour3()}), hexes({0x000066, 0xFFFFFF, 0xCCCCCC}));
    EXPECT_EQ(p.value1(), 13);
    EXPECT_EQ(p.pair1(), (IntPair{4, 2}));
    EXPECT_EQ(p.value2(), 6);
    EXPECT_EQ(p.value3(), 2);
    const ListBoxAppearance& l = a.listBox();
    EXPECT_EQ(values({l.colour1(), l.colour2(), l.colour3(), l.colour4(), l.colour5(), l.colour6()}),
              hexes({0x000000, 0xA0A0A4, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080}));
    // The named colours are the standard ones.
    for (const Colour c : {a.textColour(), a.panel().colour1(), f.colour1(), l.colour4(), l.colour3()})
        EXPECT_TRUE(isStandardColour(c)) << std::hex << c.value();
}

// An appearance of other base colours: each kind built on it takes them.
class OtherBase : public AppearanceValues {
public:
    // Passes itself on while still under construction. The base class part is complete by then, so
    // colour calls reach the overrides below, which use no members. panel() must not be called at
    // that stage, as it would refer to the member being built.
    OtherBase() : panel_(*this) {}
    const PanelAppearance& panel() const override { return panel_; }
    // The kinds other than the panel come from the default appearance and so keep its colours; the
    // test builds its own kinds on this base instead of asking for these.
    const ButtonAppearance& button() const override { return defaultAppearance().button(); }
    const TabButtonAppearance& tabButton() const override { return defaultAppearance().tabButton(); }
    const TextInputAppearance& textInput() const override { return defaultAppearance().textInput(); }
    const FrameBorderAppearance& frameBorder() const override { return defaultAppearance().frameBorder(); }
    const ProgressBarAppearance& progressBar() const override { return defaultAppearance().progressBar(); }
    const ListBoxAppearance& listBox() const override { return defaultAppearance().listBox(); }
    // The four base colours differ from each other and from the defaults, so a kind that took the
    // wrong one, or fell back to the default appearance, would show it.
    Colour frameColour() const override { return rgb(0x112233); }
    Colour disabledFrameColour() const override { return rgb(0x445566); }
    Colour textColour() const override { return rgb(0x778899); }
    Colour disabledTextColour() const override { return rgb(0xAABBCC); }

private:
    PanelAppearanceImpl panel_;
};

TEST(Appearance, KindsBuiltOnAnotherAppearanceTakeItsBaseColours)
{
    // Declared before the kinds built on it, so it is destroyed after them and outlives any use
    // they make of it.
    const OtherBase base;
    const ButtonAppearanceImpl button(base);
    // The hot ring stays at 0xFFCC33 as in the default appearance: it is a fixed value of the
    // button and does not follow the base.
    EXPECT_EQ(values({button.frameColour(), button.disabledFrameColour(), button.textColour(),
                      button.disabledTextColour(), button.hotRingColour()}),
              hexes({0x112233, 0x445566, 0x778899, 0xAABBCC, 0xFFCC33}));
    const TabButtonAppearanceImpl tab(base);
    // The first two follow the base's text colours, while the third keeps its fixed 0x808080.
    EXPECT_EQ(values({tab.colour1(), tab.colour2(), tab.colour3()}), hexes({0x778899, 0xAABBCC, 0x808080}));
    // The temporary lasts until the end of the statement, long enough to read the number. The
    // second colour follows the disabled frame colour, and the progress bar's first one below
    // follows the frame colour.
    EXPECT_EQ(TextInputAppearanceImpl(base).colour2().value(), rgb(0x445566).value());
    EXPECT_EQ(ProgressBarAppearanceImpl(base).colour1().value(), rgb(0x112233).value());
    const ListBoxAppearanceImpl list(base);
    EXPECT_EQ(values({list.colour1(), list.colour2()}), hexes({0x778899, 0xAABBCC}));
}

} // namespace
