// The copy driver of Linux partitions: ext2/3/4 (system id 0x83) copied file
// by file into a new filesystem of the destination's size, through an
// image or disk to disk, and Linux swap (0x82) rebuilt from its header.
#pragma once

#include "tovra/src/core/drivers/CopyDriver/CloneInterface.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Tovra {

class TovImage_11;

class DcExt : public CloneInterface, public Ext::ExtPartitionCopy {
public:
    DcExt(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner);
    ~DcExt() override;

    DriverAnswer probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side) override;

    // The used sectors of the partition into the entry and the record's estimate.
    void CheckLinuxPartition(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry);
    // The sizing pass of source partition index: the sectors it counts.
    std::uint64_t SizeLinuxPartition(std::size_t index);
    // A restore, image check or disk-to-disk copy of one partition.
    bool CopyLinuxPartition(std::size_t sourceIndex, std::size_t destinationIndex, GrubHolder& grub,
                            LiloHolder& lilo);
    // Before anything is written: a restore or copy of source partition
    // index onto the destination's partition index whose files the new
    // filesystem cannot hold is refused (ERROR_LINUX_EXT2_PARTITION_TOO_SMALL).
    // A restore is judged only from an image file whose partitions have
    // their places.
    void refuseDataThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex);
    // Files that cannot fit fail the copy whatever checks are overridden.
    void refuseDestinationThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex) override
    {
        refuseDataThatDoesNotFit(sourceIndex, destinationIndex);
    }
    // The image check's pass: the restore path with nothing written.
    bool CheckLinuxPartitionData(std::size_t sourceIndex, std::size_t destinationIndex);
    // The block size a volume's first bytes give, 0 when they hold no ext
    // superblock.
    static std::uint32_t layoutUnitOf(std::span<const std::uint8_t> start);
    // On while the partition check probes the driver: a flawed source
    // volume is asked about.
    void setPartitionCheck(bool on) noexcept { partitionCheck_ = on; }

protected:
    void measure() override;
    // The CRC-32 pass lists nothing of a Linux partition.
    void list() override;
    void capture() override;
    // The restore and image check come this way too.
    void copy(GrubHolder& grub, LiloHolder& lilo) override;

    bool isImageCreation() const override;
    bool isCopyPass() const override;
    void addExt2Entry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode, std::uint32_t size,
                      const std::string& name, bool hardLink) override;
    void displayMessage(std::uint32_t messageId, const char* text) override;
    void displayNumberedMessage(std::uint32_t messageId, int number, const char* text) override;
    void clearMessage() override;
    void updateSectorCount(std::uint64_t sectors) override;

    bool destinationIsImage() const override;
    void writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool compress) override;
    void writeRawRecord(const std::uint8_t* bytes, std::size_t n) override;
    void writeCrcRecord(std::uint8_t subType, std::uint32_t crc) override;
    void markLargeInodes() override;
    std::size_t readImage(std::uint8_t* bytes, std::size_t n) override;
    std::uint64_t imagePosition() override;
    void setImagePosition(std::uint64_t position) override;
    void unscramble(std::uint8_t* data, std::size_t n) override;
    std::uint16_t decompress(std::uint8_t* record) override;
    void fileBegins(const std::string& name, std::uint64_t count) override;
    void fileEnds() override;
    void crcDiffers(std::uint32_t stored, std::uint32_t computed, const std::string& path) override;
    void logLine(const std::string& text) override;
    bool restoreWithoutJournal() override;
    bool imageBefore750() const override;
    // The boot-loader tests and gathering of a partition written.
    void bootSectorWritten(const std::uint8_t* sectors) override;
    void fileSystemWritten() override;

private:
    bool readsImage() const;
    // 512-byte sectors of an entry's partition.
    static std::uint64_t partitionSectors(const ImagePartitionRecord& entry);
    static std::string swapLabel(const ImagePartitionRecord& entry);

    // The holders of the partition being written, with its index.
    struct BootLoaderHolders {
        GrubHolder* grub = nullptr;
        LiloHolder* lilo = nullptr;
        int partition = -1;
    };
    // Whether the written filesystem holds a GRUB 2 core image.
    bool hasGrubCoreImage();

    BootLoaderHolders holders_;
    TovImage_11* sourceImage_ = nullptr;
    TovImage_11* destinationImage_ = nullptr;
    std::uint64_t compressionLevel_ = 0;
    bool crc32Pass_ = false;
    bool limitSwap_ = false;
    bool partitionCheck_ = false;
    std::u16string currentFile_;
    ImageRecordReader records_;
};

} // namespace Tovra
