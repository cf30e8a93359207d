// The VMDK structures: the text descriptor with its extent lines and disk
// data base, and the sparse extent header (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tovra::Disk {

namespace Vmdk {
constexpr std::size_t kSectorSize = 512;
constexpr std::uint32_t kSparseMagic = 0x564D444B; // "KDMV"
constexpr std::uint32_t kFlagNewlineTest = 1u << 0;
constexpr std::uint32_t kFlagRedundantTable = 1u << 1;
constexpr std::uint32_t kFlagZeroedGrainEntry = 1u << 2;
constexpr std::uint32_t kFlagCompressed = 1u << 16;
constexpr std::uint32_t kFlagMarkers = 1u << 17;
constexpr std::uint64_t kGrainDirectoryAtEnd = 0xFFFFFFFFFFFFFFFFull;
constexpr std::uint64_t kDefaultGrainSize = 128;  // sectors: 64 KiB
constexpr std::uint32_t kDefaultTableEntries = 512;
constexpr std::uint64_t kEmbeddedDescriptorSectors = 20;
// Extents of the split kinds hold at most 2047 MiB.
constexpr std::uint64_t kSplitExtentSectors = 2047ull * 2048;
// The largest descriptor file read.
constexpr std::size_t kMaxDescriptorBytes = 1u << 20;
} // namespace Vmdk

struct VmdkExtentLine {
    enum class Access { readWrite, readOnly, noAccess };
    enum class Type { flat, sparse, zero };

    Access access = Access::readWrite;
    std::uint64_t sectors = 0;
    Type type = Type::flat;
    std::string fileName;       // empty for a zero extent
    std::uint64_t offset = 0;   // of a flat extent, in sectors
};

struct VmdkDescriptor {
    int version = 1;
    std::uint32_t cid = 0;
    std::uint32_t parentCid = 0xFFFFFFFFu;
    std::string createType;
    std::string parentFileNameHint;
    std::vector<VmdkExtentLine> extents;
    // The disk data base ("ddb." keys), in file order, values unquoted.
    std::vector<std::pair<std::string, std::string>> ddb;

    // The value of a ddb key, empty when missing.
    std::string ddbValue(std::string_view key) const;
    std::uint64_t totalSectors() const;
};

// Parses descriptor text (cut at its first NUL). False with the reason for
// text that is no descriptor.
bool parseVmdkDescriptor(std::string_view text, VmdkDescriptor& descriptor, std::string& reason);
std::string formatVmdkDescriptor(const VmdkDescriptor& descriptor);

struct VmdkSparseHeader {
    std::uint32_t version = 1;
    std::uint32_t flags = Vmdk::kFlagNewlineTest | Vmdk::kFlagRedundantTable;
    std::uint64_t capacity = 0;
    std::uint64_t grainSize = Vmdk::kDefaultGrainSize;
    std::uint64_t descriptorOffset = 0;
    std::uint64_t descriptorSize = 0;
    std::uint32_t tableEntries = Vmdk::kDefaultTableEntries;
    std::uint64_t redundantDirectoryOffset = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t overhead = 0;
    std::uint8_t uncleanShutdown = 0;
    char singleEndLine = '\n';
    char nonEndLine = ' ';
    char doubleEndLine1 = '\r';
    char doubleEndLine2 = '\n';
    std::uint16_t compressAlgorithm = 0;

    // Grains of the extent and tables the directory holds.
    std::uint64_t grains() const noexcept { return (capacity + grainSize - 1) / grainSize; }
    std::uint64_t directoryEntries() const noexcept { return (grains() + tableEntries - 1) / tableEntries; }
    std::uint64_t tableSectors() const noexcept { return (std::uint64_t(tableEntries) * 4 + 511) / 512; }
    std::uint64_t directorySectors() const noexcept { return (directoryEntries() * 4 + 511) / 512; }
};

// False when the magic is missing.
bool parseVmdkSparseHeader(const std::uint8_t* data, VmdkSparseHeader& header) noexcept;
void formatVmdkSparseHeader(const VmdkSparseHeader& header, std::uint8_t* data) noexcept;
// Why a header cannot be used (empty when it can); fileSectors is the size
// of its file.
std::string checkVmdkSparseHeader(const VmdkSparseHeader& header, std::uint64_t fileSectors);

} // namespace Tovra::Disk
