/*
 * Opens, paints and switches a check box, handing the opening, the closing and the change of state
 * to the mark control it derives from. Painting goes in two steps: the box of the mark is drawn by
 * look while the control's width is cut to it, then the label area is handled with the full width
 * back in place. DrawLabel puts the symbol inside the box after the fills, so it lies on top of
 * them.
 */
#include "tovra/src/core/controls/CheckBox.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/system/Drawing.h"

namespace Tovra {

namespace {

// The box of the mark drawn with the control's width cut to it.
class BoxWidth {
public:
    // The old width is saved before the cut because the destructor puts it back; copying is
    // deleted so that one cut is restored once.
    BoxWidth(System* c, int box) : c_(c), saved_(c->width) { c->width = box; }
    ~BoxWidth() { c_->width = saved_; }
    BoxWidth(const BoxWidth&) = delete;
    BoxWidth& operator=(const BoxWidth&) = delete;

private:
    System* c_;
    int saved_;
};

} // namespace

bool CheckBox::Open(CheckBox* box, int list, TagList tags)
{
    Core::TraceScope scope("CheckBox::Open");
    return box->openMark(Kind::kCheckBox, list, tags);
}

void CheckBox::SetState(CheckBox* box, std::uint8_t checked, bool report)
{
    box->setState(checked, report);
}

std::uint8_t CheckBox::GetState(CheckBox* box)
{
    return box->checked;
}

void CheckBox::Close(CheckBox* box)
{
    box->closeMark();
}

void CheckBox::Paint(CheckBox* c)
{
    const PaintScope scope(c);
    if (!scope.visible())
        return;
    const Layout l = c->layout();
    const int h = scope.height();
    const bool thin = (c->flags & SysFlag::kThinFrame) != 0;
    const std::uint8_t labelFill = std::uint8_t(c->fillColour - 1);
    {
        BoxWidth cut(c, l.box);
        const int box = l.box;
        switch (c->look) {
        case 1:
            if (!thin)
                DrawFrame(c, 0, 0, box, h, 6);
            FillArea(c, 2, 2, box - 4, h - 4, c->fillColour);
            break;
        case 4:
            FillArea(c, 3, 3, box - 6, h - 6, thin ? c->fillColour : c->highlightColour);
            break;
        case 5:
            if (thin) {
                DrawFrame(c, 0, 0, box, h, 2);
            } else {
                // DrawFrame gets no colours as arguments, so two of the control's own are swapped
                // for this one frame and put back, or later paints would inherit 8 and 1.
                const std::uint8_t dark = c->edgeColour2, line = c->outlineColour;
                c->edgeColour2 = 8;
                c->outlineColour = 1;
                DrawFrame(c, 0, 0, box, h, 6);
                c->edgeColour2 = dark;
                c->outlineColour = line;
            }
            break;
        case 6:
            DrawFrame(c, 0, 0, box, h, thin ? 5 : 6);
            break;
        case 7:
            if (!thin)
                FillArea(c, 3, 3, box - 6, h - 6, c->disabledColour);
            break;
        default:
            break;
        }
    }
    if (c->look == 5)
        DrawFrame(c, l.labelX, 0, l.labelWidth - 5, h, 8);
    else {
        if (c->look == 1 || c->look == 6)
            FillArea(c, l.labelX, 0, l.labelWidth - 5, h, labelFill);
        DrawLabel(c);
    }
}

void CheckBox::DrawLabel(CheckBox* c)
{
    // Look 4 shifts the symbol one pixel right and down, from 3, 4 to 4, 5 at an unchanged size;
    // the label text is given the same shift.
    const int p = c->look == 4 ? 1 : 0;
    const Layout l = c->layout();
    if (c->symbol != 0) {
        // The unchecked state fills the very rectangle the symbol takes, which wipes a mark drawn
        // earlier.
        if (c->checked != 0)
            DrawSymbol(c, int(c->symbol), 3 + p, 4 + p, l.box - 8, c->height - 8);
        else
            FillArea(c, 3 + p, 4 + p, l.box - 8, c->height - 8, c->fillColour);
    }
    c->drawLabelText(p);
}

} // namespace Tovra
