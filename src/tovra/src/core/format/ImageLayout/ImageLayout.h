// The image file as it lies on a medium: the 512-byte image and partition
// headers, the span header, the 10-byte record head and the frame records
// (CRC, boot track, end and span table). All integers are little-endian.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageKey.h"
#include "tovra/src/core/format/RecordHead/RecordHead.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {


inline constexpr std::uint16_t HEADER_MAGIC = 0xEFFE;
inline constexpr std::size_t kDumpHeaderSize = 512;
inline constexpr std::size_t kSpanHeaderSize = 512;
inline constexpr std::size_t kCrcRecordSize = 30;
inline constexpr std::size_t kEndRecordSize = 34;
inline constexpr std::uint32_t kMaxDriveDataSize = 0x8CC00;
// The drive-data size of images written before it was stored.
inline constexpr std::uint32_t kOldDriveDataSize = 2048;
inline constexpr std::size_t kDescriptionOffset = 0xFF;
inline constexpr std::size_t kDescriptionMax = 255;
inline constexpr std::size_t kReservedZeroOffset = 0x4A;
inline constexpr std::size_t kReservedZeroCount = 181;
inline constexpr std::size_t kPasswordBlockOffset = 0x0B;
inline constexpr std::uint32_t kMaxSpans = 65535;
// Byte 0x36, left zero by the first writers of the format and ignored by
// every reader's checks, marks an image whose compressed blocks (the u16
// length kept clear) are scrambled with the password like its plain ones.
// Images without it hold their compressed blocks in the clear.
inline constexpr std::size_t kScrambledCompressedOffset = 0x36;

enum DumpHeaderType : std::uint8_t {
    kHeaderImage = 1,
    kHeaderRawPartition = 2,
    kHeaderFatPartition = 3,
    kHeaderNtfsPartition = 4,
    kHeaderExtPartition = 5,
    kHeaderSpan = 9,
};

enum FrameRecordType : std::uint8_t {
    kCrcRecordType = 3,
    kIndexRecordType = 5,
    kBootTrackRecordType = 6,
    kEndRecordType = 35,
    kSpanTableRecordType = 36,
};
inline constexpr std::uint8_t kCrcSubBootTrack = 6;
inline constexpr std::uint8_t kCrcSubRawBlock = 7;
inline constexpr std::uint8_t kBootTrackCount = 8;

// Every field of a DumpHeader; the writer clears the rest.
struct DumpHeaderFields {
    std::uint8_t type = kHeaderImage;
    std::uint8_t compression = 0;
    std::uint32_t timeStamp = 0;
    std::uint8_t imageAll = 0;
    std::uint8_t passwordBlock[26] = {};
    std::uint8_t imageBoot = 0;
    std::uint8_t forensic = 0;
    std::uint8_t viririzuz = 0;
    std::uint8_t hasDescription = 0;
    std::uint8_t cdDevice = 0;
    std::uint8_t tvsExtensions = 1;
    std::uint8_t rawKind = 0;
    std::uint8_t lvm = 0;
    std::uint8_t virtualFloppy = 0;
    // Written 1 by this program (byte 0x36).
    std::uint8_t scrambledCompressed = 1;
    std::uint32_t driveSize = 0;
    std::uint32_t incompatibleVersion = 0;
    std::string description;
};
void encodeDumpHeader(const DumpHeaderFields& fields, std::uint8_t* out);
// Reads every field without checking it.
DumpHeaderFields decodeDumpHeader(const std::uint8_t* in);
// The table's ranges: magic, type, compression, flags, drive-data size.
bool dumpHeaderSane(const std::uint8_t* header);
// Index from 0x4A of the first non-zero reserved byte, or -1.
int firstUnknownFormatByte(const std::uint8_t* header);
// True when the span header's start position is 64 bits wide.
inline bool wideSpanPositions(const std::uint8_t* header) { return header[0x2A] != 0; }
// True when the header marks compressed blocks as scrambled with the password.
inline bool scrambledCompressedBlocks(const std::uint8_t* header) { return header[kScrambledCompressedOffset] == 1; }

// The same checks, taking nothing over: raises the same errors in the same
// order (but the raw image refused for a partition restore, which depends on
// the point); 0, or 1 for a raw partition read as FAT.
int verifyDumpHeader(const std::uint8_t* header, int expectedType);

struct SpanHeaderFields {
    std::uint8_t compression = 0;
    std::uint32_t timeStamp = 0; // image time stamp + span number
    std::uint64_t startPosition = 0;
};
void encodeSpanHeader(const SpanHeaderFields& fields, std::uint8_t* out);
// False when the magic or the type is wrong.
bool decodeSpanHeader(const std::uint8_t* in, bool widePositions, SpanHeaderFields& fields);

// 30 bytes: head, CRC twice, 12 zero bytes; the data scrambled with the
// image's key.
void buildCrcRecord(std::uint8_t subType, std::uint32_t crc, std::uint8_t* out, const ImageKey& key);
// The CRC of a read CRC record (unscrambled in a copy); false for a head of
// another type or two CRC copies that differ.
bool readCrcRecord(const std::uint8_t* record, std::uint32_t& crc, const ImageKey& key);

struct EndRecordDistances {
    std::uint64_t spanTable = 0;
    std::uint64_t driveData = 0;
    std::uint64_t index = 0;
};
void buildEndRecord(const EndRecordDistances& distances, std::uint8_t* out);
// False unless type 35, sub-type 0, the magic and length 24.
bool decodeEndRecord(const std::uint8_t* in, EndRecordDistances& distances);

struct SpanTableEntry {
    std::uint64_t startPosition = 0;
    std::string name;
};
// Head and entries (most recent file first); empty when they would not fit
// the transfer size.
std::vector<std::uint8_t> buildSpanTableRecord(const std::vector<SpanTableEntry>& entries);
// The data of a span table record (after its head). False for an entry
// without its NUL or its position.
bool decodeSpanTable(const std::uint8_t* data, std::size_t length, std::vector<SpanTableEntry>& entries);

// The last path component (after the last "\", "/" or ":").
std::string lastPathComponent(const std::string& name);

} // namespace Tovra
