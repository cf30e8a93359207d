// Volume image files for the FAT tests: the tools that make them and a
// sector device over one.
#pragma once

#include "EngineErrorFixture.h"

#include "Core/ByteOrder.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatPartSectors.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/format/ImageCodec/ImageKey.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {

inline int runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// mkfs.fat, fsck.fat and mtools, which the volume tests make and read their volumes with.
inline bool haveFatTools()
{
    return runQuietly("mkfs.fat --help") <= 256 && runQuietly("mcopy -V") == 0 && runQuietly("mtype -V") == 0 &&
           runQuietly("fsck.fat --help") <= 256;
}

// The services a FAT restore reads, the settings store among them (its CRC
// question sets "Tovra::isCRCDirty"); skipped without the FAT tools.
class FatRestoreFixture : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        if (!haveFatTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools are not installed";
    }
};

struct Record {
    std::uint8_t type;
    std::uint8_t sub;
    std::uint8_t byte2;
    std::vector<std::uint8_t> data;
};

// The records a capture walk sends, kept in order.
class RecordingSink : public FatRecordSink {
public:
    void send(std::uint8_t type, std::uint8_t sub, std::uint8_t byte2, const std::uint8_t* data,
              std::uint16_t length) override
    {
        records.push_back({type, sub, byte2, std::vector<std::uint8_t>(data, data + length)});
    }
    std::vector<Record> records;
};

// Records of a partition stream in memory, as an image holds them: their
// data scrambled under the key.
class StreamSource : public FatRecordSource {
public:
    void add(std::uint8_t type, const std::vector<std::uint8_t>& data, std::uint8_t sub = 0, std::uint8_t byte2 = 0,
             const ImageKey& key = {})
    {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + 10);
        bytes_[at] = type;
        bytes_[at + 1] = sub;
        bytes_[at + 2] = byte2;
        Core::storeLittleEndian32(bytes_.data() + at + 4, 0x012F18D8);
        bytes_[at + 8] = static_cast<std::uint8_t>(data.size());
        bytes_[at + 9] = static_cast<std::uint8_t>(data.size() >> 8);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        key.scramble(bytes_.data() + at + 10, static_cast<std::uint16_t>(data.size()));
    }
    std::uint64_t position() override { return at_; }
    void setPosition(std::uint64_t position) override { at_ = position; }
    std::size_t read(std::uint8_t* out, std::size_t count) override
    {
        const std::size_t n = at_ >= bytes_.size() ? 0 : std::min<std::size_t>(count, bytes_.size() - at_);
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A volume image file; reads past its end and marked sectors fail.
class FileSectorDevice : public FatSectorDevice {
public:
    explicit FileSectorDevice(std::string path) : path_(std::move(path)) {}
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
    {
        reads.emplace_back(sector, count);
        if (sector == failingSector)
            return false;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(sector * 512));
        in.read(reinterpret_cast<char*>(bytes), std::streamsize{count} * 512);
        return static_cast<bool>(in);
    }
    bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) override
    {
        writes.emplace_back(sector, count);
        for (const std::uint64_t s : failingWrites)
            if (s >= sector && s - sector < count)
                return false;
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(sector * 512));
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize{count} * 512);
        return static_cast<bool>(out);
    }
    // Written as write does, then the buffer's memory goes, as a cache
    // that writes it behind takes it: what is read of it after is gone.
    bool writeTaking(std::uint64_t sector, std::uint32_t count, Disk::UnfilledPageBytes& bytes) override
    {
        if (!write(sector, count, bytes.data()))
            return false;
        taken.emplace_back(sector, count);
        std::fill(bytes.begin(), bytes.end(), 0xEE);
        Disk::UnfilledPageBytes().swap(bytes);
        return true;
    }
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    // The writes whose buffer went with them.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> taken;
    std::uint64_t failingSector = ~0ull;
    // Writes that touch one of these fail and write nothing.
    std::set<std::uint64_t> failingWrites;

private:
    std::string path_;
};

// A device in memory that records its transfers.
class MemoryDevice : public FatSectorDevice {
public:
    explicit MemoryDevice(std::uint64_t sectors) : bytes(sectors * 512, 0) {}
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* out) override
    {
        reads.emplace_back(sector, count);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512), count * 512, out);
        return true;
    }
    bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* in) override
    {
        writes.emplace_back(sector, count);
        for (const std::uint64_t s : failing)
            if (s >= sector && s - sector < count)
                return false;
        std::copy_n(in, count * 512, bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512));
        return true;
    }
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    std::set<std::uint64_t> failing;
};

// A volume image file of larger sectors, seen in 512-byte units; every
// transfer it is asked for covers whole sectors.
class FileBlockDevice : public FatUnitDevice {
public:
    FileBlockDevice(std::string path, std::uint32_t sectorBytes)
        : FatUnitDevice(sectorBytes), path_(std::move(path)), bytes_(sectorBytes)
    {
    }

    std::uint64_t blockWrites = 0;
    std::uint64_t blockReads = 0;

protected:
    bool readBlocks(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes) override
    {
        ++blockReads;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(block * bytes_));
        in.read(reinterpret_cast<char*>(bytes), std::streamsize{count} * bytes_);
        return static_cast<bool>(in);
    }
    bool writeBlocks(std::uint64_t block, std::uint32_t count, const std::uint8_t* bytes) override
    {
        ++blockWrites;
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(block * bytes_));
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize{count} * bytes_);
        return static_cast<bool>(out);
    }
    bool writeBlocksTaking(std::uint64_t block, std::uint32_t count, Disk::UnfilledPageBytes& bytes) override
    {
        if (!writeBlocks(block, count, bytes.data()))
            return false;
        ++blocksTaken;
        std::fill(bytes.begin(), bytes.end(), 0xEE);
        Disk::UnfilledPageBytes().swap(bytes);
        return true;
    }
    bool verifyBlocks(std::uint64_t, std::uint32_t) override { return true; }

public:
    std::uint64_t blocksTaken = 0;

private:
    std::string path_;
    std::uint64_t bytes_;
};

} // namespace Tovra::Testing
