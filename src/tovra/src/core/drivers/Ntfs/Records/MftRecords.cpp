/*
 * Fetches and rewrites FILE records by number and finds attributes that sit in extension records.
 * NTFSReadMFT takes a record from the image's stream when the volume has no drive; otherwise from
 * vol->mastermft for record 0, and for later ones from the volume's window or by a single read
 * through record 0's data attribute. The attribute functions walk the attribute list, read the
 * record an entry names and hand its buffer to the caller. Reading a list can need further
 * records, so these paths call each other, bounded by a depth count.
 */
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

namespace Tovra::Ntfs {

namespace {

constexpr std::uint32_t kListWindow = 2048;
constexpr std::uint32_t kListEntryMin = 26;
constexpr std::uint32_t kListEntryMax = 2048;
constexpr std::size_t kListEntryName = 0x1A;
// Extension records are found through the attribute list, whose reads can
// lead to further records; a damaged volume must not make that endless.
constexpr int kMaxRecordDepth = 8;

// A returned entry points in here, and the next list walk overwrites it, including one started by
// reading another record.
std::array<std::uint8_t, kListWindow> listWindow;

// Counts the NTFSReadMFT calls now running, one object in each. The count is static, so calls for
// different volumes add up, and the destructor takes it back on every way out, exceptions too.
// Eight nested calls pass; the ninth finds depth_ at 9 and is refused.
class RecordDepth {
public:
    RecordDepth() { ++depth_; }
    ~RecordDepth() { --depth_; }
    bool tooDeep() const { return depth_ > kMaxRecordDepth; }

private:
    static inline int depth_ = 0;
};

bool inUse(const std::uint8_t* record)
{
    return (Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse) != 0;
}

bool readStreamRecord(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* buffer)
{
    NtfsPacketStream* stream = driver.stream;
    if (stream == nullptr || !stream->reads())
        return false;
    const std::uint32_t size = vol->mftrecordsize;
    stream->readIDHeader(ID_MFT_USED, static_cast<std::uint64_t>(n));
    stream->readPacket(buffer, size);
    if (n == 0 && driver.values.recInUse == 0)
        raiseImageCorruptError(25011, "Expected MFT Table entry 0 to be used");
    // Tested after the packet is read, so that a bad record's bytes are taken off the stream as
    // well.
    if (driver.values.recBad != 0)
        return false;
    if ((driver.values.recInUse != 0) != inUse(buffer))
        raiseImageCorruptError(25012, "File sourced MFT Table entry differs from header type wrt 'in use' flag");
    // The walks over the record raise a damaged volume; from an image that
    // is a corrupt image.
    if (inUse(buffer) && !attributesFit(buffer, size)) {
        recordDiagRecord(driver, vol, buffer);
        raiseImageCorruptError(27100, "Image file contains corrupt data run");
    }
    if (n == 0)
        std::memcpy(vol->mastermft.get(), buffer, size);
    return true;
}

// Record n of a volume on its drive from the window of records read with
// it, the window read first when it does not hold n; false leaves the record
// to be read by itself: a window that cannot be read (up to its end), or a
// record past the $MFT's data.
bool windowRecord(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* buffer)
{
    const std::int64_t size = vol->mftrecordsize;
    if (!vol->mftWindowOn || size <= 0)
        return false;
    if (n < vol->mftWindowFirst || n >= vol->mftWindowFirst + vol->mftWindowRecords) {
        // The range of a failed window is remembered, not tried again for each record. With 64
        // records to a window, a failure at 1000 sets the end to 1064: 1010 goes straight to the
        // single read, 1064 tries a window of its own.
        if (n >= vol->mftWindowFirst && n < vol->mftWindowMissEnd)
            return false;
        const std::int64_t records = std::max<std::int64_t>(kNtfsMftWindow / size, 1);
        if (n > INT64_MAX / size - records)
            return false;
        // Emptied before the read, which overwrites the buffer: should it fail or throw, no record
        // of the old window is taken for one of the new.
        vol->mftWindowRecords = 0;
        vol->mftWindowMissEnd = 0;
        vol->mftWindowFirst = n;
        const std::int64_t got = readMftRecords(driver, vol, n, records, vol->mftWindow);
        if (got == 0) {
            vol->mftWindowMissEnd = n + records;
            return false;
        }
        vol->mftWindowRecords = got;
    }
    std::memcpy(buffer, vol->mftWindow.data() + (n - vol->mftWindowFirst) * size, static_cast<std::size_t>(size));
    return true;
}

} // namespace

// Walks the list for the entry of this type and name whose lowest VCN is the highest one not above
// vcn, taking the entries to rise by VCN. With entries at VCN 0, 100 and 300, vcn 150 gives the
// one at 100 and vcn 300 its exact match.
const std::uint8_t* getAttributeListEntry(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                          std::uint32_t type, const char* name, std::int64_t vcn)
{
    const std::uint32_t size = vol->mftrecordsize;
    std::uint8_t* list = findAttribute(record, size, AT_ATTRIBUTE_LIST, false);
    if (list == nullptr)
        list = findAttribute(record, size, AT_ATTRIBUTE_LIST, true);
    if (list == nullptr)
        return nullptr;
    const std::int64_t total = attrValueSize(list);
    if (total < 27)
        return nullptr;

    std::int64_t windowStart = 0;
    std::int64_t windowLength = 0;
    auto load = [&](std::int64_t at, std::int64_t length) {
        std::int64_t got = 0;
        if (!NTFSReadAttribute(driver, vol, record, AT_ATTRIBUTE_LIST, nullptr, at, length, listWindow.data(), &got))
            return false;
        windowStart = at;
        windowLength = got;
        return true;
    };
    auto remaining = [&](std::int64_t at) { return windowStart + windowLength - at; };

    std::int64_t candidate = -1;
    std::uint32_t candidateLength = 0;
    std::int64_t position = 0;
    bool loaded = false;
    while (position < total) {
        if (!loaded || position < windowStart || remaining(position) < 27) {
            if (!load(position, kListWindow) || windowLength < 27)
                break;
            loaded = true;
        }
        std::uint32_t length = Core::loadLittleEndian16(listWindow.data() + (position - windowStart) + 4);
        // A length below the minimum ends the walk; a length of 0 would otherwise leave position
        // where it is for ever.
        if (length < kListEntryMin || length > kListEntryMax)
            break;
        if (remaining(position) < length) {
            if (!load(position, kListWindow) || windowLength < length)
                break;
        }
        const std::uint8_t* entry = listWindow.data() + (position - windowStart);
        const std::uint32_t nameLength = entry[6];
        bool named;
        // No name or an empty one asks for the unnamed attribute only. A name is compared only
        // when it lies within its entry: four characters need 26 + 8 = 34 bytes.
        if (name == nullptr || name[0] == '\0')
            named = nameLength == 0;
        else
            named = nameLength != 0 && kListEntryName + 2 * nameLength <= length
                    && StrcmpAscUni(name, entry + kListEntryName, nameLength) == 0;
        if (Core::loadLittleEndian32(entry) == type && named) {
            const auto lowest = static_cast<std::int64_t>(Core::loadLittleEndian64(entry + 8));
            if (lowest == vcn)
                return entry;
            if (lowest > vcn)
                break;
            candidate = position;
            candidateLength = length;
        }
        position += length;
    }
    if (candidate < 0)
        return nullptr;
    // The window may have moved on since. With entries of 40 bytes, a candidate at 2000 ends at
    // 2040, where only 8 bytes of the first window are left; the load from 2040 drops the
    // candidate, and its 40 bytes are read again.
    if (candidate >= windowStart && remaining(candidate) >= candidateLength)
        return listWindow.data() + (candidate - windowStart);
    if (!load(candidate, candidateLength) || windowLength < candidateLength)
        raiseInternalError(25101, "Error re-reading attribute list entry");
    return listWindow.data();
}

// Finds the attribute in the record its list entry names. On success extension owns that record
// and the result points into it, so it must outlive the result; on failure extension is left as it
// was.
std::uint8_t* ReadAttributeFromExtentMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                         std::uint32_t type, const char* name, std::int64_t vcn,
                                         RecordBuffer& extension)
{
    RecordBuffer buffer(new std::uint8_t[vol->mftrecordsize]());
    const std::uint8_t* entry = getAttributeListEntry(driver, vol, record, type, name, vcn);
    if (entry == nullptr)
        return nullptr;
    // The low 48 bits of the file reference are the record number, the upper 16 a sequence number:
    // 0x0005000000000123 names record 0x123. Taken out before NTFSReadMFT, which may walk another
    // list and overwrite the entry.
    const std::int64_t number = le48(entry + 0x10);
    if (!NTFSReadMFT(driver, vol, number, buffer.get()))
        return nullptr;
    std::uint8_t* attr = ReadAttributeFromCurMFT(buffer.get(), vol->mftrecordsize, type, name);
    if (attr == nullptr)
        return nullptr;
    extension = std::move(buffer);
    return attr;
}

// Looks through the attribute list first and falls back to the record itself. The result points
// into extension when that is set, else into record, and lasts as long as that buffer.
std::uint8_t* ReadAttributeFromBaseMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                       std::uint32_t type, const char* name, std::int64_t vcn,
                                       RecordBuffer& extension)
{
    extension.reset();
    if (type != AT_ATTRIBUTE_LIST) {
        if (std::uint8_t* attr = ReadAttributeFromExtentMFT(driver, vol, record, type, name, vcn, extension))
            return attr;
    }
    extension.reset();
    return ReadAttributeFromCurMFT(record, vol->mftrecordsize, type, name);
}

bool NTFSReadMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* buffer)
{
    Core::TraceScope scope("NTFSReadMFT");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(vol->mastermft) || n < 0)
        return false;
    const RecordDepth depth;
    if (depth.tooDeep())
        return false;
    std::uint8_t* master = vol->mastermft.get();
    const std::uint32_t size = vol->mftrecordsize;
    // Records of a volume read from an image come from its stream, in the
    // stream's order; record 0 is kept once read.
    if (vol->tovraDrv == nullptr) {
        if (n == 0 && Core::loadLittleEndian32(master) != 0) {
            std::memcpy(buffer, master, size);
            return true;
        }
        return readStreamRecord(driver, vol, n, buffer);
    }
    // Four zero bytes at its start mark record 0 as not loaded, which is why each failure below
    // clears it again. It is read straight from its cluster, as the way to the other records leads
    // through its data attribute.
    if (Core::loadLittleEndian32(master) == 0) {
        dropMftWindow(vol);
        if (!NTFSReadClusters(driver, vol, vol->mftCluster(), 0, size, master) || !MFTFixup(vol, master)) {
            std::memset(master, 0, size);
            return false;
        }
        const std::uint32_t allocated = Core::loadLittleEndian32(master + FileRecord::bytesAllocated);
        if (allocated != size) {
            if (driver.copying()) {
                recordDiagRecord(driver, vol, master);
                raiseInternalError(25040, "Detected MFT record size of %s - expected %d. Please contact your Dealer",
                                   std::to_string(allocated).c_str(), size);
            }
            std::memset(master, 0, size);
            return false;
        }
    }
    if (n == 0) {
        std::memcpy(buffer, master, size);
        return true;
    }
    // The window keeps records as they are on the volume; the update sequence is undone in the
    // caller's copy, so a record can be taken out repeatedly.
    if (windowRecord(driver, vol, n, buffer))
        return MFTFixup(vol, buffer);
    std::int64_t got = 0;
    if (!NTFSReadAttribute(driver, vol, master, AT_DATA, nullptr, n * size, size, buffer, &got) || got != size)
        return false;
    return MFTFixup(vol, buffer);
}

// Writes record n through the data attribute of the record 0 in memory. With applyFixups, record
// comes with its update sequence undone, is put into its form on the volume for the write and
// turned back afterwards; without it, the bytes are written as given.
bool NTFSRewriteMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* record,
                    bool applyFixups)
{
    Core::TraceScope scope("NTFSRewriteMFT");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(vol->mastermft) || n < 0)
        return false;
    const std::uint32_t size = vol->mftrecordsize;
    if (applyFixups)
        MFTUnfixup(vol, record);
    std::int64_t written = 0;
    const bool ok = NTFSWriteAttribute(driver, vol, vol->mastermft.get(), 0, AT_DATA, nullptr, n * size, size, record,
                                       &written)
                    && written == size;
    // Runs before the result of the write is looked at, so the caller's record is turned back
    // after a failed write too.
    if (applyFixups && !MFTFixup(vol, record)) {
        recordDiagRecord(driver, vol, record);
        raiseInternalError(25017, "NTFSRewriteMFT: Error unfixing MFT record");
    }
    if (!ok)
        return false;
    if (n == 0)
        std::memcpy(vol->mastermft.get(), record, size);
    return true;
}

std::int64_t readMftRecords(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records,
                            Disk::PageAlignedBytes& bytes)
{
    const std::int64_t size = vol->mftrecordsize;
    if (size <= 0 || records <= 0 || first < 0 || first > INT64_MAX / size - records || vol->mastermft == nullptr)
        return 0;
    std::int64_t got = 0;
    bool read = false;
    // Extension records of the $MFT that the read looks up come one by one.
    struct Filling {
        NtfsVolumeInfo* vol;
        ~Filling() { vol->mftWindowOn = true; }
    } filling{vol};
    // bytes may be the window's own buffer. With the window off, records needed during the read
    // are read singly and cannot start another fill of the buffer being filled.
    vol->mftWindowOn = false;
    try {
        // Zeros where a read hands nothing back: never records read before.
        bytes.assign(static_cast<std::size_t>(records * size), 0);
        read = NTFSReadAttribute(driver, vol, vol->mastermft.get(), AT_DATA, nullptr, first * size, records * size,
                                 bytes.data(), &got, nullptr, true);
    } catch (const Disk::XDiskError&) {
        read = false;
    } catch (const std::bad_alloc&) {
        read = false;
    }
    // Whole records only: 2560 bytes read of 1024-byte records count as 2.
    return read && got >= size ? got / size : 0;
}

// Swaps buffers, so no record is copied and the old window's memory can serve the next read. The
// update sequences must still be in place, as NTFSReadMFT undoes them in each record it takes out.
void takeMftWindow(NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records, Disk::PageAlignedBytes& bytes)
{
    std::swap(vol->mftWindow, bytes);
    vol->mftWindowFirst = first;
    vol->mftWindowRecords = records;
    vol->mftWindowMissEnd = 0;
}

} // namespace Tovra::Ntfs
