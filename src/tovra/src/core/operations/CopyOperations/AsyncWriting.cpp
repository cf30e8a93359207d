/*
 * Decides once, at construction, whether the destination may be written asynchronously, and ends
 * that mode in finish(). Point and Device wrap the engine's clone points and devices in the Hal
 * interfaces the decision asks through. finish() must run before anything relies on the written
 * data, because it is what reports a failed write.
 */
#include "tovra/src/core/operations/CopyOperations/AsyncWriting.h"

#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDisk.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "Core/Exception.h"
#include "Core/Trace.h"

#include <cstring>
#include <memory>
#include <sstream>

namespace Tovra {

int AsyncWriting::Device::getDeviceType() const
{
    return device_ != nullptr ? device_->getDeviceType() : 0;
}

bool AsyncWriting::Device::GetDriveInfo(const char* target, Hal::DriveInfo& info)
{
    if (device_ == nullptr)
        return false;
    auto drive = std::make_unique<DriveInfo>();
    std::memset(drive.get(), 0, sizeof(DriveInfo));
    if (!device_->GetDriveInfo(target, *drive))
        return false;
    // Only the drive type crosses into the Hal structure; its other fields keep what the caller
    // put there.
    info.type = drive->type;
    return true;
}

int AsyncWriting::Device::GetLocalDriveLetterIndex(const char* target)
{
    return device_ != nullptr ? device_->GetLocalDriveLetterIndex(target) : -1;
}

AsyncWriting::Point::Point(Tovra::ClonePoint& point)
    : drive_(point.getDriveRecord().drive), device_(point.getDevice())
{
}

Hal::deviceCommand* AsyncWriting::Point::getDevice() const
{
    // A null here tells the decision there is no device; otherwise the pointer is to this Point's
    // own wrapper and lives as long as it.
    return device_.present() ? &device_ : nullptr;
}

AsyncWriting::AsyncWriting(ClonePoint& image, ClonePoint& destination) : image_(image), destination_(destination)
{
    Core::TraceScope scope("AsyncWriting");
    if (Hal::TovraAsyncIoManager::isAsyncIoSafe(image.getName(), &image_, &destination_))
        manager_.setAsyncIo(&destination_, true);
}

AsyncWriting::~AsyncWriting() = default;

void AsyncWriting::finish()
{
    Core::TraceScope scope("AsyncWriting", "finish");
    if (!manager_.isOn())
        return;
    // The result is kept so that writing goes back to synchronous even when an outstanding write
    // failed.
    const bool written = CompleteOutstandingAsyncIOs();
    manager_.setAsyncIo(&destination_, false);
    if (written)
        return;
    std::ostringstream text;
    Core::writeGenericError(text, lastDiskError());
    std::string reason = text.str();
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    // The drive index counts from zero, so drive 0 is reported as 1.
    raiseSystemError(static_cast<int>(ERROR_ASYNC_WRITE_FAILED), static_cast<int>(destination_.getDriveRecord()[0]) + 1,
                     reason.c_str());
}

} // namespace Tovra
