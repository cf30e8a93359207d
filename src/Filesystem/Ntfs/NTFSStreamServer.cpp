#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Status/ClassLog.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSStreamServer";
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kBitmap = 0xB0;

void logNotWritten(std::uint64_t recordNumber)
{
    writeClassLog(kClassName, 3, ("MFT Record " + std::to_string(recordNumber) + " not written\n").c_str());
}

} // namespace

NTFSStreamServer::NTFSStreamServer(NTFSFilesystem* filesystem) : filesystem_(filesystem)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSStreamServer::~NTFSStreamServer()
{
    Core::TraceScope trace(kClassName, "Destructor");
    try {
        if (!flush())
            writeClassLog(kClassName, 3, "Stream server flush failed\n");
        withdrawn_.clear();
        mirrorRecord_.reset();
        mftRecord_.reset();
        if (!flush())
            writeClassLog(kClassName, 3, "Stream server flush failed\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Stream server flush failed\n");
    }
    // Records still held by users are no longer reported here.
    for (auto& entry : records_)
        entry.second.setOwner(nullptr);
    records_.clear();
}

bool NTFSStreamServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    bitmapLoaded_ = false;
    mftRecord_ = getMFTRecordHandle(0);
    if (!mftRecord_ || !dataRangeAt(mftRecord_, 0, 1))
        return false;
    // The MFT bitmap: record 0's unnamed $BITMAP, resident or not.
    auto bitmap = mftRecord_->findRange(kBitmap, u"");
    if (!bitmap)
        return false;
    const std::uint64_t length = bitmap->getLength();
    if (length > (std::uint64_t{1} << 32))
        throwNTFSBadDataError("src/Filesystem/NTFSStreamServer", __LINE__);
    mftBitmap_.assign(static_cast<std::size_t>(length), 0);
    if (bitmap->isResident()) {
        std::memcpy(mftBitmap_.data(), bitmap->getValue(), mftBitmap_.size());
    } else {
        auto& range = dynamic_cast<NTFSNonResidentAttributeRange&>(*bitmap);
        const std::uint64_t valid = std::min<std::uint64_t>(range.getInitialisedSize(), length);
        if (valid != 0 && range.IOPrimitive(true, 0, mftBitmap_.data(), valid, true) != valid)
            return false;
    }
    mftBitmapBits_ = std::uint64_t{mftBitmap_.size()} * 8;
    bitmapLoaded_ = true;
    mirrorRecord_ = getMFTRecordHandle(1);
    return mirrorRecord_ && dataRangeAt(mirrorRecord_, 0, 1);
}

NTFSMFTRecordHandle NTFSStreamServer::findMFTRecordHandle(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "findMFTRecordHandle");
    auto held = records_.find(recordNumber);
    if (held != records_.end())
        return held->second;
    NTFSMFTRecordHandle* cached = released_.find(recordNumber);
    if (!cached)
        return {};
    NTFSMFTRecordHandle record = std::move(*cached);
    released_.erase(recordNumber);
    record.setOwner(this);
    records_.emplace(recordNumber, record);
    return record;
}

NTFSMFTRecordHandle NTFSStreamServer::getMFTRecordHandle(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "getMFTRecordHandle");
    if (bitmapLoaded_ && !checkRecordAllocated(recordNumber))
        return {};
    if (withdrawn_.count(recordNumber) != 0)
        return {};
    if (NTFSMFTRecordHandle found = findMFTRecordHandle(recordNumber))
        return found;
    NTFSMFTRecordHandle record(new NTFSMFTRecord(this, recordNumber), this);
    const bool loaded = recordNumber == 0 ? record->detectByClusterNo(filesystem_->getMftStartLcn()) : record->detect();
    if (!loaded || record->isRecordBaad())
        return {};
    records_.emplace(recordNumber, record);
    return record;
}

NTFSNonResidentAttributeRange* NTFSStreamServer::dataRangeAt(const NTFSMFTRecordHandle& record, std::uint64_t offset,
                                                             std::uint64_t count) const
{
    if (!record || count == 0)
        return nullptr;
    const std::uint64_t clusterShift = filesystem_->getClusterShift();
    const auto first = static_cast<std::int64_t>(offset >> clusterShift);
    const auto last = static_cast<std::int64_t>((offset + count - 1) >> clusterShift);
    for (const auto& range : record->getRanges()) {
        if (range->getType() != kData || !range->getName().empty() || range->isResident())
            continue;
        if (range->getStartVcn() <= first && last <= range->getLastVcn())
            return static_cast<NTFSNonResidentAttributeRange*>(range.get());
    }
    return nullptr;
}

bool NTFSStreamServer::readMftData(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count)
{
    NTFSNonResidentAttributeRange* range = dataRangeAt(mftRecord_, offset, count);
    if (!range)
        return false;
    if (range->IOPrimitive(true, offset, buffer, count, true) != count)
        return false;
    // Bytes past the initialised size read as zeros.
    const std::uint64_t valid = range->getInitialisedSize();
    if (offset + count > valid) {
        const std::uint64_t from = valid > offset ? valid - offset : 0;
        std::memset(buffer + from, 0, count - from);
    }
    return true;
}

NTFSRecordBuffer NTFSStreamServer::returnMFTHeader(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "returnMFTHeader");
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(filesystem_->getBytesPerFileRecord());
    if (!returnMFTHeader(recordNumber, bytes->data()))
        return {};
    return bytes;
}

bool NTFSStreamServer::returnMFTHeader(std::uint64_t recordNumber, std::uint8_t* buffer)
{
    Core::TraceScope trace(kClassName, "returnMFTHeader");
    return readMftData(recordNumber << filesystem_->getRecordShift(), buffer, filesystem_->getBytesPerFileRecord());
}

bool NTFSStreamServer::writeMFTHeader(std::uint64_t recordNumber, const std::uint8_t* buffer, bool cached)
{
    Core::TraceScope trace(kClassName, "writeMFTHeader");
    const std::uint64_t offset = recordNumber << filesystem_->getRecordShift();
    const std::uint32_t size = filesystem_->getBytesPerFileRecord();
    auto* bytes = const_cast<std::uint8_t*>(buffer);
    NTFSNonResidentAttributeRange* mft = dataRangeAt(mftRecord_, offset, size);
    if (!mft || mft->IOPrimitive(false, offset, bytes, size, cached) != size)
        return false;
    if (offset < filesystem_->getMftMirrorDataBytes() && mirrorRecord_) {
        NTFSNonResidentAttributeRange* mirror = dataRangeAt(mirrorRecord_, offset, size);
        if (!mirror || mirror->IOPrimitive(false, offset, bytes, size, cached) != size)
            return false;
    }
    return true;
}

void NTFSStreamServer::withdrawRecord(std::uint64_t recordNumber)
{
    withdrawn_.insert(recordNumber);
}

std::uint64_t NTFSStreamServer::getMaxMFTRecords() const
{
    NTFSNonResidentAttributeRange* mft = dataRangeAt(mftRecord_, 0, 1);
    if (!mft || !bitmapLoaded_)
        return 0;
    return std::min(mft->getLength() >> filesystem_->getRecordShift(), mftBitmapBits_);
}

std::uint64_t NTFSStreamServer::getUsedMFTRecords() const
{
    const std::uint64_t max = getMaxMFTRecords();
    std::uint64_t used = 0;
    for (std::uint64_t byte = 0; byte < max / 8; ++byte)
        used += static_cast<std::uint64_t>(std::popcount(mftBitmap_[byte]));
    for (std::uint64_t bit = max / 8 * 8; bit < max; ++bit)
        used += checkRecordAllocated(bit) ? 1 : 0;
    return used;
}

bool NTFSStreamServer::checkRecordAllocated(std::uint64_t recordNumber) const
{
    if (recordNumber >= mftBitmapBits_)
        return false;
    return (mftBitmap_[recordNumber / 8] >> (recordNumber % 8) & 1) != 0;
}

void NTFSStreamServer::writeBack(NTFSMFTRecord& record)
{
    try {
        if (record.writeToDisk(true))
            return;
    } catch (const Core::GeneralException&) {
    }
    writeFailed_ = true;
    logNotWritten(record.getRecordNumber());
}

bool NTFSStreamServer::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (mftRecord_)
        writeBack(*mftRecord_);
    if (mirrorRecord_)
        writeBack(*mirrorRecord_);
    clearReleased();
    const bool written = !writeFailed_;
    writeFailed_ = false;
    return written;
}

void NTFSStreamServer::evict(std::uint64_t recordNumber)
{
    NTFSMFTRecordHandle* cached = released_.find(recordNumber);
    if (!cached)
        return;
    NTFSMFTRecordHandle record = std::move(*cached);
    released_.erase(recordNumber);
    if (record)
        writeBack(*record);
}

void NTFSStreamServer::clearReleased()
{
    while (!released_.empty())
        evict(released_.mostRecent());
}

void NTFSStreamServer::putReleased(std::uint64_t recordNumber, const NTFSMFTRecordHandle& record)
{
    if (released_.touch(recordNumber))
        return;
    if (released_.full())
        evict(released_.leastRecent());
    released_.insert(recordNumber, record);
}

void NTFSStreamServer::notifyDecrement(NTFSMFTRecord* record, std::uint32_t count)
{
    if (count != 1)
        return;
    auto held = records_.find(record->getRecordNumber());
    if (held == records_.end() || held->second.get() != record)
        return;
    NTFSMFTRecordHandle copy = held->second;
    copy.setOwner(nullptr);
    putReleased(held->first, copy);
    records_.erase(held);
}

std::ostream& NTFSStreamServer::diagnosticDisplay(std::ostream& out)
{
    const auto start = std::chrono::steady_clock::now();
    out << "Stream server:\n";
    out << " Max Records [" << getMaxMFTRecords() << "]\n";
    std::uint64_t files = 0;
    for (std::uint64_t n = 0; n < getMaxMFTRecords(); ++n) {
        NTFSMFTRecordHandle record = getMFTRecordHandle(n);
        if (record && record->isInUse() && record->isBaseRecord() && record->getRangeCount() != 0)
            ++files;
    }
    out << " Total collections [" << files << "]\n";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    out << "elapsed time (s): " << static_cast<std::uint64_t>(seconds) << '\n';
    return out;
}

} // namespace Tovra::Filesystem
