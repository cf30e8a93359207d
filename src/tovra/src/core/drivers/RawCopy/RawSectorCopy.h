// The sector-by-sector copy of one partition: into an image, out of one,
// disk to disk, or through an image check.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra {

class Crc32Accumulator;
class ParallelRecordCompressor;

inline constexpr std::uint32_t kRawTransferSize = 33000;
// A disk-to-disk copy's transfer size: no image record holds its chunks.
inline constexpr std::uint32_t kDiskCopyTransferSize = 4 * 1024 * 1024;
inline constexpr int kRawHeaderType = 2;
inline constexpr std::uint8_t kRawCrcSubType = 7;

// The image the copy writes.
class RawImageWriter {
public:
    virtual ~RawImageWriter() = default;
    virtual std::int64_t position() = 0;
    // The 512-byte partition header; compressed false forces its compression byte to 0.
    virtual void writeDumpHeader(int type, bool compressed) = 0;
    virtual void write(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual void writeCRCRecord(std::uint8_t subType, std::uint32_t crc) = 0;
};

// The image the copy reads.
class RawImageReader {
public:
    virtual ~RawImageReader() = default;
    virtual void readDumpHeader(int type) = 0;
    // Raises when the image ends first.
    virtual void read(std::uint8_t* bytes, std::size_t length) = 0;
    // The image header marks CRC records.
    virtual bool crcRecordsPresent() = 0;
    // The partition's CRC record (type 3); raises on another record.
    virtual std::uint32_t readCRCRecord() = 0;
    // The CRC record when one comes next; false, nothing read, otherwise.
    virtual bool readCRCRecordIfPresent(std::uint32_t& crc)
    {
        crc = readCRCRecord();
        return true;
    }
};

// A partition's sectors on a disk.
class RawVolume {
public:
    virtual ~RawVolume() = default;
    virtual std::uint64_t sectorCount() const = 0;
    virtual void read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool bypassCache) = 0;
    virtual void write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool bypassCache) = 0;
    // A read of the sectors that finishes later; null where there is none.
    virtual std::shared_ptr<Utilities::AsyncIo> readLater(std::uint64_t sector, std::uint64_t count,
                                                          std::uint8_t* bytes);
};

enum class RawCopyOperation { CreateImage, RestoreImage, CheckImage, DiskToDisk };

struct RawCopySettings {
    RawCopyOperation operation = RawCopyOperation::DiskToDisk;
    // The sectors the partition is counted in: the source disk's or the image's.
    std::uint32_t sectorSize = 512;
    // The destination disk's sectors (0: sectorSize). A copy between sector
    // sizes keeps every byte's offset; a last sector the source fills only
    // in part is padded with zeros.
    std::uint32_t destinationSectorSize = 0;
    // "Tovra::FlagImplode" when writing, "Tovra::FlagExplode" when reading.
    int compressLevel = 0;
    // "Corvane::noWrite": destination writes succeed without writing.
    bool noWrite = false;
    // "Tovra::FlagImageRaw".
    bool bypassCache = false;
    // "Tovra::readDumpHeader".
    bool readDumpHeader = true;
    // The image's key, which every block is scrambled with.
    ImageKey key;
    // Compressed blocks are scrambled with the key too. Images written
    // before that hold them in the clear; their reader leaves this off.
    bool scrambleCompressed = true;
    // A restore onto a smaller partition goes on (the user said so): the
    // part that does not fit is read and dropped.
    bool allowSmallerDestination = false;
    // The counting pass: nothing moves.
    bool countingPass = false;
    // After each chunk, with its sector count.
    std::function<void(std::uint32_t)> chunkCopied;
    // A partition read from an image whose CRC record differs: told first,
    // with the stored and the computed CRC, then the corruption is raised.
    std::function<void(std::uint32_t, std::uint32_t)> crcMismatch;
    // Threads that compress the blocks written to an image: 1 on the
    // copying thread, each block written as it is made; 0 one per usable
    // core, the blocks written in order by the partition's end.
    unsigned compressWorkers = 1;
};

class RawSectorCopy {
public:
    RawSectorCopy(const RawCopySettings& settings, RawImageReader* sourceImage, RawVolume* sourceVolume,
                  RawImageWriter* destinationImage, RawVolume* destinationVolume);
    ~RawSectorCopy();
    RawSectorCopy(const RawSectorCopy&) = delete;
    RawSectorCopy& operator=(const RawSectorCopy&) = delete;

    // Sectors per chunk: the transfer size (the disk copy's, or the image
    // records') over the sector size; between sector sizes a chunk is whole
    // sectors of both, never more bytes than the transfer size.
    std::uint32_t chunkSectors() const;
    // Copies count sectors of the partition; false in the counting pass
    // (count joins the total then). The destination being smaller is
    // shown or refused before anything is written.
    bool ProcessCopyAllPartition(std::uint64_t count, int compress);
    void CopyCAllPartition(std::uint64_t count, int compress);
    // One chunk of k sectors, its bytes into the CRC where the operation takes one.
    void CopySectors(std::uint64_t sourceSector, std::uint64_t destinationSector, std::uint32_t k,
                     Crc32Accumulator& crc, std::uint8_t* buffer, int compress);

    std::uint64_t sectorTotal() const { return sectorTotal_; }
    std::uint64_t sectorsCopied() const { return sectorsCopied_; }
    std::uint32_t crc() const { return crc_; }
    std::int64_t partitionStart() const { return partitionStart_; }
    bool destinationTooSmallShown() const { return tooSmallShown_; }

private:
    void readChunk(std::uint64_t sourceSector, std::uint32_t k, std::uint8_t* buffer);
    // The disk-to-disk copy of count sectors, the next chunk read while one is written.
    void copyReadingAhead(std::uint64_t count);
    void writeChunk(std::uint64_t sourceSector, std::uint32_t k, std::uint8_t* buffer);
    // The blocks made at level from now on, those before handed over.
    void startBlocks(int level);
    void endOfPartition();
    std::uint32_t destinationSectorSize() const;
    std::uint32_t transferSize() const;

    RawCopySettings settings_;
    RawImageReader* sourceImage_;
    RawVolume* sourceVolume_;
    RawImageWriter* destinationImage_;
    RawVolume* destinationVolume_;
    ImageRecordReader reader_;
    ImageRecordWriter writer_;
    // The blocks on their way to the destination image, made on first use.
    std::unique_ptr<ParallelRecordCompressor> blocks_;
    std::unique_ptr<std::uint8_t[]> transferBuffer_;
    std::uint64_t sectorTotal_ = 0;
    std::uint64_t sectorsCopied_ = 0;
    std::uint32_t crc_ = 0;
    std::int64_t partitionStart_ = -1;
    bool tooSmallShown_ = false;
    // Destination sectors that may be written.
    std::uint64_t writable_ = ~0ull;
};

// What cloneSmart reads of a smart sector image.
struct SmartHeader {
    std::int32_t signature = 0;
    std::uint32_t groupCount = 0;
    std::uint32_t blocksPerGroup = 0;
    std::uint32_t blockSize = 0;
    std::uint64_t totalBlocks = 0;
};

// Restores a smart sector image onto volume; swap takes the 8 header
// sectors, bootable the 2048 sectors of the boot track onto disk. Stops at
// the first record it does not expect; a block size that is 0, above 4096
// or not a multiple of 512 is a damaged image.
SmartHeader restoreSmartImage(RawImageReader& image, RawVolume& volume, RawVolume* disk, bool swap, bool bootable);

} // namespace Tovra
