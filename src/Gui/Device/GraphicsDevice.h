// The interface through which the toolkit shows its screen bitmap and
// takes its input.
#pragma once

#include "Gui/Drawing/Bitmap.h"
#include "Gui/Drawing/DeviceFormat.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Gui {

// Its mode and palette (getModeInfo, getPalette) are those of DeviceFormat.
class GraphicsDevice : public DeviceFormat {
public:
    ~GraphicsDevice() override = default;
    virtual bool create(std::uint32_t mode) = 0;
    virtual bool setVisible(bool show) { return show; }
    virtual void reserved() = 0;
    virtual bool setPaletteEntry(std::uint32_t, Colour) { return false; }
    virtual void setTitle(const std::u16string&) {}
    virtual std::u16string getTitle() { return {}; }
    virtual void blit(Point dest, const Bitmap& source, const Rect& sourceRect) = 0;
    virtual void pumpMessages() = 0;
    virtual void getPixel(Bitmap& target, const Rect& area) = 0;
    virtual void close() = 0;
};

} // namespace Tovra::Gui
