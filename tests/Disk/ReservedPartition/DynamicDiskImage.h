// Dynamic-disk metadata written into disk images for the tests: a private
// header, tables of contents, and a volume manager database with its
// records, laid out as Windows writes them (ldmtool reads them too).
#pragma once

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
    std::string groupId; // the disk group's GUID text
    std::string groupName;
    bool damaged = false;
};

inline void putBigEndian(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

// The magic, then the byte sum of the block (the checksum field as zero) at 8.
inline std::vector<std::uint8_t> signedBlock(const char* magic, std::vector<std::uint8_t> block)
{
    std::memcpy(block.data(), magic, 8);
    std::fill(block.begin() + 8, block.begin() + 12, 0);
    std::uint32_t sum = 0;
    for (std::uint8_t byte : block) {
        sum += byte;
    }
    putBigEndian(block, 8, sum, 4);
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
    std::memcpy(b.data() + 0xB0, ldm.groupId.data(), std::min<std::size_t>(ldm.groupId.size(), 64));
    std::memcpy(b.data() + 0xF0, ldm.groupName.data(), std::min<std::size_t>(ldm.groupName.size(), 31));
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

// The body of one record: numbers, counted texts and raw bytes in order.
class LdmBody {
public:
    LdmBody& number(std::uint64_t value)
    {
        std::vector<std::uint8_t> digits;
        for (; value != 0; value >>= 8) {
            digits.insert(digits.begin(), static_cast<std::uint8_t>(value));
        }
        mBytes.push_back(static_cast<std::uint8_t>(digits.size()));
        mBytes.insert(mBytes.end(), digits.begin(), digits.end());
        return *this;
    }
    LdmBody& text(const std::string& value)
    {
        mBytes.push_back(static_cast<std::uint8_t>(value.size()));
        mBytes.insert(mBytes.end(), value.begin(), value.end());
        return *this;
    }
    LdmBody& fixed(std::uint64_t value, std::size_t bytes)
    {
        const std::size_t at = mBytes.size();
        mBytes.resize(at + bytes);
        putBigEndian(mBytes, at, value, bytes);
        return *this;
    }
    LdmBody& raw(const std::vector<std::uint8_t>& bytes)
    {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const noexcept { return mBytes; }

private:
    std::vector<std::uint8_t> mBytes;
};

// A joined record: status, flags, type, body length and body.
inline std::vector<std::uint8_t> ldmRecord(std::uint8_t flags, std::uint8_t type, const LdmBody& body,
                                           std::int64_t lengthDelta = 0)
{
    std::vector<std::uint8_t> r(8, 0);
    r[2] = flags;
    r[3] = type;
    putBigEndian(r, 4, static_cast<std::uint64_t>(static_cast<std::int64_t>(body.bytes().size()) + lengthDelta), 4);
    r.insert(r.end(), body.bytes().begin(), body.bytes().end());
    return r;
}

inline std::vector<std::uint8_t> ldmDiskGroup(std::uint64_t id, const std::string& name, const std::string& guid)
{
    return ldmRecord(0, 0x35, LdmBody().number(id).text(name).text(guid).fixed(0, 4).fixed(0, 8));
}

inline std::vector<std::uint8_t> ldmDisk(std::uint64_t id, const std::string& name, const std::string& guid)
{
    return ldmRecord(0, 0x34, LdmBody().number(id).text(name).text(guid).text("").fixed(0, 4).fixed(0, 8));
}

// A partition of size blocks at start of its disk's data area.
inline std::vector<std::uint8_t> ldmPartition(std::uint64_t id, const std::string& name, std::uint64_t start,
                                              std::uint64_t offset, std::uint64_t size, std::uint64_t component,
                                              std::uint64_t disk, int column = -1)
{
    LdmBody body;
    body.number(id).text(name).fixed(0, 4).fixed(0, 8).fixed(start, 8).fixed(offset, 8).number(size);
    body.number(component).number(disk);
    if (column >= 0) {
        body.number(static_cast<std::uint64_t>(column));
    }
    return ldmRecord(column >= 0 ? 0x08 : 0, 0x33, body);
}

// Component layouts: 1 striped, 2 spanned (or simple), 3 RAID-5.
inline std::vector<std::uint8_t> ldmComponent(std::uint64_t id, const std::string& name, std::uint8_t layout,
                                              std::uint64_t parts, std::uint64_t volume, std::uint64_t stripe = 0,
                                              std::uint64_t columns = 0)
{
    LdmBody body;
    body.number(id).text(name).text("ACTIVE").fixed(layout, 1).fixed(0, 4).number(parts).fixed(0, 8).fixed(0, 8);
    body.number(volume).number(0);
    if (stripe != 0) {
        body.number(stripe).number(columns);
    }
    return ldmRecord(stripe != 0 ? 0x10 : 0, 0x32, body);
}

// A volume of size blocks; a RAID-5 volume carries its extra text (flag 20h).
inline std::vector<std::uint8_t> ldmVolume(std::uint64_t id, const std::string& name, bool raid5,
                                           std::uint64_t components, std::uint64_t size, std::uint8_t partitionType,
                                           const std::string& hint = "")
{
    std::vector<std::uint8_t> guid(16);
    for (std::size_t i = 0; i < guid.size(); ++i) {
        guid[i] = static_cast<std::uint8_t>(id * 16 + i);
    }
    std::vector<std::uint8_t> state(14, 0);
    std::memcpy(state.data(), "ACTIVE", 6);
    LdmBody body;
    body.number(id).text(name).text(raid5 ? "raid5" : "gen").text("").raw(state);
    body.fixed(raid5 ? 4 : 3, 1).fixed(1, 1).fixed(id, 1).fixed(0, 3).fixed(0, 1).number(components);
    body.fixed(0, 8).fixed(0, 8).number(size).fixed(0, 4).fixed(partitionType, 1).raw(guid);
    std::uint8_t flags = 0;
    if (raid5) {
        flags |= 0x20;
        body.text("");
    }
    if (!hint.empty()) {
        flags |= 0x02;
        body.text(hint);
    }
    return ldmRecord(flags, 0x51, body);
}

// A database area of ldm.databaseSize blocks: a table of contents in
// block 2 naming "config" at 17 and "log", the volume manager database at
// the config start with its record slots from block 1 of the config area.
struct LdmDatabase {
    std::vector<std::vector<std::uint8_t>> records;
    std::uint64_t committed = 10;
    std::uint32_t slotSize = 128;
    std::uint32_t volumes = 0, components = 0, partitions = 0, disks = 0;
    // Overrides of the header's walk fields (0: as Windows writes them).
    std::uint32_t endSequence = 0;
    std::uint16_t firstSlotBlock = 1;
};

inline std::vector<std::uint8_t> ldmDatabaseArea(const Ldm& ldm, const LdmDatabase& db)
{
    constexpr std::uint64_t kConfigStart = 17;
    constexpr std::uint64_t kConfigSize = 1472;
    std::vector<std::uint8_t> area(ldm.databaseSize * 512, 0);
    std::vector<std::uint8_t> toc(512, 0);
    putBigEndian(toc, 0x0C, 1, 8);
    std::memcpy(toc.data() + 0x24, "config", 6);
    putBigEndian(toc, 0x24 + 8, 0x0102, 2);
    putBigEndian(toc, 0x24 + 10, kConfigStart, 8);
    putBigEndian(toc, 0x24 + 18, kConfigSize, 8);
    std::memcpy(toc.data() + 0x46, "log", 3);
    putBigEndian(toc, 0x46 + 10, kConfigStart + kConfigSize, 8);
    putBigEndian(toc, 0x46 + 18, 224, 8);
    toc = signedBlock("TOCBLOCK", toc);
    std::memcpy(area.data() + 2 * 512, toc.data(), 512);

    const std::size_t payload = db.slotSize - 16;
    std::vector<std::uint8_t> slots;
    std::uint32_t sequence = 4; // the header takes the first four
    for (std::size_t r = 0; r < db.records.size(); ++r) {
        const std::vector<std::uint8_t>& record = db.records[r];
        const std::size_t count = payload == 0 ? 1 : std::max<std::size_t>(1, (record.size() + payload - 1) / payload);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> slot(db.slotSize, 0);
            std::memcpy(slot.data(), "VBLK", 4);
            putBigEndian(slot, 4, sequence++, 4);
            putBigEndian(slot, 8, r + 1, 4);
            putBigEndian(slot, 12, i, 2);
            putBigEndian(slot, 14, count, 2);
            const std::size_t from = i * payload;
            std::copy(record.begin() + static_cast<std::ptrdiff_t>(std::min(from, record.size())),
                      record.begin() + static_cast<std::ptrdiff_t>(std::min(from + payload, record.size())),
                      slot.begin() + 16);
            slots.insert(slots.end(), slot.begin(), slot.end());
        }
    }
    std::vector<std::uint8_t> vmdb(512, 0);
    std::memcpy(vmdb.data(), "VMDB", 4);
    putBigEndian(vmdb, 0x04, db.endSequence != 0 ? db.endSequence : sequence, 4);
    putBigEndian(vmdb, 0x08, db.slotSize, 4);
    putBigEndian(vmdb, 0x0C, 512, 4);
    putBigEndian(vmdb, 0x10, db.firstSlotBlock, 2);
    putBigEndian(vmdb, 0x12, 4, 2);
    putBigEndian(vmdb, 0x14, 10, 2);
    std::memcpy(vmdb.data() + 0x16, ldm.groupName.data(), std::min<std::size_t>(ldm.groupName.size(), 31));
    std::memcpy(vmdb.data() + 0x35, ldm.groupId.data(), std::min<std::size_t>(ldm.groupId.size(), 64));
    putBigEndian(vmdb, 0x75, db.committed, 8);
    putBigEndian(vmdb, 0x7D, db.committed, 8);
    putBigEndian(vmdb, 0x85, db.volumes, 4);
    putBigEndian(vmdb, 0x89, db.components, 4);
    putBigEndian(vmdb, 0x8D, db.partitions, 4);
    putBigEndian(vmdb, 0x91, db.disks, 4);
    std::memcpy(area.data() + kConfigStart * 512, vmdb.data(), vmdb.size());
    std::memcpy(area.data() + (kConfigStart + 1) * 512, slots.data(),
                std::min<std::size_t>(slots.size(), (kConfigSize - 1) * 512));
    return area;
}

// Two 64 MiB dynamic disks of one group ("Disk1", "Disk2") holding five
// volumes of 8192 sectors: simple, spanned, striped, mirror and RAID-5.
namespace LdmPair {

inline constexpr std::uint64_t kDiskSectors = 131072;
inline constexpr std::uint64_t kVolumeSectors = 8192;
inline constexpr std::uint64_t kDataStart = 63;
inline constexpr std::uint64_t kDatabaseStart = kDiskSectors - 2048;
inline constexpr std::uint64_t kStripe = 128;
inline const char* const kGroupGuid = "5b4a2a66-6c5a-11e3-8f3e-000c29d8a4f1";
inline const char* const kDiskGuids[2] = {"0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1",
                                          "1e6f3c3b-3c53-11e3-9e54-000c29d8a4f1"};
inline const char* const kVolumeNames[5] = {"Volume1", "Volume2", "Volume3", "Volume4", "Volume5"};

// The private header of disk k (0 or 1).
inline Ldm header(int k)
{
    Ldm ldm;
    ldm.dataStart = kDataStart;
    ldm.dataSize = kDatabaseStart - kDataStart;
    ldm.databaseStart = kDatabaseStart;
    ldm.databaseSize = 2048;
    ldm.searchCount = 2;
    ldm.diskId = kDiskGuids[k];
    ldm.groupId = kGroupGuid;
    ldm.groupName = "WinDg0";
    return ldm;
}

// Ids: group 1, disks 2 and 3, volumes 10 + v, components 20 + c, partitions 40 + p.
inline LdmDatabase database(std::uint64_t committed = 10)
{
    LdmDatabase db;
    db.committed = committed;
    auto& r = db.records;
    r.push_back(ldmDiskGroup(1, "WinDg0", kGroupGuid));
    r.push_back(ldmDisk(2, "Disk1", kDiskGuids[0]));
    r.push_back(ldmDisk(3, "Disk2", kDiskGuids[1]));
    const std::uint64_t n = kVolumeSectors;
    // Simple: 8192 on Disk1 at 0.
    r.push_back(ldmVolume(10, "Volume1", false, 1, n, 0x06, "E:"));
    r.push_back(ldmComponent(20, "Volume1-01", 2, 1, 10));
    r.push_back(ldmPartition(40, "Disk1-01", 0, 0, n, 20, 2));
    // Spanned: 4096 on Disk1 at 8192, then 4096 on Disk2 at 0.
    r.push_back(ldmVolume(11, "Volume2", false, 1, n, 0x06));
    r.push_back(ldmComponent(21, "Volume2-01", 2, 2, 11));
    r.push_back(ldmPartition(41, "Disk1-02", 8192, 0, n / 2, 21, 2));
    r.push_back(ldmPartition(42, "Disk2-01", 0, n / 2, n / 2, 21, 3));
    // Striped: two columns of 4096, Disk1 at 12288 and Disk2 at 4096.
    r.push_back(ldmVolume(12, "Volume3", false, 1, n, 0x06));
    r.push_back(ldmComponent(22, "Volume3-01", 1, 2, 12, kStripe, 2));
    r.push_back(ldmPartition(43, "Disk1-03", 12288, 0, n / 2, 22, 2, 0));
    r.push_back(ldmPartition(44, "Disk2-02", 4096, 0, n / 2, 22, 3, 1));
    // Mirror: 8192 on Disk1 at 16384 and on Disk2 at 8192.
    r.push_back(ldmVolume(13, "Volume4", false, 2, n, 0x06));
    r.push_back(ldmComponent(23, "Volume4-01", 2, 1, 13));
    r.push_back(ldmComponent(24, "Volume4-02", 2, 1, 13));
    r.push_back(ldmPartition(45, "Disk1-04", 16384, 0, n, 23, 2));
    r.push_back(ldmPartition(46, "Disk2-03", 8192, 0, n, 24, 3));
    // RAID-5: three columns of 4096, Disk1 at 24576, Disk2 at 16384, Disk1 at 28672.
    r.push_back(ldmVolume(14, "Volume5", true, 1, n, 0x06));
    r.push_back(ldmComponent(25, "Volume5-01", 3, 3, 14, kStripe, 3));
    r.push_back(ldmPartition(47, "Disk1-05", 24576, 0, n / 2, 25, 2, 0));
    r.push_back(ldmPartition(48, "Disk2-04", 16384, 0, n / 2, 25, 3, 1));
    r.push_back(ldmPartition(49, "Disk1-06", 28672, 0, n / 2, 25, 2, 2));
    db.volumes = 5;
    db.components = 6;
    db.partitions = 10;
    db.disks = 2;
    return db;
}

// Where block b of a column or partition lies: disk and sector.
struct Place {
    int disk;
    std::uint64_t sector;
};

// The places of block b of volume v (two for the mirror); for RAID-5 also
// the parity block's place.
inline std::vector<Place> places(int v, std::uint64_t b, Place* parity = nullptr)
{
    const auto at = [](int disk, std::uint64_t start, std::uint64_t block) {
        return Place{disk, kDataStart + start + block};
    };
    const std::uint64_t half = kVolumeSectors / 2;
    switch (v) {
    case 0:
        return {at(0, 0, b)};
    case 1:
        return {b < half ? at(0, 8192, b) : at(1, 0, b - half)};
    case 2: {
        const std::uint64_t k = b / kStripe;
        const std::uint64_t position = (k / 2) * kStripe + b % kStripe;
        return {k % 2 == 0 ? at(0, 12288, position) : at(1, 4096, position)};
    }
    case 3:
        return {at(0, 16384, b), at(1, 8192, b)};
    default: {
        // Left-symmetric: row r has its parity in column 2 - r % 3, its data
        // in the columns after it.
        const std::uint64_t k = b / kStripe;
        const std::uint64_t row = k / 2;
        const std::uint64_t p = 2 - row % 3;
        const std::uint64_t column = (p + 1 + k % 2) % 3;
        const std::uint64_t position = row * kStripe + b % kStripe;
        const auto columnPlace = [&](std::uint64_t c) {
            return c == 0 ? at(0, 24576, position) : c == 1 ? at(1, 16384, position) : at(0, 28672, position);
        };
        if (parity != nullptr) {
            *parity = columnPlace(p);
        }
        return {columnPlace(column)};
    }
    }
}

inline void writeAt(const std::filesystem::path& image, std::uint64_t sector, const std::uint8_t* bytes,
                    std::size_t count)
{
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(sector * 512));
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// The two disks with an MBR of one 42h slot, their private headers and
// databases, and the five volumes' bytes (kVolumeSectors each) in place.
inline void write(const std::filesystem::path (&images)[2], const std::vector<std::vector<std::uint8_t>>& volumes,
                  const LdmDatabase& db = database())
{
    for (int k = 0; k < 2; ++k) {
        std::filesystem::resize_file(images[k], 0);
        std::filesystem::resize_file(images[k], kDiskSectors * 512);
        std::vector<std::uint8_t> mbr(512, 0);
        putBigEndian(mbr, 440, 0x78563412u + static_cast<std::uint32_t>(k), 4);
        mbr[446 + 4] = 0x42;
        for (int i = 0; i < 4; ++i) {
            mbr[446 + 8 + i] = static_cast<std::uint8_t>(kDataStart >> (8 * i));
            mbr[446 + 12 + i] = static_cast<std::uint8_t>((kDiskSectors - kDataStart) >> (8 * i));
        }
        mbr[446 + 1] = 1;    // CHS of the start: head 1, sector 1
        mbr[446 + 2] = 1;
        mbr[446 + 5] = 0xFE; // and of the end: all ones
        mbr[446 + 6] = 0xFF;
        mbr[446 + 7] = 0xFF;
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        writeAt(images[k], 0, mbr.data(), mbr.size());
        const Ldm ldm = header(k);
        const std::vector<std::uint8_t> head = privateHeader(ldm);
        writeAt(images[k], 6, head.data(), head.size());
        const std::vector<std::uint8_t> area = ldmDatabaseArea(ldm, db);
        writeAt(images[k], kDatabaseStart, area.data(), area.size());
    }
    for (int v = 0; v < 5; ++v) {
        std::vector<std::uint8_t> parityRow(kStripe * 512, 0);
        for (std::uint64_t b = 0; b < kVolumeSectors; b += kStripe) {
            const std::uint8_t* bytes = volumes[v].data() + b * 512;
            Place parity{};
            for (const Place& place : places(v, b, &parity)) {
                writeAt(images[place.disk], place.sector, bytes, kStripe * 512);
            }
            if (v == 4) {
                // Both data stripes of a row, then its parity.
                for (std::size_t i = 0; i < parityRow.size(); ++i) {
                    parityRow[i] ^= bytes[i];
                }
                if ((b / kStripe) % 2 == 1) {
                    writeAt(images[parity.disk], parity.sector, parityRow.data(), parityRow.size());
                    std::fill(parityRow.begin(), parityRow.end(), 0);
                }
            }
        }
    }
}

} // namespace LdmPair

} // namespace Tovra::Disk
