// Dynamic-disk metadata written into disk images for the tests: a private
// header and a table of contents.
#pragma once

#include "Disk/ReservedPartition/DynamicDiskPrivateHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Disk {

struct Ldm {
    std::uint64_t dataStart = 63, dataSize = 30720 - 63;
    std::uint64_t databaseStart = 30720, databaseSize = 2048;
    std::uint64_t searchCount = 2;
    std::string diskId = "0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1";
    bool damaged = false;
};

inline void putBigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

inline std::vector<std::uint8_t> signedBlock(const char* magic, std::vector<std::uint8_t> block)
{
    std::memcpy(block.data(), magic, 8);
    putBigEndian(block, 8, byteSumChecksum(block.data(), block.size(), 8), 4);
    return block;
}

inline std::vector<std::uint8_t> privateHeader(const Ldm& ldm)
{
    std::vector<std::uint8_t> b(512, 0);
    std::memcpy(b.data() + 0x30, ldm.diskId.data(), std::min<std::size_t>(ldm.diskId.size(), 64));
    putBigEndian(b, 0x10F, 1, 4);
    putBigEndian(b, 0x11B, ldm.dataStart, 8);
    putBigEndian(b, 0x123, ldm.dataSize, 8);
    putBigEndian(b, 0x12B, ldm.databaseStart, 8);
    putBigEndian(b, 0x133, ldm.databaseSize, 8);
    putBigEndian(b, 0x13B, ldm.searchCount, 8);
    b = signedBlock("PRIVHEAD", b);
    if (ldm.damaged) {
        b[8] ^= 1;
    }
    return b;
}

inline void writeBlock(const std::filesystem::path& image, std::uint64_t block, const std::vector<std::uint8_t>& bytes)
{
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(block * 512));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace Tovra::Disk
