// The image ends of the XFS capture and restore in memory.
#pragma once

#include "XfsTestSupport.h"

#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRecords.h"

#include <stdexcept>

namespace Tovra::Testing {

// The stream as the image holds it: 10-byte heads (type, length at 8), data.
class MemoryImageWriter : public Xfs::XfsImageWriter {
public:
    void sendRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data, std::uint16_t length) override
    {
        std::uint8_t head[10] = {
            type, subType, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
        stream.insert(stream.end(), head, head + 10);
        // Scrambled as CloneSend scrambles a record's data.
        const std::size_t at = stream.size();
        stream.insert(stream.end(), data, data + length);
        PwdEncrypt(stream.data() + at, length);
    }
    void write(const std::uint8_t* bytes, std::size_t length) override
    {
        stream.insert(stream.end(), bytes, bytes + length);
    }
    Bytes stream;
};

class MemoryImageReader : public Xfs::XfsImageReader {
public:
    explicit MemoryImageReader(Bytes bytes) : bytes_(std::move(bytes)) {}
    void read(std::uint8_t* bytes, std::size_t length) override
    {
        if (at_ > bytes_.size() || length > bytes_.size() - at_)
            throw std::out_of_range("past the image");
        std::memcpy(bytes, bytes_.data() + at_, length);
        at_ += length;
    }
    std::uint64_t position() override { return at_; }
    void setPosition(std::uint64_t position) override { at_ = position; }

private:
    Bytes bytes_;
    std::uint64_t at_ = 0;
};

class MemoryDisk : public Xfs::XfsDiskSectors {
public:
    explicit MemoryDisk(std::size_t sectors) : bytes(sectors * 512) {}
    void read(std::uint64_t sector, std::uint8_t* out) override { std::memcpy(out, bytes.data() + sector * 512, 512); }
    void write(std::uint64_t sector, const std::uint8_t* in) override
    {
        std::memcpy(bytes.data() + sector * 512, in, 512);
        written.push_back(sector);
    }
    Bytes bytes;
    std::vector<std::uint64_t> written;
};

// One record of a stream the capture wrote.
struct ParsedRun {
    std::uint64_t first;
    std::uint64_t count;
    bool operator==(const ParsedRun&) const = default;
};

// Bytes of a CRC record behind a header, a run or a boot track.
inline constexpr std::size_t kCrcRecordBytes = 30;

// The runs of a capture's stream after its header, up to the end head;
// at is left after the end head. CRC records are passed over.
inline std::vector<ParsedRun> parseRuns(const Bytes& stream, std::uint32_t blockSize, std::size_t& at)
{
    std::vector<ParsedRun> runs;
    at = 10 + Xfs::kXfsHeaderLength;
    auto passCrc = [&] {
        if (at < stream.size() && stream[at] == 3)
            at += kCrcRecordBytes;
    };
    passCrc();
    while (at + 10 <= stream.size() && stream[at] == Xfs::kXfsRunRecord) {
        const Xfs::XfsRun run = Xfs::decodeRun(Xfs::kXfsRunRecord, stream.data() + at + 10);
        runs.push_back({run.first, run.count});
        at += 10 + Xfs::kXfsRunLength + run.count * blockSize;
        passCrc();
    }
    at += 10;
    return runs;
}

} // namespace Tovra::Testing
