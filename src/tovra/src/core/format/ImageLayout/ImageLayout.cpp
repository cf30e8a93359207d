/*
 * Turns headers and frame records into bytes and back, at fixed offsets in buffers the caller
 * provides at full size. Each encoder has a decoder that mirrors it, so a changed offset has to
 * change on both sides. decodeDumpHeader takes any bytes as they come; dumpHeaderSane and
 * verifyDumpHeader do the judging. The record readers check the head first and report a mismatch
 * by returning false.
 */
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// Header bytes that are 1 when written and must be 0 or 1.
constexpr std::size_t kFixedOneFlags[] = {0x08, 0x09, 0x25, 0x2A, 0x2D, 0x2E, 0x2F, 0x30, 0x33, 0x40, 0x41};
// Every byte the sanity check wants 0 or 1.
constexpr std::size_t kBooleanBytes[] = {0x08, 0x09, 0x0A, 0x0B, 0x25, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
                                         0x31, 0x32, 0x33, 0x35, 0x37, 0x38, 0x3E, 0x3F, 0x40, 0x41};

} // namespace

void encodeDumpHeader(const DumpHeaderFields& fields, std::uint8_t* out)
{
    // Clearing first leaves the reserved bytes from 0x4A to 0xFE zero, which
    // firstUnknownFormatByte demands when the header is read back.
    std::memset(out, 0, kDumpHeaderSize);
    Core::storeLittleEndian16(out, HEADER_MAGIC);
    out[0x02] = fields.type;
    out[0x03] = fields.compression;
    Core::storeLittleEndian32(out + 0x04, fields.timeStamp);
    for (std::size_t offset : kFixedOneFlags)
        out[offset] = 1;
    out[0x0A] = fields.imageAll;
    std::memcpy(out + kPasswordBlockOffset, fields.passwordBlock, sizeof fields.passwordBlock);
    out[0x2B] = fields.imageBoot;
    out[0x2C] = fields.forensic;
    out[0x31] = fields.viririzuz;
    out[0x34] = 3;
    out[kScrambledCompressedOffset] = fields.scrambledCompressed;
    out[0x37] = fields.cdDevice;
    out[0x38] = fields.tvsExtensions;
    out[0x3D] = fields.rawKind;
    out[0x3E] = fields.lvm;
    out[0x3F] = fields.virtualFloppy;
    // The drive-data size belongs to the image header; partition headers get 0 whatever the field
    // holds.
    Core::storeLittleEndian32(out + 0x42, fields.type == kHeaderImage ? fields.driveSize : 0);
    Core::storeLittleEndian32(out + 0x46, fields.incompatibleVersion);
    // The flag at 0x35 follows from the text itself; fields.hasDescription is not consulted here.
    if (!fields.description.empty()) {
        out[0x35] = 1;
        // The text and its NUL, cut at 255 bytes.
        std::size_t n = std::min(fields.description.size() + 1, kDescriptionMax);
        std::memcpy(out + kDescriptionOffset, fields.description.c_str(), n);
        // The copy ends at 0x1FD at the latest, so this NUL is outside it. A text of 300
        // characters keeps its first 255, and one of exactly 255 loses nothing, as its own NUL is
        // the byte that was cut.
        out[0x1FE] = 0;
    }
}

DumpHeaderFields decodeDumpHeader(const std::uint8_t* in)
{
    DumpHeaderFields f;
    f.type = in[0x02];
    f.compression = in[0x03];
    f.timeStamp = Core::loadLittleEndian32(in + 0x04);
    f.imageAll = in[0x0A];
    std::memcpy(f.passwordBlock, in + kPasswordBlockOffset, sizeof f.passwordBlock);
    f.imageBoot = in[0x2B];
    f.forensic = in[0x2C];
    f.viririzuz = in[0x31];
    f.hasDescription = in[0x35];
    // This byte is not among kBooleanBytes, so values above 1 pass the sanity check; anything but
    // 1 counts as not scrambled.
    f.scrambledCompressed = in[kScrambledCompressedOffset] == 1 ? 1 : 0;
    f.cdDevice = in[0x37];
    f.tvsExtensions = in[0x38];
    f.rawKind = in[0x3D];
    f.lvm = in[0x3E];
    f.virtualFloppy = in[0x3F];
    f.driveSize = Core::loadLittleEndian32(in + 0x42);
    f.incompatibleVersion = Core::loadLittleEndian32(in + 0x46);
    if (f.hasDescription) {
        // Offset 0x1FE counts as the end of the text.
        const char* text = reinterpret_cast<const char*>(in + kDescriptionOffset);
        std::size_t n = 0;
        // Bounded by the field's size, so a text without a NUL stops after 255 bytes.
        while (n < kDescriptionMax && text[n] != 0)
            ++n;
        f.description.assign(text, n);
    }
    return f;
}

bool dumpHeaderSane(const std::uint8_t* h)
{
    if (Core::loadLittleEndian16(h) != HEADER_MAGIC)
        return false;
    if (!((h[0x02] >= 1 && h[0x02] <= 5) || h[0x02] == kHeaderSpan))
        return false;
    if (h[0x03] > 18)
        return false;
    // These bytes are later used as flags, so a value above 1 is taken as a damaged header.
    for (std::size_t offset : kBooleanBytes)
        if (h[offset] > 1)
            return false;
    // encodeDumpHeader writes 3; 10 is accepted on reading as well.
    if (h[0x34] != 3 && h[0x34] != 10)
        return false;
    if (h[0x3D] > 2)
        return false;
    // The limit itself, 576512 bytes, is still allowed.
    return Core::loadLittleEndian32(h + 0x42) <= kMaxDriveDataSize;
}

// The result is relative to 0x4A: a non-zero byte at 0x4C gives 2.
int firstUnknownFormatByte(const std::uint8_t* header)
{
    for (std::size_t i = 0; i < kReservedZeroCount; ++i)
        if (header[kReservedZeroOffset + i] != 0)
            return static_cast<int>(i);
    return -1;
}

std::string lastPathComponent(const std::string& name)
{
    // A colon counts as a separator, so "C:a.img" gives "a.img"; a name ending in a separator
    // gives an empty string.
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

int verifyDumpHeader(const std::uint8_t* header, int expectedType)
{
    useImageLayoutMessages();
    if (!dumpHeaderSane(header))
        raiseImageCorruptError(kHeaderCorrupted, "Header of Tovra image file is corrupted");
    if (Core::loadLittleEndian16(header) != HEADER_MAGIC)
        raiseImageCorruptError(kBadMagic, "Bad magic");
    const int type = header[2];
    if (type != expectedType) {
        // A raw partition is let through where a FAT one is expected, and 1 tells the caller so.
        // The compression and reserved-byte checks below apply to headers of the expected type.
        if (expectedType == kHeaderFatPartition && type == kHeaderRawPartition)
            return 1;
        raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", expectedType);
    }
    // Compression 1 lies within the range dumpHeaderSane accepts, so it is refused here as
    // unsupported rather than reported as corruption.
    if (header[3] == 1)
        raiseUsageError(static_cast<int>(ERROR_IMAGE_UNSUPPORTED));
    const int unknown = firstUnknownFormatByte(header);
    if (unknown >= 0)
        raiseUsageError(static_cast<int>(ERROR_UNKNOWN_IMAGE_FORMAT), unknown);
    return 0;
}

void encodeSpanHeader(const SpanHeaderFields& fields, std::uint8_t* out)
{
    std::memset(out, 0, kSpanHeaderSize);
    Core::storeLittleEndian16(out, HEADER_MAGIC);
    out[0x02] = kHeaderSpan;
    out[0x03] = fields.compression;
    Core::storeLittleEndian32(out + 0x04, fields.timeStamp);
    // The position is stored 64 bits wide, matching byte 0x2A, which encodeDumpHeader sets to 1 in
    // the image header.
    Core::storeLittleEndian64(out + 0x08, fields.startPosition);
}

bool decodeSpanHeader(const std::uint8_t* in, bool widePositions, SpanHeaderFields& fields)
{
    // Checked before anything is stored, so fields is unchanged when this returns false.
    if (Core::loadLittleEndian16(in) != HEADER_MAGIC || in[0x02] != kHeaderSpan)
        return false;
    fields.compression = in[0x03];
    fields.timeStamp = Core::loadLittleEndian32(in + 0x04);
    // The width comes from the image header, not from the span header. Read narrow, a position of
    // 0x100000010 would come out as 0x10.
    fields.startPosition = widePositions ? Core::loadLittleEndian64(in + 0x08) : Core::loadLittleEndian32(in + 0x08);
    return true;
}

void buildCrcRecord(std::uint8_t subType, std::uint32_t crc, std::uint8_t* out, const ImageKey& key)
{
    // The head stays in the clear and the key touches just the data after it, so readCrcRecord can
    // recognise the record before unscrambling.
    encodeRecordHead({kCrcRecordType, subType, RECORD_MAGIC, kCrcRecordDataSize}, out);
    ImageRecordWriter(key, kLevelNone).crcRecordData(crc, out + kRecordHeadLength);
}

bool readCrcRecord(const std::uint8_t* record, std::uint32_t& crc, const ImageKey& key)
{
    // The sub-type is not compared, so a caller that expects a certain one has to check it itself.
    RecordHead head = decodeRecordHead(record);
    if (head.type != kCrcRecordType || !isValidRecordHead(head) || head.length != kCrcRecordDataSize)
        return false;
    return ImageRecordReader(key, kLevelNone).crcRecordData(record + kRecordHeadLength, crc);
}

// The 10-byte head and three 64-bit distances make up the 34 bytes of kEndRecordSize; out must
// hold them all.
void buildEndRecord(const EndRecordDistances& d, std::uint8_t* out)
{
    encodeRecordHead({kEndRecordType, 0, RECORD_MAGIC, 24}, out);
    Core::storeLittleEndian64(out + 10, d.spanTable);
    Core::storeLittleEndian64(out + 18, d.driveData);
    Core::storeLittleEndian64(out + 26, d.index);
}

bool decodeEndRecord(const std::uint8_t* in, EndRecordDistances& d)
{
    RecordHead head = decodeRecordHead(in);
    if (head.type != kEndRecordType || head.subType != 0 || !isValidRecordHead(head) || head.length != 24)
        return false;
    d.spanTable = Core::loadLittleEndian64(in + 10);
    d.driveData = Core::loadLittleEndian64(in + 18);
    d.index = Core::loadLittleEndian64(in + 26);
    return true;
}

std::vector<std::uint8_t> buildSpanTableRecord(const std::vector<SpanTableEntry>& entries)
{
    std::size_t length = 0;
    // An entry takes 8 bytes of position, the name and its NUL: "a.img" needs 14.
    for (const SpanTableEntry& e : entries)
        length += e.name.size() + 9;
    // Tested before the length is narrowed to 16 bits for the head. Without entries the result is
    // a bare head, not an empty vector, so writeImageTail does not take it for a table that was
    // too large.
    if (length + kRecordHeadLength > TRANSFER_SIZE)
        return {};
    std::vector<std::uint8_t> record(kRecordHeadLength + length);
    encodeRecordHead({kSpanTableRecordType, 0, RECORD_MAGIC, static_cast<std::uint16_t>(length)}, record.data());
    std::uint8_t* p = record.data() + kRecordHeadLength;
    for (const SpanTableEntry& e : entries) {
        Core::storeLittleEndian64(p, e.startPosition);
        std::memcpy(p + 8, e.name.c_str(), e.name.size() + 1);
        p += e.name.size() + 9;
    }
    return record;
}

bool decodeSpanTable(const std::uint8_t* data, std::size_t length, std::vector<SpanTableEntry>& entries)
{
    entries.clear();
    std::size_t at = 0;
    while (at < length) {
        // The shortest entry is a position and the NUL of an empty name. As at is below length
        // here, the subtraction cannot wrap.
        if (length - at < 9)
            return false;
        SpanTableEntry e;
        e.startPosition = Core::loadLittleEndian64(data + at);
        const std::uint8_t* name = data + at + 8;
        // The search stays within the remaining data, so an unterminated name is refused instead
        // of read past the end. Entries decoded before it remain in the vector.
        const void* nul = std::memchr(name, 0, length - at - 8);
        if (nul == nullptr)
            return false;
        std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name);
        e.name.assign(reinterpret_cast<const char*>(name), n);
        entries.push_back(std::move(e));
        // The NUL was found inside the data, so at reaches length at most, and exactly length
        // after a complete last entry.
        at += n + 9;
    }
    return true;
}

} // namespace Tovra
