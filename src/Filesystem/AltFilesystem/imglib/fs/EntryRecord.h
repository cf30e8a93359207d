// The record in which an engine reports one file or directory.
#pragma once

#include <cstdint>
#include <string>

class AReadStream;
class AWriteStream;

enum EntryType : std::uint16_t {
    kEntryOther = 0,
    kEntryCharDevice = 1,
    kEntryBlockDevice = 2,
    kEntryDirectory = 3,
    kEntryFifo = 4,
    kEntryFile = 5,
    kEntrySymlink = 6,
    kEntrySocket = 7,
};

enum EntryAttribute : std::uint16_t {
    kAttributeArchive = 0x01,
    kAttributeHidden = 0x02,
    kAttributeReadOnly = 0x04,
    kAttributeSystem = 0x08,
    kAttributeCompressed = 0x10,
    kAttributeSparse = 0x80,
};

enum EntryFlag : std::uint16_t {
    kFlagFastSymlink = 0x01,
    kFlagReserved = 0x10,
    kFlagExcluded = 0x2000,
    kFlagOverride = 0x4000,
};

class EntryRecord {
public:
    static constexpr std::uint32_t kHeaderSize = 32;
    // 1980-01-01 00:00:00 in record units.
    static constexpr std::uint64_t kDefaultTime = 0x01A8E79FE1D58000;

    std::uint64_t id = 0;
    std::uint64_t size = 0;
    std::uint64_t time = kDefaultTime;
    std::uint16_t attributes = 0;
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::string name;

    std::uint32_t fullSize() const { return kHeaderSize + static_cast<std::uint32_t>(name.size()); }
    std::uint32_t paddedSize() const { return (fullSize() + 7) & ~7u; }

    std::uint32_t writeFull(AWriteStream& stream) const;
    // Header bytes 0 to 26 and 28 to 31, then the name; withoutType stores
    // the type as 0.
    std::uint32_t writeCompact(AWriteStream& stream, bool withoutType = false) const;
    static EntryRecord readFull(AReadStream& stream);
    static EntryRecord readCompact(AReadStream& stream);

    // Against a text: at most the name's bytes, then the longer is greater.
    int compare(const char* text) const;

    static std::uint64_t fromUnixSeconds(std::uint64_t seconds);
    // 0 for any time before 1970.
    static std::uint64_t toUnixSeconds(std::uint64_t units);
};
