// The graphics device over one window of class "TovraScreen": an 8-bit
// palette of 256 colours, 1:1 copies of bitmap rectangles, a read-back of
// window pixels and the message pump that turns window messages into
// toolkit events. Also the shared keyboard modifier state, the console
// helpers and the process-wide code-page converter.
#pragma once

#include "Gui/Device/GraphicsDevice.h"
#include "Platform/Gdi.h"

#include <memory>

namespace Tovra::Utilities {
class StringConverter;
}

namespace Tovra::Gui {

class Win32GD : public GraphicsDevice {
public:
    Win32GD();
    ~Win32GD() override;

    ModeInfo getModeInfo() override { return modeInfo_; }
    // Makes the window on first use, then switches to the mode (1 to 4).
    bool create(std::uint32_t mode) override;
    bool setVisible(bool show) override;
    void reserved() override {}
    std::shared_ptr<Palette> getPalette() override { return palette_; }
    void setTitle(const std::u16string& title) override;
    std::u16string getTitle() override { return title_; }
    void blit(Point dest, const Bitmap& source, const Rect& sourceRect) override;
    void pumpMessages() override;
    void getPixel(Bitmap& target, const Rect& area) override;
    void close() override;

    HWND window() const { return window_; }

    // The colour an entry takes in the colour table handed to the window.
    static Colour dibColour(Colour entry);

private:
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void translateKey(UINT virtualKey, UINT scanCode);

    HDC dc_ = nullptr;
    HWND window_ = nullptr;
    HPALETTE gdiPalette_ = nullptr;
    HPALETTE previousPalette_ = nullptr;
    std::shared_ptr<Palette> palette_;
    ModeInfo modeInfo_;
    std::u16string title_;
};

std::shared_ptr<GraphicsDevice> createWin32GD();

// Bits of KeyboardEvent::modifiers from the key state now.
std::uint8_t keyboardModifiers();
void hideConsole(bool hide);
void restoreConsole();
Utilities::StringConverter& getStringConverter();

} // namespace Tovra::Gui
