#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"

#include "Core/ByteOrder.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/FileRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "Utilities/Codecs/Glob.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <string>
#include <vector>

namespace Tovra::Ntfs {

namespace {

constexpr char kI30[] = "$I30";
constexpr std::uint8_t kHasSubNode = 1;
constexpr std::uint8_t kLastEntry = 2;
constexpr std::size_t kEntryHeader = 0x10;
constexpr std::size_t kKeyNameLength = 0x50;
constexpr std::size_t kKeyName = 0x52;
// B-tree depth a sound directory never reaches; a damaged one with a loop of
// sub-nodes ends there.
constexpr int kMaxIndexDepth = 32;

enum class Walk { NotFound, Found, FoundLiteral };

Walk walkNode(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory, std::int64_t vcn,
              Utilities::Glob& pattern, std::vector<std::int64_t>& found, std::uint32_t& recordSize, int depth)
{
    if (depth > kMaxIndexDepth)
        return Walk::NotFound;
    std::vector<std::uint8_t> node;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t got = 0;
    if (vcn < 0) {
        std::uint8_t header[16];
        if (!NTFSReadAttribute(driver, vol, directory, AT_INDEX_ROOT, kI30, 0, 16, header, &got) || got != 16)
            return Walk::NotFound;
        recordSize = Core::loadLittleEndian32(header + 8);
        node.assign(vol->mftrecordsize, 0);
        if (!NTFSReadAttribute(driver, vol, directory, AT_INDEX_ROOT, kI30, 0x20, vol->mftrecordsize, node.data(),
                               &got)
            || got <= 0)
            return Walk::NotFound;
        end = static_cast<std::size_t>(got);
    } else {
        if (recordSize < 512 || recordSize > 65536 || recordSize % 512 != 0)
            return Walk::NotFound;
        node.assign(recordSize, 0);
        const std::int64_t unit = recordSize < vol->clustersize ? 512 : vol->clustersize;
        // A sub-node VCN from a damaged entry may lie beyond any offset.
        std::int64_t offset = 0;
        if (__builtin_mul_overflow(vcn, unit, &offset))
            return Walk::NotFound;
        if (!NTFSReadAttribute(driver, vol, directory, AT_INDEX_ALLOCATION, kI30, offset, recordSize, node.data(),
                               &got)
            || got != recordSize || !IndexRecordFixup(vol, node.data(), recordSize))
            return Walk::NotFound;
        begin = 0x18 + static_cast<std::size_t>(Core::loadLittleEndian32(node.data() + 0x18));
        end = recordSize;
    }

    const bool literal = !pattern.isWildcardPattern();
    std::size_t p = begin;
    const std::uint8_t* ending = nullptr;
    while (p + kEntryHeader <= end) {
        const std::uint8_t* entry = node.data() + p;
        const std::uint16_t length = Core::loadLittleEndian16(entry + 8);
        if (length == 0 || p + length > end)
            break;
        const std::uint8_t flags = entry[0x0C];
        if (flags & kLastEntry) {
            ending = entry;
            break;
        }
        if (kKeyName > length)
            break;
        const std::size_t nameLength = entry[kKeyNameLength];
        if (kKeyName + 2 * nameLength > length)
            break;
        std::u16string name = ucs2Name(entry + kKeyName, nameLength);
        ExtLib::ucs2ToUpperInPlace(name);
        const int order = pattern.matches(name);
        if (order == 0) {
            found.push_back(le48(entry));
            if (literal)
                return Walk::FoundLiteral;
        } else if (order > 0) {
            ending = entry;
            break;
        }
        p += length;
    }
    if (ending != nullptr && (ending[0x0C] & kHasSubNode)) {
        const std::uint16_t length = Core::loadLittleEndian16(ending + 8);
        if (length >= kEntryHeader + 8) {
            const auto sub = static_cast<std::int64_t>(Core::loadLittleEndian64(ending + length - 8));
            if (walkNode(driver, vol, directory, sub, pattern, found, recordSize, depth + 1) == Walk::FoundLiteral)
                return Walk::FoundLiteral;
        }
    }
    return found.empty() ? Walk::NotFound : Walk::Found;
}

} // namespace

bool NTFSReadIndex2(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory, std::int64_t vcn,
                    Utilities::Glob& pattern, std::vector<std::int64_t>& found, std::uint32_t indexRecordSize)
{
    return walkNode(driver, vol, directory, vcn, pattern, found, indexRecordSize, 0) != Walk::NotFound;
}

bool NTFSReadIndex(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory,
                   Utilities::Glob& pattern, std::vector<std::int64_t>& found)
{
    Core::TraceScope scope("NTFSReadIndex");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(directory))
        return false;
    return NTFSReadIndex2(driver, vol, directory, -1, pattern, found, 0);
}

bool NTFSGetDirByName(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory, const char* name,
                      std::size_t length, std::int64_t& record)
{
    std::u16string wide;
    for (std::size_t i = 0; i < length && name[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        wide.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'\xFFFD');
    }
    ExtLib::ucs2ToUpperInPlace(wide);
    Utilities::Glob pattern(wide, true);
    std::vector<std::int64_t> found;
    if (!NTFSReadIndex(driver, vol, directory, pattern, found) || found.empty())
        return false;
    record = found.front();
    return true;
}

bool NTFSGetDirByPattern(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory,
                         Utilities::Glob& pattern, std::vector<std::int64_t>& found)
{
    return NTFSReadIndex(driver, vol, directory, pattern, found);
}

std::string readMFTFilename(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint16_t& flags)
{
    flags = 0;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, n, record)) {
        driver.NTFSError(static_cast<int>(ERROR_READING_MFT_TABLE_ENTRY), std::to_string(n).c_str());
        return {};
    }
    flags = Core::loadLittleEndian16(record + FileRecord::flags);
    auto nameOf = [&](std::uint8_t* file) {
        std::uint8_t value[512] = {};
        std::int64_t got = 0;
        if (!NTFSReadAttribute(driver, vol, file, AT_FILE_NAME, nullptr, 0, sizeof value, value, &got) || got <= 0x42)
            return std::string();
        const std::size_t length = value[0x40];
        if (0x42 + 2 * length > static_cast<std::size_t>(got))
            return std::string();
        return std::string(getAsc(value + 0x42, length));
    };
    std::string name = nameOf(record);
    if (name.empty() && isExtensionRecord(record)) {
        const std::int64_t base = baseRecordNumber(record);
        if (NTFSReadMFT(driver, vol, base, record))
            name = nameOf(record);
    }
    return name;
}

} // namespace Tovra::Ntfs
