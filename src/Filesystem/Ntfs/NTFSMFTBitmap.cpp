#include "Filesystem/Ntfs/NTFSMFTBitmap.h"

#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSMFTBitmap";
constexpr const char* kSource = "src/Filesystem/NTFSMFTBitmap";

std::uint32_t growthOf(const NTFSFilesystem& volume)
{
    const std::uint32_t record = volume.getBytesPerFileRecord();
    return 16 * record < volume.getBytesPerCluster() ? volume.getFileRecordsPerCluster() : 16;
}

} // namespace

NTFSMFTBitmap::NTFSMFTBitmap(NTFSStreamServer* streamServer)
    : NTFSRecordBitmap(streamServer->getStreamHandle(0, 0x80, u""), streamServer->getStreamHandle(0, 0xB0, u""),
                       growthOf(*streamServer->getFilesystem()), growthOf(*streamServer->getFilesystem()),
                       streamServer->getFilesystem()->getBytesPerFileRecord(), 1),
      streamServer_(streamServer)
{
}

NTFSMFTBitmap::~NTFSMFTBitmap()
{
    reservedRecords_.reset();
}

bool NTFSMFTBitmap::coverNewRecords(std::uint64_t oldRecords, std::uint64_t minimum)
{
    NTFSAttribute& mft = *getRecordStream().getAttribute();
    const std::uint64_t records = std::max(mft.getLength() / getBytesPerRecord(), minimum);
    for (std::uint64_t n = oldRecords; n < records; ++n)
        streamServer_->initialiseNewMFTRecord(n);
    return mft.setLength(records * getBytesPerRecord()) && mft.getLength() == records * getBytesPerRecord();
}

std::uint64_t NTFSMFTBitmap::allocateFileRecord(const std::uint64_t* hint)
{
    Core::TraceScope trace(kClassName, "allocateFileRecord");
    allocateReservedRecordNumber();
    const std::uint64_t old = getRecordStream().getAttribute()->getLength() / getBytesPerRecord();
    const std::uint64_t from = hint ? *hint : kFirstOrdinaryRecord;
    const std::uint64_t record = allocateRecord(&from);
    if (record == kNone)
        throwNTFSUnexpectedError(kSource, 89);
    bool covered = false;
    try {
        covered = coverNewRecords(old, kFirstOrdinaryRecord);
    } catch (const XNTFSDiskFull&) {
    }
    if (!covered) {
        findAndDeallocateContiguousRun(1, record);
        throwNTFSDiskFull(kSource, __LINE__, 0);
    }
    return record;
}

std::uint64_t NTFSMFTBitmap::allocateReservedRecordNumber()
{
    if (reservedRecords_ && reservedRecords_->getLength() == 0)
        reservedRecords_.reset();
    // The first 8 clear records from 16 on that start on a multiple of 8.
    for (std::uint64_t p = kFirstOrdinaryRecord; !reservedRecords_;) {
        std::uint64_t start = 0;
        const std::uint64_t length = findNextForwardRunClear(p, start);
        if (length == 0)
            break;
        const std::uint64_t pad = (kReserveRecords - start % kReserveRecords) % kReserveRecords;
        if (length >= pad + kReserveRecords)
            reservedRecords_ = getReservedRange(start + pad, kReserveRecords);
        p = start + length;
    }
    return getReservedRecordNumber();
}

std::uint64_t NTFSMFTBitmap::getReservedRecordNumber() const
{
    return reservedRecords_ ? reservedRecords_->getStart() : kNone;
}

std::uint64_t NTFSMFTBitmap::allocateReservedFileRecord()
{
    Core::TraceScope trace(kClassName, "allocateReservedFileRecord");
    if (allocateReservedRecordNumber() == kNone)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    const std::uint64_t start = reservedRecords_->getStart();
    const std::uint64_t length = reservedRecords_->getLength();
    reservedRecords_.reset();
    allocateContiguousRunAt(1, start);
    if (length < 2)
        allocateReservedRecordNumber();
    else
        reservedRecords_ = getReservedRange(start + 1, length - 1);
    return start;
}

bool NTFSMFTBitmap::extendRecordCount(std::uint64_t count)
{
    Core::TraceScope trace(kClassName, "extendRecordCount");
    allocateReservedRecordNumber();
    const std::uint64_t old = getRecordStream().getAttribute()->getLength() / getBytesPerRecord();
    if (!NTFSRecordBitmap::extendRecordCount(count))
        return false;
    return coverNewRecords(old, 0);
}

} // namespace Tovra::Filesystem
