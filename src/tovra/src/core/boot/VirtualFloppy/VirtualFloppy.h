// Disks that boot a vendor's virtual floppy kept as a file: its sector
// lists are found on the source, the file copies record where the two
// special files land, and the lists are rewritten on the destination.
// Also the LVM compatibility record in the last sector of track 0.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

// Sectors of one disk; false for a failed transfer.
class FloppyDisk {
public:
    virtual ~FloppyDisk() = default;
    virtual std::uint64_t totalSectors() const = 0;
    virtual bool readSector(std::uint64_t sector, std::uint8_t* bytes) = 0;
    virtual bool writeSector(std::uint64_t sector, const std::uint8_t* bytes) = 0;
};

// The disk of a point's drive record.
class PointFloppyDisk : public FloppyDisk {
public:
    explicit PointFloppyDisk(ClonePoint& point) : point_(point) {}
    std::uint64_t totalSectors() const override;
    bool readSector(std::uint64_t sector, std::uint8_t* bytes) override;
    bool writeSector(std::uint64_t sector, const std::uint8_t* bytes) override;

private:
    ClonePoint& point_;
};

bool findVFloppyString(const ImageDriveRecord& record);
void detectVorlundVirtualFloppy(ClonePoint& source);
// The same over the source disk's sectors; true when found.
bool detectVorlundVirtualFloppy(const ImageDriveRecord& record, FloppyDisk& disk);
// Before a restore: the image's header says whether its source had one.
void detectVorlundVirtualFloppyOfImage();
void rewriteVirtualFloppyMaps(ClonePoint& source, ClonePoint& destination);
// The same onto the destination disk; false when nothing was written.
bool rewriteVirtualFloppyMaps(const ImageDriveRecord& destination, FloppyDisk& disk);
void resetVorlundVirtualFloppy();

bool hasLvmCompatibilityRecord(const ImageDriveRecord& record, FloppyDisk& disk);
bool hasLvmCompatibilityRecord(ClonePoint& point);
bool refreshLvmCompatibilityRecord(const ImageDriveRecord& record, FloppyDisk& disk);
void refreshLvmCompatibilityRecord(ClonePoint& point);

} // namespace Tovra
