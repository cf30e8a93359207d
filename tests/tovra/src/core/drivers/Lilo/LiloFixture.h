// LILO installations of each boot-sector version made from their layouts:
// the files of a /boot tree (a map with its descriptors and sector lists, a
// boot file, a message, a kernel reached through single and double
// indirect blocks, an initial RAM disk), lilo.conf, and the boot sector;
// and the check of a repaired installation against the files' sectors
// that debugfs's bmap gives.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace LiloFixture {

enum class Version { Pre22, V22_0, V22_3, V22_5, V22_6 };

struct Case {
    const char* name;
    Version version;
    bool message;     // a message file and its "message=" line
    bool headerShift; // "LILO" at bytes 6-9
};

inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Map file sectors: the descriptors at 1-3, the lists of the "linux" kernel
// and its initrd and of the "second" kernel, and the last sector.
inline constexpr std::size_t kMapSectors = 34;
inline constexpr std::size_t kLinuxList = 20;
inline constexpr std::size_t kInitrdList = 26;
inline constexpr std::size_t kSecondList = 27;
inline constexpr std::size_t kKernelListSectors = 6;
inline constexpr std::size_t kLastMapSector = 33;
inline constexpr std::size_t kKernelSectors = 560; // 280 blocks of 1 KiB
inline constexpr std::size_t kInitrdSectors = 40;
inline constexpr std::size_t kBootFileSectors = 4;
inline constexpr std::size_t kMessageSectors = 2;
// Source geometry: 63 sectors, 16 heads; the source partition starts at 63.
inline constexpr unsigned kSourceSectors = 63;
inline constexpr unsigned kSourceHeads = 16;

inline bool later(Version v)
{
    return v == Version::V22_3 || v == Version::V22_5 || v == Version::V22_6;
}

inline std::size_t descriptorSize(Version v)
{
    return v == Version::Pre22 ? 52 : v == Version::V22_0 ? 56 : 54;
}

inline std::size_t labelOffset(Version v)
{
    return v == Version::Pre22 ? 2 : 0;
}

inline std::size_t initrdOffset(Version v)
{
    return v == Version::Pre22 ? 38 : 40;
}

inline std::size_t startOffset(Version v)
{
    return v == Version::Pre22 ? 43 : 45;
}

// An address of sector in the version's form, count 1: CHS of the source
// geometry for the older versions, linear for 22.3 on.
inline void putOld(std::uint8_t* at, std::uint64_t sector, Version v)
{
    if (later(v)) {
        at[0] = static_cast<std::uint8_t>(sector);
        at[1] = static_cast<std::uint8_t>(sector >> 8);
        at[2] = 0xE0;
        at[3] = static_cast<std::uint8_t>(sector >> 16);
        at[4] = 1;
        return;
    }
    const std::uint64_t cylinder = sector / kSourceSectors / kSourceHeads;
    at[0] = static_cast<std::uint8_t>((sector % kSourceSectors + 1) | ((cylinder >> 2) & 0xC0));
    at[1] = static_cast<std::uint8_t>(cylinder);
    at[2] = 0x80;
    at[3] = static_cast<std::uint8_t>((sector / kSourceSectors) % kSourceHeads);
    at[4] = 1;
}

// An address decoded with a geometry.
inline std::uint64_t decode(const std::uint8_t* at, std::uint64_t sectors, std::uint64_t heads)
{
    if ((at[2] & 0x60) != 0)
        return at[0] | (std::uint64_t{at[1]} << 8) | (std::uint64_t{at[3]} << 16);
    const std::uint64_t cylinder = at[1] | ((std::uint64_t{at[0]} & 0xC0) << 2);
    return ((cylinder * heads) + at[3]) * sectors + (at[0] & 0x3F) - 1;
}

inline std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string data(size, '\0');
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return data;
}

// count entries of old addresses from byte at of the list at sector (of
// 512 bytes each), moving on at byte 505; returns the sectors used.
inline std::size_t fillList(std::string& map, std::size_t sector, std::size_t at, std::size_t count, Version v)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(map.data());
    std::size_t current = sector;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 5 > 505) {
            putOld(bytes + current * 512 + 505, 3000 + current, v);
            ++current;
            at = 0;
        }
        putOld(bytes + current * 512 + at, 2000 + i, v);
        at += 5;
    }
    return current - sector + 1;
}

inline std::string mapFile(const Case& c)
{
    const Version v = c.version;
    // No sector is left zero, so the file has no holes; 0x11 is no address.
    std::string map(kMapSectors * 512, '\x11');
    auto* bytes = reinterpret_cast<std::uint8_t*>(map.data());
    // The descriptors: empty past the two used slots, with bytes in the
    // last sector's unused slots (their labels empty) and no checksum yet.
    std::memset(bytes + 512, 0, 2 * 512);
    for (std::size_t slot = 0; slot * descriptorSize(v) < 1532; ++slot)
        if (slot * descriptorSize(v) + labelOffset(v) >= 1024)
            bytes[512 + slot * descriptorSize(v) + labelOffset(v)] = 0;
    std::memcpy(bytes, "BOOT_IMAGE=linux", 16);
    // Slot 0 is the default entry "second", slot 1 "linux".
    std::memcpy(bytes + 512 + labelOffset(v), "second", 6);
    std::memcpy(bytes + 512 + descriptorSize(v) + labelOffset(v), "linux", 5);
    putOld(bytes + 512 + startOffset(v), 4000, v);
    putOld(bytes + 512 + descriptorSize(v) + startOffset(v), 4001, v);
    putOld(bytes + 512 + descriptorSize(v) + initrdOffset(v), 4002, v);
    if (v == Version::Pre22)
        fillList(map, 4, 0, kMessageSectors, v);
    if (v == Version::V22_0)
        fillList(map, 5, 0, kMessageSectors, v);
    if (later(v)) {
        std::memcpy(bytes + 5 * 512 + 6, "LILO\x02", 5);
        putOld(bytes + 5 * 512 + 26, 4003, v);
        std::memcpy(bytes + 6 * 512 + 100, "auto BOOT_IMAGE ", 16);
        fillList(map, 7, 0, 2, v);
        std::memcpy(bytes + 7 * 512 + 200, "LILO", 4);
        if (c.message)
            fillList(map, 10, 0, kMessageSectors, v);
    }
    fillList(map, kLinuxList, 10, kKernelSectors, v);
    putOld(bytes + kLinuxList * 512, 5000, v);
    putOld(bytes + kLinuxList * 512 + 5, 5001, v);
    fillList(map, kInitrdList, 0, kInitrdSectors, v);
    fillList(map, kSecondList, 10, kKernelSectors, v);
    putOld(bytes + kSecondList * 512, 5002, v);
    putOld(bytes + kSecondList * 512 + 5, 5003, v);
    std::uint8_t* last = bytes + kLastMapSector * 512;
    if (v == Version::V22_0)
        fillList(map, kLastMapSector, 0, 3, v);
    if (v == Version::V22_3)
        fillList(map, kLastMapSector, 444, 3, v);
    if (v == Version::V22_5 || v == Version::V22_6) {
        putOld(last + 470, 4004, v);
        fillList(map, kLastMapSector, 475, 3, v);
    }
    return map;
}

inline std::string liloConf(const Case& c)
{
    return std::string("# LILO\nboot=/dev/sda\nmap-drive=0x80\n   to=0x81\nmap=/boot/map\ninstall=/boot/boot.b\n") +
           (c.message ? "message=/boot/message\n" : "") +
           "default = second\n"
           "  image = /boot/vmlinuz\n"
           "  label=\"linux\"\n"
           "  initrd=/boot/initrd.img\n"
           "image=/boot/vmlinuz.old\n"
           "\tlabel=second\n"
           "\talias=old\n";
}

// The boot sector; every address points into the source partition.
inline std::array<std::uint8_t, 512> bootSector(const Case& c)
{
    std::array<std::uint8_t, 512> sector{};
    std::uint8_t* s = sector.data() + (c.headerShift ? 4 : 0);
    std::memcpy(s + 2, "LILO", 4);
    const Version v = c.version;
    s[8] = v == Version::Pre22 ? 0x15 : 0x16;
    s[9] = v == Version::V22_3 ? 3 : v == Version::V22_5 ? 5 : v == Version::V22_6 ? 6 : 0;
    switch (v) {
    case Version::Pre22:
        for (std::size_t at : {20, 25, 38, 48, 53, 58})
            putOld(s + at, 100, v);
        putOld(s + 30, 200, v);
        putOld(s + 43, 205, v);
        break;
    case Version::V22_0:
        for (std::size_t at : {26, 31, 36, 41, 57})
            putOld(s + at, 100, v);
        putOld(s + 46, 200, v);
        putOld(s + 52, 206, v);
        break;
    case Version::V22_3:
        for (std::size_t at : {28, 33, 39, 44})
            putOld(s + at, 100, v);
        break;
    case Version::V22_5:
    case Version::V22_6:
        for (std::size_t at : {25, 32, 37})
            putOld(s + at, 100, v);
        break;
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// The tree of files for mke2fs -d under root (made by the caller's shell).
struct Files {
    std::string map, bootFile, message, kernel, initrd, conf;
};

inline Files files(const Case& c)
{
    return {mapFile(c),
            noise(kBootFileSectors * 512, 7),
            c.message ? noise(kMessageSectors * 512, 8) : std::string(),
            noise(kKernelSectors * 512, 9),
            noise(kInitrdSectors * 512, 10),
            liloConf(c)};
}

// What a check reads: a sector of the destination disk, and the
// destination block of a file's block (debugfs bmap).
struct Restored {
    std::function<std::string(std::uint64_t sector)> sector;
    std::function<std::uint64_t(const std::string& file, std::uint64_t block)> bmap;
    std::uint64_t partitionStart = 0;
    std::uint64_t sectors = 63; // destination geometry
    std::uint64_t heads = 255;
    std::uint64_t blockSize = 1024;
};

// The restored partition in image at disk sector start: the blocks of its
// files by debugfs bmap (run through shell, its output returned; script
// is a scratch file; the files in bootFolder, "" for a /boot partition)
// and its sectors through sector.
inline Restored restoredPartition(const std::string& image, const std::string& script, std::uint64_t start,
                                  std::function<std::string(std::uint64_t)> sector,
                                  const std::function<std::string(const std::string&)>& shell,
                                  const std::string& bootFolder = "/boot")
{
    auto blocks = std::make_shared<std::map<std::string, std::vector<std::uint64_t>>>();
    const std::pair<const char*, std::size_t> files[] = {{"/boot/map", kMapSectors / 2},
                                                         {"/boot/boot.b", kBootFileSectors / 2},
                                                         {"/boot/message", kMessageSectors / 2},
                                                         {"/boot/vmlinuz", kKernelSectors / 2},
                                                         {"/boot/initrd.img", kInitrdSectors / 2}};
    for (const auto& [name, count] : files) {
        {
            std::ofstream out(script);
            for (std::size_t i = 0; i < count; ++i)
                out << "bmap " << bootFolder << std::string(name).substr(5) << " " << i << "\n";
        }
        std::istringstream lines(shell("debugfs -f " + script + " " + image + " 2>/dev/null"));
        std::vector<std::uint64_t>& list = (*blocks)[name];
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                list.push_back(std::stoull(line));
    }
    Restored r;
    r.partitionStart = start;
    r.sector = std::move(sector);
    r.bmap = [blocks](const std::string& name, std::uint64_t block) {
        const std::vector<std::uint64_t>& list = (*blocks)[name];
        EXPECT_LT(block, list.size()) << name;
        return block < list.size() ? list[block] : 0;
    };
    return r;
}

// The disk sector of a file's sector j.
inline std::uint64_t fileSector(const Restored& r, const std::string& file, std::uint64_t j)
{
    const std::uint64_t k = r.blockSize / 512;
    return r.partitionStart + r.bmap(file, j / k) * k + j % k;
}

inline std::uint64_t at(const std::string& sector, std::size_t offset, const Restored& r)
{
    return decode(reinterpret_cast<const std::uint8_t*>(sector.data()) + offset, r.sectors, r.heads);
}

inline std::uint32_t crc(const std::string& bytes)
{
    // Reflected CRC-32 from 0, no final complement, bytes reversed.
    std::uint32_t reg = 0;
    for (const char ch : bytes) {
        reg ^= static_cast<std::uint8_t>(ch);
        for (int b = 0; b < 8; ++b)
            reg = (reg >> 1) ^ ((reg & 1) != 0 ? 0xEDB88320u : 0);
    }
    return (reg >> 24) | ((reg >> 8) & 0xFF00u) | ((reg << 8) & 0xFF0000u) | (reg << 24);
}

inline std::uint32_t le32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A list of count file sectors from byte start at map sector list.
inline void expectList(const Restored& r, std::size_t list, std::size_t start, const std::string& file,
                       std::size_t first, std::size_t count)
{
    std::size_t position = start;
    std::size_t sector = 0;
    std::string bytes = r.sector(fileSector(r, "/boot/map", list));
    for (std::size_t i = 0; i < count; ++i) {
        if (position + 5 > 505) {
            EXPECT_EQ(at(bytes, 505, r), fileSector(r, "/boot/map", list + sector + 1))
                << "next list address of map sector " << list + sector;
            ++sector;
            bytes = r.sector(fileSector(r, "/boot/map", list + sector));
            position = 0;
        }
        EXPECT_EQ(at(bytes, position, r), fileSector(r, file, first + i))
            << file << " sector " << first + i << " in map sector " << list + sector;
        position += 5;
    }
}

inline void expectRepaired(const Case& c, const Restored& r, const std::string& boot)
{
    const Version v = c.version;
    const auto map = [&](std::uint64_t j) { return fileSector(r, "/boot/map", j); };
    const auto bootFile = [&](std::uint64_t j) { return fileSector(r, "/boot/boot.b", j); };
    // Descriptors and their checksum.
    std::string descriptors;
    for (std::uint64_t j = 1; j <= 3; ++j)
        descriptors += r.sector(map(j));
    EXPECT_EQ(at(descriptors, startOffset(v), r), map(kSecondList));
    EXPECT_EQ(at(descriptors, descriptorSize(v) + startOffset(v), r), map(kLinuxList));
    EXPECT_EQ(at(descriptors, descriptorSize(v) + initrdOffset(v), r), map(kInitrdList));
    if (v == Version::Pre22) {
        std::uint16_t sum = 0xABCD;
        for (std::size_t i = 2; i < 1024; i += 2)
            sum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(descriptors[i]) |
                                              (static_cast<std::uint8_t>(descriptors[i + 1]) << 8));
        EXPECT_EQ(static_cast<std::uint8_t>(descriptors[0]) | (static_cast<std::uint8_t>(descriptors[1]) << 8), sum);
    } else {
        EXPECT_EQ(le32(descriptors, 1532), crc(descriptors.substr(0, 1532)));
    }
    // The lists: two map sectors before a kernel's, then its sectors.
    for (const std::size_t list : {kLinuxList, kSecondList}) {
        const std::string first = r.sector(map(list));
        EXPECT_EQ(at(first, 0, r), map(list - 2));
        EXPECT_EQ(at(first, 5, r), map(list - 1));
        expectList(r, list, 10, "/boot/vmlinuz", 0, kKernelSectors);
    }
    expectList(r, kInitrdList, 0, "/boot/initrd.img", 0, kInitrdSectors);
    const std::string last = r.sector(map(kLastMapSector));
    const std::uint8_t* s = reinterpret_cast<const std::uint8_t*>(boot.data()) + (c.headerShift ? 4 : 0);
    const auto field = [&](std::size_t offset) { return decode(s + offset, r.sectors, r.heads); };
    switch (v) {
    case Version::Pre22:
        expectList(r, 4, 0, "/boot/message", 0, kMessageSectors);
        EXPECT_EQ(field(43), map(5));
        EXPECT_EQ(field(20), map(1));
        EXPECT_EQ(field(25), map(2));
        EXPECT_EQ(field(30), map(0));
        EXPECT_EQ(field(38), map(4));
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(field(48 + 5 * j), bootFile(1 + j)) << "boot file sector " << 1 + j;
        break;
    case Version::V22_0:
        expectList(r, 5, 0, "/boot/message", 0, kMessageSectors);
        expectList(r, kLastMapSector, 0, "/boot/boot.b", 1, 3);
        EXPECT_EQ(field(52), map(6));
        EXPECT_EQ(field(31), map(1));
        EXPECT_EQ(field(36), map(2));
        EXPECT_EQ(field(41), map(3));
        EXPECT_EQ(field(46), map(0));
        EXPECT_EQ(field(26), map(5));
        EXPECT_EQ(field(57), map(kLastMapSector));
        break;
    case Version::V22_3:
        expectList(r, 7, 0, "/boot/map", 5, 2);
        expectList(r, kLastMapSector, 444, "/boot/map", 1, 3);
        EXPECT_EQ(le32(last, 504), crc(last.substr(0, 504)));
        EXPECT_EQ(field(39), map(kLastMapSector));
        EXPECT_EQ(field(33), map(0));
        // Without a message the message offset is two sectors after "auto BOOT_IMAGE ".
        EXPECT_EQ(field(28), map(c.message ? 10 : 8));
        EXPECT_EQ(field(44), map(7));
        break;
    case Version::V22_5:
    case Version::V22_6:
        expectList(r, 7, 0, "/boot/map", 5, 2);
        expectList(r, 10, 0, "/boot/map", 8, kMessageSectors);
        EXPECT_EQ(at(last, 470, r), map(10));
        expectList(r, kLastMapSector, 475, "/boot/map", 0, 3);
        EXPECT_EQ(le32(last, 504), crc(last.substr(0, 504)));
        if (v == Version::V22_5) {
            EXPECT_EQ(field(32), map(kLastMapSector));
            EXPECT_EQ(field(37), map(7));
        } else {
            EXPECT_EQ(field(25), map(7));
            EXPECT_EQ(at(r.sector(map(5)), 26, r), map(kLastMapSector));
        }
        break;
    }
}

} // namespace LiloFixture
