// The file-system copy driver that takes the source point's current
// partition; none leaves it to the sector copy.
#pragma once

#include <memory>

namespace Tovra {

class CloneInterface;
class ClonePoint;
class CloneEngineCalls;
struct CopyDriverRow;

// A restore of a partition marked as a row's smart image: that row's
// driver, whatever else the entry says; else null.
std::shared_ptr<CloneInterface> smartImageDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// Every row is asked; a partition two rows take is refused
// (ERROR_PARTITION_TAKEN_TWICE). A restore or image check reads the
// partition's header to confirm the taker whose row names a header (a FAT
// header takes the FAT driver, the header is then read; another is left
// where it is for the sector copy). A partition no row takes may go to a
// row's copy of the untaken (its used blocks).
std::shared_ptr<CloneInterface> chooseFileSystemDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                       ClonePoint& destination);

// Whether a file-system driver's record test takes the current partition,
// without reading anything of an image.
bool fileSystemDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// The driver whose record test takes the current partition, made with the
// engine, and its row, without reading anything of an image; null for both
// when none takes it.
struct TakingDriver {
    const CopyDriverRow* row = nullptr;
    std::shared_ptr<CloneInterface> driver;
};
TakingDriver fileSystemDriverFor(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
