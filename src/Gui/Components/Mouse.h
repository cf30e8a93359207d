// The program-wide mouse object: pointer shapes and position, the software
// pointer with the background saved under it, the guard that takes it off
// during copies to the window, and a ring of pending mouse events.
#pragma once

#include "Gui/Drawing/Bitmap.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Tovra::Gui {

class GraphicsDevice;

class Mouse {
public:
    struct Entry {
        std::uint32_t id;
        std::int32_t x;
        std::int32_t y;
    };

    explicit Mouse(GraphicsDevice& device);
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    static Mouse* instance();

    void setPointerVisible(bool show);
    void pushEvent(std::uint32_t id, Point point);
    std::optional<Entry> popEvent();
    void postEvents();
    void setShape(std::int32_t shape);
    std::int32_t shape() const { return shape_; }
    // Client coordinates of the "TovraScreen" window titled as the device;
    // (-1, -1) when it or the pointer cannot be found.
    Point getPointerPosition();
    // The pointer's rectangle in window coordinates.
    Rect pointerRect() const;
    std::int32_t showCount() const { return showCount_; }

    class PointerGuard {
    public:
        explicit PointerGuard(const Rect& area);
        ~PointerGuard();
        PointerGuard(const PointerGuard&) = delete;
        PointerGuard& operator=(const PointerGuard&) = delete;

    private:
        bool hid_ = false;
    };

private:
    struct ShapeRecord {
        std::int32_t hotX = 0;
        std::int32_t hotY = 0;
        Bitmap image;
    };

    GraphicsDevice& device_;
    std::int32_t showCount_ = -1;
    std::int32_t busy_ = 0;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    Bitmap savedBackground_;
    std::int32_t shape_ = 0;
    std::array<ShapeRecord, 3> shapes_;
    std::uint32_t writeIndex_ = 0;
    std::uint32_t writeCount_ = 0;
    std::uint32_t readIndex_ = 0;
    std::uint32_t readCount_ = 0;
    std::array<Entry, 32> ring_{};
};

} // namespace Tovra::Gui
