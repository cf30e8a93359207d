// An in-memory image and partition that record what the sector copy does.
#pragma once

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/RawCopy/RawSectorCopy.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace Tovra::Testing {

using Bytes = std::vector<std::uint8_t>;

class MemoryRawImage : public RawImageWriter, public RawImageReader {
public:
    std::int64_t position() override { return static_cast<std::int64_t>(data.size()); }
    void writeDumpHeader(int type, bool compressed) override { headers.emplace_back(type, compressed); }
    void write(const std::uint8_t* bytes, std::size_t length) override
    {
        writes.push_back(length);
        data.insert(data.end(), bytes, bytes + length);
    }
    void writeCRCRecord(std::uint8_t subType, std::uint32_t crc) override
    {
        crcs.emplace_back(subType, crc);
        crcPositions.push_back(data.size());
    }

    void readDumpHeader(int type) override { headersRead.push_back(type); }
    void read(std::uint8_t* bytes, std::size_t length) override
    {
        if (length > data.size() - cursor)
            raiseImageCorruptError(1, "End of image");
        std::memcpy(bytes, data.data() + cursor, length);
        cursor += length;
    }
    bool crcRecordsPresent() override { return crcRecords; }
    std::uint32_t readCRCRecord() override
    {
        // The record must follow the partition's last block.
        if (crcs.empty() || crcPositions.front() != cursor)
            raiseImageCorruptError(2, "No CRC record here");
        const std::uint32_t crc = crcs.front().second;
        crcs.erase(crcs.begin());
        crcPositions.erase(crcPositions.begin());
        ++crcsRead;
        return crc;
    }
    bool readCRCRecordIfPresent(std::uint32_t& crc) override
    {
        if (crcs.empty() || crcPositions.front() != cursor)
            return false;
        crc = readCRCRecord();
        return true;
    }

    Bytes data;
    std::size_t cursor = 0;
    std::vector<std::pair<int, bool>> headers;
    std::vector<int> headersRead;
    std::vector<std::size_t> writes;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> crcs;
    std::vector<std::size_t> crcPositions;
    int crcsRead = 0;
    bool crcRecords = true;
};

class MemoryRawVolume : public RawVolume {
public:
    MemoryRawVolume(std::uint64_t sectors, std::uint32_t sectorSize)
        : bytes(sectors * sectorSize), sectorSize_(sectorSize)
    {
    }
    std::uint64_t sectorCount() const override { return bytes.size() / sectorSize_; }
    void read(std::uint64_t sector, std::uint32_t count, std::uint8_t* out, bool bypass) override
    {
        if (sector + count > sectorCount())
            raiseSystemErrorText(1, "read beyond the partition");
        reads.emplace_back(sector, count);
        lastBypass = bypass;
        std::memcpy(out, bytes.data() + sector * sectorSize_, std::size_t{count} * sectorSize_);
    }
    void write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* in, bool bypass) override
    {
        if (sector + count > sectorCount())
            raiseSystemErrorText(1, "write beyond the partition");
        writes.emplace_back(sector, count);
        lastBypass = bypass;
        std::memcpy(bytes.data() + sector * sectorSize_, in, std::size_t{count} * sectorSize_);
    }
    void fill(std::uint32_t seed)
    {
        // Half patterned, half repeating, so that it compresses a little.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[i] = (i / 4096) % 2 ? static_cast<std::uint8_t>(seed >> 16) : static_cast<std::uint8_t>(i / 512);
        }
    }

    Bytes bytes;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    bool lastBypass = false;

private:
    std::uint32_t sectorSize_;
};

} // namespace Tovra::Testing
