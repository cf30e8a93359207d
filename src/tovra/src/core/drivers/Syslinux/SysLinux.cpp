#include "tovra/src/core/drivers/Syslinux/SysLinux.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

namespace Tovra {

namespace {

// The patch area of SYSLINUX 4 and later after the magic number.
constexpr std::size_t kDataSectorsOffset = 8;
constexpr std::size_t kDwordsOffset = 12;
constexpr std::size_t kExtentHeaderBytes = 16;

} // namespace

SysLinux::SysLinux(std::uint64_t firstSector, std::uint64_t sectorCount)
    : firstSector_(firstSector), sectorCount_(sectorCount)
{
}

SysLinux::~SysLinux() = default;

long SysLinux::findMagic(const std::uint8_t* data, std::size_t length)
{
    for (std::size_t at = 0; at <= kLastMagicOffset && at + 4 <= length; at += 4)
        if (Core::loadLittleEndian32(data + at) == kMagic)
            return static_cast<long>(at);
    return -1;
}

bool SysLinux::isExtentLayout(const std::uint8_t* data, std::size_t length, std::size_t offset)
{
    if (offset + kExtentHeaderBytes > length)
        return false;
    const std::uint32_t dataSectors = Core::loadLittleEndian16(data + offset + kDataSectorsOffset);
    const std::uint32_t dwords = Core::loadLittleEndian32(data + offset + kDwordsOffset);
    return dataSectors != 0 && dwords != 0 && (std::uint64_t{dwords} + 127) / 128 == dataSectors;
}

bool SysLinux::PatchSectorPointers(std::uint8_t* data, std::size_t length) const
{
    Core::TraceScope scope("SysLinux", "PatchSectorPointers");
    const long found = findMagic(data, length);
    if (found < 0)
        return false;
    const auto at = static_cast<std::size_t>(found);
    if (sectorCount_ > kPointerCount || isExtentLayout(data, length, at))
        return false;
    if (sectorCount_ <= 1)
        return true;
    // Every pointer written must lie inside the buffer.
    if (at + kPointersOffset + 4 * (sectorCount_ - 1) > length)
        return false;
    std::uint8_t* checksum = data + at + kChecksumOffset;
    std::uint32_t sum = Core::loadLittleEndian32(checksum);
    for (std::uint64_t i = 1; i < sectorCount_; ++i) {
        std::uint8_t* pointer = data + at + kPointersOffset + 4 * (i - 1);
        const auto fresh = static_cast<std::uint32_t>(firstSector_ + i);
        sum += Core::loadLittleEndian32(pointer) - fresh;
        Core::storeLittleEndian32(pointer, fresh);
    }
    Core::storeLittleEndian32(checksum, sum);
    return true;
}

bool SysLinux::PatchBootSector(std::uint8_t* bootSector) const
{
    Core::TraceScope scope("SysLinux", "PatchBootSector");
    if (Core::loadLittleEndian16(bootSector + 510) != 0xAA55)
        return false;
    if (Core::loadLittleEndian32(bootSector + kBootPointerOffset) == kMagic)
        return false;
    Core::storeLittleEndian32(bootSector + kBootPointerOffset, static_cast<std::uint32_t>(firstSector_));
    return true;
}

} // namespace Tovra
