// The FAT copy driver: a FAT12/16/32 partition copied file by file, into
// an image as its record stream, out of one or from disk to disk by
// rebuilding the volume on the destination partition at its own size.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"

#include <cstdint>
#include <string>

namespace Tovra {

class FatRecordReader;

// A file whose chain ends before its size does: true when it is copied as
// far as its clusters go (-FRO, or the user's answer to the question);
// false, unattended or when declined, and the run stops on it.
bool ignoreShortFile(const std::string& path);

class DcFat : public CloneInterface {
public:
    DcFat(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
    ~DcFat() override;

    DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) override;

    // The sizing pass of source partition index: the sectors the walk counts.
    std::uint64_t SizeFatPartition(std::size_t index);
    // canClone, then the used-sector estimate into the entry and the record.
    bool CheckFatPartition(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry);
    // The volume label for display; "Unknown" when unreadable, "No name" when blank.
    std::string GetFatPartName(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry);
    // The files of a verification of the destination's CRC-32 list; false
    // without a list, failures raise.
    bool CRC32OpenFiles();
    // Before anything is written: the rebuild's root-directory error
    // (ERROR_TOO_MANY_ENTRIES_IN_ROOT_DIR_USE_F32) when the root of source
    // partition sourceIndex needs more entries than the FAT12/16 root that
    // destination entry destinationIndex gets. An image that cannot be read
    // ahead (no place of the partition, not an image file) is not looked at.
    void refuseRootThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex);
    // Before anything is written: the CRC error when the reserved record of
    // an image's FAT32 partition sourceIndex does not match the CRC its
    // partition record stores; the restore's own errors when the head of
    // that record gives another type or length (the record must end where
    // the boot record starts) or the boot record's head is not one. An image
    // that cannot be read ahead, or that stored no CRC, is not looked at
    // (its restore compares the CRC when it reaches the record).
    void refuseDamagedReservedRecord(std::size_t sourceIndex);
    // The checks above.
    void refuseDestinationThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex) override
    {
        refuseDamagedReservedRecord(sourceIndex);
        refuseRootThatDoesNotFit(sourceIndex, destinationIndex);
    }

protected:
    // On the CRC-32 pass only an image's check is measured.
    bool measuring() const override;
    void measure() override;
    // A disk's CRC-32 pass walks the volume; an image's is its check.
    void list() override;
    void capture() override;
    // An image is checked by its records; any other source goes by the copy.
    void check(GrubHolder& grub, LiloHolder& lilo) override;
    // The restore comes this way too.
    void copy(GrubHolder& grub, LiloHolder& lilo) override;

private:
    bool fromImage() const;
    void checkImage();
    void DumpFatPartition(std::size_t index);
    void CopyFatPartition(std::size_t sourceIndex, std::size_t destinationIndex);
    void CheckFatImage();
    // The list pass of a disk's partition: its entries written to or
    // matched against the destination's list section.
    void QrCRC32ListPartition(std::size_t index);
    void init_src_bpbx(ImagePartitionRecord& entry, const std::uint8_t* bootSector);
    void init_dst_bpbx(const ImagePartitionRecord& source, ImagePartitionRecord& destination);
    bool noWrite() const;

    FatPartInfo info_[2];
    BPBX scratch_;
};

// Whether the partition's first sector (bytes per sector 512) is a FAT
// boot sector the driver reads file by file.
bool isFatBootSectorUsable(const std::uint8_t* bootSector);

// Whether the partition's first sector is a sound FAT boot sector of a
// sector size the driver leaves to the sector copy (2048 bytes).
bool isFatBootSectorCopiedBySectors(const std::uint8_t* bootSector);

// Whether a FAT16 restored from a source of these flags takes clusters of
// 64 KiB above 2 GiB (as NT makes them, or told by the switch).
bool largeFat16Clusters(std::uint64_t sourceGflags);

} // namespace Tovra
