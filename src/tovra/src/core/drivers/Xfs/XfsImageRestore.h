// The restore of an XFS partition from its image records: every block goes
// back to its block number on the destination partition, which must hold
// the whole filesystem; the boot track goes to the destination disk.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/HeldWrites.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRecords.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

namespace Tovra {
class Crc32Accumulator;
}

namespace Tovra::Xfs {

class XfsDiskSectors;
class XfsImageReader;
class XfsVolume;

struct XfsRestoreOptions {
    // "Corvane::noWrite": everything is read and counted, nothing written.
    bool noWrite = false;
    // The image's key, which the records' data were scrambled with; block
    // contents and boot-track sectors too when unscrambleData.
    ImageKey key;
    bool unscrambleData = false;
    // A boot track may follow the runs (the source or the destination
    // partition is bootable); it is written only for a bootable destination.
    bool bootTrackMayFollow = false;
    bool bootableDestination = false;
    // The destination disk's first partition sector: the boot track's
    // sectors from there on belong to partitions and are not written.
    std::uint64_t firstPartitionSector = 0;
    // After each piece of a run, with its count of 512-byte sectors.
    std::function<void(std::uint64_t)> progress;
    // Where a header with a wrong signature is mentioned.
    std::ostream* console = nullptr;
};

class XfsImageRestore {
public:
    // Without a destination (an image check) nothing is written.
    XfsImageRestore(XfsImageReader& image, XfsVolume* destination, XfsDiskSectors* disk, XfsRestoreOptions options);

    // A missing or damaged header, a geometry the restore cannot address,
    // a run record of the wrong length or outside the filesystem, an
    // unexpected record and a CRC that differs or is missing are image
    // corruption; a destination that cannot
    // hold the filesystem is refused before anything is written.
    XfsSmartHeader RestoreSmartImage();

private:
    void readHeader();
    void checkDestination();
    void restoreRuns();
    void restoreBootTrack();
    // Adds the unscrambled bytes to crc.
    void readData(std::uint8_t* bytes, std::uint32_t length, Crc32Accumulator& crc);
    // count blocks of a run, each unscrambled on its own.
    void readBlocks(std::uint8_t* bytes, std::uint32_t count, Crc32Accumulator& crc);
    // The CRC record that follows against computed, in an image whose
    // header promises them.
    void checkCrc(std::uint32_t computed);
    // The CRC the record that follows stores; false in an image without them.
    bool readStoredCrc(std::uint32_t& stored);
    // count destination blocks from first, held while runs before them are in flight.
    void writeOrHold(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>& bytes);

    XfsImageReader& image_;
    XfsVolume* destination_;
    XfsDiskSectors* disk_;
    XfsRestoreOptions options_;
    ImageRecordReader records_;
    XfsSmartHeader header_;
    bool withCrcRecords_ = false;
    // Destination blocks per filesystem block.
    std::uint32_t perBlock_ = 0;
    // Writes held behind runs whose CRCs are still in flight.
    HeldWrites held_;
};

} // namespace Tovra::Xfs
