#include "tovra/src/core/interface/Pickers/PSizer.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cmath>
#include <string>

namespace Tovra {

namespace {

PSizer* openSizer = nullptr;
int dragged = 0;
PointerMoveHook previousHook = nullptr;

void dragOpenSizer()
{
    if (openSizer != nullptr)
        PSizer::Drag(openSizer);
}

} // namespace

double snapToWhole(double x)
{
    const double n = std::trunc(x);
    const double d = x - n;
    if (std::fabs(d) < 1e-6)
        return x;
    if (d == 0.5)
        return n + 1;
    if (d == -0.5)
        return n - 1;
    return n;
}

PSizer::PSizer(ClonePoint* source, ClonePoint* destination) : source(source), destination(destination)
{
    width = 100;
    height = 100;
}

PSizer::~PSizer()
{
    if (openSizer == this)
        Close(this);
    freeNumbers();
}

void PSizer::freeNumbers()
{
    for (TvMap* map : numbers)
        FreeTvMap(this, map);
    numbers.clear();
}

PSizer* PSizer::open()
{
    return openSizer;
}

int PSizer::draggedBoundary()
{
    return dragged;
}

bool PSizer::Open(PSizer* sizer, int list, TagList tags)
{
    sizer->flags = 0x12000;
    sizer->titleHeight = 17;
    setFrameColours(*sizer, 9, 4);
    sizer->fillColour = widgetColour(2, 6);
    sizer->highlightColour = widgetColour(9, 2);
    sizer->disabledColour = widgetColour(9, 3);
    sizer->textColour = widgetColour(9, 1);
    sizer->kind = Kind::kPSizer;
    bool noShow = false;
    if (list == 0)
        for (const Tag& t : tags)
            readCommonTag(*sizer, t, noShow);
    placeInParent(*sizer);
    defaultClient(*sizer, 2);
    if (sizer->id == 0)
        sizer->id = std::int16_t(NextUniqueId());
    if (!noShow) {
        sizer->look = 1;
        Paint(sizer);
    }
    AttachSystem(sizer);
    uiState().pointerTarget = sizer;
    sizer->state = 1;
    openSizer = sizer;
    previousHook = setPointerMoveHook(&dragOpenSizer);
    return true;
}

void PSizer::SetPartitions(PSizer* sizer, const ImageDriveRecord& record)
{
    sizer->freeNumbers();
    const std::size_t count = record.partitions.size();
    sizer->sizes.assign(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        TvMap* map = CreateTvMap(sizer, 16, 12, widgetColour(2, 6), TvMapFlag::kPixels);
        if (map != nullptr) {
            PrintAt(sizer, 0, 0, std::to_string(i + 1).c_str(), {{1, 8}, {3, 8}, {9, map}});
            CtoP(sizer, map, false);
        }
        sizer->numbers.push_back(map);
    }
}

void PSizer::SetTotal(PSizer* sizer, std::int64_t megabytes)
{
    sizer->total = double(megabytes);
}

void PSizer::SetSize(PSizer* sizer, std::size_t index, std::int64_t megabytes)
{
    if (index < sizer->sizes.size())
        sizer->sizes[index] = double(megabytes);
}

void PSizer::Paint(PSizer* sizer)
{
    if (sizer->sizes.empty() || (sizer->flags & SysFlag::kDrawn) == 0)
        return;
    const int saved[4] = {sizer->clientX, sizer->clientY, sizer->clientWidth, sizer->clientHeight};
    sizer->clientX = sizer->clientY = 0;
    sizer->clientWidth = sizer->width;
    sizer->clientHeight = sizer->height;
    const int w = sizer->width, h = sizer->height;
    HideMouse(sizer);
    if (sizer->look == 5)
        DrawFrame(sizer, 0, 0, w, h, 4);
    else if (sizer->look == 6)
        DrawFrame(sizer, 0, 0, w, h, 1);
    FillArea(sizer, 1, 1, w - 2, h - 2, sizer->fillColour);
    double x = 2;
    for (std::size_t i = 0; i < sizer->sizes.size(); ++i) {
        const double s = sizer->total > 0 ? sizer->sizes[i] / sizer->total * (w - 4) : 0;
        const int d = int(s);
        DrawFrame(sizer, int(x), 3, d, h - 6, 1);
        if (i < sizer->numbers.size() && sizer->numbers[i] != nullptr)
            DrawTvMapAt(sizer, sizer->x + int(x) + d - d / 2 - 8, sizer->y + 4, sizer->numbers[i]);
        x += d;
    }
    ShowMouse();
    sizer->clientX = saved[0];
    sizer->clientY = saved[1];
    sizer->clientWidth = saved[2];
    sizer->clientHeight = saved[3];
}

void PSizer::Drag(PSizer* sizer)
{
    dragged = 0;
    if (sizer->source == nullptr || sizer->source->get(Utilities::Keys::kFlagImageAll))
        return;
    const InputState& in = inputState();
    if (in.pointerY < sizer->y || in.pointerY > sizer->y + sizer->height || !in.leftDown)
        return;
    const int span = sizer->width - 4;
    if (span <= 0 || sizer->sizes.empty())
        return;
    const double m = double(in.pointerX - sizer->x) * sizer->total / span;
    const double tol = sizer->total / span * 10;
    double sum = 0;
    std::size_t i = 0;
    bool found = false;
    for (; i < sizer->sizes.size(); ++i) {
        sum += sizer->sizes[i];
        if (sum >= m - tol && sum <= m + tol) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    dragged = int(i) + 1;
    double r = snapToWhole(m - sum);
    if (r > -1 && r < 1)
        return;
    const bool last = i + 1 == sizer->sizes.size();
    if (r > 0) {
        if (!last) {
            const double t = sizer->sizes[i + 1];
            sizer->sizes[i + 1] = ApplySize(sizer, -r, i + 1);
            r = t - sizer->sizes[i + 1];
        }
        sizer->sizes[i] = ApplySize(sizer, r, i);
    } else {
        const double t = sizer->sizes[i];
        sizer->sizes[i] = ApplySize(sizer, r, i);
        if (!last)
            sizer->sizes[i + 1] = ApplySize(sizer, t - sizer->sizes[i], i + 1);
    }
    PostMsg(uiState().root, sizer, Msg::kFloatMoved, 1);
}

double PSizer::ApplySize(PSizer* sizer, double delta, std::size_t index)
{
    const double n = snapToWhole(delta + sizer->sizes[index]);
    if (sizer->source == nullptr || sizer->destination == nullptr)
        return sizer->sizes[index];
    SetPartitionSize(*sizer->source, *sizer->destination, index, index, std::int64_t(n) * 2048, true, false,
                     cloneArguments().commandLineOperation);
    const ImageDriveRecord& to = sizer->destination->getDriveRecord();
    if (index >= to.partitions.size())
        return sizer->sizes[index];
    return double(to.partitions[index].sectorCount / 2048);
}

void PSizer::Close(PSizer* sizer)
{
    if (openSizer == sizer) {
        openSizer = nullptr;
        setPointerMoveHook(previousHook);
        previousHook = nullptr;
    }
    dragged = 0;
    FlushMessages(sizer, 0);
    closeControl(*sizer); // also forgets the focus held by the sizer
    sizer->state = 0;
}

void PSizer::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kMouseOver:
        look = 5;
        Paint(this);
        break;
    case Msg::kMouseNotOver:
        if (dragged == 0) {
            look = 6;
            Paint(this);
        }
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    case Msg::kClose:
        Close(this);
        break;
    case Msg::kFloatMoved:
        if (parent != nullptr)
            PostMsg(this, parent, Msg::kFloatMoved, 1);
        break;
    default:
        break;
    }
}

} // namespace Tovra
