// The file-system copy driver that takes the source point's current
// partition; none leaves it to the sector copy.
#pragma once

#include <memory>

namespace Tovra {

class CloneInterface;
class DcExt;
class DcFat;
namespace Ntfs {
class DcNtfs;
}
class ClonePoint;
class CloneEngineCalls;

// A restore of a partition marked as an XFS sector image: the XFS driver,
// whatever else the entry says; else null.
std::shared_ptr<CloneInterface> smartImageDriver(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// The drivers are asked in the table's order; a restore or image check
// reads the partition's header to confirm one whose row names a header (a
// FAT header takes the FAT driver, the header is then read; another is left
// where it is for the next drivers or the sector copy).
std::shared_ptr<CloneInterface> chooseFileSystemDriver(CloneEngineCalls& engine, ClonePoint& source,
                                                       ClonePoint& destination);

// Whether a file-system driver's record test takes the current partition,
// without reading anything of an image.
bool fileSystemDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

// The FAT driver when its record test takes the current partition (and the
// NTFS driver's does not), without reading anything of an image; else null.
std::shared_ptr<DcFat> fatDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);
// The same for the ext driver.
std::shared_ptr<DcExt> extDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);
// The same for the NTFS driver.
std::shared_ptr<Ntfs::DcNtfs> ntfsDriverTakes(CloneEngineCalls& engine, ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
