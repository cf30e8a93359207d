/*
 * Keeps one program-wide device pointer, not owned, from which Bitmap::createForScreen takes its
 * format.
 */
#include "Gui/Drawing/DeviceFormat.h"

namespace Tovra::Gui {

namespace {

constinit DeviceFormat* gScreenDeviceFormat = nullptr;

} // namespace

DeviceFormat* screenDeviceFormat()
{
    return gScreenDeviceFormat;
}

void setScreenDeviceFormat(DeviceFormat* device)
{
    gScreenDeviceFormat = device;
}

} // namespace Tovra::Gui
