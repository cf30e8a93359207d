#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageAccess.h"

#include "tovra/src/core/images/ImageFile/TovImage.h"

namespace Tovra {

namespace {

std::shared_ptr<NtfsImageAccess>& installed()
{
    static std::shared_ptr<NtfsImageAccess> access = std::make_shared<NtfsImageAccess>();
    return access;
}

TovImage* image(ClonePoint* point)
{
    return dynamic_cast<TovImage*>(point);
}

} // namespace

NtfsImageAccess::~NtfsImageAccess() = default;

bool NtfsImageAccess::isImage(ClonePoint* point)
{
    return image(point) != nullptr;
}

std::size_t NtfsImageAccess::imageRead(ClonePoint* point, void* buffer, std::uint16_t n)
{
    TovImage* tov = image(point);
    return tov != nullptr ? tov->read(buffer, n) : 0;
}

std::size_t NtfsImageAccess::imageWrite(ClonePoint* point, const void* buffer, std::uint16_t n)
{
    TovImage* tov = image(point);
    return tov != nullptr ? tov->write(buffer, n) : 0;
}

void NtfsImageAccess::setImagePosition(ClonePoint* point, std::int64_t position)
{
    if (TovImage* tov = image(point); tov != nullptr && position >= 0)
        tov->setPos(static_cast<std::uint64_t>(position));
}

std::int64_t NtfsImageAccess::getImagePosition(ClonePoint* point)
{
    TovImage* tov = image(point);
    return tov != nullptr ? static_cast<std::int64_t>(tov->getPos()) : -1;
}

NtfsImageAccess& ntfsImageAccess()
{
    return *installed();
}

void setNtfsImageAccess(std::shared_ptr<NtfsImageAccess> access)
{
    installed() = access ? std::move(access) : std::make_shared<NtfsImageAccess>();
}

} // namespace Tovra
