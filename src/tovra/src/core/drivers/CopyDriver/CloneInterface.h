// The copy-driver interface: one driver moves one partition between the two
// points of an operation.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/drivers/CopyDriver/DriverAnswer.h"

#include <cstddef>
#include <functional>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;
// The boot loaders one operation found, repaired after its last partition.
struct GrubHolder;
struct LiloHolder;

class CloneInterface {
public:
    CloneInterface(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
        : source_(source), destination_(destination), cloner_(cloner)
    {
    }
    CloneInterface(const CloneInterface&) = delete;
    CloneInterface& operator=(const CloneInterface&) = delete;
    virtual ~CloneInterface() = default;

    // Whether and how this driver copies the entry (side 0 source, 1
    // destination); the entry is left as it is.
    virtual DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) = 0;
    // probe, its marks applied to the entry.
    bool canClone(ImageDriveRecord& drive, ImagePartitionRecord& entry, int side);
    // Copies the partition current on both points by the source's pass and
    // transfer option: the measuring pass measures, the CRC-32 pass lists,
    // else the option's capture, restore, image check or direct copy runs.
    // The ext driver fills and uses the boot-loader holders.
    void clone(GrubHolder& grub, LiloHolder& lilo);
    // For entries with the smart-image flag; nothing by default.
    virtual void cloneSmart() {}
    // Before anything is written: raises the driver's refusal when source
    // partition sourceIndex cannot fit the destination's partition
    // destinationIndex; nothing by default.
    virtual void refuseDestinationThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex)
    {
        (void)sourceIndex;
        (void)destinationIndex;
    }

    ClonePoint* getSourcePoint() const noexcept { return source_; }
    ClonePoint* getDestinationPoint() const noexcept { return destination_; }
    CloneEngineCalls* getCloner() const noexcept { return cloner_; }

protected:
    // Whether clone() measures: on the source's check pass.
    virtual bool measuring() const;
    // The sizing pass: the partition's sectors into the progress total.
    virtual void measure() {}
    // The CRC-32 pass: the partition's files into the destination's list
    // or matched against it.
    virtual void list() {}
    // The image create.
    virtual void capture() {}
    // The image restore; by default the direct copy's path, which reads the image.
    virtual void restore(GrubHolder& grub, LiloHolder& lilo) { copy(grub, lilo); }
    // The image check; by default the restore, which writes nothing on a check.
    virtual void check(GrubHolder& grub, LiloHolder& lilo) { restore(grub, lilo); }
    // The disk or partition copy, and any other option.
    virtual void copy(GrubHolder&, LiloHolder&) {}

    // The source's current entry; raises the internal error code when there is none.
    ImagePartitionRecord& currentSourceEntry(int code) const;
    // step inside the current partition's clone scope, the percentage painted after it.
    void inPartitionScope(const std::function<void()>& step) const;

private:
    ClonePoint* source_;
    ClonePoint* destination_;
    CloneEngineCalls* cloner_;
};

} // namespace Tovra
