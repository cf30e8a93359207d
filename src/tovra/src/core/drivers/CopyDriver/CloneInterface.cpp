#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdlib>

namespace Tovra {

bool CloneInterface::canClone(ImageDriveRecord& drive, ImagePartitionRecord& entry, int side)
{
    const DriverAnswer answer = probe(drive, entry, side);
    answer.applyTo(entry);
    return answer.takes;
}

void CloneInterface::clone(GrubHolder& grub, LiloHolder& lilo)
{
    Core::TraceScope scope("clone");
    ClonePoint& source = *getSourcePoint();
    const TransferOption option = source.getTransferOption();
    if (measuring())
        measure();
    else if (source.get(Utilities::Keys::kFlagCRC32Pass))
        list();
    else if (isImageCreateOption(option))
        capture();
    else if (isImageRestoreOption(option))
        restore(grub, lilo);
    else if (isImageCheckOption(option))
        check(grub, lilo);
    else
        copy(grub, lilo);
}

bool CloneInterface::measuring() const
{
    return getSourcePoint()->isCheckPass();
}

ImagePartitionRecord& CloneInterface::currentSourceEntry(int code) const
{
    ClonePoint& source = *getSourcePoint();
    const std::size_t i = source.getCurrentVolume();
    ImageDriveRecord& drive = source.getDriveRecord();
    if (i >= drive.partitions.size())
        raiseInternalError(code, "No source partition %zu", i);
    return drive.partitions[i];
}

void CloneInterface::inPartitionScope(const std::function<void()>& step) const
{
    PartitionCloneScope partitionScope(getCloner(), getSourcePoint());
    step();
    if (getCloner() != nullptr)
        getCloner()->paintPercentCopied();
}

void* QrMalloc(std::size_t size, const char* label)
{
    Core::TraceScope scope("QrMalloc");
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr)
        raiseSystemError(static_cast<int>(ERROR_MALLOC_FAILURE), label != nullptr ? label : "");
    return block;
}

void QrFree(void* block, const char* label)
{
    (void)label;
    Core::TraceScope scope("QrFree");
    std::free(block);
}

} // namespace Tovra
