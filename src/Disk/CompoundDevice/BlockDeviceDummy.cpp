#include "Disk/CompoundDevice/BlockDeviceDummy.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "BlockDeviceDummy";
constexpr std::int32_t kUserInterfaceId = 1000;
} // namespace

BlockDeviceDummy::BlockDeviceDummy(Corvane::CorvaneMgr& manager, std::uint64_t blockCount,
                                   std::uint64_t bytesPerBlock)
    : BlockDevice(manager), blockCount(blockCount),
      descriptor(static_cast<std::int64_t>(blockCount), static_cast<std::int64_t>(bytesPerBlock), 1, 1,
                 DiskDriveDescriptor::kFixedDisk, kUserInterfaceId, false, 0, false, "", "")
{
    Core::TraceScope scope(kClassName, "constructor");
}

BlockDeviceDummy::~BlockDeviceDummy()
{
    Core::TraceScope scope(kClassName, "destructor");
    releaseCache();
}

std::uint64_t BlockDeviceDummy::getBytesPerBlock() const
{
    return static_cast<std::uint64_t>(descriptor.getBytesPerSector());
}

std::uint64_t BlockDeviceDummy::getBlockCount() const
{
    return blockCount;
}

void BlockDeviceDummy::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kClassName, "handleIoRequest");
    request.accept(*this);
}

bool BlockDeviceDummy::handleBlock(IoRequestBlock&)
{
    throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>("Medium not present"));
}

bool BlockDeviceDummy::handleAbsoluteLbaBlock(IoRequestAbsoluteLbaBlock&)
{
    return true;
}

bool BlockDeviceDummy::handleGetExtents(IoRequestGetExtents& request)
{
    request.extents.push_back({&descriptor, request.start, request.count});
    return true;
}

bool BlockDeviceDummy::handleLock(IoRequestLock& request)
{
    request.locked = false;
    return true;
}

bool BlockDeviceDummy::handleUnlock(IoRequestUnlock& request)
{
    request.setResult(false);
    return true;
}

bool BlockDeviceDummy::handleDiskDrive(IoRequestDiskDrive& request)
{
    request.drive = &descriptor;
    return true;
}

bool BlockDeviceDummy::handleNativeDiskLayout(IoRequestNativeDiskLayout& request)
{
    request.setResult(false);
    return true;
}

} // namespace Tovra::Disk
