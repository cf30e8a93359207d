// What the copy routines need of the boot configuration for Windows and
// UEFI, which is not built: a machine without it reads no boot variables
// from a source, writes none for a destination and changes nothing in the
// restored Windows installation.
#pragma once

namespace Tovra {

class ClonePoint;
class ImageDriveRecord;

// EFI variable access for a point.
class TovraEfiVariables {
public:
    explicit TovraEfiVariables(ClonePoint& point) : point_(point) {}
    ClonePoint& point() const noexcept { return point_; }

private:
    ClonePoint& point_;
};

class Uefi {
public:
    explicit Uefi(TovraEfiVariables& variables);
    // For a destination: its drive record and partition (-1 the whole disk).
    Uefi(TovraEfiVariables& variables, ImageDriveRecord& destination, int partition);

    // BootOrder and the Boot#### options into the record; false when none
    // were read.
    bool captureVars(ImageDriveRecord& record);
    // The variables kept in the source record written for the destination;
    // false when none were written.
    bool restoreVars(const ImageDriveRecord& source, const ImageDriveRecord& destination, int sourcePartition,
                     int destinationPartition);
};

// The cached drive-letter map of the running system.
struct OsDrives {
    static void invalidate();
};

// The Windows installations of the destination told of their new disk or
// partition.
void updateWindowsDiskConfig(ClonePoint& source, ClonePoint& destination);
void updateWindowsPartitionConfig(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
