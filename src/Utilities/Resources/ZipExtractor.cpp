#include "Utilities/Resources/ZipExtractor.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Utilities {

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxNameLength = 128;
constexpr std::size_t kMaxCommentLine = 255;
constexpr std::size_t kSearchWindow = 16;
constexpr std::size_t kSearchWindows = 2048;
// No DEFLATE stream expands by more than this factor.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

const std::uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const std::uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
const std::uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};

// Bounds-checked little-endian access to the block.
class Block {
public:
    Block(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::size_t length() const { return length_; }
    const std::uint8_t* at(std::size_t pos) const { return data_ + pos; }

    // True when [pos, pos + count) lies inside [0, limit) and limit inside the block.
    bool fits(std::size_t pos, std::size_t count, std::size_t limit) const
    {
        return limit <= length_ && pos <= limit && count <= limit - pos;
    }
    std::uint16_t u16(std::size_t pos) const { return Core::loadLittleEndian16(data_ + pos); }
    std::uint32_t u32(std::size_t pos) const { return Core::loadLittleEndian32(data_ + pos); }
    bool hasSignature(std::size_t pos, const std::uint8_t (&signature)[4]) const
    {
        return std::memcmp(data_ + pos, signature, 4) == 0;
    }

private:
    const std::uint8_t* data_;
    std::size_t length_;
};

class Scan {
public:
    Scan(ZipExtractorCallback& callback, const std::uint8_t* data, std::size_t length)
        : callback_(callback), block_(data, length)
    {
    }

    bool run();

private:
    bool findEndRecord(std::size_t& position) const;
    void reportComment(std::size_t start, std::size_t length);
    bool checkCentralDirectory(std::size_t& lowestLocal);
    bool extractEntry(std::size_t& pos);
    bool copyStored(std::size_t dataStart, std::uint32_t size);
    bool inflateData(std::size_t dataStart, std::uint32_t expected, std::size_t& consumed);
    void hand(const std::uint8_t* data, std::uint32_t count);

    ZipExtractorCallback& callback_;
    Block block_;
    std::size_t endRecord_ = 0;
    std::size_t centralStart_ = 0;
    std::uint32_t shift_ = 0;
    std::uint16_t entryCount_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t handed_ = 0;
};

bool Scan::findEndRecord(std::size_t& position) const
{
    const std::size_t length = block_.length();
    for (std::size_t window = 0; window < kSearchWindows; ++window) {
        const std::size_t back = 2 * kSearchWindow + window * kSearchWindow;
        if (back > length)
            return false;
        const std::size_t first = length - back;
        for (std::size_t pos = first; pos < first + kSearchWindow; ++pos) {
            if (block_.hasSignature(pos, kEndSignature)) {
                position = pos;
                return true;
            }
        }
    }
    return false;
}

void Scan::reportComment(std::size_t start, std::size_t length)
{
    std::string line;
    auto flush = [&] {
        if (!line.empty())
            callback_.onCommentLine(line.c_str());
        line.clear();
    };
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(*block_.at(start + i));
        if (c == '\n' || c == '\r' || c == '\0') {
            flush();
            continue;
        }
        line.push_back(c);
        if (line.size() == kMaxCommentLine)
            flush();
    }
    flush();
}

bool Scan::checkCentralDirectory(std::size_t& lowestLocal)
{
    std::size_t pos = centralStart_;
    lowestLocal = centralStart_;
    for (unsigned i = 0; i < entryCount_; ++i) {
        if (!block_.fits(pos, kCentralHeaderSize, endRecord_) || !block_.hasSignature(pos, kCentralSignature))
            return false;
        const std::uint8_t host = *block_.at(pos + 5);
        const std::uint16_t flags = block_.u16(pos + 8);
        const std::uint16_t method = block_.u16(pos + 10);
        const std::uint16_t nameLength = block_.u16(pos + 28);
        const std::uint16_t extraLength = block_.u16(pos + 30);
        const std::uint16_t commentLength = block_.u16(pos + 32);
        const std::uint16_t diskStart = block_.u16(pos + 34);
        const std::uint32_t localOffset = block_.u32(pos + 42);
        if ((host != 0 && host != 11) || (flags & 0x0008) != 0 || (method != 0 && method != 8) || nameLength < 1 ||
            nameLength > kMaxNameLength || extraLength != 0 || diskStart != 0)
            return false;
        const std::size_t local = static_cast<std::uint32_t>(localOffset + shift_);
        lowestLocal = std::min(lowestLocal, local);
        const std::size_t entrySize = kCentralHeaderSize + nameLength + commentLength;
        if (!block_.fits(pos, entrySize, endRecord_))
            return false;
        pos += entrySize;
    }
    return true;
}

void Scan::hand(const std::uint8_t* data, std::uint32_t count)
{
    if (count == 0)
        return;
    crc_ = Core::crc32(data, count, crc_);
    handed_ += count;
    callback_.onFileData(data, count);
}

bool Scan::copyStored(std::size_t dataStart, std::uint32_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, ZipExtractor::kWindowSize));
        hand(block_.at(dataStart + done), piece);
        done += piece;
    }
    return true;
}

bool Scan::inflateData(std::size_t dataStart, std::uint32_t expected, std::size_t& consumed)
{
    std::vector<std::uint8_t> window(ZipExtractor::kWindowSize);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // The input ends at the central directory; zlib never reads past avail_in.
    const std::size_t available = centralStart_ - dataStart;
    stream.next_in = const_cast<Bytef*>(block_.at(dataStart));
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(available, 0xFFFFFFFFu));
    bool ok = false;
    for (;;) {
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const auto produced = static_cast<std::uint32_t>(window.size() - stream.avail_out);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        if (handed_ + produced > expected)
            break; // more data than the header announced
        hand(window.data(), produced);
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (produced == 0 && stream.avail_in == 0)
            break; // the stream is cut off
    }
    consumed = static_cast<std::size_t>(stream.total_in);
    inflateEnd(&stream);
    return ok;
}

bool Scan::extractEntry(std::size_t& pos)
{
    if (!block_.fits(pos, kLocalHeaderSize, centralStart_) || !block_.hasSignature(pos, kLocalSignature))
        return false;
    const std::uint16_t method = block_.u16(pos + 8);
    const std::uint16_t time = block_.u16(pos + 10);
    const std::uint16_t date = block_.u16(pos + 12);
    const std::uint32_t crc = block_.u32(pos + 14);
    const std::uint32_t compressedSize = block_.u32(pos + 18);
    const std::uint32_t uncompressedSize = block_.u32(pos + 22);
    const std::uint16_t nameLength = block_.u16(pos + 26);
    const std::uint16_t extraLength = block_.u16(pos + 28);
    if (nameLength < 1 || nameLength > kMaxNameLength)
        return false;
    if (!block_.fits(pos, kLocalHeaderSize + nameLength + extraLength, centralStart_))
        return false;
    std::string name(reinterpret_cast<const char*>(block_.at(pos + kLocalHeaderSize)), nameLength);
    const std::size_t dataStart = pos + kLocalHeaderSize + nameLength + extraLength;
    if (method != 0 && method != 8)
        return false;

    if (name.back() == '/' || name.back() == '\\') {
        name.pop_back();
        callback_.onDirectory(name.c_str());
        pos = dataStart;
        return true;
    }

    // The sizes must be possible for the bytes that are there before anyone
    // allocates for them.
    const std::size_t available = centralStart_ - dataStart;
    if (method == 0 && (compressedSize > available || uncompressedSize != compressedSize))
        return false;
    if (method == 8 && uncompressedSize > kMaxDeflateRatio * available)
        return false;

    if (!callback_.onFileBegin(name.c_str(), uncompressedSize))
        return false;

    crc_ = 0;
    handed_ = 0;
    std::size_t consumed = 0;
    if (method == 0) {
        copyStored(dataStart, compressedSize);
        consumed = compressedSize;
    } else if (!inflateData(dataStart, uncompressedSize, consumed)) {
        return false;
    }
    if (handed_ != uncompressedSize)
        return false;
    if (!callback_.onFileEnd(name.c_str(), time, date, 0))
        return false;
    if (crc_ != crc)
        return false;
    pos = dataStart + consumed;
    return true;
}

bool Scan::run()
{
    std::size_t end = 0;
    if (!findEndRecord(end))
        return false;
    if (!block_.fits(end, kEndRecordSize, block_.length()))
        return false;
    const std::uint16_t thisDisk = block_.u16(end + 4);
    const std::uint16_t centralDisk = block_.u16(end + 6);
    const std::uint16_t entriesHere = block_.u16(end + 8);
    const std::uint16_t entriesTotal = block_.u16(end + 10);
    const std::uint32_t centralSize = block_.u32(end + 12);
    const std::uint32_t centralOffset = block_.u32(end + 16);
    const std::uint16_t commentLength = block_.u16(end + 20);
    if (thisDisk != 0 || centralDisk != 0 || entriesHere != entriesTotal)
        return false;
    if (!block_.fits(end + kEndRecordSize, commentLength, block_.length()))
        return false;
    if (centralSize > end)
        return false;
    endRecord_ = end;
    entryCount_ = entriesTotal;
    centralStart_ = end - centralSize;
    shift_ = static_cast<std::uint32_t>(end) - centralOffset - centralSize;

    reportComment(end + kEndRecordSize, commentLength);

    std::size_t pos = 0;
    if (!checkCentralDirectory(pos))
        return false;
    if (entryCount_ == 0)
        return true;

    for (unsigned i = 0; i < entryCount_; ++i) {
        if (!extractEntry(pos))
            return false;
    }

    for (unsigned i = 0; i < entryCount_; ++i) {
        if (!block_.fits(pos, kCentralHeaderSize, endRecord_) || !block_.hasSignature(pos, kCentralSignature))
            return false;
        const std::uint16_t nameLength = block_.u16(pos + 28);
        const std::uint16_t extraLength = block_.u16(pos + 30);
        const std::uint16_t commentLength = block_.u16(pos + 32);
        const std::uint32_t attributes = block_.u32(pos + 38);
        const std::size_t entrySize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (!block_.fits(pos, entrySize, endRecord_))
            return false;
        const std::string name(reinterpret_cast<const char*>(block_.at(pos + kCentralHeaderSize)), nameLength);
        const std::uint32_t masked = attributes & ZipExtractor::kAttributeMask;
        if (masked != 0)
            callback_.onFileAttributes(name.c_str(), masked);
        pos += entrySize;
    }
    return true;
}

} // namespace

ZipExtractor::ZipExtractor(ZipExtractorCallback& callback, const std::uint8_t* data, std::size_t length)
    : callback_(callback), data_(data), length_(data ? length : 0)
{
}

bool ZipExtractor::extract()
{
    if (data_ == nullptr)
        return false;
    Scan scan(callback_, data_, length_);
    return scan.run();
}

} // namespace Tovra::Utilities
