// What a bitmap made for a graphics device takes from it: its current mode
// (the depth among it) and its palette. The graphics device (Device/) is one.
#pragma once

#include "Gui/Drawing/Palette.h"

#include <cstdint>
#include <memory>

namespace Tovra::Gui {

struct ModeInfo {
    std::uint32_t mode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
};

class DeviceFormat {
public:
    virtual ~DeviceFormat() = default;
    virtual ModeInfo getModeInfo() = 0;
    virtual std::shared_ptr<Palette> getPalette() = 0;
};

// The device of the program-wide screen; null without a screen. The screen
// (Components/) sets it while it exists.
DeviceFormat* screenDeviceFormat();
void setScreenDeviceFormat(DeviceFormat* device);

} // namespace Tovra::Gui
