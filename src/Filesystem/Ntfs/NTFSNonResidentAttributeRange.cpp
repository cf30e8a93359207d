#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"

#include <ostream>

namespace Tovra::Filesystem {

using namespace NTFSAttributeHeader;
using Core::loadLittleEndian16;
using Core::loadLittleEndian64;
using Core::storeLittleEndian16;
using Core::storeLittleEndian64;

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSNonResidentAttributeRange";
constexpr const char* kClassName = "NTFSNonResidentAttributeRange";
} // namespace

std::uint32_t NTFSNonResidentAttributeRange::recordLengthFor(std::uint16_t flags, std::int64_t startVcn,
                                                             std::size_t nameLength, std::uint32_t mappingPairsSize)
{
    const std::uint32_t header = (flags & 0x80FF) != 0 && startVcn == 0 ? kCompressedNonResidentSize : kNonResidentSize;
    const std::uint32_t offset = header + ((2 * static_cast<std::uint32_t>(nameLength & 0xFF) + 7) & ~7u);
    return offset + ((mappingPairsSize + 7) & ~7u);
}

NTFSNonResidentAttributeRange::NTFSNonResidentAttributeRange(NTFSMFTRecord* record, std::uint8_t* header)
    : NTFSAttributeRange(record, header)
{
    Core::TraceScope trace(kClassName, "Constructor from persistence");
}

NTFSNonResidentAttributeRange::NTFSNonResidentAttributeRange(NTFSMFTRecord* record, std::uint8_t* header,
                                                             std::uint32_t type, const std::u16string& name,
                                                             std::uint16_t flags, std::uint16_t instance,
                                                             const std::shared_ptr<NTFSExtentList>& runList,
                                                             const std::uint8_t* initialBytes, std::uint64_t byteCount)
    : NTFSAttributeRange(record, header, type, name, true, flags, instance,
                         recordLengthFor(flags, runList->getStartVcn(), name.size(), runList->getMappingPairsSize()),
                         runList->getStartVcn())
{
    Core::TraceScope trace(kClassName, "Constructor create");
    runList_ = runList;
    runList_->setAttributeRange(this);
    const std::int64_t start = runList_->getStartVcn();
    storeLittleEndian64(header + kStartingVcn, static_cast<std::uint64_t>(start));
    storeLittleEndian64(header + kLastVcn, static_cast<std::uint64_t>(start + runList_->getVirtualLength() - 1));
    const std::uint32_t mappingPairsOffset = recordLengthFor(flags, start, name.size(), 0);
    storeLittleEndian16(header + kMappingPairsOffset, static_cast<std::uint16_t>(mappingPairsOffset));
    const std::uint64_t clusterSize = getFilesystem() ? getFilesystem()->getBytesPerCluster() : 0;
    if (start == 0) {
        storeLittleEndian64(header + kAllocatedSize,
                            static_cast<std::uint64_t>(runList_->getVirtualLength()) * clusterSize);
        storeLittleEndian64(header + kDataSize, byteCount);
        storeLittleEndian64(header + kInitialisedSize, byteCount);
    }
    if (flags & 0x80FF) {
        if (flags & kFlagCompressionMask)
            header[kCompressionUnit] = 4;
        if (start == 0)
            storeLittleEndian64(header + kCompressedSize, loadLittleEndian64(header + kAllocatedSize));
    }
    if (!runList_->write(this))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (initialBytes && byteCount != 0 &&
        IOPrimitive(false, 0, const_cast<std::uint8_t*>(initialBytes), byteCount, true) != byteCount)
        throwNTFSUnexpectedError(kSource, __LINE__);
    markDirty();
}

NTFSNonResidentAttributeRange::~NTFSNonResidentAttributeRange()
{
    Core::TraceScope trace(kClassName, "Destructor");
}

bool NTFSNonResidentAttributeRange::detect()
{
    const std::uint32_t length = getRecordLength();
    if (length < kNonResidentSize)
        throwNTFSBadDataError(kSource, __LINE__);
    const std::uint16_t pairs = getValueOffset();
    const std::int64_t start = getStartVcn();
    const std::int64_t last = getLastVcn();
    if (pairs < kNonResidentSize || pairs > length || start < 0 || last < start - 1)
        throwNTFSBadDataError(kSource, __LINE__);
    if (isCompressedOrSparse() && start == 0 && length < kCompressedNonResidentSize)
        throwNTFSBadDataError(kSource, __LINE__);
    // The first range's sizes are the attribute's: no more data than clusters.
    if (start == 0 && getLength() > getAllocatedSize())
        throwNTFSBadDataError(kSource, __LINE__);
    runList_ = std::make_shared<NTFSExtentList>(getFilesystem(), start, last - start + 1, 0);
    needsDecode_ = true;
    return NTFSAttributeRange::detect();
}

std::int64_t NTFSNonResidentAttributeRange::getStartVcn() const
{
    return static_cast<std::int64_t>(loadLittleEndian64(getHeader() + kStartingVcn));
}

std::int64_t NTFSNonResidentAttributeRange::getLastVcn() const
{
    return static_cast<std::int64_t>(loadLittleEndian64(getHeader() + kLastVcn));
}

bool NTFSNonResidentAttributeRange::setLengthInBytes(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setLengthInBytes");
    storeLittleEndian64(getHeader() + kDataSize, length);
    storeLittleEndian64(getHeader() + kInitialisedSize, length);
    markDirty();
    return true;
}

std::uint64_t NTFSNonResidentAttributeRange::getLength() const
{
    return loadLittleEndian64(getHeader() + kDataSize);
}

std::uint8_t* NTFSNonResidentAttributeRange::getValue() const
{
    return getHeader() + getValueOffset();
}

std::uint32_t NTFSNonResidentAttributeRange::getValueLength() const
{
    return getRecordLength() - getValueOffset();
}

std::uint16_t NTFSNonResidentAttributeRange::getValueOffset() const
{
    return loadLittleEndian16(getHeader() + kMappingPairsOffset);
}

void NTFSNonResidentAttributeRange::ensureDecoded()
{
    if (decodeFailed_)
        throwNTFSBadDataError(kSource, __LINE__);
    if (!needsDecode_)
        return;
    needsDecode_ = false;
    if (!runList_->detect(this)) {
        // Kept failed: a partial list must never be written back.
        decodeFailed_ = true;
        runList_->clear();
        throwNTFSBadDataError(kSource, __LINE__);
    }
}

std::shared_ptr<NTFSExtentList> NTFSNonResidentAttributeRange::getExtentList()
{
    ensureDecoded();
    return runList_;
}

bool NTFSNonResidentAttributeRange::findExtent(std::int64_t vcn, NTFSExtentList::Position& position)
{
    ensureDecoded();
    return runList_->findExtent(vcn, position);
}

bool NTFSNonResidentAttributeRange::nextExtent(NTFSExtentList::Position& position)
{
    return runList_->nextExtent(position);
}

std::uint32_t NTFSNonResidentAttributeRange::getMappingPairsLength() const
{
    return NTFSExtent::getMappingPairsEncodedLength(getValue(), getValueLength());
}

std::uint64_t NTFSNonResidentAttributeRange::IOPrimitive(bool read, std::uint64_t offset, std::uint8_t* buffer,
                                                         std::uint64_t count, bool cached)
{
    Core::TraceScope trace(kClassName, "IOPrimitive");
    const NTFSFilesystem* volume = getFilesystem();
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t end = static_cast<std::uint64_t>(getLastVcn() + 1) * clusterSize;
    if (offset >= end)
        return 0;
    if (offset + count > end)
        count = end - offset;
    std::int64_t vcn = static_cast<std::int64_t>(offset / clusterSize);
    NTFSExtentList::Position position;
    if (!findExtent(vcn, position))
        return 0;
    auto moveOn = [&]() {
        if (position->second->getEndVcn() < vcn && !nextExtent(position))
            throwNTFSBadDataError(kSource, __LINE__);
        if (position->second->getStartVcn() > vcn)
            throwNTFSBadDataError(kSource, __LINE__);
    };
    std::uint64_t rest = count;
    const std::uint64_t within = offset % clusterSize;
    if (within != 0) {
        moveOn();
        const auto n = static_cast<std::uint32_t>(std::min(rest, clusterSize - within));
        const std::uint32_t done =
            read ? position->second->readBytesAt(vcn, static_cast<std::uint32_t>(within), buffer, n, cached)
                 : position->second->writeBytesAt(vcn, static_cast<std::uint32_t>(within), buffer, n, cached);
        if (done == 0)
            return 0;
        buffer += n;
        rest -= n;
        ++vcn;
    }
    while (rest >= clusterSize) {
        moveOn();
        const std::int64_t n =
            std::min(static_cast<std::int64_t>(rest / clusterSize), position->second->getNextVcn() - vcn);
        const std::int64_t done = read ? position->second->readClustersAt(vcn, buffer, n, cached)
                                       : position->second->writeClustersAt(vcn, buffer, n, cached);
        if (done == 0)
            return 0;
        buffer += static_cast<std::uint64_t>(n) * clusterSize;
        rest -= static_cast<std::uint64_t>(n) * clusterSize;
        vcn += n;
    }
    if (rest != 0) {
        moveOn();
        const auto n = static_cast<std::uint32_t>(rest);
        const std::uint32_t done = read ? position->second->readBytesAt(vcn, 0, buffer, n, cached)
                                        : position->second->writeBytesAt(vcn, 0, buffer, n, cached);
        if (done == 0)
            return 0;
    }
    return count;
}

void NTFSNonResidentAttributeRange::appendExtents(NTFSExtentList& other, std::uint32_t budget)
{
    ensureDecoded();
    runList_->appendExtents(other, budget);
}

std::shared_ptr<NTFSExtentList>
NTFSNonResidentAttributeRange::rewriteMappingPairs(const std::shared_ptr<NTFSExtentList>& remainder)
{
    const std::int64_t start = getStartVcn();
    storeLittleEndian64(getHeader() + kLastVcn, static_cast<std::uint64_t>(start + runList_->getVirtualLength() - 1));
    if (!resizeRecord(recordLengthFor(getFlags(), start, getNameLength(), runList_->getMappingPairsSize())))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (!runList_->write(this))
        throwNTFSUnexpectedError(kSource, __LINE__);
    markDirty();
    return remainder;
}

std::shared_ptr<NTFSExtentList>
NTFSNonResidentAttributeRange::growMappingPairsToSizeAndReturnRemainder(std::uint32_t budget)
{
    ensureDecoded();
    return rewriteMappingPairs(runList_->splitAtSize(budget));
}

std::shared_ptr<NTFSExtentList>
NTFSNonResidentAttributeRange::truncateMappingPairsUpToVcnAndReturnRemainder(std::int64_t vcn)
{
    ensureDecoded();
    return rewriteMappingPairs(runList_->splitAtVcn(vcn));
}

void NTFSNonResidentAttributeRange::setExtentList(const std::shared_ptr<NTFSExtentList>& runList)
{
    Core::TraceScope trace(kClassName, "setExtentList");
    runList_ = runList;
    runList_->setAttributeRange(this);
    storeLittleEndian64(getHeader() + kLastVcn,
                        static_cast<std::uint64_t>(getStartVcn() + runList_->getVirtualLength() - 1));
    markDirty();
    needsDecode_ = false;
    decodeFailed_ = false;
}

void NTFSNonResidentAttributeRange::releaseAllocationRange(std::int64_t vcn, std::int64_t count, std::int64_t& released)
{
    released = 0;
    if (!getHeader())
        return;
    try {
        ensureDecoded();
    } catch (const XNTFSBadDataError&) {
        throwNTFSUnexpectedError(kSource, __LINE__);
    }
    runList_->releaseAllocationRange(vcn, count, released);
    if (vcn == getStartVcn())
        storeLittleEndian64(getHeader() + kStartingVcn, static_cast<std::uint64_t>(runList_->getStartVcn()));
    else
        storeLittleEndian64(getHeader() + kLastVcn, static_cast<std::uint64_t>(vcn - 1));
    markDirty();
}

void NTFSNonResidentAttributeRange::discardExtents()
{
    runList_->clear();
    if (!decodeFailed_)
        needsDecode_ = true;
}

void NTFSNonResidentAttributeRange::setValidDataLength(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setValidDataLength");
    storeLittleEndian64(getHeader() + kInitialisedSize, length);
    markDirty();
}

void NTFSNonResidentAttributeRange::setAllocatedSize(std::uint64_t bytes)
{
    storeLittleEndian64(getHeader() + kAllocatedSize, bytes);
    markDirty();
}

std::uint64_t NTFSNonResidentAttributeRange::getAllocatedSize() const
{
    return loadLittleEndian64(getHeader() + kAllocatedSize);
}

std::uint64_t NTFSNonResidentAttributeRange::getInitialisedSize() const
{
    return loadLittleEndian64(getHeader() + kInitialisedSize);
}

std::uint64_t NTFSNonResidentAttributeRange::getCompressedSize() const
{
    if (!(isCompressedOrSparse() && getStartVcn() == 0))
        return 0;
    return loadLittleEndian64(getHeader() + kCompressedSize);
}

void NTFSNonResidentAttributeRange::setCompressedSize(std::uint64_t bytes)
{
    if (isCompressedOrSparse() && getStartVcn() == 0) {
        storeLittleEndian64(getHeader() + kCompressedSize, bytes);
        markDirty();
    }
}

std::ostream& NTFSNonResidentAttributeRange::diagnosticDisplay(std::ostream& out)
{
    ensureDecoded();
    writeRangeLine(out);
    out << " Non" << '\n';
    out << "                (fsize " << static_cast<std::uint32_t>(getLength()) << '\n';
    out << "                (asize " << static_cast<std::uint32_t>(getAllocatedSize()) << '\n';
    out << std::dec << '\n';
    runList_->diagnosticDisplay(out);
    return out;
}

} // namespace Tovra::Filesystem
