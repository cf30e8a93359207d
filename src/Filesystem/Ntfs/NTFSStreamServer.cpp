#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTBitmap.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Status/ClassLog.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSStreamServer";
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kBitmap = 0xB0;
constexpr const char* kSource = "src/Filesystem/NTFSStreamServer";
constexpr std::uint64_t kNoRecord = ~std::uint64_t{0};
// Kinds of new file: a file, a directory, a view index.
constexpr std::uint32_t kFileKind = 0;
constexpr std::uint32_t kIndexKind = 1;

// The root directory, record 5 with sequence number 5.
constexpr std::uint64_t kRootDirectoryReference = 5 | (std::uint64_t{5} << 48);

void logNotWritten(std::uint64_t recordNumber)
{
    writeClassLog(kClassName, 3, ("MFT Record " + std::to_string(recordNumber) + " not written\n").c_str());
}

bool detectFailed(const char* why)
{
    writeClassLog(kClassName, 3, (std::string("Failed to detect NTFS Stream Server: ") + why + "\n").c_str());
    return false;
}

// The system files whose records must be allocated, by record number.
constexpr const char* kSystemFileNames[] = {"$MFT",     "$MFTMirr",          "$LogFile", "$Volume",
                                            "$AttrDef", ".(root file name)", "$BitMap",  "$Boot",
                                            "$BadClus", "$Secure",           "$UpCase",  "$Extend"};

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
        badRecords_.clear();
        mftBitmap_.reset();
        mftData_.reset();
        mftFile_.reset();
        mirrorRecord_.reset();
        mftRecord_.reset();
        if (!flush())
            writeClassLog(kClassName, 3, "Stream server flush failed\n");
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, "Stream server flush failed\n");
    }
    // Files and records still held by users are no longer reported here.
    for (auto& entry : files_)
        entry.second.setOwner(nullptr);
    files_.clear();
    for (auto& entry : records_)
        entry.second.setOwner(nullptr);
    records_.clear();
}

bool NTFSStreamServer::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    mftBitmap_.reset();
    mftFile_.reset();
    mftRecord_ = getMFTRecordHandle(0);
    // $MFT as a file: its data and its bitmap through their attributes.
    if (mftRecord_ && dataRangeAt(mftRecord_, 0, 1))
        mftFile_ = getCollection(0);
    if (!mftFile_)
        return detectFailed("MFT Range Collection for Master File Table failed to load");
    mftData_ = mftFile_->getAttribute(kData, u"");
    if (!mftData_)
        return detectFailed("Master File Table $DATA stream doesn't exist!!");
    if (!mftFile_->getAttribute(kBitmap, u""))
        return detectFailed("Master File Table $BITMAP stream doesn't exist!!");
    mftData_->setKeepAllocation(true);
    auto bitmap = std::make_unique<NTFSMFTBitmap>(this);
    if (!bitmap->detect())
        return detectFailed("Bitmap failed to load!!");
    mftBitmap_ = std::move(bitmap);
    for (std::uint64_t record = 0; record < std::size(kSystemFileNames); ++record)
        if (!checkRecordAllocated(record))
            writeClassLog(kClassName, 1,
                          (std::string(kSystemFileNames[record]) + " not allocated in bitmap!\n").c_str());
    mirrorRecord_ = getMFTRecordHandle(1);
    if (!mirrorRecord_ || !dataRangeAt(mirrorRecord_, 0, 1))
        return detectFailed("Master File Table Mirror $DATA stream doesn't exist!!");
    return true;
}

bool NTFSStreamServer::create(std::uint64_t mftBitmapLcn, std::uint64_t bitmapLcn)
{
    Core::TraceScope trace(kClassName, "create");
    const std::uint32_t clusterSize = filesystem_->getBytesPerCluster();
    const std::uint32_t recordSize = filesystem_->getBytesPerFileRecord();
    const std::uint64_t totalClusters = filesystem_->getTotalClusters();
    const auto clustersFor = [clusterSize](std::uint64_t bytes) {
        return static_cast<std::int64_t>((bytes + clusterSize - 1) / clusterSize);
    };
    // Every run placed here, set in $Bitmap at the end.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> used;
    const auto runsAt = [&](std::uint64_t lcn, std::int64_t count) {
        auto runs = std::make_shared<NTFSExtentList>(filesystem_, 0);
        runs->appendExtent(static_cast<std::int64_t>(lcn), count, false, true);
        used.emplace_back(lcn, count);
        return runs;
    };
    // Sixteen records, whole clusters even where a cluster holds more.
    const std::uint64_t mftLcn = filesystem_->getMftStartLcn();
    NTFSStreamHandle mft = createNewNonResidentSystemStreamHandle(
        0, kData, u"", runsAt(mftLcn, clustersFor(16 * std::uint64_t{recordSize})), 0, u"$MFT", 6);
    if (!mft.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    mftFile_ = mft.getFile();
    mftData_ = mft.getAttribute();
    mftRecord_ = findMFTRecordHandle(0);
    mftData_->setKeepAllocation(true);
    if (!mftRecord_ || !mftData_->setLength(recordSize))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!mftFile_->createAttributeAtLocation(kBitmap, u"", runsAt(mftBitmapLcn, 1), 0))
        throwNTFSUnexpectedError(kSource, __LINE__);
    auto bitmap = std::make_unique<NTFSMFTBitmap>(this);
    if (!bitmap->initialise())
        throwNTFSUnexpectedError(kSource, __LINE__);
    mftBitmap_ = std::move(bitmap);
    const std::uint64_t first = 0;
    if (mftBitmap_->allocateFileRecord(&first) != 0)
        throwNTFSUnexpectedError(kSource, __LINE__);

    const std::uint64_t mirrorBytes = filesystem_->getMftMirrorDataBytes();
    NTFSStreamHandle mirror = createNewNonResidentSystemStreamHandle(
        1, kData, u"", runsAt(filesystem_->getMft2StartLcn(), clustersFor(mirrorBytes)), 0, u"$MFTMirr", 6);
    // Written whole, so the records mirrored into it later lie in its initialised part.
    if (!mirror.hasAttribute() || !mirror.getAttribute()->setLength(mirrorBytes) ||
        !mirror.getAttribute()->setRangeToValue(0, 0, mirrorBytes, true))
        throwNTFSUnexpectedError(kSource, __LINE__);
    mirror.getAttribute()->updateMetaData(false);
    mirrorRecord_ = findMFTRecordHandle(1);

    const std::uint64_t bitmapBytes = ((totalClusters + 7) / 8 + 7) / 8 * 8;
    NTFSStreamHandle volumeBitmap = createNewNonResidentSystemStreamHandle(
        6, kData, u"", runsAt(bitmapLcn, clustersFor(bitmapBytes)), 0, u"$Bitmap", 6);
    if (!volumeBitmap.hasAttribute() || !volumeBitmap.getAttribute()->setLength(bitmapBytes))
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The bits past the last cluster count as used.
    if (bitmapBytes * 8 != totalClusters)
        used.emplace_back(totalClusters, bitmapBytes * 8 - totalClusters);
    std::vector<std::uint8_t> bits(bitmapBytes, 0);
    for (const auto& [lcn, count] : used)
        for (std::uint64_t bit = lcn; bit < lcn + count; ++bit)
            bits[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    if (volumeBitmap.getAttribute()->writeAt(0, bits.data(), bits.size(), true) != bits.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    volumeBitmap.getAttribute()->updateMetaData(false);
    return true;
}

NTFSFileHandle NTFSStreamServer::createCollectionAt(std::uint64_t recordNumber, int kind, std::uint16_t attributeFlags)
{
    Core::TraceScope trace(kClassName, "createCollectionAt");
    NTFSFileHandle file(new NTFSAttributeRangeCollection(this, recordNumber), this);
    const bool made = kind == 1   ? file->createAsIndex(true)
                      : kind == 2 ? file->createAsView(true)
                                  : file->createAsFile(attributeFlags, true);
    if (!made)
        return {};
    files_.emplace(recordNumber, file);
    return file;
}

NTFSStreamHandle NTFSStreamServer::createSystemDataAt(std::uint64_t recordNumber, const std::u16string& fileName,
                                                      std::uint64_t lcn, std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "createSystemDataAt");
    const std::uint32_t clusterSize = filesystem_->getBytesPerCluster();
    auto runs = std::make_shared<NTFSExtentList>(filesystem_, 0);
    if (!runs->allocateContiguouslyAt(static_cast<std::int64_t>(lcn),
                                      static_cast<std::int64_t>((length + clusterSize - 1) / clusterSize)))
        throwNTFSUnexpectedError(kSource, __LINE__);
    NTFSStreamHandle stream = createNewNonResidentSystemStreamHandle(recordNumber, kData, u"", runs, 0, fileName, 6);
    if (!stream.hasAttribute() || !stream.getAttribute()->setLength(length))
        throwNTFSUnexpectedError(kSource, __LINE__);
    stream.getAttribute()->updateMetaData(false);
    return stream;
}

NTFSStreamHandle NTFSStreamServer::createNewNonResidentSystemStreamHandle(
    std::uint64_t recordNumber, std::uint32_t type, const std::u16string& name, std::shared_ptr<NTFSExtentList> runs,
    std::uint16_t headerFlags, const std::u16string& fileName, std::uint32_t fileAttributes)
{
    Core::TraceScope trace(kClassName, "createNewNonResidentSystemStreamHandle");
    NTFSFileHandle file;
    auto held = files_.find(recordNumber);
    if (held != files_.end()) {
        file = held->second;
    } else {
        if (mftBitmap_ && mftBitmap_->allocateFileRecord(&recordNumber) != recordNumber)
            throwNTFSUnexpectedError(kSource, __LINE__);
        file = NTFSFileHandle(new NTFSAttributeRangeCollection(this, recordNumber), this);
        files_.emplace(recordNumber, file);
    }
    auto attribute = file->createAttributeAtLocation(type, name, std::move(runs), headerFlags);
    if (attribute && !file->addFileName(fileName, kRootDirectoryReference, fileAttributes, 3))
        throwNTFSUnexpectedError(kSource, __LINE__);
    return NTFSStreamHandle(std::move(file), std::move(attribute));
}

NTFSFileHandle NTFSStreamServer::getCollection(std::uint64_t baseRecordNumber)
{
    Core::TraceScope trace(kClassName, "getCollection");
    auto held = files_.find(baseRecordNumber);
    if (held != files_.end())
        return held->second;
    // Record 0 is read before the MFT bitmap exists.
    if (mftBitmap_ && baseRecordNumber >= mftBitmap_->getBitmapSize())
        return {};
    NTFSFileHandle file(new NTFSAttributeRangeCollection(this, baseRecordNumber), this);
    if (!file->detect())
        return {};
    files_.emplace(baseRecordNumber, file);
    return file;
}

bool NTFSStreamServer::deleteCollection(std::uint64_t baseRecordNumber)
{
    Core::TraceScope trace(kClassName, "deleteCollection");
    NTFSFileHandle file = getCollection(baseRecordNumber);
    if (!file)
        return false;
    // Here, not at the release, where a failure could not be reported.
    file->unregisterFromDatabases();
    file->eraseOnRelease();
    return true;
}

NTFSStreamHandle NTFSStreamServer::getStreamHandle(std::uint64_t baseRecordNumber, std::uint32_t type,
                                                   const std::u16string& name)
{
    Core::TraceScope trace(kClassName, "getStreamHandle");
    NTFSFileHandle file = getCollection(baseRecordNumber);
    if (!file)
        return {};
    auto attribute = file->getAttribute(type, name);
    if (!attribute)
        return {};
    return NTFSStreamHandle(std::move(file), std::move(attribute));
}

NTFSStreamHandle NTFSStreamServer::createNewStreamHandle(std::uint64_t baseRecordNumber, std::uint32_t type,
                                                         const std::u16string& name, std::uint64_t length,
                                                         std::uint16_t attributeFlags, int kind)
{
    Core::TraceScope trace(kClassName, "createNewStreamHandle");
    NTFSFileHandle file = getCollection(baseRecordNumber);
    if (!file) {
        if (!mftBitmap_ || checkRecordAllocated(baseRecordNumber))
            throwNTFSUnexpectedError(kSource, __LINE__);
        std::uint64_t wanted = baseRecordNumber;
        if (mftBitmap_->allocateFileRecord(&wanted) != baseRecordNumber)
            throwNTFSUnexpectedError(kSource, __LINE__);
        file = createCollectionAt(baseRecordNumber, kind, attributeFlags);
        if (!file)
            return {};
    }
    auto attribute = file->getAttribute(type, name);
    if (!attribute)
        attribute = file->createNewAttribute(type, name, nullptr, 0, attributeFlags, false);
    // Bound first, so that the snapshot sees the new length as a change.
    NTFSStreamHandle stream(std::move(file), std::move(attribute));
    if (stream.hasAttribute() && length != 0 && !stream.getAttribute()->setLength(length))
        return NTFSStreamHandle(stream.getFile(), nullptr);
    return stream;
}

NTFSFileHandle NTFSStreamServer::createCollection(std::uint32_t kind, std::uint16_t attributeFlags, bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "createCollection");
    NTFSFileHandle file(new NTFSAttributeRangeCollection(this, kNoRecord), this);
    // A file that got its record is erased again with its last handle.
    const auto abandon = [&] {
        if (file->getBaseMftRecordNumber() == kNoRecord)
            return;
        files_.emplace(file->getBaseMftRecordNumber(), file);
        file->eraseOnRelease();
    };
    bool made = false;
    try {
        made = kind == kFileKind    ? file->createAsFile(attributeFlags, setTimesToNow)
               : kind == kIndexKind ? file->createAsIndex(setTimesToNow)
                                    : file->createAsView(setTimesToNow);
    } catch (...) {
        abandon();
        throw;
    }
    if (!made) {
        abandon();
        return {};
    }
    files_.emplace(file->getBaseMftRecordNumber(), file);
    return file;
}

NTFSStreamHandle NTFSStreamServer::allocateNewStreamHandle(std::uint32_t type, const std::u16string& name,
                                                           std::uint64_t length, std::uint32_t kind,
                                                           std::uint16_t attributeFlags, bool setTimesToNow)
{
    Core::TraceScope trace(kClassName, "allocateNewStreamHandle");
    NTFSFileHandle file = createCollection(kind, attributeFlags, setTimesToNow);
    if (!file)
        return {};
    auto attribute = file->getAttribute(type, name);
    if (!attribute)
        attribute = file->createNewAttribute(type, name, nullptr, 0, attributeFlags, false);
    if (attribute && length != 0 && !attribute->setLength(length))
        attribute.reset();
    if (!attribute) {
        // Nothing to hand out: the new file goes again.
        file->eraseOnRelease();
        return NTFSStreamHandle(std::move(file), nullptr);
    }
    return NTFSStreamHandle(std::move(file), std::move(attribute));
}

void NTFSStreamServer::notifyDecrement(NTFSAttributeRangeCollection* file, std::uint32_t count)
{
    if (count != 1)
        return;
    auto held = files_.find(file->getBaseMftRecordNumber());
    if (held == files_.end() || held->second.get() != file)
        return;
    NTFSFileHandle last = std::move(held->second);
    files_.erase(held);
    last.setOwner(nullptr);
    // Its records move to the released-record cache; the file goes with the handle.
    file->releaseInternalReferences();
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
    if (mftBitmap_ && !checkRecordAllocated(recordNumber))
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
    if (mftData_)
        return mftData_->readAt(offset, buffer, count, true) == count;
    // While $MFT loads: its first range, in record 0.
    NTFSNonResidentAttributeRange* range = dataRangeAt(mftRecord_, offset, count);
    if (!range || offset + count > range->getInitialisedSize())
        return false;
    return range->IOPrimitive(true, offset, buffer, count, true) == count;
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
    if (!mftData_)
        return false;
    // A record the MFT no longer covers holds nothing to keep unless it is in use.
    if (offset + size > mftData_->getLength())
        return (bytes[22] & NTFSMFTRecord::kFlagInUse) == 0;
    // Through the attribute: a record past the initialised size raises it.
    if (mftData_->writeAt(offset, bytes, size, cached) != size)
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
    if (!withdrawn_.insert(recordNumber).second)
        return;
    if (mftBitmap_ && recordNumber < mftBitmap_->getBitmapSize() && !mftBitmap_->checkAllocated(recordNumber))
        badRecords_.push_back(mftBitmap_->getReservedRange(recordNumber, 1));
}

std::uint64_t NTFSStreamServer::getMaxMFTRecords() const
{
    if (!mftData_ || !mftBitmap_)
        return 0;
    return std::min(mftData_->getLength() >> filesystem_->getRecordShift(), mftBitmap_->getBitmapSize());
}

std::uint64_t NTFSStreamServer::getUsedMFTRecords() const
{
    // Reserved numbers are not in use.
    return mftBitmap_ ? mftBitmap_->getAllocatedBits() - mftBitmap_->getReservedBits() : 0;
}

bool NTFSStreamServer::checkRecordAllocated(std::uint64_t recordNumber) const
{
    return mftBitmap_ && recordNumber < mftBitmap_->getBitmapSize() && !mftBitmap_->isReserved(recordNumber) &&
           mftBitmap_->checkAllocated(recordNumber);
}

NTFSMFTRecordHandle NTFSStreamServer::reuseMFTRecordHandle(std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "reuseMFTRecordHandle");
    const auto sequenceFor = [recordNumber](std::uint16_t stored) {
        if (recordNumber == 0)
            return std::uint16_t{1};
        if (recordNumber < 16)
            return static_cast<std::uint16_t>(recordNumber);
        return stored;
    };
    if (NTFSMFTRecordHandle found = findMFTRecordHandle(recordNumber)) {
        const std::uint16_t stored = found->getSequenceNumber();
        if (!found->initialise())
            throwNTFSUnexpectedError(kSource, __LINE__);
        found->setSequenceNumber(recordNumber >= 16 ? static_cast<std::uint16_t>(stored + 1) : sequenceFor(stored));
        return found;
    }
    NTFSMFTRecordHandle record(new NTFSMFTRecord(this, recordNumber), this);
    if (recordNumber < 16) {
        if (!record->initialise())
            throwNTFSUnexpectedError(kSource, __LINE__);
        record->setSequenceNumber(sequenceFor(0));
    } else if (!record->detectForReuse() || record->isRecordBaad()) {
        return {};
    }
    records_.emplace(recordNumber, record);
    return record;
}

NTFSMFTRecordHandle NTFSStreamServer::getNewMFTRecord()
{
    Core::TraceScope trace(kClassName, "getNewMFTRecord");
    return takeNewRecord(false);
}

NTFSMFTRecordHandle NTFSStreamServer::getNewReservedMFTRecord()
{
    Core::TraceScope trace(kClassName, "getNewReservedMFTRecord");
    return takeNewRecord(true);
}

NTFSMFTRecordHandle NTFSStreamServer::takeNewRecord(bool reserved)
{
    if (!mftBitmap_ || !mftData_ || filesystem_->isReadOnly())
        throwNTFSUnexpectedError(kSource, __LINE__);
    for (;;) {
        // A number the MFT cannot grow to hold raises XNTFSDiskFull, the number free again.
        const std::uint64_t n =
            reserved ? mftBitmap_->allocateReservedFileRecord() : mftBitmap_->allocateFileRecord(nullptr);
        if (((n + 1) << filesystem_->getRecordShift()) > mftData_->getLength()) {
            mftBitmap_->findAndDeallocateContiguousRun(1, n);
            throwNTFSDiskFull(kSource, __LINE__, 0);
        }
        // Unreadable and bad numbers stay taken; the next one is tried.
        NTFSMFTRecordHandle record = reuseMFTRecordHandle(n);
        if (!record)
            continue;
        if (record->isInUse())
            throwNTFSUnexpectedError(kSource, __LINE__);
        record->setFlags(static_cast<std::uint16_t>(record->getFlags() | NTFSMFTRecord::kFlagInUse));
        return record;
    }
}

void NTFSStreamServer::initialiseNewMFTRecord(std::uint64_t recordNumber)
{
    NTFSMFTRecordHandle record(new NTFSMFTRecord(this, recordNumber), this);
    if (!record->initialise())
        throwNTFSUnexpectedError(kSource, __LINE__);
    record->setDirty();
    if (records_.count(recordNumber) == 0)
        putReleased(recordNumber, record);
}

bool NTFSStreamServer::extendMFT(std::uint64_t count)
{
    return mftBitmap_ && mftBitmap_->extendRecordCount(count);
}

void NTFSStreamServer::deallocateFileRecordNumber(std::uint64_t recordNumber)
{
    if (mftBitmap_ && recordNumber < mftBitmap_->getBitmapSize())
        mftBitmap_->deallocateRecord(recordNumber);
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
    // Released records first: one past $MFT's initialised size raises it,
    // which record 0 must then carry.
    clearReleased();
    if (mftBitmap_ && !mftBitmap_->flush())
        writeFailed_ = true;
    if (mftFile_) {
        try {
            // $MFT's names carry the size it has grown to; a read-only
            // volume is left as it was read.
            if (mftData_ && !filesystem_->isReadOnly())
                mftData_->updateMetaData(false);
            if (!mftFile_->flush())
                writeFailed_ = true;
        } catch (const Core::GeneralException&) {
            writeFailed_ = true;
        }
    }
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
