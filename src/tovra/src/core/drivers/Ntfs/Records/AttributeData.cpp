#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "Utilities/Codecs/NTFSCompressor.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// LZNT1 units only with a compression format; an attribute that is only
// sparse holds plain data whose sparse runs read as zeros.
bool lznt1Compressed(const std::uint8_t* attr)
{
    return (Core::loadLittleEndian16(attr + Attr::flags) & 0x00FF) != 0;
}

bool sparseOnly(const std::uint8_t* attr)
{
    return ATTR_COMPRESSED(attr) && !lznt1Compressed(attr);
}

bool inExtent(const std::uint8_t* attr, std::int64_t vcn)
{
    return vcn >= lei64(attr + Attr::lowestVcn) && vcn <= lei64(attr + Attr::lastVcn);
}

// The resident value's first byte and the bytes the attribute holds from it.
bool residentValue(const std::uint8_t* attr, std::uint32_t type, std::uint32_t& start, std::uint32_t& available)
{
    start = type == AT_ATTRIBUTE_LIST ? 0x18 : Core::loadLittleEndian16(attr + Attr::valueOffset);
    const std::uint32_t length = attrLength(attr);
    if (start > length)
        return false;
    available = length - start;
    return true;
}

// Bytes from offset o to the end of the run at runStart, clusters of C
// bytes; a run that ends beyond the 64-bit range reaches as far as asked.
std::int64_t bytesToRunEnd(std::int64_t runStart, std::int64_t runLength, std::int64_t C, std::int64_t o)
{
    std::int64_t end = 0;
    if (__builtin_mul_overflow(runStart + runLength, C, &end))
        return INT64_MAX;
    return end - o;
}

class AttributeCursor {
public:
    AttributeCursor(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::uint32_t type,
                    const char* name)
        : driver_(driver), vol_(vol), record_(record), type_(type), name_(name)
    {
    }
    const std::uint8_t* first()
    {
        attr_ = ReadAttributeFromBaseMFT(driver_, vol_, record_, type_, name_, 0, extension_);
        return attr_;
    }
    // The extent holding the VCN, looked up when the current one does not.
    const std::uint8_t* extentFor(std::int64_t vcn)
    {
        if (attr_ != nullptr && isAttrNonResident(attr_) && inExtent(attr_, vcn))
            return attr_;
        attr_ = ReadAttributeFromBaseMFT(driver_, vol_, record_, type_, name_, vcn, extension_);
        if (attr_ == nullptr || !isAttrNonResident(attr_) || !inExtent(attr_, vcn))
            return nullptr;
        return attr_;
    }
    const std::uint8_t* current() const { return attr_; }

private:
    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    std::uint8_t* record_;
    std::uint32_t type_;
    const char* name_;
    RecordBuffer extension_;
    const std::uint8_t* attr_ = nullptr;
};

enum class Range { Failed, Empty, Some };

// Finds the attribute and cuts the range to its value: Failed without one,
// Empty when the range starts at or past the value's end.
Range openRange(NtfsVolumeInfo* vol, std::uint8_t* record, AttributeCursor& cursor, std::int64_t offset,
                std::int64_t length, std::int64_t* moved, const std::uint8_t** attribute, const std::uint8_t*& attr,
                std::int64_t& n)
{
    if (moved != nullptr)
        *moved = 0;
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(record) || offset < 0 || length < 0)
        return Range::Failed;
    attr = cursor.first();
    if (attribute != nullptr)
        *attribute = attr;
    if (attr == nullptr)
        return Range::Failed;
    const std::int64_t size = attrValueSize(attr);
    if (offset >= size)
        return Range::Empty;
    n = std::min(length, size - offset);
    return Range::Some;
}

bool readCompressed(NtfsDriverContext& driver, NtfsVolumeInfo* vol, AttributeCursor& cursor, std::int64_t o,
                    std::int64_t n, std::uint8_t* out, std::int64_t& got, std::int64_t totalClusters, bool uncached)
{
    const std::int64_t C = vol->clustersize;
    const std::int64_t unitBytes = kCompressionUnitClusters * C;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> output;
    try {
        raw.resize(static_cast<std::size_t>(unitBytes));
        output.resize(static_cast<std::size_t>(unitBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    Utilities::NTFSCompressor compressor;
    while (n > 0) {
        const std::int64_t u = (o / C) & ~(kCompressionUnitClusters - 1);
        std::int64_t present = 0;
        bool sparseSeen = false;
        for (std::int64_t v = u; v < u + kCompressionUnitClusters && v < totalClusters;) {
            const std::uint8_t* attr = cursor.extentFor(v);
            std::int64_t runStart = 0, runLength = 0, lcn = 0, real = 0;
            if (attr == nullptr || !VCNtoLCN(driver, attr, v, runStart, runLength, lcn, real))
                return false;
            const std::int64_t e = std::min(u + kCompressionUnitClusters, runStart + runLength);
            if (real != 0) {
                if (sparseSeen)
                    return false;
                if (!NTFSReadClusters(driver, vol, lcn, (v - runStart) * C, (e - v) * C, raw.data() + (v - u) * C,
                                      uncached))
                    return false;
                present = e - u;
            } else {
                sparseSeen = true;
            }
            v = e;
        }
        std::int64_t valid = unitBytes;
        const std::uint8_t* unit = raw.data();
        if (present == 0) {
            std::fill(output.begin(), output.end(), 0);
            unit = output.data();
        } else if (present < kCompressionUnitClusters && sparseSeen) {
            std::uint32_t produced = 0;
            if (!compressor.decompressBuffer(output.data(), static_cast<std::uint32_t>(unitBytes), raw.data(),
                                             static_cast<std::uint32_t>(present * C), produced))
                return false;
            valid = produced;
            unit = output.data();
        } else if (present < kCompressionUnitClusters) {
            // The attribute ends inside the unit: its clusters are stored as they are.
            std::fill(raw.begin() + present * C, raw.end(), 0);
        }
        const std::int64_t within = o - u * C;
        if (valid < within)
            return false;
        const std::int64_t take = std::min(valid - within, n);
        if (take <= 0)
            return false;
        std::memcpy(out + got, unit + within, static_cast<std::size_t>(take));
        got += take;
        o += take;
        n -= take;
    }
    return true;
}

bool readPlain(NtfsDriverContext& driver, NtfsVolumeInfo* vol, AttributeCursor& cursor, std::int64_t o,
               std::int64_t n, std::uint8_t* out, std::int64_t& got, bool sparseZeros, bool uncached)
{
    const std::int64_t C = vol->clustersize;
    while (n > 0) {
        const std::int64_t v = o / C;
        const std::uint8_t* attr = cursor.extentFor(v);
        std::int64_t runStart = 0, runLength = 0, lcn = 0, real = 0;
        if (attr == nullptr || !VCNtoLCN(driver, attr, v, runStart, runLength, lcn, real))
            return false;
        // Up to the run's end, from wherever in its cluster o lies.
        const std::int64_t take = std::min(n, bytesToRunEnd(runStart, runLength, C, o));
        if (real == 0) {
            if (!sparseZeros)
                return false;
            std::memset(out + got, 0, static_cast<std::size_t>(take));
        } else if (!NTFSReadClusters(driver, vol, lcn, o - runStart * C, take, out + got, uncached)) {
            return false;
        }
        got += take;
        o += take;
        n -= take;
    }
    return true;
}

} // namespace

bool NTFSReadAttribute(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::uint32_t type,
                       const char* name, std::int64_t offset, std::int64_t length, void* buffer,
                       std::int64_t* bytesRead, const std::uint8_t** attribute, bool uncached)
{
    AttributeCursor cursor(driver, vol, record, type, name);
    const std::uint8_t* attr = nullptr;
    std::int64_t n = 0;
    const Range range = openRange(vol, record, cursor, offset, length, bytesRead, attribute, attr, n);
    if (range != Range::Some)
        return range == Range::Empty;
    auto* out = static_cast<std::uint8_t*>(buffer);

    if (!isAttrNonResident(attr)) {
        std::uint32_t start = 0, available = 0;
        if (!residentValue(attr, type, start, available) || offset + n > available)
            return false;
        std::memcpy(out, attr + start + offset, static_cast<std::size_t>(n));
        if (bytesRead != nullptr)
            *bytesRead = n;
        return true;
    }

    std::int64_t o = offset;
    const std::int64_t skip = o % 512;
    std::vector<std::uint8_t> temporary;
    std::uint8_t* target = out;
    if (skip != 0) {
        o -= skip;
        n += skip;
        try {
            temporary.resize(static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return false;
        }
        target = temporary.data();
    }
    std::int64_t got = 0;
    bool ok;
    if (lznt1Compressed(attr)) {
        // An allocated size that no count of clusters holds is damage.
        const std::int64_t allocated = lei64(attr + Attr::allocatedSize);
        if (allocated < 0 || allocated > INT64_MAX - (vol->clustersize - 1))
            return false;
        const std::int64_t clusters = (allocated + vol->clustersize - 1) / vol->clustersize;
        ok = readCompressed(driver, vol, cursor, o, n, target, got, clusters, uncached);
    } else {
        ok = readPlain(driver, vol, cursor, o, n, target, got, sparseOnly(attr), uncached);
    }
    if (!ok)
        return false;
    if (skip != 0) {
        got -= skip;
        std::memcpy(out, temporary.data() + skip, static_cast<std::size_t>(got));
    }
    if (bytesRead != nullptr)
        *bytesRead = got;
    return true;
}

bool NTFSWriteAttribute(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                        std::int64_t recordNumber, std::uint32_t type, const char* name, std::int64_t offset,
                        std::int64_t length, const void* data, std::int64_t* bytesWritten,
                        const std::uint8_t** attribute)
{
    AttributeCursor cursor(driver, vol, record, type, name);
    const std::uint8_t* attr = nullptr;
    std::int64_t n = 0;
    const Range range = openRange(vol, record, cursor, offset, length, bytesWritten, attribute, attr, n);
    if (range != Range::Some)
        return range == Range::Empty;
    const auto* in = static_cast<const std::uint8_t*>(data);

    if (isAttrNonResident(attr)) {
        n = (n + vol->blocksize - 1) / vol->blocksize * vol->blocksize;
        if (ATTR_COMPRESSED(attr))
            raiseInternalError(25024, "Compressed attribute writing not handled");
        const std::int64_t C = vol->clustersize;
        std::int64_t o = offset;
        std::int64_t done = 0;
        while (n > 0) {
            const std::int64_t v = o / C;
            const std::uint8_t* extent = cursor.extentFor(v);
            std::int64_t runStart = 0, runLength = 0, lcn = 0, real = 0;
            if (extent == nullptr || !VCNtoLCN(driver, extent, v, runStart, runLength, lcn, real) || real == 0)
                return false;
            const std::int64_t take = std::min(n, bytesToRunEnd(runStart, runLength, C, o));
            if (!NTFSWriteClusters(driver, vol, lcn, o - runStart * C, take, in + done))
                return false;
            done += take;
            o += take;
            n -= take;
        }
        if (bytesWritten != nullptr)
            *bytesWritten = done;
        return true;
    }

    const std::uint32_t recordSize = vol->mftrecordsize;
    if (!NTFS_ASSERT(attr > record && attr < record + recordSize))
        return false;
    std::uint32_t start = 0, available = 0;
    if (!residentValue(attr, type, start, available) || offset + n > available)
        return false;
    std::memcpy(record + (attr - record) + start + offset, in, static_cast<std::size_t>(n));
    if (!NTFSRewriteMFT(driver, vol, recordNumber, record, true)) {
        recordDiagRecord(driver, vol, record);
        raiseInternalError(25050, "Error rewriting MFT entry containing resident attribute");
    }
    if (bytesWritten != nullptr)
        *bytesWritten = n;
    return true;
}

} // namespace Tovra::Ntfs
