#include "Filesystem/Ntfs/NTFSRecordBitmap.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Status/ClassLog.h"

#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSRecordBitmap";
constexpr const char* kSource = "src/Filesystem/NTFSRecordBitmap";
constexpr std::uint64_t kSizeGranularity = 64;

std::uint64_t initialSize(const NTFSStreamHandle& bitmapStream)
{
    const std::uint64_t bits = bitmapStream.hasAttribute() ? bitmapStream.getAttribute()->getLength() * 8 : 0;
    return bits == 0 ? kSizeGranularity : bits;
}

void logLines(const std::string& lines)
{
    writeClassLog(kClassName, 3, lines.c_str());
}

} // namespace

NTFSRecordBitmap::NTFSRecordBitmap(const NTFSStreamHandle& recordStream, const NTFSStreamHandle& bitmapStream,
                                   std::uint32_t growthGranularity, std::uint32_t shrinkGranularity,
                                   std::uint32_t bytesPerRecord, std::uint32_t recordUnitsPerBit)
    : NTFSBitmap(bitmapStream, initialSize(bitmapStream), true), recordStream_(recordStream),
      bitmapStream_(bitmapStream), growthGranularity_(growthGranularity), shrinkGranularity_(shrinkGranularity),
      bytesPerRecord_(bytesPerRecord), recordUnitsPerBit_(recordUnitsPerBit == 0 ? 1 : recordUnitsPerBit)
{
    if (recordStream_.hasAttribute())
        recordStream_.getAttribute()->setKeepAllocation(true);
}

NTFSRecordBitmap::~NTFSRecordBitmap() = default;

NTFSFilesystem* NTFSRecordBitmap::getFilesystem() const
{
    return bitmapStream_.hasAttribute() ? bitmapStream_.getAttribute()->getFilesystem() : nullptr;
}

bool NTFSRecordBitmap::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    if (!recordStream_.hasAttribute() || !bitmapStream_.hasAttribute())
        return false;
    NTFSAttribute& records = *recordStream_.getAttribute();
    NTFSAttribute& bits = *bitmapStream_.getAttribute();
    logLines("Detected Record Bitmap State for file record " + std::to_string(records.getBaseRecordNumber()) +
             " on detection\nMapped Stream allocated length: " + std::to_string(records.getAllocatedLength()) +
             "\nMapped Stream file length     : " + std::to_string(records.getLength()) +
             "\nBitmap size                   : " + std::to_string(getBitmapSize()) +
             "\nBitmap Stream allocated length: " + std::to_string(bits.getAllocatedLength()) +
             "\nBitmap Stream file length     : " + std::to_string(bits.getLength()) + "\n\n");
    if (!NTFSBitmap::detect())
        return false;
    logLines("On detection: Bitmap length in bits: " + std::to_string(getBitmapSize()) +
             "\n              Bitmap stream length : " + std::to_string(records.getLength() / bytesPerRecord_) +
             "\n              Bitmap alloc length  : " +
             std::to_string(records.getAllocatedLength() / bytesPerRecord_) + "\n");
    return true;
}

bool NTFSRecordBitmap::initialise()
{
    Core::TraceScope trace(kClassName, "initialise");
    NTFSAttribute& stream = *bitmapStream_.getAttribute();
    if (!stream.setLength(8) || !stream.setRangeToValue(0, 0, 8, true))
        return false;
    dropNodesFrom(0);
    NTFSBitmap::setBitmapSize(kSizeGranularity);
    return true;
}

bool NTFSRecordBitmap::extendRecordCount(std::uint64_t count)
{
    if (!setBitmapSize(getBitmapSize() + count))
        throwNTFSUnexpectedError(kSource, 198);
    return setStreamLength(getBitmapSize() * bytesPerRecord_);
}

std::uint64_t NTFSRecordBitmap::allocateRecord(const std::uint64_t* hint)
{
    Core::TraceScope trace(kClassName, "allocateRecord");
    if (getFreeBits() == 0)
        throwNTFSUnexpectedError(kSource, 147);
    std::uint64_t count = 1;
    const std::uint64_t bit = findAndAllocateContiguousRun(count, hint);
    if (bit == kNone)
        return kNone;
    // The bitmap keeps a clear bit; the record stream holds the record.
    bool grown = false;
    try {
        grown = (getFreeBits() != 0 || setBitmapSize(getBitmapSize() + 1)) &&
                (recordStream_.getAttribute()->getLength() >= (bit + 1) * bytesPerRecord_ ||
                 setStreamLength((bit + 1) * bytesPerRecord_));
    } catch (const XNTFSDiskFull&) {
    }
    if (!grown) {
        findAndDeallocateContiguousRun(1, bit);
        throwNTFSDiskFull(kSource, __LINE__, 0);
    }
    const std::uint64_t record = bit * recordUnitsPerBit_;
    writeClassLog(kClassName, 3, ("Allocated record " + std::to_string(record) + "\n").c_str());
    return record;
}

bool NTFSRecordBitmap::deallocateRecord(std::uint64_t record)
{
    Core::TraceScope trace(kClassName, "deallocateRecord");
    const std::uint64_t before = getHighestAllocatedBit();
    findAndDeallocateContiguousRun(1, record / recordUnitsPerBit_);
    const std::uint64_t after = getHighestAllocatedBit();
    if (after != before) {
        if (!setBitmapSize(after + 1))
            throwNTFSUnexpectedError(kSource, 220);
        if (!setStreamLength((after + 1) * bytesPerRecord_))
            throwNTFSUnexpectedError(kSource, 226);
    }
    return true;
}

bool NTFSRecordBitmap::checkRecordAllocated(std::uint64_t record)
{
    return checkContiguousAllocatedRun(1, record / recordUnitsPerBit_);
}

bool NTFSRecordBitmap::checkRecordDeallocated(std::uint64_t record)
{
    return checkContiguousDeallocatedRun(1, record / recordUnitsPerBit_);
}

bool NTFSRecordBitmap::setBitmapSize(std::uint64_t bits)
{
    Core::TraceScope trace(kClassName, "setBitmapSize");
    const std::uint64_t old = getBitmapSize();
    const std::uint64_t wanted = (bits + kSizeGranularity - 1) / kSizeGranularity * kSizeGranularity;
    if (wanted == old) {
        logLines("   - proposed size rounding failed to result in significant size alteration granularity\n");
        return true;
    }
    if (wanted > old)
        logLines("Setting bitmap size to proposed size of " + std::to_string(bits) + " bits\n   - existing size is " +
                 std::to_string(old) + "\n   - size alteration granularity is " + std::to_string(kSizeGranularity) +
                 "\n   - extending bitmap size from " + std::to_string(old) + " to " + std::to_string(wanted) +
                 " bits\n");
    else
        logLines("   - truncating bitmap size from " + std::to_string(old) + " to " + std::to_string(wanted) +
                 " bits\n");
    NTFSAttribute& stream = *bitmapStream_.getAttribute();
    dropNodesFrom(std::min(old, wanted) == 0 ? 0 : std::min(old, wanted) - 1);
    if (!flush() || !stream.setLength(wanted / 8))
        return false;
    if (wanted > old) {
        const std::uint64_t from = (old + 7) / 8;
        if (!stream.setRangeToValue(0, from, wanted / 8 - from, true))
            return false;
    }
    NTFSBitmap::setBitmapSize(wanted);
    return true;
}

bool NTFSRecordBitmap::setStreamLength(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setStreamLength");
    NTFSAttribute& stream = *recordStream_.getAttribute();
    const std::uint64_t records = length / bytesPerRecord_;
    const std::uint64_t current = stream.getLength();
    if (length == current || settingAllocation_)
        return true;
    std::uint64_t allocation = 0;
    if (length > current) {
        if (length > stream.getAllocatedLength())
            allocation = (records + growthGranularity_) / growthGranularity_ * growthGranularity_;
    } else {
        const std::uint64_t s = shrinkGranularity_;
        const std::uint64_t floor = records < s ? records : (records + s) / s * s;
        if (length <= floor)
            allocation = (records + s) / s * s;
    }
    if (allocation != 0) {
        settingAllocation_ = true;
        bool set = false;
        try {
            set = stream.setAllocatedLength(allocation * bytesPerRecord_, false);
        } catch (...) {
            settingAllocation_ = false;
            throw;
        }
        settingAllocation_ = false;
        if (!set)
            return false;
    }
    if (!stream.setLength(length))
        throwNTFSUnexpectedError(kSource, 444);
    return true;
}

} // namespace Tovra::Filesystem
