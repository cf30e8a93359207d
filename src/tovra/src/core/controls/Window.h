// The legacy window: a framed rectangle with an optional title bar and drop
// shadow; the screen under it is saved when it opens and put back when it
// closes.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

namespace Tovra {

class Window : public System {
public:
    Window();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Window() override = default;

    // With list non-zero no tags are read.
    static bool Open(Window* window, int list, TagList tags = {});
    static void HandleMessage(Window* window, System* sender, std::uint32_t code, std::uint64_t param);
    static void SetTitle(Window* window, const char* text);
    static void Close(Window* window);
    static void MoveWindow(Window* window, int x, int y);
    static void Redraw(Window* window);
    static void Paint(Window* window);

    bool isOpenWindow() const { return clientX != -1; }
    void moveTo(int x, int y) override { MoveWindow(this, x, y); }
    TvMap* backMap() const { return static_cast<TvMap*>(reserved2); }

    std::uint8_t noBackMap = 0;
    TvMap* pattern = nullptr;
    std::uint8_t shadowOn = 1;
    std::uint8_t shadowSize = 8;
    std::int16_t shadowWidth = 0;
    std::int16_t shadowHeight = 0;
};

} // namespace Tovra
