#include "Filesystem/Ntfs/NTFSMFTRecord.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"
#include "Filesystem/Status/ClassLog.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace Tovra::Filesystem {

using Core::loadLittleEndian16;
using Core::loadLittleEndian32;
using Core::loadLittleEndian64;
using Core::storeLittleEndian16;
using Core::storeLittleEndian32;
using Core::storeLittleEndian64;

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSMFTRecord";
constexpr const char* kClassName = "NTFSMFTRecord";
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;
constexpr std::uint16_t kArrayOffset = 42;

} // namespace

bool NTFSAttributeRangeLess::operator()(const std::shared_ptr<NTFSAttributeRange>& a,
                                        const std::shared_ptr<NTFSAttributeRange>& b) const
{
    return a->compare(*b) < 0;
}

NTFSMFTRecord::NTFSMFTRecord(NTFSStreamServer* streamServer, std::uint64_t recordNumber)
    : streamServer_(streamServer), recordNumber_(recordNumber)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSMFTRecord::~NTFSMFTRecord()
{
    try {
        if (!writeToDisk(true))
            writeClassLog(kClassName, 3, ("MFT Record " + std::to_string(recordNumber_) + " not written\n").c_str());
    } catch (const Core::GeneralException&) {
        writeClassLog(kClassName, 3, ("MFT Record " + std::to_string(recordNumber_) + " not written\n").c_str());
    }
    ranges_.clear();
}

NTFSFilesystem* NTFSMFTRecord::getFilesystem() const
{
    return streamServer_ ? streamServer_->getFilesystem() : nullptr;
}

std::uint32_t NTFSMFTRecord::recordSize() const
{
    const NTFSFilesystem* volume = getFilesystem();
    return volume ? volume->getBytesPerFileRecord() : 0;
}

void NTFSMFTRecord::attachOwnBuffer()
{
    if (view_)
        return;
    const NTFSFilesystem* volume = getFilesystem();
    const std::size_t sector = volume && volume->getBytesPerSector() ? volume->getBytesPerSector() : 512;
    const std::size_t size = std::max<std::size_t>(recordSize(), sector);
    buffer_ = std::make_shared<std::vector<std::uint8_t>>(size + sector);
    auto address = reinterpret_cast<std::uintptr_t>(buffer_->data());
    view_ = buffer_->data() + (sector - address % sector) % sector;
}

void NTFSMFTRecord::attach(const NTFSRecordBuffer& buffer)
{
    if (buffer != buffer_) {
        ranges_.clear();
        buffer_ = buffer;
        view_ = buffer_ ? buffer_->data() : nullptr;
    }
}

bool NTFSMFTRecord::isWellFormed() const
{
    const std::uint32_t size = recordSize();
    if (getBytesAvailable() != size || size < 48)
        return false;
    const std::uint32_t arrayEnd =
        static_cast<std::uint16_t>(loadLittleEndian16(view_ + 4) + 2 * loadLittleEndian16(view_ + 6));
    const std::uint32_t firstFree = getFirstFreeByte();
    const std::uint32_t firstAttribute = getFirstAttributeOffset();
    return arrayEnd <= firstFree && firstFree <= size && arrayEnd <= firstAttribute && firstAttribute < size
           && firstAttribute <= firstFree && firstAttribute + 4 <= size;
}

void NTFSMFTRecord::unpackOrThrow()
{
    NTFSUpdateSequenceArray sequence(view_);
    if (!sequence.isWithin(recordSize()) || !sequence.unpack())
        throwNTFSBadDataError(kSource, __LINE__);
}

void NTFSMFTRecord::markBadAndWithdraw()
{
    status_ |= 1;
    streamServer_->withdrawRecord(recordNumber_);
}

bool NTFSMFTRecord::detect()
{
    Core::TraceScope trace(kClassName, "detect");
    NTFSRecordBuffer bytes = streamServer_->readRecordBytes(recordNumber_);
    if (!bytes || bytes->size() < recordSize())
        return false;
    attach(bytes);
    status_ = 0;
    if (NTFSUpdateSequenceArray(view_).getSignature() != "FILE") {
        markBadAndWithdraw();
        return true;
    }
    unpackOrThrow();
    if (!isWellFormed()) {
        markBadAndWithdraw();
        return true;
    }
    return loadAttributeRanges();
}

bool NTFSMFTRecord::detectByClusterNo(std::uint64_t clusterNumber)
{
    Core::TraceScope trace(kClassName, "detectByClusterNo");
    NTFSFilesystem* volume = getFilesystem();
    attachOwnBuffer();
    status_ = 0;
    const std::uint64_t sectors = std::max<std::uint64_t>(1, recordSize() / volume->getBytesPerSector());
    if (!volume->readSectors(clusterNumber << volume->getClusterToSectorShift(), view_, sectors, true))
        return false;
    const std::string signature = NTFSUpdateSequenceArray(view_).getSignature();
    if (signature == "BAAD") {
        markBadAndWithdraw();
        return true;
    }
    if (signature != "FILE")
        return false;
    unpackOrThrow();
    if (!isWellFormed())
        return false;
    return loadAttributeRanges();
}

bool NTFSMFTRecord::detectForReuse()
{
    Core::TraceScope trace(kClassName, "detectForReuse");
    NTFSRecordBuffer bytes = streamServer_->readRecordBytes(recordNumber_);
    if (!bytes || bytes->size() < recordSize())
        return false;
    attach(bytes);
    status_ = 0;
    NTFSUpdateSequenceArray sequence(view_);
    if (sequence.isUninitialised()) {
        initialise();
        setSequenceNumber(recordNumber_ == 0 ? 1 : static_cast<std::uint16_t>(recordNumber_));
        return true;
    }
    if (sequence.getSignature() != "FILE" || !sequence.isWithin(recordSize()) || !sequence.unpack()) {
        markBadAndWithdraw();
        return true;
    }
    if (!isWellFormed()) {
        initialise();
        return true;
    }
    ranges_.clear();
    setLsn(0);
    setReferenceCount(0);
    setFirstAttributeOffset(
        static_cast<std::uint16_t>((sequence.getArrayOffset() + sequence.getArraySize() + 7) & ~7));
    setFlags(0);
    setBaseRecordReference(0);
    setNextAttributeInstance(0);
    setEnd(getFirstAttributeOffset());
    return true;
}

bool NTFSMFTRecord::initialise()
{
    attachOwnBuffer();
    initialiseHeader();
    return true;
}

namespace {

void writeFreshHeader(std::uint8_t* view, std::uint32_t size)
{
    std::memset(view, 0, size);
    NTFSUpdateSequenceArray sequence(view, "FILE", kArrayOffset, size, 1);
    const auto first = static_cast<std::uint16_t>((kArrayOffset + sequence.getArraySize() + 7) & ~7);
    storeLittleEndian16(view + 20, first);
    storeLittleEndian32(view + 28, size);
    storeLittleEndian32(view + first, kEndMarker);
    storeLittleEndian32(view + 24, first + 8u);
}

} // namespace

void NTFSMFTRecord::initialiseHeader()
{
    ranges_.clear();
    writeFreshHeader(view_, recordSize());
    status_ = 0;
    dirty_ = true;
}

void NTFSMFTRecord::initialiseBufferWithHeaders(std::uint8_t* buffer, std::uint32_t count, std::uint32_t recordSize)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* record = buffer + std::size_t{i} * recordSize;
        writeFreshHeader(record, recordSize);
        NTFSUpdateSequenceArray(record).pack();
    }
}

bool NTFSMFTRecord::set(const std::uint8_t* image)
{
    attachOwnBuffer();
    std::memcpy(view_, image, recordSize());
    status_ = 0;
    ranges_.clear();
    if (NTFSUpdateSequenceArray(view_).getSignature() == "FILE" && isWellFormed())
        return loadAttributeRanges();
    status_ |= 1;
    return true;
}

bool NTFSMFTRecord::writeToDisk(bool cached)
{
    if (!dirty_)
        return true;
    NTFSUpdateSequenceArray sequence(view_);
    if (!sequence.isWithin(recordSize()))
        throwNTFSBadDataError(kSource, __LINE__);
    sequence.pack();
    bool written = false;
    try {
        written = streamServer_->writeRecordBytes(recordNumber_, view_, cached);
    } catch (...) {
        sequence.unpack();
        throw;
    }
    if (!sequence.unpack())
        throwNTFSBadDataError(kSource, __LINE__);
    if (written)
        dirty_ = false;
    return written;
}

std::uint64_t NTFSMFTRecord::getLsn() const
{
    return view_ ? loadLittleEndian64(view_ + 8) : 0;
}

void NTFSMFTRecord::setLsn(std::uint64_t value)
{
    if (view_) {
        storeLittleEndian64(view_ + 8, value);
        dirty_ = true;
    }
}

std::uint16_t NTFSMFTRecord::getSequenceNumber() const
{
    return view_ ? loadLittleEndian16(view_ + 16) : 0;
}

void NTFSMFTRecord::setSequenceNumber(std::uint16_t value)
{
    if (view_) {
        storeLittleEndian16(view_ + 16, value);
        dirty_ = true;
    }
}

std::uint16_t NTFSMFTRecord::getReferenceCount() const
{
    return view_ ? loadLittleEndian16(view_ + 18) : 0;
}

void NTFSMFTRecord::setReferenceCount(std::uint16_t value)
{
    if (view_) {
        storeLittleEndian16(view_ + 18, value);
        dirty_ = true;
    }
}

std::uint16_t NTFSMFTRecord::getFirstAttributeOffset() const
{
    return view_ ? loadLittleEndian16(view_ + 20) : 0;
}

void NTFSMFTRecord::setFirstAttributeOffset(std::uint16_t value)
{
    if (view_) {
        storeLittleEndian16(view_ + 20, value);
        dirty_ = true;
    }
}

std::uint16_t NTFSMFTRecord::getFlags() const
{
    return view_ ? loadLittleEndian16(view_ + 22) : 0;
}

void NTFSMFTRecord::setFlags(std::uint16_t value)
{
    if (view_) {
        storeLittleEndian16(view_ + 22, value);
        dirty_ = true;
    }
}

std::uint32_t NTFSMFTRecord::getFirstFreeByte() const
{
    return view_ ? loadLittleEndian32(view_ + 24) : 0;
}

void NTFSMFTRecord::setFirstFreeByte(std::uint32_t value)
{
    if (view_) {
        storeLittleEndian32(view_ + 24, value);
        dirty_ = true;
    }
}

std::uint32_t NTFSMFTRecord::getBytesAvailable() const
{
    return view_ ? loadLittleEndian32(view_ + 28) : 0;
}

void NTFSMFTRecord::setBytesAvailable(std::uint32_t value)
{
    if (view_) {
        storeLittleEndian32(view_ + 28, value);
        dirty_ = true;
    }
}

std::uint64_t NTFSMFTRecord::getBaseRecordReference() const
{
    return view_ ? loadLittleEndian64(view_ + 32) : 0;
}

void NTFSMFTRecord::setBaseRecordReference(std::uint64_t value)
{
    if (view_) {
        storeLittleEndian64(view_ + 32, value);
        dirty_ = true;
    }
}

std::uint64_t NTFSMFTRecord::getBaseRecordNumber() const
{
    return getBaseRecordReference() & 0xFFFFFFFFFFFFull;
}

std::uint16_t NTFSMFTRecord::getNextAttributeInstance() const
{
    return view_ ? loadLittleEndian16(view_ + 40) : 0;
}

void NTFSMFTRecord::setNextAttributeInstance(std::uint16_t value)
{
    if (view_) {
        storeLittleEndian16(view_ + 40, value);
        dirty_ = true;
    }
}

std::uint64_t NTFSMFTRecord::getFileReference() const
{
    return (recordNumber_ & 0xFFFFFFFFFFFFull) | (std::uint64_t{getSequenceNumber()} << 48);
}

std::uint32_t NTFSMFTRecord::getFreeSpace() const
{
    return getBytesAvailable() - getFirstFreeByte();
}

bool NTFSMFTRecord::isBaseRecord() const
{
    return view_ == nullptr || loadLittleEndian16(view_ + 38) == 0;
}

void NTFSMFTRecord::setEnd(std::uint32_t offset)
{
    if (!view_ || std::uint64_t{offset} + 8 > recordSize())
        throwNTFSBadDataError(kSource, __LINE__);
    storeLittleEndian32(view_ + offset, kEndMarker);
    setFirstFreeByte(offset + 8);
    dirty_ = true;
}

bool NTFSMFTRecord::loadAttributeRanges()
{
    Core::TraceScope trace(kClassName, "loadAttributeRanges");
    if (!view_)
        return false;
    ranges_.clear();
    const std::uint32_t first = getFirstAttributeOffset();
    const std::uint32_t firstFree = getFirstFreeByte();
    const std::uint32_t size = recordSize();
    if (first + 4 > size || firstFree > size)
        throwNTFSBadDataError(kSource, __LINE__);
    std::uint32_t at = first;
    if (loadLittleEndian32(view_ + at) == kEndMarker)
        return true;
    for (;;) {
        // Type and length are read only where they lie in the used area.
        if (at < first || at + 8 > firstFree)
            throwNTFSBadDataError(kSource, __LINE__);
        const std::uint32_t length = loadLittleEndian32(view_ + at + 4);
        if (length < 16 || length % 8 != 0 || std::uint64_t{at} + length > firstFree)
            throwNTFSBadDataError(kSource, __LINE__);
        std::uint8_t* header = view_ + at;
        std::shared_ptr<NTFSAttributeRange> range;
        if (header[8] & 1)
            range = std::make_shared<NTFSNonResidentAttributeRange>(this, header);
        else
            range = std::make_shared<NTFSResidentAttribute>(this, header);
        if (!range->detect())
            return false;
        ranges_.insert(range);
        at += length;
        if (at + 4 > size)
            throwNTFSBadDataError(kSource, __LINE__);
        if (loadLittleEndian32(view_ + at) == kEndMarker)
            return true;
    }
}

bool NTFSMFTRecord::removeAttributeRange(const std::shared_ptr<NTFSAttributeRange>& range)
{
    for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
        if (*it == range) {
            ranges_.erase(it);
            return true;
        }
    }
    return false;
}

std::shared_ptr<NTFSAttributeRange> NTFSMFTRecord::findRange(std::uint32_t type, const std::u16string& name) const
{
    for (const auto& range : ranges_) {
        if (range->getType() > type)
            break;
        if (range->getType() == type && range->getName() == name)
            return range;
    }
    return {};
}

std::shared_ptr<NTFSAttributeRange> NTFSMFTRecord::findRangeByInstance(std::uint16_t instance) const
{
    for (const auto& range : ranges_)
        if (range->getInstance() == instance)
            return range;
    return {};
}

std::shared_ptr<NTFSAttributeRange> NTFSMFTRecord::getRange(std::size_t index) const
{
    if (index >= ranges_.size())
        return {};
    return *std::next(ranges_.begin(), static_cast<std::ptrdiff_t>(index));
}

void NTFSMFTRecord::getLargestAttributes(std::size_t count, std::vector<std::shared_ptr<NTFSAttributeRange>>& out) const
{
    out.assign(count, nullptr);
    for (const auto& range : ranges_) {
        for (std::size_t slot = 0; slot < count; ++slot) {
            if (!out[slot] || range->getRecordLength() > out[slot]->getRecordLength()) {
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(slot), range);
                out.resize(count);
                break;
            }
        }
    }
}

bool NTFSMFTRecord::requestAndAlterAttributeStorageSize(NTFSAttributeRange&, std::int32_t)
{
    throwNTFSUnexpectedError(kSource, __LINE__);
}

std::ostream& NTFSMFTRecord::diagnosticDisplay(std::ostream& out)
{
    out << "MFT Record " << recordNumber_ << '\n';
    auto line = [&out](const char* label, auto value) {
        out << std::left << std::setw(30) << label << std::right << ": " << value << '\n';
    };
    line("isRecordBaad", isRecordBaad());
    line("isRecordInUse", isInUse());
    line("isRecordReferencedByIndexEntry", isRecordReferencedByIndexEntry());
    line("lsn", getLsn());
    line("sequenceNumber", getSequenceNumber());
    line("referenceCount", getReferenceCount());
    line("firstAttributeOffset", getFirstAttributeOffset());
    line("flags", getFlags());
    line("firstFreeByte", getFirstFreeByte());
    line("bytesAvailable", getBytesAvailable());
    line("baseFileRecordSegment", getBaseRecordNumber());
    line("baseFileRecordSegmentSeqNo", view_ ? loadLittleEndian16(view_ + 38) : 0);
    line("nextAttributeInstance", getNextAttributeInstance());
    out << "Attribute Ranges for MFT Record " << recordNumber_ << '\n';
    for (const auto& range : ranges_)
        range->diagnosticDisplay(out);
    return out;
}

} // namespace Tovra::Filesystem
