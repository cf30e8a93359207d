#include "Gui/Components/Appearance.h"

namespace Tovra::Gui {

namespace {

Colour rgb(std::uint32_t hex)
{
    return Colour::fromRgb(std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex));
}

// Entries of the twenty standard colours.
Colour black()
{
    return standardColour(0);
}
Colour navy()
{
    return standardColour(4);
}
Colour silver()
{
    return standardColour(7);
}
Colour greyA4()
{
    return standardColour(11);
}
Colour grey()
{
    return standardColour(12);
}
Colour white()
{
    return standardColour(19);
}

} // namespace

AppearanceValues::AppearanceValues()
    : frame_(rgb(0x000066)), disabledFrame_(silver()), text_(black()), disabledText_(greyA4())
{
}

PanelAppearanceImpl::PanelAppearanceImpl(const Appearance&) : colours_{grey(), greyA4()} {}

ButtonAppearanceImpl::ButtonAppearanceImpl(const Appearance& base)
    : colours_{base.frameColour(), base.disabledFrameColour(), base.textColour(), base.disabledTextColour(),
               white(),           white(),                     rgb(0xCCCCCC),    rgb(0xCCCCCC),
               white(),           rgb(0xFFCC33),               white(),          rgb(0x66CCFF)}
{
}

TabButtonAppearanceImpl::TabButtonAppearanceImpl(const Appearance& base)
    : colours_{base.textColour(), base.disabledTextColour(), base.panel().colour1(), greyA4(), rgb(0xFF8000),
               greyA4(),          white(),                    white(),                white(),  rgb(0xCCCCCC)}
{
}

TextInputAppearanceImpl::TextInputAppearanceImpl(const Appearance& base)
    : colours_{rgb(0x336699), base.disabledFrameColour()}
{
}

FrameBorderAppearanceImpl::FrameBorderAppearanceImpl(const Appearance&)
    : font_(findFont(11)),
      colours_{navy(),        white(),       black(),       rgb(0x3399FF), rgb(0x0066FF), rgb(0x0000FF),
               rgb(0x0000FF), rgb(0x0066CC), rgb(0x0033CC), rgb(0x0000CC), rgb(0x0000CC)}
{
}

ProgressBarAppearanceImpl::ProgressBarAppearanceImpl(const Appearance& base)
    : colours_{base.frameColour(), white(), rgb(0xCCCCCC)}
{
}

ListBoxAppearanceImpl::ListBoxAppearanceImpl(const Appearance& base)
    : colours_{base.textColour(), base.disabledTextColour(), white(), silver(), silver(), grey()}
{
}

AppearanceImpl::AppearanceImpl()
    : panel_(*this), button_(*this), tabButton_(*this), textInput_(*this), frameBorder_(*this), progressBar_(*this),
      listBox_(*this)
{
}

const Appearance& defaultAppearance()
{
    static const AppearanceImpl appearance;
    return appearance;
}

} // namespace Tovra::Gui
