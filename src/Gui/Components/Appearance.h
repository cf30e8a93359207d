// The toolkit's look values: the base colours and one set of values per
// kind of component (panel, button, tab button, text input, frame border,
// progress bar, list box). Only the button draws from them here.
#pragma once

#include "Gui/Drawing/Colour.h"
#include "Gui/Drawing/Region.h"
#include "Gui/Fonts/Font.h"

#include <array>
#include <utility>

namespace Tovra::Gui {

using IntPair = std::pair<int, int>;

class PanelAppearance {
public:
    virtual ~PanelAppearance() = default;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
};

class ButtonAppearance {
public:
    virtual ~ButtonAppearance() = default;
    virtual Size padding() const = 0;
    virtual Colour frameColour() const = 0;
    virtual Colour disabledFrameColour() const = 0;
    virtual Colour textColour() const = 0;
    virtual Colour disabledTextColour() const = 0;
    virtual Colour faceColour() const = 0;
    virtual Colour ringColour() const = 0;
    virtual Colour pressedFaceColour() const = 0;
    virtual Colour pressedRingColour() const = 0;
    virtual Colour hotFaceColour() const = 0;
    virtual Colour hotRingColour() const = 0;
    virtual Colour defaultFaceColour() const = 0;
    virtual Colour defaultRingColour() const = 0;
};

class TabButtonAppearance {
public:
    virtual ~TabButtonAppearance() = default;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
    virtual Colour colour3() const = 0;
    virtual Colour colour4() const = 0;
    virtual Colour colour5() const = 0;
    virtual Colour colour6() const = 0;
    virtual Colour colour7() const = 0;
    virtual Colour colour8() const = 0;
    virtual Colour colour9() const = 0;
    virtual Colour colour10() const = 0;
};

class TextInputAppearance {
public:
    virtual ~TextInputAppearance() = default;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
    virtual IntPair pair1() const = 0;
    virtual int value1() const = 0;
};

class FrameBorderAppearance {
public:
    virtual ~FrameBorderAppearance() = default;
    // Null when no font collection was loaded as the appearance was built.
    virtual Font::Data* font() const = 0;
    virtual int value1() const = 0;
    virtual IntPair pair1() const = 0;
    virtual int value2() const = 0;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
    virtual Colour colour3() const = 0;
    virtual Colour colour4() const = 0;
    virtual Colour colour5() const = 0;
    virtual Colour colour6() const = 0;
    virtual Colour colour7() const = 0;
    virtual Colour colour8() const = 0;
    virtual Colour colour9() const = 0;
    virtual Colour colour10() const = 0;
    virtual Colour colour11() const = 0;
};

class ProgressBarAppearance {
public:
    virtual ~ProgressBarAppearance() = default;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
    virtual Colour colour3() const = 0;
    virtual int value1() const = 0;
    virtual IntPair pair1() const = 0;
    virtual int value2() const = 0;
    virtual int value3() const = 0;
};

class ListBoxAppearance {
public:
    virtual ~ListBoxAppearance() = default;
    virtual Colour colour1() const = 0;
    virtual Colour colour2() const = 0;
    virtual Colour colour3() const = 0;
    virtual Colour colour4() const = 0;
    virtual Colour colour5() const = 0;
    virtual Colour colour6() const = 0;
};

class Appearance {
public:
    virtual ~Appearance() = default;
    virtual const PanelAppearance& panel() const = 0;
    virtual const ButtonAppearance& button() const = 0;
    virtual const TabButtonAppearance& tabButton() const = 0;
    virtual const TextInputAppearance& textInput() const = 0;
    virtual const FrameBorderAppearance& frameBorder() const = 0;
    virtual const ProgressBarAppearance& progressBar() const = 0;
    virtual const ListBoxAppearance& listBox() const = 0;
    virtual Colour frameColour() const = 0;
    virtual Colour disabledFrameColour() const = 0;
    virtual Colour textColour() const = 0;
    virtual Colour disabledTextColour() const = 0;
};

// The four base colours.
class AppearanceValues : public Appearance {
public:
    AppearanceValues();
    Colour frameColour() const override { return frame_; }
    Colour disabledFrameColour() const override { return disabledFrame_; }
    Colour textColour() const override { return text_; }
    Colour disabledTextColour() const override { return disabledText_; }

private:
    Colour frame_;
    Colour disabledFrame_;
    Colour text_;
    Colour disabledText_;
};

// Each implementation takes the base colours it shares from an appearance.
class PanelAppearanceImpl : public PanelAppearance {
public:
    explicit PanelAppearanceImpl(const Appearance& base);
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }

private:
    std::array<Colour, 2> colours_;
};

class ButtonAppearanceImpl : public ButtonAppearance {
public:
    explicit ButtonAppearanceImpl(const Appearance& base);
    Size padding() const override { return {32, 16}; }
    Colour frameColour() const override { return colours_[0]; }
    Colour disabledFrameColour() const override { return colours_[1]; }
    Colour textColour() const override { return colours_[2]; }
    Colour disabledTextColour() const override { return colours_[3]; }
    Colour faceColour() const override { return colours_[4]; }
    Colour ringColour() const override { return colours_[5]; }
    Colour pressedFaceColour() const override { return colours_[6]; }
    Colour pressedRingColour() const override { return colours_[7]; }
    Colour hotFaceColour() const override { return colours_[8]; }
    Colour hotRingColour() const override { return colours_[9]; }
    Colour defaultFaceColour() const override { return colours_[10]; }
    Colour defaultRingColour() const override { return colours_[11]; }

private:
    std::array<Colour, 12> colours_;
};

class TabButtonAppearanceImpl : public TabButtonAppearance {
public:
    // The panel's first colour comes from base too.
    explicit TabButtonAppearanceImpl(const Appearance& base);
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }
    Colour colour3() const override { return colours_[2]; }
    Colour colour4() const override { return colours_[3]; }
    Colour colour5() const override { return colours_[4]; }
    Colour colour6() const override { return colours_[5]; }
    Colour colour7() const override { return colours_[6]; }
    Colour colour8() const override { return colours_[7]; }
    Colour colour9() const override { return colours_[8]; }
    Colour colour10() const override { return colours_[9]; }

private:
    std::array<Colour, 10> colours_;
};

class TextInputAppearanceImpl : public TextInputAppearance {
public:
    explicit TextInputAppearanceImpl(const Appearance& base);
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }
    IntPair pair1() const override { return {2, 2}; }
    int value1() const override { return 666; }

private:
    std::array<Colour, 2> colours_;
};

class FrameBorderAppearanceImpl : public FrameBorderAppearance {
public:
    explicit FrameBorderAppearanceImpl(const Appearance& base);
    Font::Data* font() const override { return font_; }
    int value1() const override { return 1; }
    IntPair pair1() const override { return {12, 12}; }
    int value2() const override { return 3; }
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }
    Colour colour3() const override { return colours_[2]; }
    Colour colour4() const override { return colours_[3]; }
    Colour colour5() const override { return colours_[4]; }
    Colour colour6() const override { return colours_[5]; }
    Colour colour7() const override { return colours_[6]; }
    Colour colour8() const override { return colours_[7]; }
    Colour colour9() const override { return colours_[8]; }
    Colour colour10() const override { return colours_[9]; }
    Colour colour11() const override { return colours_[10]; }

private:
    Font::Data* font_ = nullptr;
    std::array<Colour, 11> colours_;
};

class ProgressBarAppearanceImpl : public ProgressBarAppearance {
public:
    explicit ProgressBarAppearanceImpl(const Appearance& base);
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }
    Colour colour3() const override { return colours_[2]; }
    int value1() const override { return 13; }
    IntPair pair1() const override { return {4, 2}; }
    int value2() const override { return 6; }
    int value3() const override { return 2; }

private:
    std::array<Colour, 3> colours_;
};

class ListBoxAppearanceImpl : public ListBoxAppearance {
public:
    explicit ListBoxAppearanceImpl(const Appearance& base);
    Colour colour1() const override { return colours_[0]; }
    Colour colour2() const override { return colours_[1]; }
    Colour colour3() const override { return colours_[2]; }
    Colour colour4() const override { return colours_[3]; }
    Colour colour5() const override { return colours_[4]; }
    Colour colour6() const override { return colours_[5]; }

private:
    std::array<Colour, 6> colours_;
};

// The default appearance with one implementation of each kind.
class AppearanceImpl : public AppearanceValues {
public:
    AppearanceImpl();
    const PanelAppearance& panel() const override { return panel_; }
    const ButtonAppearance& button() const override { return button_; }
    const TabButtonAppearance& tabButton() const override { return tabButton_; }
    const TextInputAppearance& textInput() const override { return textInput_; }
    const FrameBorderAppearance& frameBorder() const override { return frameBorder_; }
    const ProgressBarAppearance& progressBar() const override { return progressBar_; }
    const ListBoxAppearance& listBox() const override { return listBox_; }

private:
    // In this order: the tab button takes the panel's first colour.
    PanelAppearanceImpl panel_;
    ButtonAppearanceImpl button_;
    TabButtonAppearanceImpl tabButton_;
    TextInputAppearanceImpl textInput_;
    FrameBorderAppearanceImpl frameBorder_;
    ProgressBarAppearanceImpl progressBar_;
    ListBoxAppearanceImpl listBox_;
};

// The one process-wide appearance, built on first use.
const Appearance& defaultAppearance();

} // namespace Tovra::Gui
