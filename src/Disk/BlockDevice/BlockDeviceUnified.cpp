#include "Disk/BlockDevice/BlockDeviceUnified.h"

#include "Core/Trace.h"
#include "Disk/Errors/DiskLog.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDeviceUnified";
}

BlockDeviceUnified::BlockDeviceUnified(Corvane::CorvaneMgr& manager, BlockDeviceRef osDevice,
                                       BlockDeviceRef directDevice)
    : BlockDevice(manager), osDevice_(std::move(osDevice)), directDevice_(std::move(directDevice))
{
    const bool favourOs = diskSetting("BlockDeviceUnified::favourOs", false);
    served_ = (favourOs && osDevice_) || !directDevice_ ? osDevice_ : directDevice_;
}

BlockDeviceUnified::~BlockDeviceUnified()
{
    releaseCache();
}

std::uint64_t BlockDeviceUnified::getBytesPerBlock() const
{
    return served_ ? served_->getBytesPerBlock() : 0;
}

std::uint64_t BlockDeviceUnified::getBlockCount() const
{
    return served_ ? served_->getBlockCount() : 0;
}

void BlockDeviceUnified::handleIoRequest(IoRequest& request)
{
    Core::TraceScope scope(kTraceClass, "handleIoRequest");
    if (served_) {
        served_->handleIoRequest(request);
    }
}

std::u16string BlockDeviceUnified::getName() const
{
    return served_ ? served_->getName() : std::u16string();
}

BlockDeviceExtent* BlockDeviceUnified::getExtent(std::size_t index)
{
    return directDevice_ ? directDevice_->getExtent(index) : nullptr;
}

void BlockDeviceUnified::setExtentStart(std::size_t index, std::uint64_t block)
{
    if (directDevice_) {
        directDevice_->setExtentStart(index, block);
    }
}

void BlockDeviceUnified::setExtentEnd(std::size_t index, std::uint64_t block)
{
    if (directDevice_) {
        directDevice_->setExtentEnd(index, block);
    }
}

} // namespace Tovra::Disk
