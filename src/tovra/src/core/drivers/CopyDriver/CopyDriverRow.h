// A file-system copy driver's row: what the engine's driver choice, the
// partition check and the layout code's questions ask of its kind. Each
// kind defines its row in its own folder.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;
class TovImage_11;

enum class CopyDriverKind { Ntfs, Fat, Ext, Xfs };

// How the destination partition of a row's kind is sized.
enum class SizeRule {
    // The driver that takes the partition writes it at any size.
    Resizes,
    // The same, the partition's type telling it without the driver.
    ResizesByType,
    // The volume keeps its size, and so does every partition of its disk.
    KeepsDiskSizes,
};

struct CopyDriverRow {
    CopyDriverKind kind;
    // The kind's name, shown when two drivers take one partition.
    const char* name;
    // The gflags bits the driver's verdict sets on a partition it takes.
    std::uint64_t flag;
    // The gflags mark of a partition stored as this driver's own sector
    // image, which a restore gives to the driver whatever else it says; 0
    // for none.
    std::uint64_t smartImageFlag;
    // The partition types the size rule asks about; null for every type.
    bool (*ofType)(const ImagePartitionRecord& entry);
    SizeRule sizeRule;
    // The answer of a driver made for the question (no cloner) about the
    // entry on side (0 source, 1 destination); the entry is left as it is.
    DriverAnswer (*probe)(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                          const ImagePartitionRecord& entry, int side);
    // The driver over the two points.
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
    // A driver of this kind for the current partition that no row takes
    // (a copy of its used blocks); null when it has none or cannot.
    std::shared_ptr<CloneInterface> (*untakenCopy)(CloneEngineCalls& engine, ClonePoint& source,
                                                   ClonePoint& destination);
    // The unit in bytes a volume of this kind is laid out in, as its first
    // bytes say; 0 when they are not of this kind. Null: not asked.
    std::uint32_t (*layoutUnit)(std::span<const std::uint8_t> start);
    // A volume the driver copies is made anew in the destination's unit.
    bool rebuildsLayout;
    // The first block of the partition's smart image, the image standing
    // before it and headerType the type of its first record; empty when
    // the image does not hold one.
    std::vector<std::uint8_t> (*smartImageStart)(TovImage_11& image, const ImagePartitionRecord& entry,
                                                 std::uint8_t headerType);
};

// The rows, each defined beside its driver.
extern const CopyDriverRow kFatRow;
extern const CopyDriverRow kNtfsRow;
extern const CopyDriverRow kExtRow;
extern const CopyDriverRow kXfsRow;

// The answer of a driver made for the question alone (no cloner).
template <class Driver>
DriverAnswer probeDriver(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                         const ImagePartitionRecord& entry, int side)
{
    return Driver(&source, &destination, nullptr).probe(drive, entry, side);
}

template <class Driver>
std::shared_ptr<CloneInterface> makeDriver(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
{
    return std::make_shared<Driver>(source, destination, cloner);
}

// The label of the drivers that read none.
inline std::string noLabel(ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&, int)
{
    return {};
}

} // namespace Tovra
