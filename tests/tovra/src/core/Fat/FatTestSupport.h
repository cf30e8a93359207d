// Volume image files for the FAT tests: the tools that make them and a
// sector device over one.
#pragma once

#include "tovra/src/core/Fat/FatPartSectors.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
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
        std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(sector * 512));
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize{count} * 512);
        return static_cast<bool>(out);
    }
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;
    std::uint64_t failingSector = ~0ull;

private:
    std::string path_;
};

} // namespace Tovra::Testing
