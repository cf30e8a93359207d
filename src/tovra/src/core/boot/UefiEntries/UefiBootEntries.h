// The UEFI boot entries of one end of a copy or restore: a source's machine
// entries captured into its drive record; a destination's entries that name
// the disk or partition about to be overwritten noted, deleted after the
// copy, and the source's saved entries written back onto the restored
// partitions.
#pragma once

#include "Efi/Uefi.h"
#include "tovra/src/core/boot/UefiEntries/TovraEfiVariables.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;
class ImageDriveRecord;

class UefiBootEntries {
public:
    // A source end.
    explicit UefiBootEntries(ClonePoint& point);
    // A destination end: partition -1 for the whole disk.
    UefiBootEntries(ClonePoint& point, int partition);
    UefiBootEntries(const UefiBootEntries&) = delete;
    UefiBootEntries& operator=(const UefiBootEntries&) = delete;

    // BootOrder and its entries into the record's property set; false when
    // the machine keeps no UEFI variables.
    bool captureVars(ImageDriveRecord& record);
    // The noted entries deleted; the source's saved entries that name one of
    // its partitions moved onto the destination's partition in its place
    // (entries by index for a whole disk, else the given pair).
    void restoreVars(const ImageDriveRecord& source, const ImageDriveRecord& destination, int sourcePartition,
                     int destinationPartition);

    Efi::Uefi& uefi() noexcept { return uefi_; }

    // The first block of a described volume on its disk: its one extent's
    // start in blocks plus the container's start; false when the set does
    // not tell it.
    static bool volumeStartBlock(const Utilities::PropertySet& volume, std::uint64_t containerStart,
                                 std::uint64_t& block);

private:
    TovraEfiVariables variables_;
    Efi::Uefi uefi_;
};

} // namespace Tovra
