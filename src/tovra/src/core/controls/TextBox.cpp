#include "tovra/src/core/controls/TextBox.h"

#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

namespace Tovra {

TextBox::TextBox()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

bool TextBox::Open(TextBox* box, int list, TagList tags)
{
    box->flags = 0x2000;
    setFrameColours(*box, 6, 4);
    box->fillColour = widgetColour(5, 8);
    box->textColour = widgetColour(6, 1);
    box->kind = Kind::kTextBox;
    const char* text = nullptr;
    bool noShow = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (t.tag == TBT_TEXT)
                text = t.pointer<const char>();
            else
                readCommonTag(*box, t, noShow);
        }
    }
    placeInParent(*box);
    defaultClient(*box, 2);
    if (box->id == 0)
        box->id = std::int16_t(NextUniqueId());
    box->look = 1;
    box->flags |= SysFlag::kNoPointer;
    AttachSystem(box);
    Paint(box);
    if (text != nullptr)
        SendMsg(box, box, Msg::kSetString, reinterpret_cast<std::uintptr_t>(text), true);
    box->state = 1;
    return true;
}

void TextBox::Paint(TextBox* box)
{
    const int saved[4] = {box->clientX, box->clientY, box->clientWidth, box->clientHeight};
    box->clientX = box->clientY = 0;
    box->clientWidth = box->width;
    box->clientHeight = box->height;
    HideMouse(box);
    if ((box->flags & (SysFlag::kThinFrame | SysFlag::kNoFrame)) == 0) {
        const std::uint8_t light = box->edgeColour1, middle = box->edgeColour2;
        if (box->isDisabled()) {
            box->edgeColour1 = 15;
            box->edgeColour2 = 3;
        }
        DrawFrame(box, 0, 0, box->width, box->height, 6);
        box->edgeColour1 = light;
        box->edgeColour2 = middle;
    }
    FillArea(box, 2, 2, box->width - 4, box->height - 4, box->fillColour);
    ShowMouse();
    box->clientX = saved[0];
    box->clientY = saved[1];
    box->clientWidth = saved[2];
    box->clientHeight = saved[3];
}

void TextBox::show(const char* text)
{
    text_ = text != nullptr ? text : "";
    HideMouse(this);
    FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
    const int fh = builtinGlyphSet().height;
    const int spacing = defaultStyle() != nullptr ? defaultStyle()->lineSpacing : 1;
    const int line = fh + spacing;
    const int y = clientHeight / 2 - (clientHeight - clientHeight % line) / 2;
    const unsigned colour = (isDisabled() || look == 7) ? 4u : textColour;
    PrintAt(this, 1, y + 1, text_.c_str(),
            {{5, clientWidth - 1}, {6, clientHeight / (fh + 1)}, {1, colour}, {3, unsigned(fillColour)}});
    ShowMouse();
}

void TextBox::Close(TextBox* box)
{
    closeControl(*box);
}

void TextBox::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kSetString:
        show(reinterpret_cast<const char*>(std::uintptr_t(param)));
        break;
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    case Msg::kClose:
        Close(this);
        break;
    default:
        break;
    }
}

} // namespace Tovra
