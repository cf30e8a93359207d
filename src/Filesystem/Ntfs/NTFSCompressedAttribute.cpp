#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtent.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Utilities/Codecs/NTFSCompressor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSCompressedAttribute";
constexpr const char* kSource = "src/Filesystem/NTFSCompressedAttribute";
} // namespace

NTFSCompressedAttribute::NTFSCompressedAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type,
                                                 const std::u16string& name, const std::uint8_t* value,
                                                 std::uint32_t valueLength)
    : NTFSUncompressedAttribute(file, type, name, value, valueLength)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSCompressedAttribute::~NTFSCompressedAttribute() = default;

bool NTFSCompressedAttribute::expandUnit(const std::uint8_t* stored, std::uint32_t storedClusters,
                                         std::uint32_t unitClusters, std::uint32_t clusterSize, std::uint8_t* unit)
{
    const std::size_t unitBytes = std::size_t{unitClusters} * clusterSize;
    if (storedClusters >= unitClusters) {
        std::memcpy(unit, stored, unitBytes);
        return true;
    }
    std::memset(unit, 0, unitBytes);
    if (storedClusters == 0)
        return true;
    std::uint32_t produced = 0;
    Utilities::NTFSCompressor codec;
    return codec.decompressBuffer(unit, static_cast<std::uint32_t>(unitBytes), stored, storedClusters * clusterSize,
                                  produced);
}

std::uint32_t NTFSCompressedAttribute::storedClusters(std::int64_t unitVcn, std::uint32_t unitClusters)
{
    std::uint32_t stored = 0;
    for (std::int64_t vcn = unitVcn; vcn < unitVcn + unitClusters;) {
        auto range = getRangeForVcn(vcn);
        if (!range || range->isResident() || range->getLastVcn() < vcn)
            break;
        auto& nonResident = static_cast<NTFSNonResidentAttributeRange&>(*range);
        NTFSExtentList::Position position;
        if (!nonResident.findExtent(vcn, position))
            break;
        const auto& extent = position->second;
        const std::int64_t end = std::min<std::int64_t>(extent->getNextVcn(), unitVcn + unitClusters);
        if (!extent->isVirtual())
            stored += static_cast<std::uint32_t>(end - vcn);
        vcn = end;
    }
    return stored;
}

std::uint64_t NTFSCompressedAttribute::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count,
                                              bool cached)
{
    Core::TraceScope trace(kClassName, "readAt");
    auto first = getFirstRange();
    if (!first || !buffer || count == 0)
        return 0;
    if (first->isResident() || first->getCompressionUnit() == 0)
        return NTFSUncompressedAttribute::readAt(offset, buffer, count, cached);
    const std::uint64_t length = getLength();
    if (offset >= length)
        return 0;
    count = std::min(count, length - offset);
    const std::uint32_t clusterSize = getFilesystem()->getBytesPerCluster();
    const std::uint64_t unitBytes = first->getCompressionUnitSize();
    const auto unitClusters = static_cast<std::uint32_t>(unitBytes / clusterSize);
    if (unitClusters == 0 || unitBytes > (1u << 24))
        throwNTFSBadDataError(kSource, __LINE__);
    const std::uint64_t valid = std::min(getValidDataLength(), length);
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(unitBytes));
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(unitBytes));
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t unitStart = at / unitBytes * unitBytes;
        const std::uint64_t within = at - unitStart;
        const std::uint64_t n = std::min(count - done, unitBytes - within);
        if (unitStart >= valid) {
            std::memset(buffer + done, 0, n);
        } else {
            const auto unitVcn = static_cast<std::int64_t>(unitStart / clusterSize);
            const std::uint32_t clusters = storedClusters(unitVcn, unitClusters);
            const std::uint64_t bytes = std::uint64_t{clusters} * clusterSize;
            if (bytes != 0)
                transfer(true, unitStart, stored.data(), bytes, cached);
            if (!expandUnit(stored.data(), clusters, unitClusters, clusterSize, unit.data()))
                throwNTFSBadDataError(kSource, __LINE__);
            std::memcpy(buffer + done, unit.data() + within, n);
            // Past the initialised size the bytes are zeros.
            if (at + n > valid) {
                const std::uint64_t from = valid > at ? valid - at : 0;
                std::memset(buffer + done + from, 0, n - from);
            }
        }
        done += n;
    }
    return count;
}

std::uint64_t NTFSCompressedAttribute::writeAt(std::uint64_t, const std::uint8_t*, std::uint64_t, bool)
{
    Core::TraceScope trace(kClassName, "writeAt");
    return 0;
}

} // namespace Tovra::Filesystem
