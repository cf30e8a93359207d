#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"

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

} // namespace Tovra
