#include "Disk/Scsi/AspiServerWin32.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Scsi/AspiAdapterNtPassThrough.h"
#include "Disk/Scsi/AspiLibrary.h"
#include "Hal/Version/Version.h"
#include "Utilities/ConfigurationServer.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "AspiServerWin32";
}

AspiServerWin32::AspiServerWin32()
{
    Core::TraceScope scope(kClassName, "constructor");
    initialise();
}

AspiServerWin32::~AspiServerWin32()
{
    Core::TraceScope scope(kClassName, "destructor");
}

void AspiServerWin32::initialise()
{
    Core::TraceScope scope(kClassName, "initialise");
    std::size_t count = 0;
    if (!checkAdapterCount(count))
        return;
    if (count > 0)
        initialiseTrueAspi(count);
    else
        initialiseDummiedUpAspi();
}

bool AspiServerWin32::checkAdapterCount(std::size_t& count)
{
    Core::TraceScope scope(kClassName, "checkAdapterCount");
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (settings.getBool("AspiServer::disable", false))
        return false;
    if (settings.getBool("AspiServer::enableWinaspi", false)) {
        std::size_t adapters = 0;
        if (queryAspiLibrary(adapters)) {
            count = adapters;
            return true;
        }
    }
    count = 0;
    return Hal::isWindowsNTLike();
}

void AspiServerWin32::initialiseTrueAspi(std::size_t count)
{
    Core::TraceScope scope(kClassName, "initialiseTrueAspi");
    for (std::size_t number = 0; number < count; ++number)
        mAdapters.push_back(makeAspiLibraryAdapter(static_cast<std::uint8_t>(number)));
}

void AspiServerWin32::initialiseDummiedUpAspi()
{
    Core::TraceScope scope(kClassName, "initialiseDummiedUpAspi");
    int failures = 0;
    for (int n = 0; failures < 8; ++n) {
        if (auto adapter = AspiAdapterNtPassThrough::make("\\\\.\\Tape" + std::to_string(n))) {
            mAdapters.push_back(adapter);
            failures = 0;
        } else {
            ++failures;
        }
    }
}

} // namespace Tovra::Disk
