#include "tovra/src/core/boot/UefiEntries/TovraEfiVariables.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace Tovra {

namespace {

remoteMasterDeviceCommand* remoteMasterOf(ClonePoint* point)
{
    ClonePoint* remote = point != nullptr ? IsRemoteMaster(point) : nullptr;
    deviceCommand* device = remote != nullptr ? remote->getDevice() : nullptr;
    if (device == nullptr)
        return nullptr;
    if (auto* master = dynamic_cast<remoteMasterDeviceCommand*>(device))
        return master;
    return dynamic_cast<remoteMasterDeviceCommand*>(device->getRemoteMaster());
}

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();

} // namespace

TovraEfiVariables::TovraEfiVariables(ClonePoint* point)
    : local_(Efi::EfiEnvironmentVariables::getInstance()), remote_(remoteMasterOf(point))
{
    Core::TraceScope scope("TovraEfiVariables", "ctor");
}

Efi::ErrorRef TovraEfiVariables::getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                        std::uint64_t size, std::uint64_t& count)
{
    if (remote_ == nullptr)
        return local_.readVar(name, guid, buffer, size, count);
    std::uint32_t read = 0;
    Efi::ErrorRef error =
        remote_->getEfiVar(name, guid, buffer, static_cast<std::uint32_t>(std::min(size, kLargest)), read);
    if (!error)
        count = read;
    return error;
}

Efi::ErrorRef TovraEfiVariables::setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                                        std::uint64_t size)
{
    if (remote_ == nullptr)
        return local_.writeVar(name, guid, data, size);
    if (size > kLargest)
        return std::make_shared<Core::ErrorString>("The variable is too large to send to the secondary");
    return remote_->setEfiVar(name, guid, data, static_cast<std::uint32_t>(size));
}

} // namespace Tovra
