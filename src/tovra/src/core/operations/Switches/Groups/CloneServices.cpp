#include "tovra/src/core/operations/Switches/Groups/CloneServices.h"

#include "tovra/src/core/network/Dispatch/DiskDispatch.h"

#include "OpticalMedia/CdrLib.h"

namespace Tovra {

namespace {

std::shared_ptr<CloneServices>& installedServices()
{
    static std::shared_ptr<CloneServices> instance;
    return instance;
}

} // namespace

CloneServices::~CloneServices() = default;

std::unique_ptr<Remote> CloneServices::createRemote()
{
    return std::make_unique<Remote>();
}

ClonePoint* CloneServices::IsRemote()
{
    return Tovra::IsRemote(nullptr);
}

int CloneServices::CDRLIB_GetDriveCount()
{
    return Tovra::CDRLIB_GetDriveCount();
}

CloneServices& cloneServices()
{
    static CloneServices defaults;
    const std::shared_ptr<CloneServices>& installed = installedServices();
    return installed != nullptr ? *installed : defaults;
}

void setCloneServices(std::shared_ptr<CloneServices> services)
{
    installedServices() = std::move(services);
}

} // namespace Tovra
