#include "Filesystem/Ntfs/NTFSCompressedAttribute.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSCompressionBuffer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtent.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kClassName = "NTFSCompressedAttribute";
constexpr const char* kSource = "src/Filesystem/NTFSCompressedAttribute";
// Units of more than 16 MiB are taken for damage.
constexpr std::uint64_t kLargestUnit = std::uint64_t{1} << 24;
} // namespace

NTFSCompressedAttribute::NTFSCompressedAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type,
                                                 const std::u16string& name, const std::uint8_t* value,
                                                 std::uint32_t valueLength)
    : NTFSUncompressedAttribute(file, type, name, value, valueLength)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSCompressedAttribute::~NTFSCompressedAttribute()
{
    Core::TraceScope trace(kClassName, "Destructor");
    if (compressionBuffer_ && compressionBuffer_->getOwner() == this)
        compressionBuffer_->setOwner(nullptr);
}

void NTFSCompressedAttribute::acquireCompressionBuffer(const NTFSAttributeRange& firstRange)
{
    if (compressionBuffer_ && compressionBuffer_->getOwner() == this)
        return;
    if (!compressionBuffer_) {
        const std::uint32_t shift = firstRange.getCompressionUnit();
        const std::uint64_t clusterSize = getFilesystem()->getBytesPerCluster();
        if (shift >= 32 || (clusterSize << shift) > kLargestUnit)
            throwNTFSBadDataError(kSource, __LINE__);
        compressionUnitShift_ = shift;
        clustersPerCompressionBuffer_ = 1u << shift;
        compressionBufferSize_ = static_cast<std::uint32_t>(clusterSize << shift);
        compressionBuffer_ = getFilesystem()->getCompressionBuffer(compressionBufferSize_);
    }
    rawArea_ = compressionBuffer_->getRawArea();
    dataArea_ = compressionBuffer_->getDataArea();
    forgetCachedUnit();
    compressionBuffer_->setOwner(this);
}

void NTFSCompressedAttribute::forgetCachedUnit()
{
    cachedUnitOffset_ = -1;
    cachedUnitClusters_ = -1;
}

bool NTFSCompressedAttribute::loadAndUncompress(std::int64_t vcn, std::uint32_t& length, std::int64_t& stored,
                                                bool cached)
{
    Core::TraceScope trace(kClassName, "loadAndUncompress");
    if (isResident())
        Core::assertionFailed(kSource, __LINE__, "!isResident()");
    if (length > compressionBufferSize_)
        Core::assertionFailed(kSource, __LINE__, "uncompressedLength <= compressionBufferSize");
    if ((vcn & (clustersPerCompressionBuffer_ - 1)) != 0)
        Core::assertionFailed(kSource, __LINE__, "!( iVcn & ( clustersPerCompressionBuffer - 1 ) )");
    if (!getRangeForVcn(vcn))
        return false;
    NTFSFilesystem* volume = getFilesystem();
    const std::uint32_t shift = volume->getClusterShift();
    const std::uint64_t unitStart = static_cast<std::uint64_t>(vcn) << shift;
    const std::uint64_t valid = std::min(getValidDataLength(), getLength());
    // Past the initialised size nothing is read: those bytes are zeros.
    const bool read = unitStart < valid;
    std::int64_t real = 0;
    bool inOrder = true;
    bool sawSparse = false;
    forEachExtent(vcn, clustersPerCompressionBuffer_, [&](NTFSExtent& extent, std::int64_t at, std::int64_t n) {
        if (extent.isVirtual()) {
            sawSparse = true;
            return;
        }
        inOrder = inOrder && !sawSparse;
        if (read && extent.readClustersAt(at, rawArea_ + (static_cast<std::size_t>(real) << shift), n, cached) != n)
            throwNTFSUnexpectedError(kSource, __LINE__);
        real += n;
    });
    stored = inOrder ? real : -1;
    std::uint32_t produced = 0;
    if (!read || real == 0) {
        produced = 0;
    } else if (real == clustersPerCompressionBuffer_) {
        std::memcpy(dataArea_, rawArea_, length);
        produced = length;
    } else {
        if (!compressionBuffer_->decompress(static_cast<std::uint32_t>(real << shift), produced))
            throwNTFSBadDataError(kSource, __LINE__);
        produced = std::min(produced, length);
    }
    // Past what the unit holds, and past the initialised size, the bytes are zeros.
    if (read && valid < unitStart + produced)
        produced = static_cast<std::uint32_t>(valid - unitStart);
    std::memset(dataArea_ + produced, 0, compressionBufferSize_ - produced);
    length = produced;
    return true;
}

bool NTFSCompressedAttribute::compressAndSave(std::int64_t vcn, std::uint32_t length, std::int64_t stored, bool cached)
{
    Core::TraceScope trace(kClassName, "compressAndSave");
    if (isResident())
        Core::assertionFailed(kSource, __LINE__, "!isResident()");
    if (length > compressionBufferSize_)
        Core::assertionFailed(kSource, __LINE__, "uncompressedLength <= compressionBufferSize");
    if ((vcn & (clustersPerCompressionBuffer_ - 1)) != 0)
        Core::assertionFailed(kSource, __LINE__, "!( iVcn & ( clustersPerCompressionBuffer - 1 ) )");
    const std::uint32_t clusterSize = getFilesystem()->getBytesPerCluster();
    const std::uint32_t shift = getFilesystem()->getClusterShift();
    std::memset(dataArea_ + length, 0, compressionBufferSize_ - length);
    std::uint32_t size = 0;
    bool allZero = false;
    compressionBuffer_->compress(length, size, allZero);
    // Compressed only when that saves a cluster; otherwise raw in the whole unit.
    std::int64_t clusters = allZero ? 0 : (size + clusterSize - 1) / clusterSize;
    const bool raw = !allZero && (size >= length || clusters >= clustersPerCompressionBuffer_);
    if (raw)
        clusters = clustersPerCompressionBuffer_;
    else if (clusters != 0)
        std::memset(rawArea_ + size, 0, static_cast<std::size_t>(clusters << shift) - size);
    if (clusters != stored)
        setCompressionUnitAllocation(vcn, clusters, clustersPerCompressionBuffer_ - clusters);
    const std::uint8_t* from = raw ? dataArea_ : rawArea_;
    if (clusters != 0)
        forEachExtent(vcn, clusters, [&](NTFSExtent& extent, std::int64_t at, std::int64_t n) {
            if (!extent.isLogical())
                Core::assertionFailed(kSource, __LINE__, "ex->isLogical()");
            if (extent.writeClustersAt(at, from + (static_cast<std::size_t>(at - vcn) << shift), n, cached) != n)
                throwNTFSUnexpectedError(kSource, __LINE__);
        });
    cachedUnitClusters_ = clusters;
    return true;
}

bool NTFSCompressedAttribute::bringUnit(std::uint64_t unitStart, bool cached)
{
    if (cachedUnitOffset_ == static_cast<std::int64_t>(unitStart))
        return true;
    forgetCachedUnit();
    auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(compressionBufferSize_, getLength() - unitStart));
    std::int64_t stored = -1;
    if (!loadAndUncompress(static_cast<std::int64_t>(unitStart >> getFilesystem()->getClusterShift()), length, stored,
                           cached))
        return false;
    cachedUnitOffset_ = static_cast<std::int64_t>(unitStart);
    cachedUnitClusters_ = stored;
    return true;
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
    acquireCompressionBuffer(*first);
    const std::uint64_t unitBytes = compressionBufferSize_;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t unitStart = at / unitBytes * unitBytes;
        const std::uint64_t within = at - unitStart;
        const std::uint64_t n = std::min(count - done, unitBytes - within);
        if (!bringUnit(unitStart, cached))
            return 0;
        std::memcpy(buffer + done, dataArea_ + within, n);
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
    acquireCompressionBuffer(*first);
    const std::uint64_t unitBytes = compressionBufferSize_;
    const std::uint32_t shift = getFilesystem()->getClusterShift();
    const std::uint64_t length = getLength();
    const std::uint64_t valid = std::min(getValidDataLength(), length);
    const auto save = [&](std::uint64_t unitStart, std::uint64_t contentLength) {
        const std::int64_t stored = cachedUnitClusters_;
        // The buffer holds a change not yet stored: it is forgotten unless the store succeeds.
        cachedUnitOffset_ = -1;
        compressAndSave(static_cast<std::int64_t>(unitStart >> shift), static_cast<std::uint32_t>(contentLength),
                        stored, cached);
        cachedUnitOffset_ = static_cast<std::int64_t>(unitStart);
    };
    if (valid < offset) {
        // The unit the initialised size ends in, before the write's: stored
        // again with zeros past that size, which the write makes initialised.
        const std::uint64_t validUnit = valid / unitBytes * unitBytes;
        if (valid % unitBytes != 0 && validUnit + unitBytes <= offset) {
            if (!bringUnit(validUnit, cached))
                return 0;
            save(validUnit, std::min(unitBytes, length - validUnit));
        }
        // Units wholly between it and the write hold nothing valid: they become zeros.
        for (std::uint64_t unitStart = (valid + unitBytes - 1) / unitBytes * unitBytes; unitStart + unitBytes <= offset;
             unitStart += unitBytes) {
            if (cachedUnitOffset_ == static_cast<std::int64_t>(unitStart))
                forgetCachedUnit();
            setCompressionUnitAllocation(static_cast<std::int64_t>(unitStart >> shift), 0,
                                         clustersPerCompressionBuffer_);
        }
    }
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t unitStart = at / unitBytes * unitBytes;
        const std::uint64_t within = at - unitStart;
        const std::uint64_t n = std::min(count - done, unitBytes - within);
        if (!bringUnit(unitStart, cached))
            return 0;
        std::memcpy(dataArea_ + within, buffer + done, n);
        save(unitStart, std::min(unitBytes, length - unitStart));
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
    if (isResident() && setResidentLength(length))
        return true;
    const std::uint64_t old = getLength();
    if (!setLengthAndAllocation(length))
        return false;
    auto first = getFirstRange();
    if (first->isResident() || first->getCompressionUnit() == 0 || length >= old)
        return true;
    acquireCompressionBuffer(*first);
    const std::uint64_t unitBytes = compressionBufferSize_;
    // A unit the buffer held past the new end would read stale if the attribute grew again.
    if (cachedUnitOffset_ >= 0 && static_cast<std::uint64_t>(cachedUnitOffset_) >= length / unitBytes * unitBytes)
        forgetCachedUnit();
    if (length % unitBytes == 0)
        return true;
    // The last unit's bytes past the new end read as zeros if it grows again.
    const std::uint64_t unitStart = length / unitBytes * unitBytes;
    if (!bringUnit(unitStart, true))
        return false;
    const std::int64_t stored = cachedUnitClusters_;
    cachedUnitOffset_ = -1;
    if (!compressAndSave(static_cast<std::int64_t>(unitStart >> getFilesystem()->getClusterShift()),
                         static_cast<std::uint32_t>(length - unitStart), stored, true))
        return false;
    cachedUnitOffset_ = static_cast<std::int64_t>(unitStart);
    return true;
}

} // namespace Tovra::Filesystem
