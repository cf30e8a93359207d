// The file-system copy drivers, one row each: what the engine's driver
// choice, the partition check and the layout code's questions go through.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;

enum class CopyDriverKind { Ntfs, Fat, Ext, Xfs };

struct CopyDriverRow {
    CopyDriverKind kind;
    // The answer of a driver made for the question (no cloner) about the
    // entry on side (0 source, 1 destination); the entry is left as it is.
    DriverAnswer (*probe)(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                          const ImagePartitionRecord& entry, int side);
    // The driver over the two points; null while the driver is not built.
    std::shared_ptr<CloneInterface> (*make)(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
    // The partition check: the driver takes the entry, and its used sectors
    // go into the entry and the record's estimate.
    bool (*check)(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
                  int side);
    // The volume label the driver reads; empty when it knows none.
    std::string (*label)(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                         ImagePartitionRecord& entry, int side);
    // The partition header a restore or image check reads to confirm the
    // driver once it takes the partition; none for a driver taken unread.
    std::optional<DumpHeaderType> restoreHeader;
};

// Every row, in the order the engine asks the drivers about a partition it
// copies: the first that takes it copies it.
std::span<const CopyDriverRow> copyDriverRows();
const CopyDriverRow& copyDriverRow(CopyDriverKind kind);
// The order the partition check asks the drivers in (FAT before NTFS).
std::span<const CopyDriverKind> partitionCheckOrder();

} // namespace Tovra
