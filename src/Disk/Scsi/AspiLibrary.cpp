#include "Disk/Scsi/AspiLibrary.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Scsi/AspiAdapterWin32.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Win32/FileVersion/FileVersionInfo.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kLibraryName = "wnaspi32.dll";
constexpr std::uint32_t kStatusCompleted = 1;

using GetAspi32SupportInfo = std::uint32_t (*)();

// The loaded layer, released with the last holder; empty when it does not load.
std::shared_ptr<void> loadLayer()
{
    HMODULE module = LoadLibraryA(kLibraryName);
    if (module == nullptr)
        return {};
    return std::shared_ptr<void>(module, [](void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); });
}

} // namespace

bool queryAspiLibrary(std::size_t& hostAdapters)
{
    Core::TraceScope scope("AspiLibrary", "queryAspiLibrary");
    const auto version = Win32::FileVersionInfo::make(u"wnaspi32.dll");
    if (!version || version->getFileMajorVersion() <= 1)
        return false;
    const std::shared_ptr<void> library = loadLayer();
    if (!library)
        return false;
    const auto entry = reinterpret_cast<GetAspi32SupportInfo>(
        GetProcAddress(static_cast<HMODULE>(library.get()), "GetASPI32SupportInfo"));
    if (entry == nullptr)
        return false;
    const std::uint32_t info = entry();
    if (((info >> 8) & 0xFFu) != kStatusCompleted)
        return false;
    hostAdapters = info & 0xFFu;
    return true;
}

AspiAdapterRef makeAspiLibraryAdapter(std::uint8_t adapterNumber)
{
    Core::TraceScope scope("AspiLibrary", "makeAspiLibraryAdapter");
    std::shared_ptr<void> library = loadLayer();
    SendAspi32Command send = nullptr;
    if (library)
        send = reinterpret_cast<SendAspi32Command>(
            GetProcAddress(static_cast<HMODULE>(library.get()), "SendASPI32Command"));
    // The adapter reports a missing layer or entry point itself.
    return std::make_shared<AspiAdapterWin32>(adapterNumber, std::move(library), send);
}

} // namespace Tovra::Disk
