// The record stream of a captured FAT partition, read back record by
// record, and the walk over it: boot record, the directory tree depth
// first with each file's data and CRC records, the reserved record of a
// FAT32 source and the boot record again.
#pragma once

#include "Core/ByteOrder.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/RecordHead/RecordHead.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t kFatBuffSize = 33000;
// The longest directory path the walk holds.
inline constexpr std::size_t kFatPathMax = 4229;

// The reserved record's data: the source's first 16 KiB.
inline constexpr std::size_t kReservedRecordBytes = 16384;

enum FatRecordType : std::uint8_t {
    kFatFileData = 2,
    kFatFileCrc = 3,
    kFatDirEntry = 4,
    kFatDirEntryPlain = 22,
    kFatBootRecord = 23,
    kFatReservedRecord = 24,
    kFatSkipRecord = 25,
    kFatRelocation = 26,
};

// Image-corruption codes of the reader.
inline constexpr int kFatCorruptImage = 15000;
inline constexpr int kFatBootMismatch = 15005;
inline constexpr int kFatBadDirRecord = 15010;
inline constexpr int kFatPathTooDeep = 15012;
inline constexpr int kFatNoProgress = 15014;
inline constexpr int kFatBadDataLength = 15150;
inline constexpr int kFatBadDataType = 15160;
inline constexpr int kFatBadEaDataType = 15060;
inline constexpr int kFatBadCrcRecord = 18230;
inline constexpr int kFatCrcMismatch = 1784552;

// The image-corruption error of a stored CRC that differs from the data's.
[[noreturn]] void raiseFatCrcMismatch(std::uint32_t stored, std::uint32_t computed);

// The image bytes of the partition's stream.
class FatRecordSource {
public:
    virtual ~FatRecordSource() = default;
    virtual std::uint64_t position() = 0;
    virtual void setPosition(std::uint64_t position) = 0;
    // Fewer bytes at the end of the image.
    virtual std::size_t read(std::uint8_t* bytes, std::size_t count) = 0;
    // The stream's length, where the source knows it (not that of an image
    // whose later files are not yet read): a jump past it is damage.
    virtual std::optional<std::uint64_t> length() { return std::nullopt; }
};

using FatDirEntry = std::array<std::uint8_t, 32>;

inline std::uint32_t fatEntrySize(const FatDirEntry& e)
{
    return Core::loadLittleEndian32(e.data() + 28);
}

struct FatPartInfo;
// The virtual-floppy kind of a file of the source volume by the disk
// sector of its first cluster: 1 the INIT file, 2 the floppy image, else 0
// (always 0 unless the source has a virtual floppy).
int fatVirtualFloppyKind(const FatPartInfo& source, const FatDirEntry& entry);

class FatRecordReader {
public:
    // level: "Tovra::FlagExplode" of the image; key: the image's.
    FatRecordReader(FatRecordSource& source, int level, ImageKey key);
    ~FatRecordReader();
    FatRecordReader(const FatRecordReader&) = delete;
    FatRecordReader& operator=(const FatRecordReader&) = delete;

    // The next record into the buffer; its data length.
    std::uint16_t CloneReceive();
    void CloneReceiveBoot();
    // The reserved record, its CRC compared with the one expected.
    void CloneReceiveReserved();
    // The CRC the partition's record gives its reserved record; none for
    // an image that stored none.
    void expectReservedCrc(std::optional<std::uint32_t> crc) { reservedCrc_ = crc; }
    // The reserved record just received against that CRC.
    void checkReservedCrc() const;
    // The next directory entry; skipping drops file data and CRC records on the way.
    FatDirEntry QrGetNextCloneDir(bool skipping);
    std::uint32_t QrReadCRC32Entry();
    // The next record, which must be file data, decompressed; a length not
    // a multiple of 512 only when short records are allowed (to 32768).
    // eaFile: a record of the extended-attribute file, whose errors name it.
    std::uint16_t receiveFileData(bool shortRecords, bool eaFile = false);
    // The record just received as file data, decompressed when the image is.
    std::uint16_t fileData();

    std::uint8_t type() const noexcept { return head().type; }
    std::uint8_t sub() const noexcept { return head().subType; }
    std::uint8_t firstHalf() const noexcept { return head().byte2; }
    const std::uint8_t* data() const noexcept { return buffer_.data() + kRecordHeadLength; }
    // The virtual-floppy kind of the last type-4 entry (0 before a
    // restore that has a virtual floppy).
    int virtualFloppyKind() const noexcept { return floppyKind_; }

private:
    RecordHead head() const noexcept { return decodeRecordHead(buffer_.data()); }
    void readExact(std::uint8_t* bytes, std::size_t count);
    // A jump of the record at the position to another, which must lie ahead within the stream.
    void jump(std::uint64_t at, std::uint64_t to);

    FatRecordSource& source_;
    ImageRecordReader records_;
    std::vector<std::uint8_t> buffer_;
    std::uint16_t length_ = 0;
    int floppyKind_ = 0;
    // The first boot record read, which the second must equal.
    std::vector<std::uint8_t> boot_;
    std::optional<std::uint32_t> reservedCrc_;
};

// The CRC a FAT32 partition's record stores for its reserved record
// (SReservedCrc); none in an image that stored none.
std::optional<std::uint32_t> reservedRecordCrc(const ImagePartitionRecord& entry);
// Stores the CRC of the reserved record's bytes in the partition's record.
void setReservedRecordCrc(ImagePartitionRecord& entry, const std::uint8_t* reserved);

// What the walk meets, in stream order.
class FatStreamVisitor {
public:
    virtual ~FatStreamVisitor() = default;
    virtual void onBoot(const std::uint8_t* sector, bool last) { (void)sector, (void)last; }
    virtual void onReserved(const std::uint8_t* sectors) { (void)sectors; }
    // Every entry of a listing, its end entry too; path ends in "\".
    virtual void onEntry(const std::string& path, unsigned depth, const FatDirEntry& entry)
    {
        (void)path, (void)depth, (void)entry;
    }
    virtual void onFileData(const std::uint8_t* bytes, std::size_t count) { (void)bytes, (void)count; }
    virtual void onFileEnd(std::uint32_t crc) { (void)crc; }
};

struct FatStreamOptions {
    bool fat32 = false;
    // Partition header byte 8: each file with data is followed by its CRC record.
    bool crcRecords = true;
    // Byte 9: a file's last record may end inside a sector.
    bool shortRecords = true;
    // "Tovra::checkCRC": every stored CRC is compared; otherwise those that are not 0.
    bool checkCRC = false;
};

// Reads a whole partition stream; a damaged one raises its image-corruption error.
void readFatPartitionStream(FatRecordReader& reader, const FatStreamOptions& options, FatStreamVisitor& visitor);

// The dotted 8.3 name a path takes for the entry.
std::string fatPathName(const FatDirEntry& entry);

} // namespace Tovra
