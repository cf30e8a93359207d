/*
 * Writes and reads the NTFS part of an image as a sequence of units: ID headers, length headers
 * with their data, and CRC packets. Outgoing units pass through a pipeline that compresses them or
 * takes them raw, and then reach the output transport; incoming ones come straight from the input
 * transport and are decoded here. Unit boundaries carry meaning, so reads must follow the order
 * and lengths of the writes, under the same level, key and scrambling. Without a transport for a
 * direction, nothing is written or read. The stored bytes can also be fingerprinted, to compare a
 * read back with what was written.
 */
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/format/ImageCodec/StreamCrc32.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/CopyDriver/CrcFailure.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// The three kinds of header open with different bytes, so a reader that is out of step with the
// stream fails at the first byte.
constexpr std::uint8_t kIdOpen = 0x0E;
constexpr std::uint8_t kIdClose = 0x0F;
constexpr std::uint8_t kPacketOpen = 0x0F;
constexpr std::uint8_t kPacketClose = 0x0E;
constexpr std::uint8_t kCrcOpen = 0x0A;
constexpr std::uint8_t kCrcClose = 0x0B;
// Room for a unit and for a decompressed block.
constexpr std::size_t kScratchSize = 65536 + TRANSFER_SIZE;

// Layout: marker, type in bytes 1 and 2, flag in byte 3, zeros in 4 to 6, value in 7 to 14,
// closing marker in 15, numbers in little endian. readIDHeader compares the whole header, so the
// zeros count as well.
void makeIdHeader(std::uint8_t* head, std::uint16_t type, std::uint64_t value, std::uint8_t flag)
{
    std::memset(head, 0, kIdHeaderSize);
    head[0] = kIdOpen;
    Core::storeLittleEndian16(head + 1, type);
    head[3] = flag;
    Core::storeLittleEndian64(head + 7, value);
    head[15] = kIdClose;
}

// The text is the same for each failure; the code tells which test in readIDHeader refused the
// header.
[[noreturn]] void corruptId(int code)
{
    raiseImageCorruptError(code, "Corrupt ID header encountered");
}

// Types that can stand in for one another when a record's header is expected; the one actually
// found is reported through the driver's flags.
bool isRecordClass(std::uint16_t type)
{
    return type == ID_MFT_USED || type == ID_MFT_FREE || type == ID_MFT_BAD || type == ID_MFT_SKIPPED;
}

bool isAttributeClass(std::uint16_t type)
{
    return type == ID_ATTR_DATA || type == ID_ATTR_NODATA;
}

} // namespace

// Largest transfer that fits the buffer and stays in step with clusters. A buffer of 10000 and
// clusters of 4096 give 8192, two whole clusters. Clusters of 262144 with a buffer of 65536 are
// halved twice to 65536, so four transfers make a cluster. Sizes of 0 or less give 0.
std::int64_t transferLength(std::int64_t bufferLength, std::int64_t clusterSize)
{
    if (bufferLength <= 0 || clusterSize <= 0)
        return 0;
    if (clusterSize <= bufferLength)
        return bufferLength / clusterSize * clusterSize;
    std::int64_t s = clusterSize;
    while (s > bufferLength)
        s /= 2;
    return s;
}

NtfsPacketStream::NtfsPacketStream(NtfsDriverContext& driver, NtfsUnitTransport* output, NtfsUnitTransport* input)
    : driver_(driver), output_(output), input_(input), reader_(ImageKey{}, 0), writer_(ImageKey{}, 0),
      scratch_(new std::uint8_t[kScratchSize])
{
}

NtfsPacketStream::~NtfsPacketStream() = default;

void NtfsPacketStream::setLevel(int level)
{
    // What was submitted under the old level must go out first. The pipeline takes its level when
    // it is built, so it is dropped here and built anew by the next write, which also restarts the
    // figures of written().
    flush();
    pipeline_.reset();
    level_ = level;
}

void NtfsPacketStream::setScrambleCompressed(bool on)
{
    // The flag travels with each part submitted, so the pipeline itself can stay.
    flush();
    scrambleCompressed_ = on;
}

void NtfsPacketStream::setKey(ImageKey key)
{
    // Units already submitted belong to the old key and are finished before it changes. Reader and
    // writer get the same key, and the next pipeline copies it from the writer.
    flush();
    pipeline_.reset();
    reader_.setKey(key);
    writer_.setKey(key);
}

void NtfsPacketStream::setWorkers(unsigned workers)
{
    flush();
    pipeline_.reset();
    workers_ = workers;
}

// Built on first use with the level, key and worker count of that moment; this is why the setters
// for these drop it. The callback uses output_ unchecked, so callers test it for null before they
// come here.
ParallelRecordCompressor& NtfsPacketStream::pipeline()
{
    if (!pipeline_) {
        pipeline_ = std::make_unique<ParallelRecordCompressor>(
            level_, writer_.key(),
            [this](const std::uint8_t* unit, std::size_t n) { output_->writeUnit(unit, n); }, workers_);
        pipeline_->setFingerprinted(true);
    }
    return *pipeline_;
}

// Decides the form of units in both directions. An image must be read with the same answer it was
// written with, as the stream has no mark here to tell the two forms apart.
bool NtfsPacketStream::compressing() const noexcept
{
    return driver_.values.compressStream != 0 && level_ != 0;
}

// Without compression the bytes are scrambled in place, so the caller's buffer is changed. Headers
// built on the stack and the scratch buffer can bear that; data that must survive goes through
// writeUnit.
void NtfsPacketStream::NTFSWrite(std::uint8_t* bytes, std::uint16_t length)
{
    if (output_ == nullptr)
        return;
    if (compressing()) {
        pipeline().submitPart(bytes, length, scrambleCompressed_);
        return;
    }
    writer_.scramble(bytes, length);
    // Raw units take the pipeline too, which keeps them in line with marks and counts them in the
    // fingerprint.
    pipeline().submitRaw(bytes, length);
}

void NtfsPacketStream::writeUnit(const std::uint8_t* bytes, std::uint16_t length)
{
    if (compressing()) {
        pipeline().submitPart(bytes, length, scrambleCompressed_);
    } else if (!writer_.key().scrambled) {
        // Without a scrambling key nothing alters the bytes, so the copy can be spared.
        pipeline().submitRaw(bytes, length);
    } else {
        // Scrambling works on a copy, never on the caller's buffer.
        if (length != 0)
            std::memcpy(scratch_.get(), bytes, length);
        // The length has 16 bits, so it fits the scratch buffer, which holds more than 65536
        // bytes.
        NTFSWrite(scratch_.get(), length);
    }
}

void NtfsPacketStream::flush()
{
    if (pipeline_)
        pipeline_->finish();
}

// The mark is queued behind the units submitted so far. With no pipeline nothing is pending, and
// the call is made at once.
void NtfsPacketStream::whenWritten(const std::function<void()>& done)
{
    if (pipeline_)
        pipeline_->submitMark(done);
    else
        done();
}

// Covers the units since the pipeline was last built; setLevel, setKey and setWorkers start it
// from nothing. Units still under way may be missing until flush() has run.
NtfsPacketStream::Fingerprint NtfsPacketStream::written() const
{
    if (!pipeline_)
        return {};
    return {pipeline_->getHandedCrc(), pipeline_->getHandedBytes()};
}

// Starts a comparison: from here on, stored bytes are summed up until checkReadBack() compares
// them with the given figures.
void NtfsPacketStream::readBackAgainst(const Fingerprint& written)
{
    readBack_ = written;
    read_ = {};
}

void NtfsPacketStream::checkReadBack() const
{
    // Both the CRC and the byte count must agree. If no comparison was started, there is nothing
    // to check.
    if (readBack_ && !(read_ == *readBack_))
        raiseImageCorruptError(27100, "Image file contains corrupt data run");
}

// Both forms of unit are read through here. The sum is taken over the bytes as stored, before
// unscrambling or decompression, because the written figures also describe stored bytes.
void NtfsPacketStream::readStored(std::uint8_t* bytes, std::size_t length)
{
    input_->readUnit(bytes, length);
    if (readBack_) {
        read_.crc = streamCrc32(read_.crc, bytes, length);
        read_.bytes += length;
    }
}

void NtfsPacketStream::NTFSRead(std::uint8_t* bytes, std::uint16_t length)
{
    NTFSRead(bytes, length, true);
}

// With decode false, a compressed block may be left undecoded during a read back, and the caller's
// buffer is then not filled. Uncompressed units ignore the flag.
void NtfsPacketStream::NTFSRead(std::uint8_t* bytes, std::uint16_t length, bool decode)
{
    if (input_ == nullptr)
        return;
    if (compressing()) {
        // setLevel() of this class does not pass the level on to the reader, so it is handed over
        // before each part.
        reader_.setLevel(level_);
        std::uint16_t stored = 0;
        if (!reader_.readPart([this](std::uint8_t* block, std::size_t n) { readStored(block, n); },
                              kNtfsBuffSize, stored))
            raiseImageCorruptError(27076, "Corrupt packet length in compressed image file");
        // Read back against what was written: its stored bytes tell.
        if (!decode && readBack_)
            return;
        // Decompressed into the scratch buffer: a block that holds more than
        // was asked for never reaches past the caller's buffer.
        const std::uint16_t got = reader_.decodePart(scratch_.get(), scrambleCompressed_);
        // A block holds exactly one unit as written. Another size means that the stream is damaged
        // or that reader and writer are out of step.
        if (got != length)
            raiseImageCorruptError(27075, "Compressed block holds %u bytes, %u expected", static_cast<unsigned>(got),
                                   static_cast<unsigned>(length));
        std::memcpy(bytes, scratch_.get(), length);
        return;
    }
    readStored(bytes, length);
    reader_.unscramble(bytes, length);
}

void NtfsPacketStream::writeIDHeader(std::uint16_t type, std::uint64_t value, std::uint8_t flag)
{
    std::uint8_t head[kIdHeaderSize];
    makeIdHeader(head, type, value, flag);
    NTFSWrite(head, sizeof head);
}

// Reads a header and demands the given type and value. Where both types have the top bit set, any
// type of the same class is accepted, and the driver's flags tell the caller which was found:
// expecting a used record and meeting a bad one sets recBad and succeeds.
void NtfsPacketStream::readIDHeader(std::uint16_t expected, std::uint64_t value, std::uint8_t* flag)
{
    NtfsValues& v = driver_.values;
    // Cleared before the null test, so that flags from the previous header do not linger when
    // there is no input.
    v.recInUse = 0;
    v.recBad = 0;
    v.attrHasData = 0;
    v.recSkipped = 0;
    if (input_ == nullptr)
        return;
    std::uint8_t want[kIdHeaderSize];
    makeIdHeader(want, expected, value, 0);
    std::uint8_t head[kIdHeaderSize];
    NTFSRead(head, sizeof head);
    std::uint16_t type = Core::loadLittleEndian16(head + 1);
    if ((expected & 0x8000) != 0 && (type & 0x8000) != 0) {
        const auto bits = static_cast<std::uint16_t>(type & 0x7FFF);
        if ((bits & 0x0004) != 0) {
            if (!isRecordClass(expected))
                corruptId(27067);
            v.recInUse = 1;
        } else if ((bits & 0x0080) != 0) {
            if (!isRecordClass(expected))
                corruptId(27067);
            // A skipped record counts as in use as well, so callers that tell the two apart must
            // look at recSkipped.
            v.recInUse = 1;
            v.recSkipped = 1;
        } else if ((bits & 0x0008) != 0) {
            if (!isRecordClass(expected))
                corruptId(27068);
        } else if ((bits & 0x0010) != 0) {
            if (!isRecordClass(expected))
                corruptId(27069);
            v.recBad = 1;
        } else if ((bits & 0x0020) != 0) {
            if (!isAttributeClass(expected))
                corruptId(27071);
            v.attrHasData = 1;
        } else if ((bits & 0x0040) != 0) {
            if (!isAttributeClass(expected))
                corruptId(27072);
        } else {
            corruptId(27073);
        }
        // The class has been checked, so the expected type is put in place of the one found, and
        // the comparison below judges the rest of the header.
        type = expected;
    }
    if (flag != nullptr)
        *flag = head[3];
    // An attribute's data of a virtual floppy's INIT or image file: the
    // writes that follow record where they land.
    if (isAttributeClass(expected) && virtualFloppyDetected())
        setVirtualFloppyFileMode(v.attrHasData != 0 ? head[3] : 0);
    // The flag was handed out above and may have any value; it is zeroed to match the wanted
    // header, which was built with flag 0.
    Core::storeLittleEndian16(head + 1, type);
    head[3] = 0;
    if (std::memcmp(head, want, kIdHeaderSize) != 0)
        corruptId(27074);
}

// Marker, number in bytes 1 to 4, zeros in 5 to 8, closing marker in byte 9. The number is a byte
// count for plain packets but a cluster count for the first packet of a sequence.
void NtfsPacketStream::writeHeader(std::uint32_t length)
{
    std::uint8_t head[kPacketHeaderSize] = {};
    head[0] = kPacketOpen;
    Core::storeLittleEndian32(head + 1, length);
    head[9] = kPacketClose;
    NTFSWrite(head, sizeof head);
}

// Checks the form alone and fills in the number only on success; whether the number is the right
// one is for the caller to judge.
bool NtfsPacketStream::headerIntact(const std::uint8_t* head, std::uint32_t* length) const
{
    if (head[0] != kPacketOpen || head[9] != kPacketClose || Core::loadLittleEndian32(head + 5) != 0)
        return false;
    *length = Core::loadLittleEndian32(head + 1);
    return true;
}

void NtfsPacketStream::writeData(const std::uint8_t* bytes, std::uint32_t length)
{
    if (output_ == nullptr)
        return;
    // Units carry 16-bit lengths. Without this test 65536 bytes would be cut to 0 and vanish from
    // the stream.
    if (length > 0xFFFF)
        raiseInternalError(27070, "NTFS stream unit of %u bytes", static_cast<unsigned>(length));
    writeUnit(bytes, static_cast<std::uint16_t>(length));
}

void NtfsPacketStream::readData(std::uint8_t* bytes, std::uint32_t length, bool decode)
{
    // The same limit on the reading side, before the cast could shorten the length.
    if (length > 0xFFFF)
        raiseImageCorruptError(27065, "Corrupt packet header encountered - aborting");
    NTFSRead(bytes, static_cast<std::uint16_t>(length), decode);
}

void NtfsPacketStream::writePacket(const std::uint8_t* bytes, std::uint32_t length)
{
    if (output_ == nullptr)
        return;
    // Header and data are two units, compressed separately, so a reader must fetch them in two
    // reads as well.
    writeHeader(length);
    writeData(bytes, length);
}

void NtfsPacketStream::readPacket(std::uint8_t* bytes, std::uint32_t length)
{
    if (input_ == nullptr)
        return;
    std::uint8_t head[kPacketHeaderSize];
    NTFSRead(head, sizeof head);
    std::uint32_t got = 0;
    if (!headerIntact(head, &got) || got != length)
        raiseImageCorruptError(27065, "Corrupt packet header encountered - aborting");
    readData(bytes, length);
}

// Opens a run of data sent in several buffers. The header states the whole run in clusters, while
// the data is just the first buffer; the others follow through writeNextSeqPacket with no header
// of their own.
void NtfsPacketStream::writeFirstSeqPacket(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t clusters)
{
    if (output_ == nullptr)
        return;
    writeHeader(clusters);
    writeData(bytes, length);
}

void NtfsPacketStream::readFirstSeqPacket(std::uint8_t* bytes, std::uint32_t length, std::uint32_t clusters)
{
    if (input_ == nullptr)
        return;
    std::uint8_t head[kPacketHeaderSize];
    NTFSRead(head, sizeof head);
    std::uint32_t got = 0;
    if (!headerIntact(head, &got) || got != clusters)
        raiseImageCorruptError(27066, "Corrupt packet header encountered");
    // Decoding may be skipped here during a read back, where the stored bytes alone are compared.
    readData(bytes, length, false);
}

void NtfsPacketStream::writeNextSeqPacket(const std::uint8_t* bytes, std::uint32_t length)
{
    // Nothing in the stream marks this unit, so the reader has to know from the cluster count how
    // many follow and how long each is.
    writeData(bytes, length);
}

void NtfsPacketStream::readNextSeqPacket(std::uint8_t* bytes, std::uint32_t length)
{
    if (input_ == nullptr)
        return;
    readData(bytes, length, false);
}

// Same layout as a packet header, with its own markers and the CRC in place of the length.
void NtfsPacketStream::writeCRCPacket(std::uint32_t value)
{
    std::uint8_t packet[kCrcPacketSize] = {};
    packet[0] = kCrcOpen;
    Core::storeLittleEndian32(packet + 1, value);
    packet[9] = kCrcClose;
    NTFSWrite(packet, sizeof packet);
}

// Checks just the packet's form and returns the stored value; the comparison is the caller's.
// Returns 0 when there is no input.
std::uint32_t NtfsPacketStream::readCRCPacket()
{
    if (input_ == nullptr)
        return 0;
    std::uint8_t packet[kCrcPacketSize];
    NTFSRead(packet, sizeof packet);
    if (packet[0] != kCrcOpen || packet[9] != kCrcClose || Core::loadLittleEndian32(packet + 5) != 0)
        raiseImageCorruptError(27101, "Corrupt CRC packet header encountered - aborting");
    return Core::loadLittleEndian32(packet + 1);
}

// On entry length is the buffer's capacity, on success the bytes read. A header that is malformed
// or asks for more gives false and leaves length alone, so the caller can choose its own error;
// the header has been consumed by then.
bool NtfsPacketStream::readVariableLengthPacket(std::uint8_t* bytes, std::uint32_t& length)
{
    if (input_ == nullptr)
        return false;
    std::uint8_t head[kPacketHeaderSize];
    NTFSRead(head, sizeof head);
    std::uint32_t got = 0;
    if (head[0] != kPacketOpen)
        return false;
    got = Core::loadLittleEndian32(head + 1);
    // Tested before any data is read, so a large number in the header cannot overrun the buffer.
    if (got > length || got > 0xFFFF)
        return false;
    if (!headerIntact(head, &got))
        return false;
    readData(bytes, got);
    length = got;
    return true;
}

void NtfsPacketStream::writeVolumeInfo(const NtfsVolumeInfo& vol, bool withCrc)
{
    const std::size_t size = getNtfsVolumeInfoSizeInImage(vol);
    std::vector<std::uint8_t> buffer(size, 0);
    writeNtfsVolumeInfo(vol, buffer.data(), size);
    writePacket(buffer.data(), static_cast<std::uint32_t>(size));
    // The CRC covers the plain bytes. They are still intact after writePacket, since writeUnit
    // scrambles a copy.
    if (withCrc)
        writeCRCPacket(~crc32Update(0xFFFFFFFF, buffer.data(), static_cast<std::int32_t>(size)));
}

// The order matters: the record is parsed first, because its flags tell whether a CRC packet
// follows. Leaving that packet unread would put the reader out of step for the rest of the image.
void NtfsPacketStream::readVolumeInfoPacket(NtfsVolumeInfo& vol)
{
    Core::TraceScope scope("readVolumeInfoPacket");
    // A fresh record's image size is the most a written one takes.
    NtfsVolumeInfo fresh;
    // The capacity offered to the packet; readVariableLengthPacket then lowers length to the size
    // found, and the parser and the CRC work with that.
    std::uint32_t length = static_cast<std::uint32_t>(
        std::max<std::size_t>(getNtfsVolumeInfoSizeInImage(fresh), 4 * kNtfsVolumeInfoRegionUnit));
    std::vector<std::uint8_t> buffer(length, 0);
    if (!readVariableLengthPacket(buffer.data(), length) || !readNtfsVolumeInfo(vol, buffer.data(), length))
        raiseUsageError(static_cast<int>(ERROR_BETA_NTFS_DUMP_FILE_INCOMPATIBLE));
    // The engine keeps the label NUL-terminated.
    vol.volumeLabel.back() = 0;
    // This flag comes from the very bytes the CRC protects. If reportCRCFailure returns, loading
    // goes on with them.
    if ((vol.flags & VOL_RECORD_CRC) != 0) {
        const std::uint32_t crc = readCRCPacket();
        if (crc != ~crc32Update(0xFFFFFFFF, buffer.data(), static_cast<std::int32_t>(length)))
            reportCRCFailure(0, "Image Volume Info", 20101, "Corrupt NTFS Volume Header");
    }
    // Checked after the CRC, so that a damaged record is reported as such before its own flag is
    // believed.
    if ((vol.flags & VOL_BAD) != 0)
        raiseSystemError(static_cast<int>(ERROR_CANNOT_LOAD_NTFS_INCONSISTENT));
}

// Returning means that the load continues in spite of the mismatch; otherwise an image error with
// the given code and text is raised.
void NtfsPacketStream::reportCRCFailure(std::int64_t record, const char* name, int code, const char* text)
{
    ClonePoint* source = driver_.getSourcePoint();
    // A source marked this way gets a status message for each mismatch and is neither asked nor
    // stopped.
    if (source != nullptr && crcDirty(source)) {
        showStatusMessageById(static_cast<int>(MSG_CRC_ERROR), std::to_string(record).c_str(),
                              name != nullptr ? name : "");
        return;
    }
    // Nobody to answer: abort, as in batch mode.
    if (source == nullptr ? getQuestionCallback().askYesNoMsg(QUESTION_CRC32_CHECK_FAILED_ABORT, true, 0)
                          : crcFailureAborts(source))
        raiseImageCorruptError(code, "%s", text);
}

} // namespace Tovra::Ntfs
