#include "Corvane/Neighbours/UnreachableDiskDrive.h"

#include "Core/Exception.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

namespace {

[[noreturn]] void unreachable()
{
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("The drive cannot be reached"));
}

} // namespace

UnreachableDiskDrive::UnreachableDiskDrive(std::uint32_t number, std::u16string path)
    : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()), mNumber(number), mPath(std::move(path))
{
}

UnreachableDiskDrive::~UnreachableDiskDrive() = default;

bool UnreachableDiskDrive::readDevice(std::uint64_t, std::uint64_t, void*, bool)
{
    unreachable();
}

bool UnreachableDiskDrive::writeDevice(std::uint64_t, std::uint64_t, const void*, bool, bool, bool)
{
    unreachable();
}

bool UnreachableDiskDrive::verifyDevice(std::uint64_t, std::uint64_t, bool)
{
    unreachable();
}

} // namespace Tovra::Disk
