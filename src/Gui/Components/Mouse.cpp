#include "Gui/Components/Mouse.h"

#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Device/Win32GD.h"

#include <algorithm>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Mouse";

Mouse*& theMouse()
{
    static Mouse* mouse = nullptr;
    return mouse;
}

// The platform keeps no pointer state of its own: both hooks are empty.
void pointerPlatformEnd()
{
    if (theMouse()) {
    }
}

} // namespace

Mouse::Mouse(GraphicsDevice& device) : device_(device)
{
    Core::TraceScope scope(kClass, "constructor");
    // The pointer shapes load nothing: the window system's arrow is shown.
    savedBackground_ = Bitmap::createForGD(device_, shapes_[0].image.size());
    if (Core::AtExitManager* exits = Core::getAtExitManager())
        exits->registerCriticalFunction(&pointerPlatformEnd);
    theMouse() = this;
}

Mouse::~Mouse()
{
    pointerPlatformEnd();
    if (theMouse() == this)
        theMouse() = nullptr;
}

Mouse* Mouse::instance()
{
    return theMouse();
}

Rect Mouse::pointerRect() const
{
    const ShapeRecord& s = shapes_[std::size_t(shape_ >= 0 && shape_ < 3 ? shape_ : 0)];
    return Rect(x_ - s.hotX, y_ - s.hotY, x_ - s.hotX + s.image.width(), y_ - s.hotY + s.image.height());
}

void Mouse::setPointerVisible(bool show)
{
    ++busy_;
    const ShapeRecord& s = shapes_[std::size_t(shape_ >= 0 && shape_ < 3 ? shape_ : 0)];
    const std::int32_t left = x_ - s.hotX;
    const std::int32_t top = y_ - s.hotY;
    Desktop* desktop = Desktop::instance();
    if (show) {
        ++showCount_;
        if (showCount_ == 0 && desktop) {
            const Rect d = desktop->bounds();
            const Rect area(left, top, std::min(left + s.image.width(), d.right),
                            std::min(top + s.image.height(), d.bottom));
            device_.getPixel(savedBackground_, area);
            device_.blit({left, top}, s.image, Rect(0, 0, area.width(), area.height()));
        }
    } else {
        const bool wasShown = showCount_ == 0;
        --showCount_;
        if (wasShown && desktop) {
            const Rect d = desktop->bounds();
            const Rect area(left, top, std::min(left + s.image.width(), d.right),
                            std::min(top + s.image.height(), d.bottom));
            device_.blit({left, top}, savedBackground_, Rect(0, 0, area.width(), area.height()));
        }
    }
    --busy_;
}

Mouse::PointerGuard::PointerGuard(const Rect& area)
{
    Mouse* mouse = Mouse::instance();
    if (!mouse)
        return;
    ++mouse->busy_;
    if (mouse->pointerRect().intersects(area)) {
        mouse->setPointerVisible(false);
        hid_ = true;
    }
    --mouse->busy_;
}

Mouse::PointerGuard::~PointerGuard()
{
    if (hid_ && Mouse::instance())
        Mouse::instance()->setPointerVisible(true);
}

void Mouse::pushEvent(std::uint32_t id, Point point)
{
    ++writeCount_;
    ring_[writeIndex_] = Entry{id, point.x, point.y};
    writeIndex_ = (writeIndex_ + 1) % 32;
}

std::optional<Mouse::Entry> Mouse::popEvent()
{
    for (;;) {
        const std::uint32_t w = writeCount_;
        const std::uint32_t r = readCount_;
        if (w == r)
            return std::nullopt;
        if (w - r > 32) {
            readIndex_ = (readIndex_ + ((w - r) % 32)) % 32;
            readCount_ = w - 32;
        }
        const Entry copy = ring_[readIndex_];
        if (writeCount_ != w)
            continue;
        readIndex_ = (readIndex_ + 1) % 32;
        ++readCount_;
        return copy;
    }
}

void Mouse::postEvents()
{
    Desktop* desktop = Desktop::instance();
    if (!desktop)
        return;
    while (std::optional<Entry> e = popEvent())
        desktop->postEvent(MouseEvent(e->id, e->x, e->y, keyboardModifiers()));
}

void Mouse::setShape(std::int32_t shape)
{
    if (shape == shape_)
        return;
    shape_ = shape;
    LPCSTR cursor = shape == 1 ? IDC_IBEAM : shape == 2 ? IDC_WAIT : IDC_ARROW;
    SetCursor(LoadCursorA(nullptr, cursor));
}

Point Mouse::getPointerPosition()
{
    const std::u16string title = device_.getTitle();
    HWND window = FindWindowExW(nullptr, nullptr, u"TovraScreen", title.c_str());
    POINT p{};
    if (!window || !GetCursorPos(&p) || !ScreenToClient(window, &p))
        return {-1, -1};
    return {p.x, p.y};
}

} // namespace Tovra::Gui
