#include "Gui/Device/DeviceInputTarget.h"

namespace Tovra::Gui {

namespace {

DeviceInputTarget*& theTarget()
{
    static DeviceInputTarget* target = nullptr;
    return target;
}

} // namespace

DeviceInputTarget* DeviceInputTarget::current()
{
    return theTarget();
}

void DeviceInputTarget::setCurrent(DeviceInputTarget* target)
{
    theTarget() = target;
}

} // namespace Tovra::Gui
