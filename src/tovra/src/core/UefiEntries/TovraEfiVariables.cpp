#include "tovra/src/core/UefiEntries/TovraEfiVariables.h"

#include "Core/Trace.h"
#include "tovra/src/core/Dispatch/DiskDispatch.h"

#include <memory>

namespace Tovra {

namespace {

// What Windows answers on a computer without UEFI firmware.
constexpr std::uint32_t kNoFirmware = 1;

} // namespace

TovraEfiVariables::TovraEfiVariables(ClonePoint* point)
    : local_(Efi::EfiEnvironmentVariables::getInstance()), remote_(point != nullptr && IsRemoteMaster(point) != nullptr)
{
    Core::TraceScope scope("TovraEfiVariables", "ctor");
}

Efi::ErrorRef TovraEfiVariables::getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                        std::uint64_t size, std::uint64_t& count)
{
    if (remote_)
        return std::make_shared<Core::ErrorWin32>(kNoFirmware);
    return local_.readVar(name, guid, buffer, size, count);
}

Efi::ErrorRef TovraEfiVariables::setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                                        std::uint64_t size)
{
    if (remote_)
        return std::make_shared<Core::ErrorWin32>(kNoFirmware);
    return local_.writeVar(name, guid, data, size);
}

} // namespace Tovra
