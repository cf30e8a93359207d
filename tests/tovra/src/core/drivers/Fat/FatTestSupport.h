// Volume image files for the FAT tests: the tools that make them and a
// sector device over one.
#pragma once

#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include <cstdint>
#include <cstdlib>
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
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    std::uint64_t failingSector = ~0ull;
    // Writes that touch one of these fail and write nothing.
    std::set<std::uint64_t> failingWrites;

private:
    std::string path_;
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

protected:
    bool readBlocks(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes) override
    {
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
    bool verifyBlocks(std::uint64_t, std::uint32_t) override { return true; }

private:
    std::string path_;
    std::uint64_t bytes_;
};

} // namespace Tovra::Testing
