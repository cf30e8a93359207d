#include "tovra/src/core/controls/ProgressBar.h"

#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>

namespace Tovra {

namespace {

struct Shared {
    std::int16_t lastPercentage = 0;
    std::int16_t lastLength = 0;
    // A bar that has drawn nothing yet: its first value paints in full.
    bool fresh = false;
};

Shared& shared()
{
    static Shared s;
    return s;
}

} // namespace

ProgressBar::ProgressBar()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
}

void ProgressBar::resetShared()
{
    shared() = Shared{};
}

bool ProgressBar::Open(ProgressBar* bar, int list, TagList tags)
{
    bar->flags = 0x2001;
    bar->titleHeight = 17;
    setFrameColours(*bar, 8, 4);
    bar->fillColour = widgetColour(7, 8);
    bar->highlightColour = widgetColour(8, 2);
    bar->disabledColour = widgetColour(8, 3);
    bar->textColour = widgetColour(8, 1);
    bar->kind = Kind::kProgressBar;
    TvMap* pattern = nullptr;
    bool noShow = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (t.tag == CTL_PATTERN)
                pattern = t.pointer<TvMap>();
            else
                readCommonTag(*bar, t, noShow);
        }
    }
    placeInParent(*bar);
    defaultClient(*bar, 2);
    if (pattern != nullptr && pattern->width > 0) {
        const int pw = pattern->width;
        const int w = bar->width > pw ? (bar->width / pw + 1) * pw : pw;
        bar->fillImage =
            CreateTvMap(bar, w, pattern->height, reinterpret_cast<std::uintptr_t>(pattern), TvMapFlag::kPixels);
        if (bar->fillImage == nullptr)
            raiseInternalError(52009, "couldn't allocate tovramap");
        if (bar->fillImage->planes == nullptr)
            CtoP(bar, bar->fillImage, false);
    }
    bar->flags |= SysFlag::kNoPointer;
    bar->look = 1;
    if (bar->id == 0)
        bar->id = std::int16_t(NextUniqueId());
    AttachSystem(bar);
    Paint(bar);
    shared().fresh = true;
    bar->state = 1;
    return true;
}

void ProgressBar::Paint(ProgressBar* bar)
{
    if ((bar->flags & SysFlag::kDrawn) == 0 || (bar->flags & SysFlag::kHidden) != 0)
        return;
    const int saved[4] = {bar->clientX, bar->clientY, bar->clientWidth, bar->clientHeight};
    bar->clientX = bar->clientY = 0;
    bar->clientWidth = bar->width;
    bar->clientHeight = bar->height;
    HideMouse(bar);
    if ((bar->flags & SysFlag::kThinFrame) == 0)
        DrawFrame(bar, 0, 0, bar->width, bar->height, 6);
    FillArea(bar, 2, 2, bar->width - 4, bar->height - 4, bar->fillColour);
    ShowMouse();
    bar->clientX = saved[0];
    bar->clientY = saved[1];
    bar->clientWidth = saved[2];
    bar->clientHeight = saved[3];
}

void ProgressBar::SetValue(ProgressBar* bar, int v)
{
    Shared& s = shared();
    const int p = std::min<int>(std::int16_t(v), 100);
    // A bar opened since the last value starts empty, and its first value
    // draws even when it equals the last one shown (100 after a finished
    // bar).
    if (s.fresh) {
        s.fresh = false;
        s.lastLength = 0;
    } else if (p == s.lastPercentage) {
        return;
    }
    const int cw = bar->clientWidth, ch = bar->clientHeight;
    const int len = p * cw / 100;
    HideMouse(bar);
    if (p < s.lastPercentage) {
        FillArea(bar, 0, 0, cw, ch, bar->fillColour);
        s.lastLength = 0;
    } else {
        const int L = s.lastLength;
        if (bar->fillImage != nullptr)
            DrawTvMapPart(bar, bar->x + bar->clientX + L - (L & 1), bar->y + bar->clientY, bar->fillImage, 0, 0,
                          len - L + (L & 1), ch);
        else
            FillArea(bar, L, 0, len - L, ch, bar->outlineColour);
        FillArea(bar, len, 0, cw - len, ch, bar->fillColour);
        s.lastLength = std::int16_t(len);
    }
    s.lastPercentage = std::int16_t(p);
    ShowMouse();
}

void ProgressBar::Close(ProgressBar* bar)
{
    FlushMessages(bar, 0);
    closeControl(*bar);
    FreeTvMap(bar, bar->fillImage);
    bar->fillImage = nullptr;
}

void ProgressBar::OnMessage(System*, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kSetValue:
        SetValue(this, int(std::int64_t(param)));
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
