#include "Filesystem/Ntfs/NTFSExtent.h"

#include "Utilities/Codecs/LengthEncoding.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>

namespace Tovra::Filesystem {

NTFSExtent::NTFSExtent(NTFSFilesystem* filesystem) : filesystem_(filesystem) {}

NTFSExtent::NTFSExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length, std::int64_t lcn)
    : filesystem_(filesystem), startVcn_(startVcn), length_(length), lcn_(lcn)
{
}

NTFSExtent::~NTFSExtent() = default;

void NTFSExtent::setLength(std::int64_t length)
{
    length_ = length;
    setValidLength(static_cast<std::uint64_t>(length) * (filesystem_ ? filesystem_->getBytesPerCluster() : 0));
}

bool NTFSExtent::initialiseFromRunLengthEncoding(std::int64_t vcn, std::int64_t lastLogicalLcn,
                                                 std::int64_t lastNextLcn, const Utilities::RunLengthEncoding& codec)
{
    startVcn_ = vcn;
    if (codec.isSparse())
        lcn_ = lastNextLcn;
    else if (__builtin_add_overflow(lastLogicalLcn, codec.getOffset(), &lcn_))
        return false;
    setLength(static_cast<std::int64_t>(codec.getLength()));
    return true;
}

std::uint32_t NTFSExtent::getMappingPairsEncodedLength(const std::uint8_t* bytes, std::uint32_t areaLength)
{
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + areaLength;
    while (cursor < end && *cursor != 0) {
        Utilities::RunLengthEncoding codec;
        if (!codec.decode(cursor, static_cast<std::uint16_t>(std::min<std::ptrdiff_t>(end - cursor, 0xFFFF))))
            return 0;
    }
    if (cursor == end)
        return areaLength;
    return static_cast<std::uint32_t>(cursor - bytes) + 1;
}

std::ostream& NTFSExtent::diagnosticDisplay(std::ostream& out)
{
    out << std::setw(46) << "Extent VCN " << std::setw(8) << static_cast<std::uint32_t>(startVcn_) << "->"
        << std::setw(8) << static_cast<std::uint32_t>(length_) << '\n';
    out << std::setw(46) << " LCN " << std::setw(8) << static_cast<std::uint32_t>(lcn_) << "->" << '\n';
    out << std::dec << '\n';
    return out;
}

NTFSRealExtent::NTFSRealExtent(NTFSFilesystem* filesystem)
    : NTFSExtent(filesystem), workBuffer_(filesystem ? filesystem->getWorkBuffer() : nullptr)
{
}

NTFSRealExtent::NTFSRealExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length,
                               std::int64_t lcn)
    : NTFSExtent(filesystem, startVcn, length, lcn), workBuffer_(filesystem ? filesystem->getWorkBuffer() : nullptr)
{
    validLength_ = static_cast<std::uint64_t>(length) * (filesystem ? filesystem->getBytesPerCluster() : 0);
}

NTFSRealExtent::~NTFSRealExtent() = default;

void NTFSRealExtent::initialiseRunLengthEncoding(std::int64_t previousLcn, Utilities::RunLengthEncoding& codec) const
{
    codec.setOffset(getLcn() - previousLcn);
    codec.setLength(static_cast<std::uint64_t>(getLength()));
    codec.setSparse(false);
}

std::int64_t NTFSRealExtent::readClustersAt(std::int64_t vcn, std::uint8_t* buffer, std::int64_t count, bool cached)
{
    if (vcn < getStartVcn() || vcn > getEndVcn())
        return 0;
    count = std::min(count, getNextVcn() - vcn);
    const std::int64_t lcn = getLcn() + vcn - getStartVcn();
    if (!getFilesystem()->readClusters(static_cast<std::uint64_t>(lcn), buffer, static_cast<std::uint64_t>(count),
                                       cached))
        return 0;
    return count;
}

std::int64_t NTFSRealExtent::writeClustersAt(std::int64_t vcn, const std::uint8_t* buffer, std::int64_t count,
                                             bool cached)
{
    if (vcn < getStartVcn() || vcn > getEndVcn())
        return 0;
    count = std::min(count, getNextVcn() - vcn);
    const std::int64_t lcn = getLcn() + vcn - getStartVcn();
    if (!getFilesystem()->writeClusters(static_cast<std::uint64_t>(lcn), buffer, static_cast<std::uint64_t>(count),
                                        cached))
        return 0;
    const std::uint64_t end =
        static_cast<std::uint64_t>(vcn + count - getStartVcn()) * getFilesystem()->getBytesPerCluster();
    validLength_ = std::max(validLength_, end);
    return count;
}

std::uint32_t NTFSRealExtent::readBytesAt(std::int64_t vcn, std::uint32_t offset, std::uint8_t* buffer,
                                          std::uint32_t count, bool cached)
{
    NTFSFilesystem* volume = getFilesystem();
    if (!workBuffer_ || vcn < getStartVcn() || vcn > getEndVcn())
        return 0;
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t sectorSize = volume->getBytesPerSector();
    const std::uint64_t inExtent = static_cast<std::uint64_t>(vcn - getStartVcn()) * clusterSize + offset;
    const std::uint64_t extentBytes = static_cast<std::uint64_t>(getLength()) * clusterSize;
    if (inExtent + count > extentBytes)
        return 0;
    std::uint8_t* work = workBuffer_->data();
    const std::uint64_t volumeByte = static_cast<std::uint64_t>(getLcn()) * clusterSize + inExtent;
    if (sectorSize >= clusterSize) {
        if (offset + std::uint64_t{count} > clusterSize)
            return 0;
        if (!volume->readClusters(volumeByte / clusterSize, work, 1, cached))
            return 0;
        std::memcpy(buffer, work + offset, count);
        return count;
    }
    std::uint64_t sector = volumeByte / sectorSize;
    std::uint64_t within = volumeByte % sectorSize;
    std::uint64_t left = count;
    if (within != 0 || left < sectorSize) {
        const std::uint64_t n = std::min(left, sectorSize - within);
        if (!volume->readSectors(sector, work, 1, cached))
            return 0;
        std::memcpy(buffer, work + within, n);
        buffer += n;
        left -= n;
        ++sector;
    }
    if (left >= sectorSize) {
        const std::uint64_t whole = left / sectorSize;
        if (!volume->readSectors(sector, buffer, whole, cached))
            return 0;
        buffer += whole * sectorSize;
        left -= whole * sectorSize;
        sector += whole;
    }
    if (left != 0) {
        if (!volume->readSectors(sector, work, 1, cached))
            return 0;
        std::memcpy(buffer, work, left);
    }
    return count;
}

std::uint32_t NTFSRealExtent::writeBytesAt(std::int64_t vcn, std::uint32_t offset, const std::uint8_t* buffer,
                                           std::uint32_t count, bool cached)
{
    NTFSFilesystem* volume = getFilesystem();
    if (!workBuffer_ || vcn < getStartVcn() || vcn > getEndVcn())
        return 0;
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t sectorSize = volume->getBytesPerSector();
    const std::uint64_t start = static_cast<std::uint64_t>(vcn - getStartVcn()) * clusterSize + offset;
    const std::uint64_t extentBytes = static_cast<std::uint64_t>(getLength()) * clusterSize;
    if (start + count > extentBytes)
        return 0;
    std::uint8_t* work = workBuffer_->data();
    const std::uint64_t extentByte0 = static_cast<std::uint64_t>(getLcn()) * clusterSize;
    // A partial unit is read first only where it holds valid data; else
    // the bytes the write does not cover are zeros.
    auto loadUnit = [&](std::uint64_t unitStartInExtent, std::uint64_t unitSize) {
        if (unitStartInExtent < validLength_)
            return unitSize == clusterSize && sectorSize >= clusterSize
                       ? volume->readClusters((extentByte0 + unitStartInExtent) / clusterSize, work, 1, cached)
                       : volume->readSectors((extentByte0 + unitStartInExtent) / sectorSize, work, 1, cached);
        std::memset(work, 0, unitSize);
        return true;
    };
    if (sectorSize >= clusterSize) {
        if (offset + std::uint64_t{count} > clusterSize)
            return 0;
        const std::uint64_t clusterStart = start - offset;
        if (count != clusterSize && !loadUnit(clusterStart, clusterSize))
            return 0;
        if (count == clusterSize) {
            if (!volume->writeClusters((extentByte0 + clusterStart) / clusterSize, buffer, 1, cached))
                return 0;
        } else {
            std::memcpy(work + offset, buffer, count);
            if (!volume->writeClusters((extentByte0 + clusterStart) / clusterSize, work, 1, cached))
                return 0;
        }
    } else {
        std::uint64_t at = start;
        std::uint64_t left = count;
        const std::uint64_t within = at % sectorSize;
        if (within != 0 || left < sectorSize) {
            const std::uint64_t n = std::min(left, sectorSize - within);
            if (!loadUnit(at - within, sectorSize))
                return 0;
            std::memcpy(work + within, buffer, n);
            if (!volume->writeSectors((extentByte0 + at - within) / sectorSize, work, 1, cached))
                return 0;
            buffer += n;
            left -= n;
            at += n;
        }
        if (left >= sectorSize) {
            const std::uint64_t whole = left / sectorSize;
            if (!volume->writeSectors((extentByte0 + at) / sectorSize, buffer, whole, cached))
                return 0;
            buffer += whole * sectorSize;
            left -= whole * sectorSize;
            at += whole * sectorSize;
        }
        if (left != 0) {
            if (!loadUnit(at, sectorSize))
                return 0;
            std::memcpy(work, buffer, left);
            if (!volume->writeSectors((extentByte0 + at) / sectorSize, work, 1, cached))
                return 0;
        }
    }
    const std::uint64_t end = (start + count + sectorSize - 1) / sectorSize * sectorSize;
    validLength_ = std::max(validLength_, end);
    return count;
}

} // namespace Tovra::Filesystem
