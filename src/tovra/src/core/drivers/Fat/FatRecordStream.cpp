#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Core/Trace.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatTable.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"

#include <cstring>
#include <memory>

namespace Tovra {

namespace {

bool isEndMarker(std::uint32_t cluster)
{
    return cluster >= 0x0FFFFFF8 && cluster <= 0x0FFFFFFF;
}

bool isDotEntry(const FatDirEntry& e)
{
    return e[0] == '.';
}

} // namespace

int fatVirtualFloppyKind(const FatPartInfo& source, const FatDirEntry& entry)
{
    if (!virtualFloppyDetected() || entry[11] == 0x0F || (entry[11] & 0x18) != 0 || fatEntrySize(entry) == 0)
        return 0;
    const std::uint32_t start = GetStartCluster(entry.data(), nullptr, source.FatType == 32);
    if (start < 2 || isEndMarker(start) || start - 2 >= source.clusters)
        return 0;
    checkForVirtualFloppySpecialFiles(source.firstSector + fatClusterToSector(source, 1, start));
    const int kind = getVirtualFloppyFileMode();
    resetVirtualFloppySpecialFiles();
    return kind;
}

FatRecordReader::FatRecordReader(FatRecordSource& source, int level, ImageKey key)
    : source_(source), records_(key, level), buffer_(kRecordHeadLength + kFatBuffSize + 500)
{
}

FatRecordReader::~FatRecordReader() = default;

void FatRecordReader::readExact(std::uint8_t* bytes, std::size_t count)
{
    if (source_.read(bytes, count) != count)
        raiseImageCorruptError(kFatCorruptImage, "Corrupt image file");
}

void FatRecordReader::jump(std::uint64_t at, std::uint64_t to)
{
    if (to <= at)
        raiseImageCorruptError(kFatNoProgress, "Record at %llu jumps back to %llu", static_cast<unsigned long long>(at),
                               static_cast<unsigned long long>(to));
    const std::optional<std::uint64_t> end = source_.length();
    if (end && to > *end)
        raiseImageCorruptError(kFatCorruptImage, "Record at %llu jumps to %llu, past the image's end at %llu",
                               static_cast<unsigned long long>(at), static_cast<unsigned long long>(to),
                               static_cast<unsigned long long>(*end));
    source_.setPosition(to);
}

std::uint16_t FatRecordReader::CloneReceive()
{
    Core::TraceScope scope("CloneReceive");
    std::uint8_t* head = buffer_.data();
    std::uint64_t at = source_.position();
    readExact(head, kRecordHeadLength);
    RecordHead h = decodeRecordHead(head);
    // A jump must move on past the head that makes it, or the stream never ends.
    while (h.type == kFatRelocation) {
        const std::uint64_t to = h.wide();
        jump(at, to);
        at = to;
        readExact(head, kRecordHeadLength);
        h = decodeRecordHead(head);
    }
    length_ = h.length;
    if (length_ > kFatBuffSize)
        raiseImageCorruptError(kFatCorruptImage, "Corrupt image file");
    if ((h.type & 0x80) != 0) {
        std::uint8_t where[8];
        readExact(where, sizeof where);
        jump(at, Core::loadLittleEndian64(where));
        h.type = static_cast<std::uint8_t>(h.type & 0x7F);
        encodeRecordHead(h, head);
    }
    readExact(buffer_.data() + kRecordHeadLength, length_);
    // Only file data is compressed: it is decompressed when taken as such.
    return records_.decodeRecord(buffer_.data(), false);
}

void FatRecordReader::CloneReceiveBoot()
{
    CloneReceive();
    if (type() != kFatBootRecord || length_ < 512)
        raiseInternalError(15004, "Boot record expected");
    // The stream holds the boot sector twice: the copies vouch for each other.
    if (boot_.empty())
        boot_.assign(data(), data() + 512);
    else if (std::memcmp(boot_.data(), data(), 512) != 0)
        raiseImageCorruptError(kFatBootMismatch, "Corruption in image file. The partition's boot records differ");
}

void FatRecordReader::CloneReceiveReserved()
{
    CloneReceive();
    if (type() != kFatReservedRecord || length_ < kReservedRecordBytes)
        raiseInternalError(19220, "CloneReceiveReserved:Reserved record expected");
    checkReservedCrc();
}

void FatRecordReader::checkReservedCrc() const
{
    if (!reservedCrc_)
        return;
    const std::uint32_t computed = Core::crc32(data(), kReservedRecordBytes);
    if (computed != *reservedCrc_)
        raiseFatCrcMismatch(*reservedCrc_, computed);
}

std::optional<std::uint32_t> reservedRecordCrc(const ImagePartitionRecord& entry)
{
    const Utilities::PropertySet& extra = entry.extraProperties;
    if (!extra.contains(SReservedCrc))
        return std::nullopt;
    const Utilities::Property& crc = extra[SReservedCrc];
    if (crc.getTag() != Utilities::PropertyTag::kUInt32 || crc.getCount() != 1)
        raiseImageCorruptError(kFatCorruptImage, "Corrupt image file");
    return crc.getUInt32();
}

void setReservedRecordCrc(ImagePartitionRecord& entry, const std::uint8_t* reserved)
{
    entry.extraProperties.set(Utilities::Property(SReservedCrc, Core::crc32(reserved, kReservedRecordBytes)));
}

void raiseFatCrcMismatch(std::uint32_t stored, std::uint32_t computed)
{
    raiseImageCorruptError(kFatCrcMismatch, "Corruption in image file. CRC32 error: %lX, %lX",
                           static_cast<unsigned long>(stored), static_cast<unsigned long>(computed));
}

FatDirEntry FatRecordReader::QrGetNextCloneDir(bool skipping)
{
    Core::TraceScope scope("QrGetNextCloneDir");
    for (;;) {
        const std::uint64_t at = source_.position();
        const std::uint16_t n = CloneReceive();
        const std::uint8_t t = type();
        if ((t == kFatFileData || t == kFatFileCrc) && skipping)
            continue;
        if ((t == kFatDirEntry || t == kFatDirEntryPlain) && n >= 32) {
            FatDirEntry entry;
            std::memcpy(entry.data(), data(), entry.size());
            // The entry's CRC; 0 from a capture that stored none.
            if (t == kFatDirEntry && n >= 36) {
                const std::uint32_t stored = Core::loadLittleEndian32(data() + 32);
                const std::uint32_t computed = crc32Update(0, entry.data(), 32);
                if (stored != 0 && stored != computed)
                    raiseFatCrcMismatch(stored, computed);
            }
            floppyKind_ = 0;
            if (t == kFatDirEntry && n >= 44 && virtualFloppyDetected()) {
                const std::uint32_t kind = Core::loadLittleEndian32(data() + 40);
                floppyKind_ = kind <= 2 ? static_cast<int>(kind) : 0;
            }
            return entry;
        }
        if (t == kFatSkipRecord) {
            // Reading goes on after the head plus the count it carries for a magic.
            source_.setPosition(at + kRecordHeadLength + head().magic);
            continue;
        }
        raiseImageCorruptError(kFatBadDirRecord, "GetNextCloneDir: Invalid Fbuff->type: %d", static_cast<int>(t));
    }
}

std::uint32_t FatRecordReader::QrReadCRC32Entry()
{
    const std::uint16_t n = CloneReceive();
    if (type() != kFatFileCrc || n < 4)
        raiseImageCorruptError(kFatBadCrcRecord, "QrReadCRC32Entry: Invalid Fbuff->type: %d",
                               static_cast<int>(type()));
    return Core::loadLittleEndian32(data());
}

std::uint16_t FatRecordReader::fileData()
{
    length_ = records_.uncompressRecord(buffer_.data());
    return length_;
}

std::uint16_t FatRecordReader::receiveFileData(bool shortRecords, bool eaFile)
{
    CloneReceive();
    if (type() != kFatFileData) {
        if (eaFile)
            raiseImageCorruptError(kFatBadEaDataType, "QrRcvEAFile: Invalid Fbuff->type: %u",
                                   static_cast<unsigned>(type()));
        raiseImageCorruptError(kFatBadDataType, "QrRcvCloneFile: Invalid Fbuff->header.type: %u",
                               static_cast<unsigned>(type()));
    }
    const std::uint16_t n = fileData();
    if ((n % 512 != 0 && !shortRecords) || n > 32768) {
        if (eaFile)
            raiseImageCorruptError(kFatBadDataLength, "QrRcvEAFile: rlen: %u", static_cast<unsigned>(n));
        raiseImageCorruptError(kFatBadDataLength, "QrRcvCloneFile: rlen: %u", static_cast<unsigned>(n));
    }
    return n;
}

std::string fatPathName(const FatDirEntry& entry)
{
    return QrGetDosName(entry.data());
}

void readFatPartitionStream(FatRecordReader& reader, const FatStreamOptions& options, FatStreamVisitor& visitor)
{
    Core::TraceScope scope("readFatPartitionStream");
    reader.CloneReceiveBoot();
    visitor.onBoot(reader.data(), false);

    // The open directories: each holds the path length before its name.
    std::string path = "\\";
    std::vector<std::size_t> open;
    for (;;) {
        const FatDirEntry e = reader.QrGetNextCloneDir(false);
        const unsigned depth = static_cast<unsigned>(open.size());
        visitor.onEntry(path, depth, e);
        if (e[0] == 0) {
            if (open.empty())
                break;
            path.resize(open.back());
            open.pop_back();
            continue;
        }
        const std::uint8_t attributes = e[11];
        if (e[0] == 0xE5 || attributes == 0x0F || (attributes & 0x08) != 0 || isDotEntry(e))
            continue;
        if ((attributes & 0x10) != 0) {
            const std::string name = fatPathName(e);
            if (path.size() + name.size() + 1 > kFatPathMax)
                raiseImageCorruptError(kFatPathTooDeep, "Directory tree deeper than %u characters of path",
                                       static_cast<unsigned>(kFatPathMax));
            open.push_back(path.size());
            path += name + "\\";
            continue;
        }
        const std::uint32_t size = fatEntrySize(e);
        const std::uint32_t start = GetStartCluster(e.data(), nullptr, options.fat32);
        if (size == 0 || start == 0 || isEndMarker(start))
            continue;

        std::uint64_t left = size;
        std::uint32_t crc = 0;
        do {
            const std::uint16_t n = reader.receiveFileData(options.shortRecords);
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
            left -= k;
            crc = crc32Update(crc, reader.data(), static_cast<std::int32_t>(k));
            visitor.onFileData(reader.data(), k);
        } while (reader.sub() == 0);
        if (options.crcRecords) {
            const std::uint32_t stored = reader.QrReadCRC32Entry();
            // Images whose writer computed no CRC hold 0.
            if ((options.checkCRC || stored != 0) && stored != crc)
                raiseFatCrcMismatch(stored, crc);
        }
        visitor.onFileEnd(crc);
    }

    if (options.fat32) {
        reader.CloneReceiveReserved();
        visitor.onReserved(reader.data());
    }
    reader.CloneReceiveBoot();
    visitor.onBoot(reader.data(), true);
}

} // namespace Tovra
