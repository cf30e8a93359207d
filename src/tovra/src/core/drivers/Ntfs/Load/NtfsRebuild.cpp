#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/CopyDriver/BootIni.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Ntfs {

namespace {

bool recordInUse(const std::uint8_t* record)
{
    return (Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse) != 0;
}

// Changes the attribute's length in its record, moving what follows.
void resizeAttribute(std::uint8_t* record, std::uint32_t recordSize, std::uint8_t* attr, std::uint32_t newLength,
                     int code, const char* text)
{
    const std::uint32_t oldLength = attrLength(attr);
    const std::uint32_t inUse = Core::loadLittleEndian32(record + FileRecord::bytesInUse);
    const auto after = static_cast<std::uint32_t>(attr - record) + oldLength;
    const std::int64_t newInUse = static_cast<std::int64_t>(inUse) + newLength - oldLength;
    if (after > inUse || newInUse > recordSize ||
        newInUse > Core::loadLittleEndian32(record + FileRecord::bytesAllocated))
        raiseInternalError(code, "%s", text);
    std::memmove(attr + newLength, record + after, inUse - after);
    if (newLength > oldLength)
        std::memset(attr + oldLength, 0, newLength - oldLength);
    Core::storeLittleEndian32(attr + Attr::length, newLength);
    Core::storeLittleEndian32(record + FileRecord::bytesInUse, static_cast<std::uint32_t>(newInUse));
}

std::uint8_t* findNamedAttribute(std::uint8_t* record, std::uint32_t size, std::uint32_t type, bool nonResident,
                                 const char* name)
{
    for (std::uint8_t* a = firstAttribute(record, size); a != nullptr; a = nextAttribute(record, size, a)) {
        if (Core::loadLittleEndian32(a + Attr::type) == type && isAttrNonResident(a) == nonResident &&
            attributeNameMatches(a, name))
            return a;
    }
    return nullptr;
}

void setSizes(std::uint8_t* attr, std::int64_t clusters, std::int64_t clusterSize, std::int64_t dataSize,
              std::int64_t initialised)
{
    Core::storeLittleEndian64(attr + Attr::lowestVcn, 0);
    Core::storeLittleEndian64(attr + Attr::lastVcn, static_cast<std::uint64_t>(clusters - 1));
    Core::storeLittleEndian64(attr + Attr::allocatedSize, static_cast<std::uint64_t>(clusters * clusterSize));
    Core::storeLittleEndian64(attr + Attr::dataSize, static_cast<std::uint64_t>(dataSize));
    Core::storeLittleEndian64(attr + Attr::initializedSize, static_cast<std::uint64_t>(initialised));
}

} // namespace

void buildMFTBadCluster(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("buildMFTBadCluster");
    std::uint8_t* record = src->workmft.get();
    const std::uint32_t size = src->mftrecordsize;
    if (!NTFSReadMFT(driver, src, FILE_BADCLUS, record))
        raiseInternalError(27027, "Error reading MFT Bad Cluster table entry");
    if (!recordInUse(record))
        raiseInternalError(27028, "Expected MFT Bad Cluster table entry to be in use");
    if (std::uint8_t* data = findNamedAttribute(record, size, AT_DATA, false, nullptr)) {
        if (attrLength(data) != 24)
            resizeAttribute(record, size, data, 24, 27029, "Cannot clear MFT Bad Cluster attribute (resident)");
        const std::uint16_t id = Core::loadLittleEndian16(data + 0x0E);
        std::memset(data, 0, 24);
        Core::storeLittleEndian32(data + Attr::type, AT_DATA);
        Core::storeLittleEndian32(data + Attr::length, 24);
        Core::storeLittleEndian16(data + Attr::nameOffset, dst->version == 0x351 ? 24 : 0);
        Core::storeLittleEndian16(data + 0x0E, id);
        Core::storeLittleEndian16(data + Attr::valueOffset, 24);
    }
    std::uint8_t* bad = findNamedAttribute(record, size, AT_DATA, true, "$Bad");
    if (dst->tovraDrv != nullptr && bad != nullptr) {
        const std::uint32_t pairs = Core::loadLittleEndian16(bad + Attr::mappingPairsOffset);
        resizeAttribute(record, size, bad, (pairs + 1 + 7) / 8 * 8, 27029,
                        "Cannot clear MFT Bad Cluster attribute (non-resident)");
        std::memset(bad + pairs, 0, attrLength(bad) - pairs);
        const std::int64_t v = dst->volsize / dst->clusterfactor;
        auto runs = dst->bigRunList;
        std::sort(runs.begin(), runs.end());
        std::int64_t next = 0;
        for (auto [first, count] : runs) {
            // Runs reported twice or past the volume are merged or dropped.
            const std::int64_t end = std::min(first + count, v);
            first = std::max(first, next);
            count = end - first;
            if (count <= 0)
                continue;
            if (first > next)
                appendClusterRun(driver, dst, record, bad, 0, first - next, true);
            appendClusterRun(driver, dst, record, bad, first, count, false);
            next = first + count;
        }
        if (next < v)
            appendClusterRun(driver, dst, record, bad, 0, v - next, true);
        setSizes(bad, v, dst->clustersize, v << dst->clustersizeShift, 0);
        Core::storeLittleEndian64(bad + Attr::dataSize, static_cast<std::uint64_t>(v << dst->clustersizeShift));
    }
    std::memcpy(dst->workmft.get(), record, size);
    if (src->tovraDrv == nullptr) {
        driver.stream->readIDHeader(ID_ATTR_DATA, 0);
        if ((src->flags & VOL_RECORD_CRC) != 0)
            driver.stream->readCRCPacket();
    }
    if (dst->tovraDrv != nullptr && !NTFSRewriteMFT(driver, dst, FILE_BADCLUS, dst->workmft.get(), true))
        raiseInternalError(27031, "Error rewriting MFT Bad Cluster table entry");
}

void allocateMFTBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* dst, NtfsVolumeInfo* src)
{
    Core::TraceScope scope("allocateMFTBitmap");
    if (dst->tovraDrv == nullptr)
        return;
    std::int64_t b = 0;
    std::int64_t u = 0;
    retBitMapSizeClusters(dst, b, u);
    std::uint8_t* record = dst->workmft.get();
    if (!NTFSReadMFT(driver, dst, FILE_BITMAP, record))
        raiseInternalError(27049, "Cannot read FILE_BITMAP MFT entry");
    if (!recordInUse(record))
        raiseInternalError(27050, "Expected MFT Volume Bitmap table entry to be in use");
    std::uint8_t* data = findNamedAttribute(record, dst->mftrecordsize, AT_DATA, true, nullptr);
    if (data == nullptr)
        raiseInternalError(27051, "Could not find AT_DATA attribute for MFT MFT_BITMAP");
    std::int64_t place = b;
    if (src != nullptr) {
        std::int64_t s = 0;
        std::int64_t su = 0;
        retBitMapSizeClusters(src, s, su);
        if (s < b)
            place = s;
    }
    std::int64_t start = 0;
    if (!identifyClusterRun(driver, &dst->map, place, start))
        raiseInternalError(27047, "Error identifying Bitmap position");
    dst->bitmapCluster = start;
    const std::int64_t lengths[2] = {place, 0};
    updateVCNtoLCN(driver, dst, record, FILE_BITMAP, data, &start, 1, lengths);
    if (place < b) {
        std::int64_t more = 0;
        if (!getClusterRun(driver, &dst->map, b - place, more))
            raiseInternalError(27047, "Error identifying Extended Bitmap position");
        appendClusterRun(driver, dst, record, data, more, b - place, false);
    }
    setSizes(data, b, dst->clustersize, u, u);
    if (!NTFSRewriteMFT(driver, dst, FILE_BITMAP, record, true))
        raiseInternalError(27056, "Error rewriting FILE_BITMAP MFT record");
}

void buildMFTRecBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("buildMFTRecBitmap");
    if (dst->tovraDrv == nullptr)
        return;
    std::uint8_t* record = dst->workmft.get();
    if (!NTFSReadMFT(driver, dst, FILE_BITMAP, record))
        raiseInternalError(27200, "Cannot read FILE_BITMAP MFT entry");
    if (!recordInUse(record))
        raiseInternalError(27201, "Expected MFT Volume Bitmap table entry to be in use");
    std::int64_t b = 0;
    std::int64_t u = 0;
    retBitMapSizeClusters(dst, b, u);
    const std::int64_t ceiling = dst->map.ceiling;
    constexpr std::int64_t kPiece = 0x8000;
    std::vector<std::uint8_t> piece(kPiece);
    for (std::int64_t offset = 0; offset < u; offset += kPiece) {
        const std::int64_t bytes = std::min(kPiece, u - offset);
        const std::int64_t rounded = std::min(kPiece, (bytes + dst->blocksize - 1) / dst->blocksize * dst->blocksize);
        std::fill(piece.begin(), piece.end(), 0);
        const std::int64_t low = offset * 8;
        const std::int64_t high = (offset + bytes) * 8;
        auto set = [&](std::int64_t from, std::int64_t to) {
            from = std::max(from, low);
            to = std::min(to, high);
            for (std::int64_t c = from; c < to; ++c)
                piece[static_cast<std::size_t>((c - low) >> 3)] |= static_cast<std::uint8_t>(1u << ((c - low) & 7));
        };
        for (const ClusterRun* r = dst->map.root; r != nullptr && r->length != 0; r = r->next)
            set(r->start, r->start + r->length);
        set(ceiling, u * 8);
        std::int64_t written = 0;
        if (!NTFSWriteAttribute(driver, dst, record, FILE_BITMAP, AT_DATA, nullptr, offset, bytes, piece.data(),
                                &written)
            || written < bytes)
            raiseInternalError(27202, "Error writing AT_DATA attribute for FILE_BITMAP");
        (void)rounded;
    }
    if (driver.progress && dst->blocksize > 0)
        driver.progress(u / dst->blocksize);
}

void rebuildMFTMirror(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("rebuildMFTMirror");
    if (dst->tovraDrv == nullptr)
        return;
    const std::uint32_t size = dst->mftrecordsize;
    std::uint8_t* record = dst->workmft.get();
    if (!NTFSReadMFT(driver, dst, FILE_MFTMIRR, record))
        raiseInternalError(27037, "Could not locate the Mirror MFT table entry during Mirror MFT table rewrite");
    std::vector<std::uint8_t> attrCopy;
    {
        const std::uint8_t* data = findNamedAttribute(record, size, AT_DATA, true, nullptr);
        if (data == nullptr)
            raiseInternalError(27038,
                               "Could not locate non-resident AT_DATA attribute during Mirror MFT table rewrite");
        attrCopy.assign(data, data + attrLength(data));
    }
    const std::uint8_t* data = attrCopy.data();
    const std::int64_t length = (lei64(data + Attr::lastVcn) - lei64(data + Attr::lowestVcn) + 1) * dst->clustersize;
    if (length % size != 0)
        raiseInternalError(27039, "Mirror File length is not a multiple of the MFT table entry size");
    if (length / size < 4)
        raiseInternalError(27040, "Mirror File mirrors first %s mft entries - expected 4",
                           std::to_string(length / size).c_str());
    // At least the first four records; as many as the mirror's data holds
    // where it holds more (a cluster of records, when clusters are larger),
    // so that every record it keeps matches the MFT.
    const std::int64_t dataSize = lei64(data + Attr::dataSize);
    const std::int64_t count = std::max<std::int64_t>(4, std::min(length, dataSize) / size);
    std::vector<std::uint8_t> mirror(static_cast<std::size_t>(count) * size);
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* r = mirror.data() + i * size;
        if (!NTFSReadMFT(driver, dst, i, r))
            raiseInternalError(27041, "Could not locate the MFT record during MFT Mirror rebuild");
        if (!MFTUnfixup(dst, r))
            raiseInternalError(27042, "Could not unfix MFT record during MFT Mirror rebuild");
    }
    const bool compressed = ATTR_COMPRESSED(data);
    RunWalker walker(driver, data);
    DecodedRun run;
    std::int64_t done = 0;
    const auto total = static_cast<std::int64_t>(mirror.size());
    while (done < total && walker.next(run)) {
        if (run.lcn == -1)
            raiseInternalError(27044, "MFTMirror Run starting at -1");
        if (run.sparse && !compressed)
            raiseInternalError(27045, "MFTMirror VCN and LCN differ - run not compressed");
        const std::int64_t take = std::min(run.length * dst->clustersize, total - done);
        if (done + take > length)
            raiseInternalError(27043, "Calculation Error rebuilding MFT Mirror");
        if (!NTFSWriteClusters(driver, dst, run.lcn, 0, take, mirror.data() + done))
            raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_WRITE_FAILED),
                                 "Writing the NTFS MFT mirror failed");
        done += take;
    }
}

bool patchBootIni(NtfsDriverContext& driver, char* text, std::size_t length, int s, int d)
{
    return renumberBootIni(text, length, s, d,
                           [&driver](std::uint32_t messageId) { driver.NTFSError(static_cast<int>(messageId)); });
}

bool updateVolumeOrder(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t sourceOrder)
{
    Core::TraceScope scope("updateVolumeOrder");
    if (sourceOrder == dst->order)
        return true;
    if (dst->bootIni == -1)
        NTFSFindFiles(driver, dst);
    if (dst->bootIni == -1)
        return true;
    std::uint8_t* record = dst->workmft.get();
    if (!NTFSReadMFT(driver, dst, dst->bootIni, record))
        raiseInternalError(27082, "Error reading mft record for BOOT.INI");
    const std::uint8_t* data = findDataAttribute(record, dst->mftrecordsize);
    if (data == nullptr)
        raiseInternalError(27999, "Error finding AT_DATA attribute for BOOT.INI");
    const std::int64_t size = attrValueSize(data);
    if (size < 0 || size > (1 << 20))
        raiseInternalError(27083, "Unable to allocate buffer to hold BOOT.INI (%s bytes)",
                           std::to_string(size).c_str());
    std::vector<char> text(static_cast<std::size_t>(size / 1024 * 1024 + 1024), 0);
    std::int64_t got = 0;
    if (!NTFSReadAttribute(driver, dst, record, AT_DATA, nullptr, 0, size, text.data(), &got))
        raiseInternalError(27083, "Error reading AT_DATA attribute for BOOT.INI");
    if (!patchBootIni(driver, text.data(), static_cast<std::size_t>(got), driver.values.bootIniSource,
                      driver.values.bootIniDestination))
        return true;
    std::int64_t written = 0;
    if (!NTFSWriteAttribute(driver, dst, record, dst->bootIni, AT_DATA, nullptr, 0, got, text.data(), &written)
        || written == 0)
        raiseInternalError(27083, "Error writing AT_DATA attribute for BOOT.INI");
    return true;
}

} // namespace Tovra::Ntfs
