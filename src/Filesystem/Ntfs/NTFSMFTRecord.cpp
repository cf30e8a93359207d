#include "Filesystem/Ntfs/NTFSMFTRecord.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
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
    NTFSRecordBuffer bytes = streamServer_->returnMFTHeader(recordNumber_);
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
    NTFSRecordBuffer bytes = streamServer_->returnMFTHeader(recordNumber_);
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
        written = streamServer_->writeMFTHeader(recordNumber_, view_, cached);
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

namespace {

constexpr std::uint32_t kAttributeList = 0x20;
constexpr std::uint32_t kFileName = 0x30;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kIndexRoot = 0x90;

bool duplicatesAllowed(NTFSFilesystem* volume, std::uint32_t type)
{
    if (type == kFileName)
        return true;
    const auto definitions = volume ? volume->getAttributeDefinitions() : nullptr;
    return definitions && definitions->areAttributeDuplicatesAllowed(type);
}

// Byte-wise order of two values, the shorter first on a common prefix.
int compareValues(const std::uint8_t* a, std::uint32_t lengthA, const std::uint8_t* b, std::uint32_t lengthB)
{
    const std::uint32_t common = std::min(lengthA, lengthB);
    const int result = common == 0 ? 0 : std::memcmp(a, b, common);
    if (result != 0)
        return result < 0 ? -1 : 1;
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

std::uint32_t listEntrySize(std::size_t nameLength)
{
    return static_cast<std::uint32_t>((2 * nameLength + 33) & ~std::size_t{7});
}

} // namespace

bool NTFSMFTRecord::findLocation(std::uint32_t type, const std::u16string& name, const std::uint8_t* value,
                                 std::uint32_t valueLength, std::uint32_t& offset, RangeSet::iterator& position)
{
    NTFSFilesystem* volume = getFilesystem();
    NTFSCollationRuleWString names(volume, 2);
    auto rIt = ranges_.begin();
    while (rIt != ranges_.end() && (*rIt)->getType() < type)
        ++rIt;
    for (; rIt != ranges_.end() && (*rIt)->getType() == type; ++rIt) {
        const std::u16string other = (*rIt)->getName();
        const int order = names.compareStrings(other.data(), other.size(), name.data(), name.size());
        if (order < 0)
            continue;
        if (order > 0)
            break;
        if (!duplicatesAllowed(volume, type))
            return false;
        if (!value)
            break;
        TOVRA_ASSERT((*rIt)->isResident());
        const int byValue = compareValues((*rIt)->getValue(), (*rIt)->getValueLength(), value, valueLength);
        if (byValue == 0)
            return false;
        if (byValue > 0)
            break;
    }
    position = rIt;
    offset = rIt == ranges_.end() ? getFirstFreeByte() - 8 : (*rIt)->getOffsetInRecord();
    return true;
}

std::shared_ptr<NTFSResidentAttribute>
NTFSMFTRecord::createResidentAttribute(std::uint32_t type, const std::u16string& name, const std::uint8_t* value,
                                       std::uint32_t valueLength, std::uint16_t flags)
{
    Core::TraceScope trace(kClassName, "createResidentAttribute");
    if (!value)
        valueLength = 0;
    const std::uint32_t size = residentAttributeSize(name.size(), valueLength);
    makeFreeSpace(size, &name, 0, u"");
    std::uint32_t offset = 0;
    RangeSet::iterator position;
    if (!findLocation(type, name, value, valueLength, offset, position))
        return {};
    shiftAttributeAndSuccessors(position, static_cast<std::int32_t>(size));
    NTFSFilesystem* volume = getFilesystem();
    const auto definitions = volume ? volume->getAttributeDefinitions() : nullptr;
    const bool indexed = type == kFileName || (definitions && definitions->mustAttributeBeIndexed(type));
    if (volume && !volume->isCompressionEnabled())
        flags &= 0xFF00;
    auto range = std::make_shared<NTFSResidentAttribute>(this, view_ + offset, type, name, flags,
                                                         getNextAttributeInstance(), value, valueLength, indexed);
    setNextAttributeInstance(static_cast<std::uint16_t>(getNextAttributeInstance() + 1));
    ranges_.insert(position, range);
    dirty_ = true;
    return range;
}

std::shared_ptr<NTFSNonResidentAttributeRange>
NTFSMFTRecord::createNonResidentAttributeRange(std::uint32_t type, const std::u16string& name, std::int64_t lowestVcn,
                                               std::shared_ptr<NTFSExtentList>& runList, const std::uint8_t* value,
                                               std::uint64_t byteLength, std::uint16_t flags)
{
    Core::TraceScope trace(kClassName, "createNonResidentAttributeRange");
    NTFSFilesystem* volume = getFilesystem();
    if (!runList)
        runList = std::make_shared<NTFSExtentList>(volume, lowestVcn);
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t clusters = byteLength / clusterSize + (byteLength % clusterSize != 0 ? 1 : 0);
    if (clusters != 0 && !runList->appendAllocation(static_cast<std::int64_t>(clusters)))
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t size =
        NTFSNonResidentAttributeRange::recordLengthFor(flags, lowestVcn, name.size(), runList->getMappingPairsSize());
    makeFreeSpace(size, &name, 0, u"");
    std::uint32_t offset = 0;
    RangeSet::iterator position;
    if (!findLocation(type, name, value, value ? static_cast<std::uint32_t>(byteLength) : 0, offset, position))
        return {};
    shiftAttributeAndSuccessors(position, static_cast<std::int32_t>(size));
    auto range = std::make_shared<NTFSNonResidentAttributeRange>(
        this, view_ + offset, type, name, flags, getNextAttributeInstance(), runList, value, byteLength);
    setNextAttributeInstance(static_cast<std::uint16_t>(getNextAttributeInstance() + 1));
    ranges_.insert(position, range);
    dirty_ = true;
    return range;
}

void NTFSMFTRecord::shiftAttributeAndSuccessors(RangeSet::iterator position, std::int32_t delta)
{
    const std::uint32_t firstFree = getFirstFreeByte();
    if (position == ranges_.end()) {
        setEnd(static_cast<std::uint32_t>(static_cast<std::int64_t>(firstFree) - 8 + delta));
        return;
    }
    const std::uint32_t from = (*position)->getOffsetInRecord();
    const std::int64_t to = std::int64_t{from} + delta;
    const std::int64_t newFirstFree = std::int64_t{firstFree} + delta;
    if (to < getFirstAttributeOffset() || newFirstFree > getBytesAvailable() || from > firstFree)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::memmove(view_ + to, view_ + from, firstFree - from);
    setFirstFreeByte(static_cast<std::uint32_t>(newFirstFree));
    auto at = static_cast<std::uint32_t>(to);
    for (auto it = position; it != ranges_.end(); ++it)
        at += (*it)->attach(this, view_ + at);
    dirty_ = true;
}

bool NTFSMFTRecord::requestAndAlterAttributeStorageSize(NTFSAttributeRange& range, std::int32_t change)
{
    if (change == 0)
        return true;
    auto it = ranges_.begin();
    while (it != ranges_.end() && it->get() != &range)
        ++it;
    if (it == ranges_.end())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t end = range.getOffsetInRecord() + range.getRecordLength();
    auto next = std::next(it);
    if (next == ranges_.end()) {
        setEnd(static_cast<std::uint32_t>(std::int64_t{end} + change));
        return true;
    }
    // The successors follow this record's old end, whatever its header now says.
    const std::uint32_t firstFree = getFirstFreeByte();
    const std::int64_t to = std::int64_t{end} + change;
    const std::int64_t newFirstFree = std::int64_t{firstFree} + change;
    if (to < range.getOffsetInRecord() || newFirstFree > getBytesAvailable())
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::memmove(view_ + to, view_ + end, firstFree - end);
    setFirstFreeByte(static_cast<std::uint32_t>(newFirstFree));
    auto at = static_cast<std::uint32_t>(to);
    for (; next != ranges_.end(); ++next)
        at += (*next)->attach(this, view_ + at);
    dirty_ = true;
    return true;
}

bool NTFSMFTRecord::makeFreeSpace(std::uint32_t needed, const std::u16string* name, std::uint32_t type,
                                  const std::u16string& nameText)
{
    if (getFreeSpace() >= needed)
        return true;
    Core::TraceScope trace(kClassName, "makeFreeSpace");
    NTFSAttributeRangeCollection* file = owner_;
    NTFSFilesystem* volume = getFilesystem();
    if (file && volume) {
        const auto definitions = volume->getAttributeDefinitions();
        const std::uint32_t threshold = volume->getResidentAttributeThreshold();
        const bool mft = file->getBaseMftRecordNumber() == 0;
        // Each pass acts on the largest attribute that may leave, while that frees bytes.
        for (bool acted = true; acted && getFreeSpace() < needed;) {
            acted = false;
            const std::uint32_t before = getFreeSpace();
            std::vector<std::shared_ptr<NTFSAttributeRange>> largest;
            getLargestAttributes(3, largest);
            for (const auto& candidate : largest) {
                if (!candidate)
                    break;
                const bool small = candidate->getRecordLength() < threshold;
                if (mft) {
                    if (candidate->getType() == kData && (!isBaseRecord() || small))
                        continue;
                } else if (small && !(candidate->getType() == kAttributeList &&
                                      candidate->getOffsetInRecord() + needed + candidate->getRecordLength() + 8 >
                                          getBytesAvailable())) {
                    continue;
                }
                if (candidate->getType() == kIndexRoot) {
                    if (!pushIndexRootDown(file->getBaseMftRecordNumber(), candidate->getName()))
                        continue;
                    acted = getFreeSpace() > before;
                    break;
                }
                if (candidate->isResident()) {
                    if (definitions && definitions->mustAttributeBeResident(candidate->getType()))
                        continue;
                    file->convertAttributeToNonResident(recordNumber_, candidate->getInstance());
                } else if (candidate->getType() != kAttributeList && ranges_.size() >= 2) {
                    file->moveAttributeToOwnRecord(recordNumber_, candidate->getInstance());
                } else {
                    continue;
                }
                acted = getFreeSpace() > before;
                break;
            }
        }
        if (getFreeSpace() >= needed)
            return true;
    }
    // The $MFT base record is never split.
    if (recordNumber_ == 0)
        throwNTFSDiskFull(kSource, __LINE__, 0);
    if (!file || !splitFileRecord(needed, name, type, nameText))
        throwNTFSUnexpectedError(kSource, __LINE__);
    return true;
}

bool NTFSMFTRecord::pushIndexRootDown(std::uint64_t baseRecordNumber, const std::u16string& name)
{
    NTFSFilesystem* volume = getFilesystem();
    NTFSIndexServer* indexes = volume ? volume->getIndexServer() : nullptr;
    if (!indexes || !volume->areIndexRootPushesAllowed())
        return false;
    const NTFSIndexHandle index = indexes->getIndex(baseRecordNumber, name);
    if (!index)
        return false;
    const NTFSIndexCursorHandle cursor = index->getCursor(index);
    // The new allocation's attributes may need room here too: no second push meanwhile.
    const NTFSRootPushGuard guard(volume);
    return cursor->pushRootDown(false);
}

bool NTFSMFTRecord::splitFileRecord(std::uint32_t needed, const std::u16string* name, std::uint32_t type,
                                    const std::u16string& nameText)
{
    Core::TraceScope trace(kClassName, "splitFileRecord");
    NTFSAttributeRangeCollection* file = owner_;
    const std::uint32_t asked = needed;
    std::uint32_t allowance = 0;
    const bool hadList = file->getAttributeListAttribute() != nullptr;
    if (!hadList) {
        allowance = calculateSizeForAttributeList(name) + 24;
        needed += allowance;
    }
    const std::uint32_t available = getBytesAvailable();
    if (needed + 8 > available)
        return false;
    std::uint32_t sizeToStay = (needed + getFirstFreeByte() + 44) / 2;
    if (needed + sizeToStay > available - 8) {
        sizeToStay = available - 8 - needed;
        TOVRA_ASSERT(sizeToStay >= getFirstAttributeOffset());
    }
    const std::uint32_t target = std::max(needed, available - sizeToStay);
    std::vector<std::shared_ptr<NTFSAttributeRange>> moving;
    std::uint32_t freed = getFreeSpace();
    for (auto it = ranges_.rbegin(); it != ranges_.rend() && freed < target; ++it) {
        if ((*it)->getType() == kAttributeList)
            continue;
        moving.push_back(*it);
        freed += (*it)->getRecordLength();
    }
    if (moving.empty() || freed < needed)
        return false;
    bool whole = false;
    if (type != 0) {
        for (const auto& range : moving) {
            if (range->getType() != type || range->getName() != nameText)
                continue;
            // That attribute leaves alone, with more only when the list needs room.
            whole = true;
            const std::shared_ptr<NTFSAttributeRange> chosen = range;
            moving.assign(1, chosen);
            freed = getFreeSpace() + chosen->getRecordLength();
            for (auto it = ranges_.rbegin(); it != ranges_.rend() && freed < allowance; ++it) {
                if (*it == chosen || (*it)->getType() == kAttributeList)
                    continue;
                moving.push_back(*it);
                freed += (*it)->getRecordLength();
            }
            break;
        }
    }
    NTFSMFTRecordHandle extension = file->getNewMFTRecord();
    if (!extension)
        return false;
    extension->setReferenceCount(0);
    extension->setSequenceNumber(getSequenceNumber());
    for (const auto& range : moving)
        if (!extension->transferAttributeIntoRecord(range, true))
            throwNTFSUnexpectedError(kSource, __LINE__);
    dirty_ = true;
    if (hadList)
        file->updateRegistry();
    else
        file->createAttributeList();
    if (whole && extension->getFreeSpace() < asked)
        extension->makeFreeSpace(needed, name, type, nameText);
    return true;
}

std::uint32_t NTFSMFTRecord::calculateSizeForAttributeList(const std::u16string* name) const
{
    std::uint32_t size = 0;
    for (const auto& range : ranges_)
        if (range->getType() != kAttributeList)
            size += listEntrySize(range->getNameLength());
    if (name)
        size += listEntrySize(name->size());
    return size;
}

bool NTFSMFTRecord::transferAttributeIntoRecord(const std::shared_ptr<NTFSAttributeRange>& range, bool remove)
{
    Core::TraceScope trace(kClassName, "transferAttributeIntoRecord");
    const std::uint32_t length = range->getRecordLength();
    makeFreeSpace(length, nullptr, 0, u"");
    std::uint32_t offset = 0;
    RangeSet::iterator position;
    const bool valued = duplicatesAllowed(getFilesystem(), range->getType()) && range->isResident();
    if (!findLocation(range->getType(), range->getName(), valued ? range->getValue() : nullptr,
                      valued ? range->getValueLength() : 0, offset, position))
        return false;
    const std::vector<std::uint8_t> bytes(range->getHeader(), range->getHeader() + length);
    shiftAttributeAndSuccessors(position, static_cast<std::int32_t>(length));
    std::memcpy(view_ + offset, bytes.data(), length);
    if (remove) {
        NTFSMFTRecord* old = range->getMFTRecord();
        if (!old || !old->requestAndAlterAttributeStorageSize(*range, -static_cast<std::int32_t>(length)) ||
            !old->removeAttributeRange(range))
            throwNTFSUnexpectedError(kSource, __LINE__);
    }
    std::shared_ptr<NTFSAttributeRange> copy;
    if (view_[offset + 8] & 1)
        copy = std::make_shared<NTFSNonResidentAttributeRange>(this, view_ + offset);
    else
        copy = std::make_shared<NTFSResidentAttribute>(this, view_ + offset);
    if (!copy->detect())
        throwNTFSUnexpectedError(kSource, __LINE__);
    copy->setInstance(getNextAttributeInstance());
    setNextAttributeInstance(static_cast<std::uint16_t>(getNextAttributeInstance() + 1));
    ranges_.insert(position, copy);
    dirty_ = true;
    return true;
}

void NTFSMFTRecord::loadAttributeRangeListForAttributeListUpdate(RangeSet& out) const
{
    for (const auto& range : ranges_)
        if (range->getType() != kAttributeList)
            out.insert(range);
}

void NTFSMFTRecord::loadAttributeRegistry(NTFSAttributeRangeCollection& collection,
                                          std::vector<std::shared_ptr<NTFSAttribute>>& registry) const
{
    collection.buildRegistry({ranges_.begin(), ranges_.end()}, registry);
}

void NTFSMFTRecord::loadAttributeRangeListForErase(RangeSet& out) const
{
    for (const auto& range : ranges_)
        out.insert(range);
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
