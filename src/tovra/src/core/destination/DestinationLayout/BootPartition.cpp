#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Filesystem/Manager/FilesystemManager.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

std::function<bool()>& virirIzuzProbe()
{
    static std::function<bool()> probe;
    return probe;
}

} // namespace

void setVirirIzuzProbe(std::function<bool()> probe)
{
    virirIzuzProbe() = std::move(probe);
}

void applyBootPartitionFlagRule(bool virtualPartitionFound)
{
    RestoreFixupOptions& options = restoreFixupOptions();
    if (options.virirIzuzPresent && virtualPartitionFound) {
        options.virirIzuzPresent = false;
        options.relocateVirtualPartition = true;
    }
}

bool& imageHoldsBootPartition()
{
    static bool holds = false;
    return holds;
}

bool hasVirirIzuz()
{
    Core::TraceScope scope("hasVirirIzuz");
    if (const std::function<bool()>& probe = virirIzuzProbe())
        return probe();
    MbrSlot slot;
    return getVirirIzuzPe(slot);
}

bool hasTbpVpLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                   ImagePartitionRecord& entry, const char* label, bool fullCheck)
{
    Core::TraceScope scope("hasTbpVpLabel");
    char name[12] = {};
    GetPartName(source, destination, record, side, entry, name, sizeof name, fullCheck);
    const std::size_t length =
        side == 0 && isImageRestoreOption(source.getTransferOption()) ? 10 : 11;
    return std::memcmp(name, label, length) == 0;
}

bool prt_is_VIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                      ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("prt_is_VIRIRIZUZ");
    if (side == 0 && isImageRestoreOption(source.getTransferOption()) && !imageHoldsBootPartition())
        return false;
    return hasTbpVpLabel(source, destination, record, side, entry, kBootPartitionLabel, fullCheck);
}

bool prt_is_VIRTUALVIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                             ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("prt_is_VIRTUALVIRIRIZUZ");
    return hasTbpVpLabel(source, destination, record, side, entry, kVirtualBootPartitionLabel, fullCheck);
}

void resetBootPartitionState()
{
    imageHoldsBootPartition() = false;
    setVirirIzuzProbe(nullptr);
}

} // namespace Tovra
