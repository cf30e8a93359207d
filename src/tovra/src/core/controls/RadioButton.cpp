#include "tovra/src/core/controls/RadioButton.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/system/Drawing.h"

namespace Tovra {

namespace {

// The ring around the disc, in the colours given for this drawing.
void drawMark(RadioButton* r, int box, std::uint8_t line, std::uint8_t dark)
{
    const int centre = box / 2;
    if (r->checked != 0)
        DrawDisc(r, centre, centre, 4, 0, true);
    else
        DrawDisc(r, centre, centre, 7, 3, true);
    DrawCircle(r, centre, centre, 7, dark, line, true);
}

} // namespace

bool RadioButton::Open(RadioButton* button, int list, TagList tags)
{
    Core::TraceScope scope("RadioButton::Open");
    return button->openMark(Kind::kRadioButton, list, tags);
}

void RadioButton::SetState(RadioButton* button, std::uint8_t checked, bool report)
{
    button->setState(checked, report);
}

std::uint8_t RadioButton::GetState(RadioButton* button)
{
    return button->checked;
}

void RadioButton::Close(RadioButton* button)
{
    button->closeMark();
}

void RadioButton::Paint(RadioButton* r)
{
    const PaintScope scope(r);
    if (!scope.visible())
        return;
    const Layout l = r->layout();
    switch (r->look) {
    case 1:
        drawMark(r, l.box, r->outlineColour, r->edgeColour2);
        DrawLabel(r);
        break;
    case 5:
        drawMark(r, l.box, 2, 8);
        DrawFrame(r, l.labelX, 0, l.labelWidth - 5, r->height, 8);
        break;
    case 6:
        FillArea(r, l.labelX, 0, l.labelWidth - 5, r->height, std::uint8_t(r->fillColour - 1));
        drawMark(r, l.box, 1, 7);
        DrawLabel(r);
        break;
    default:
        break;
    }
}

void RadioButton::DrawLabel(RadioButton* r)
{
    r->drawLabelText(r->look == 4 ? 1 : 0);
}

} // namespace Tovra
