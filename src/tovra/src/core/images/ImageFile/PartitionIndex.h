// Per-partition file indexes collected while a capture writes an image and
// written as index records near its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class TovImage_11;

inline constexpr std::size_t kIndexNodeSize = 32768;
inline constexpr std::uint8_t kIndexSubMore = 1;
inline constexpr std::uint8_t kIndexSubLast = 0;
inline constexpr std::uint8_t kIndexSubNtfs = 10;
inline constexpr std::size_t kNtfsIndexChunk = 4123;

class prtIndex {
public:
    virtual ~prtIndex();
    virtual void dump() {}
    // dirEntry: the 32 bytes of the FAT directory entry.
    virtual void addFatEntry(const std::uint8_t* dirEntry, std::uint8_t depth, const std::u16string& name,
                             bool longName)
    {
    }
    virtual void addNTFSEntry(std::uint64_t record, std::uint64_t position) {}
    virtual void setNTFSPrtSize(std::uint64_t count) {}
    virtual void addLnxEntry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode, std::uint64_t size,
                             const std::string& path, std::uint16_t kind)
    {
    }
};

namespace imgIndex {

void init();
void addFatEntry(ClonePoint& point, ClonePoint& partner, const std::uint8_t* dirEntry, std::uint16_t depth,
                 const std::u16string& name, bool longName);
void addExt2Entry(ClonePoint& point, ClonePoint& partner, std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode,
                  std::uint64_t size, const std::string& path, std::uint16_t kind);
void addNTFSEntry(ClonePoint& point, ClonePoint& partner, std::uint64_t record, std::uint64_t position);
void setNTFSPrtSize(ClonePoint& point, ClonePoint& partner, std::uint64_t count);
void prtFinished(ClonePoint& point, ClonePoint& partner);
void dump();
void finish();
bool exists();

} // namespace imgIndex

// A FAT index entry's name from the directory entry's 8.3 fields.
std::string fatShortName(const std::uint8_t* dirEntry);

} // namespace Tovra
