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

std::uint32_t NTFSCompressedAttribute::unitClusters()
{
    auto first = getFirstRange();
    const std::uint32_t clusterSize = getFilesystem()->getBytesPerCluster();
    const std::uint64_t unitBytes = first->getCompressionUnitSize();
    const auto clusters = static_cast<std::uint32_t>(unitBytes / clusterSize);
    if (clusters == 0 || unitBytes > (1u << 24))
        throwNTFSBadDataError(kSource, __LINE__);
    return clusters;
}

std::uint32_t NTFSCompressedAttribute::loadUnit(std::uint64_t unitStart, std::uint8_t* unit, bool cached)
{
    const std::uint32_t clusterSize = getFilesystem()->getBytesPerCluster();
    const std::uint32_t perUnit = unitClusters();
    const std::uint64_t unitBytes = std::uint64_t{perUnit} * clusterSize;
    const std::uint64_t valid = std::min(getValidDataLength(), getLength());
    const std::uint32_t clusters = storedClusters(static_cast<std::int64_t>(unitStart / clusterSize), perUnit);
    if (unitStart >= valid || clusters == 0) {
        std::memset(unit, 0, static_cast<std::size_t>(unitBytes));
        return clusters;
    }
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(unitBytes));
    transfer(true, unitStart, stored.data(), std::uint64_t{clusters} * clusterSize, cached);
    if (!expandUnit(stored.data(), clusters, perUnit, clusterSize, unit))
        throwNTFSBadDataError(kSource, __LINE__);
    // Past the initialised size the bytes are zeros.
    if (valid < unitStart + unitBytes)
        std::memset(unit + (valid - unitStart), 0, static_cast<std::size_t>(unitStart + unitBytes - valid));
    return clusters;
}

void NTFSCompressedAttribute::saveUnit(std::uint64_t unitStart, std::uint8_t* unit, std::uint64_t length,
                                       std::uint32_t stored, bool cached)
{
    const std::uint32_t clusterSize = getFilesystem()->getBytesPerCluster();
    const std::uint32_t perUnit = unitClusters();
    const std::uint64_t unitBytes = std::uint64_t{perUnit} * clusterSize;
    std::memset(unit + length, 0, static_cast<std::size_t>(unitBytes - length));
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(unitBytes));
    std::uint32_t size = 0;
    bool allZero = false;
    Utilities::NTFSCompressor codec;
    codec.compressBuffer(unit, static_cast<std::uint32_t>(length), packed.data(), static_cast<std::uint32_t>(unitBytes),
                         size, allZero);
    // Compressed only when that saves a cluster; otherwise raw in the whole unit.
    std::uint32_t clusters = allZero ? 0 : (size + clusterSize - 1) / clusterSize;
    const bool raw = !allZero && (size >= length || clusters >= perUnit);
    if (raw)
        clusters = perUnit;
    const auto unitVcn = static_cast<std::int64_t>(unitStart / clusterSize);
    if (clusters != stored)
        setCompressionUnitAllocation(unitVcn, clusters, perUnit - clusters);
    if (clusters == 0)
        return;
    if (!raw)
        std::memset(packed.data() + size, 0, static_cast<std::size_t>(std::uint64_t{clusters} * clusterSize - size));
    transfer(false, unitStart, raw ? unit : packed.data(), std::uint64_t{clusters} * clusterSize, cached);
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
    const std::uint64_t unitBytes = std::uint64_t{unitClusters()} * getFilesystem()->getBytesPerCluster();
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(unitBytes));
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t unitStart = at / unitBytes * unitBytes;
        const std::uint64_t within = at - unitStart;
        const std::uint64_t n = std::min(count - done, unitBytes - within);
        loadUnit(unitStart, unit.data(), cached);
        std::memcpy(buffer + done, unit.data() + within, n);
        done += n;
    }
    return count;
}

std::uint64_t NTFSCompressedAttribute::writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count,
                                               bool cached)
{
    Core::TraceScope trace(kClassName, "writeAt");
    auto first = getFirstRange();
    if (!first || !buffer || count == 0)
        return 0;
    if (offset + count > getLength() && !setLength(offset + count))
        return 0;
    first = getFirstRange();
    // A resident value is not compressed.
    if (first->isResident() || first->getCompressionUnit() == 0)
        return NTFSUncompressedAttribute::writeAt(offset, buffer, count, cached);
    const std::uint64_t unitBytes = std::uint64_t{unitClusters()} * getFilesystem()->getBytesPerCluster();
    const std::uint64_t length = getLength();
    const std::uint64_t valid = std::min(getValidDataLength(), length);
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(unitBytes));
    // Units wholly between the initialised size and the write hold nothing valid: they become zeros.
    for (std::uint64_t unitStart = (valid + unitBytes - 1) / unitBytes * unitBytes; unitStart + unitBytes <= offset;
         unitStart += unitBytes) {
        const std::uint32_t clusters = storedClusters(static_cast<std::int64_t>(unitStart >> getFilesystem()->getClusterShift()),
                                                      unitClusters());
        if (clusters != 0)
            setCompressionUnitAllocation(static_cast<std::int64_t>(unitStart >> getFilesystem()->getClusterShift()), 0,
                                         unitClusters());
    }
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t unitStart = at / unitBytes * unitBytes;
        const std::uint64_t within = at - unitStart;
        const std::uint64_t n = std::min(count - done, unitBytes - within);
        const std::uint32_t stored = loadUnit(unitStart, unit.data(), cached);
        std::memcpy(unit.data() + within, buffer + done, n);
        saveUnit(unitStart, unit.data(), std::min(unitBytes, length - unitStart), stored, cached);
        done += n;
    }
    if (offset + count > valid)
        setValidDataLength(offset + count);
    setLengthChanged();
    return count;
}

bool NTFSCompressedAttribute::setLength(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setLength");
    const std::uint64_t old = getLength();
    if (!setLengthAndAllocation(length))
        return false;
    auto first = getFirstRange();
    if (first->isResident() || first->getCompressionUnit() == 0 || length >= old)
        return true;
    const std::uint64_t unitBytes = std::uint64_t{unitClusters()} * getFilesystem()->getBytesPerCluster();
    if (length % unitBytes == 0)
        return true;
    // The last unit's bytes past the new end read as zeros if it grows again.
    const std::uint64_t unitStart = length / unitBytes * unitBytes;
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(unitBytes));
    const std::uint32_t stored = loadUnit(unitStart, unit.data(), true);
    saveUnit(unitStart, unit.data(), length - unitStart, stored, true);
    return true;
}

} // namespace Tovra::Filesystem
