#include "tovra/src/core/base/InterfaceCallback.h"

#include "tovra/src/core/base/CallbackSlot.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include <cstdio>

namespace Tovra {

namespace {

CallbackSlot<InterfaceCallback>& interfaceSlot() noexcept
{
    static CallbackSlot<InterfaceCallback> slot;
    return slot;
}

} // namespace

void InterfaceCallback::showStatusMessage(const char* text)
{
    if (!legacyRunFlags().blind)
        std::printf("%s\n", text);
}

void InterfaceCallback::clearStatusMessage() {}

void InterfaceCallback::showErrorRequester(const char*) {}

bool InterfaceCallback::canPrompt() const
{
    return false;
}

bool InterfaceCallback::askForSpan(SpanFileTarget&, bool)
{
    return false;
}

void InterfaceCallback::paintPartitionDetails(ClonePoint*, ClonePoint*) {}

void InterfaceCallback::hideMouse() {}

void InterfaceCallback::showMouse() {}

void InterfaceCallback::addWaitTime(std::uint32_t) {}

void InterfaceCallback::notifyFile(std::int64_t, const char*) {}

void InterfaceCallback::notifyFileMessage(std::int64_t, std::uint32_t) {}

bool InterfaceCallback::showHelp()
{
    return false;
}

InterfaceCallback& getInterfaceCallback() noexcept
{
    return interfaceSlot().get();
}

InterfaceCallback* installInterfaceCallback(InterfaceCallback* callback) noexcept
{
    return interfaceSlot().install(callback);
}

} // namespace Tovra
