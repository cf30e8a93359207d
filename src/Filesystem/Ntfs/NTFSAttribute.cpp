#include "Filesystem/Ntfs/NTFSAttribute.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSAttribute";
constexpr const char* kUncompressedSource = "src/Filesystem/NTFSUncompressedAttribute";
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;

NTFSNonResidentAttributeRange& nonResident(NTFSAttributeRange& range)
{
    return static_cast<NTFSNonResidentAttributeRange&>(range);
}

} // namespace

NTFSAttribute::NTFSAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type, const std::u16string& name,
                             const std::uint8_t* value, std::uint32_t valueLength)
    : file_(file), type_(type), name_(name), hasIdentity_(value != nullptr && valueLength != 0)
{
    if (value && valueLength != 0)
        value_.assign(value, value + valueLength);
}

NTFSAttribute::~NTFSAttribute() = default;

void NTFSAttribute::appendRange(std::uint64_t fileReference, std::uint16_t instance, std::int64_t startVcn)
{
    insertRange(registry_.size(), fileReference, instance, startVcn);
}

void NTFSAttribute::insertRange(std::size_t position, std::uint64_t fileReference, std::uint16_t instance,
                                std::int64_t startVcn)
{
    if (position > registry_.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    auto node = std::make_shared<NTFSRangeNode>();
    node->fileReference = fileReference;
    node->instance = instance;
    node->startVcn = startVcn;
    registry_.insert(registry_.begin() + static_cast<std::ptrdiff_t>(position), node);
}

void NTFSAttribute::removeRange(std::size_t position)
{
    if (position >= registry_.size())
        throwNTFSUnexpectedError(kSource, __LINE__);
    registry_.erase(registry_.begin() + static_cast<std::ptrdiff_t>(position));
}

std::shared_ptr<NTFSAttribute::NTFSRangeNode> NTFSAttribute::getRange(std::size_t position) const
{
    return position < registry_.size() ? registry_[position] : nullptr;
}

std::shared_ptr<NTFSAttributeRange> NTFSAttribute::loadRange(NTFSRangeNode& node)
{
    if (!node.range && file_)
        node.range = file_->getRangeByRecordAndInstance(node.fileReference & kRecordNumberMask, node.instance);
    return node.range;
}

std::shared_ptr<NTFSAttributeRange> NTFSAttribute::getRangeForVcn(std::int64_t vcn)
{
    if (!file_ || registry_.empty())
        return nullptr;
    if (vcn == 0)
        return loadRange(*registry_.front());
    NTFSRangeNode* found = nullptr;
    for (const auto& node : registry_) {
        if (node->startVcn > vcn)
            break;
        found = node.get();
    }
    return found ? loadRange(*found) : nullptr;
}

std::shared_ptr<NTFSAttributeRange> NTFSAttribute::getFirstRange()
{
    return registry_.empty() ? nullptr : loadRange(*registry_.front());
}

std::shared_ptr<NTFSAttributeRange> NTFSAttribute::getLastRange()
{
    return registry_.empty() || !file_ ? nullptr : loadRange(*registry_.back());
}

void NTFSAttribute::releaseRanges()
{
    for (const auto& node : registry_)
        node->range.reset();
}

std::uint16_t NTFSAttribute::getInstance() const
{
    return registry_.empty() ? 0 : registry_.front()->instance;
}

std::uint64_t NTFSAttribute::getFileReference() const
{
    return registry_.empty() ? 0 : registry_.front()->fileReference;
}

NTFSFilesystem* NTFSAttribute::getFilesystem() const
{
    return file_ ? file_->getFilesystem() : nullptr;
}

std::uint64_t NTFSAttribute::getBaseRecordNumber() const
{
    return file_ ? file_->getBaseMftRecordNumber() : 0;
}

#define TOVRA_FIRST_RANGE_TEST(name)                                                                                   \
    bool NTFSAttribute::name()                                                                                         \
    {                                                                                                                  \
        auto range = getFirstRange();                                                                                  \
        return range && range->name();                                                                                 \
    }
TOVRA_FIRST_RANGE_TEST(isResident)
TOVRA_FIRST_RANGE_TEST(isCompressed)
TOVRA_FIRST_RANGE_TEST(isEncrypted)
TOVRA_FIRST_RANGE_TEST(isSparse)
TOVRA_FIRST_RANGE_TEST(isCompressedOrSparse)
#undef TOVRA_FIRST_RANGE_TEST

std::uint64_t NTFSAttribute::getLength()
{
    auto range = getFirstRange();
    return range ? range->getLength() : 0;
}

std::uint64_t NTFSAttribute::getAllocatedLength()
{
    auto range = getFirstRange();
    if (!range)
        return 0;
    return range->isResident() ? range->getValueLength() : nonResident(*range).getAllocatedSize();
}

std::uint64_t NTFSAttribute::getValidDataLength()
{
    auto range = getFirstRange();
    if (!range)
        return 0;
    return range->isResident() ? range->getValueLength() : nonResident(*range).getInitialisedSize();
}

std::uint64_t NTFSAttribute::getAllocatedSizeOnDisk()
{
    auto range = getFirstRange();
    if (!range)
        return 0;
    if (range->isResident())
        return range->getRecordLength() - range->getValueOffset();
    auto& first = nonResident(*range);
    return first.isCompressedOrSparse() ? first.getCompressedSize() : first.getAllocatedSize();
}

bool NTFSAttribute::setRangeToValue(std::uint8_t value, std::uint64_t offset, std::uint64_t count, bool cached)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "setRangeToValue");
    if (count == 0)
        return true;
    const std::uint64_t cluster = getFilesystem()->getBytesPerCluster();
    const std::uint64_t chunk = cluster > 0x20000 ? 0x20000 : 0x20000 - 0x20000 % cluster;
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(count, chunk)), value);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(bytes.size(), count - done);
        if (writeAt(offset + done, bytes.data(), n, cached) != n)
            return false;
        done += n;
    }
    return true;
}

bool NTFSAttribute::flush()
{
    Core::TraceScope trace("NTFSAttribute", "flush");
    return file_ && file_->flush();
}

std::ostream& NTFSAttribute::diagnosticDisplay(std::ostream& out)
{
    auto first = getFirstRange();
    out << "Attribute Registry for ";
    if (!first)
        return out << "\n";
    const std::u16string typeName = first->getTypeName();
    const std::u16string name = first->getName();
    out << std::string(typeName.begin(), typeName.end()) << " [" << std::string(name.begin(), name.end()) << "]\n";
    const std::uint64_t cluster = getFilesystem()->getBytesPerCluster();
    const std::uint64_t clusters = getLength() / cluster + (getLength() % cluster != 0 ? 1 : 0);
    for (std::int64_t vcn = 0; static_cast<std::uint64_t>(vcn) < clusters;) {
        auto range = getRangeForVcn(vcn);
        if (!range)
            break;
        range->diagnosticDisplay(out);
        vcn = range->getLastVcn() + 1;
    }
    return out;
}

NTFSUncompressedAttribute::NTFSUncompressedAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type,
                                                     const std::u16string& name, const std::uint8_t* value,
                                                     std::uint32_t valueLength)
    : NTFSAttribute(file, type, name, value, valueLength)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "Constructor");
}

NTFSUncompressedAttribute::~NTFSUncompressedAttribute()
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "Destructor");
}

std::uint64_t NTFSUncompressedAttribute::transfer(bool read, std::uint64_t offset, std::uint8_t* buffer,
                                                  std::uint64_t count, bool cached)
{
    const std::uint32_t shift = getFilesystem()->getClusterShift();
    std::uint64_t done = 0;
    while (done < count) {
        auto range = getRangeForVcn(static_cast<std::int64_t>((offset + done) >> shift));
        if (!range || range->isResident())
            throwNTFSBadDataError(kUncompressedSource, __LINE__);
        const std::uint64_t n =
            nonResident(*range).IOPrimitive(read, offset + done, buffer + done, count - done, cached);
        if (n == 0)
            throwNTFSBadDataError(kUncompressedSource, __LINE__);
        done += n;
    }
    return done;
}

std::uint64_t NTFSUncompressedAttribute::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count,
                                                bool cached)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "readAt");
    auto first = getFirstRange();
    if (!first || !buffer || count == 0)
        return 0;
    const std::uint64_t length = getLength();
    if (offset >= length)
        return 0;
    count = std::min(count, length - offset);
    if (first->isResident())
        return static_cast<NTFSResidentAttribute&>(*first).readValue(buffer, static_cast<std::uint32_t>(offset),
                                                                     static_cast<std::uint32_t>(count));
    // Up to the length, never short: past the initialised size the bytes are zeros.
    const std::uint64_t valid = std::min(getValidDataLength(), length);
    const std::uint64_t stored = offset < valid ? std::min(count, valid - offset) : 0;
    if (stored != 0)
        transfer(true, offset, buffer, stored, cached);
    std::memset(buffer + stored, 0, count - stored);
    return count;
}

std::uint64_t NTFSUncompressedAttribute::writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count,
                                                 bool cached)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "writeAt");
    auto first = getFirstRange();
    if (!first || !buffer || count == 0)
        return 0;
    if (offset + count > getLength()) {
        TOVRA_ASSERT(!isSparse());
        if (!setLength(offset + count))
            return 0;
        first = getFirstRange();
    }
    if (first->isResident()) {
        auto& resident = static_cast<NTFSResidentAttribute&>(*first);
        const std::uint32_t written =
            resident.writeValue(buffer, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(count), cached);
        if (written == count && hasIdentityValue())
            setIdentityValue(buffer, written);
        setLengthChanged();
        return written;
    }
    TOVRA_ASSERT(!isSparse());
    // Bytes between the initialised size and the write become zeros first.
    const std::uint64_t valid = getValidDataLength();
    if (offset > valid && !setRangeToZero(valid, offset - valid, cached))
        return 0;
    transfer(false, offset, const_cast<std::uint8_t*>(buffer), count, cached);
    if (offset + count > valid && !setValidDataLength(offset + count))
        return 0;
    setLengthChanged();
    return count;
}

bool NTFSUncompressedAttribute::setRangeToZero(std::uint64_t offset, std::uint64_t count, bool cached)
{
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(count, 0x20000)), 0);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(zeros.size(), count - done);
        transfer(false, offset + done, const_cast<std::uint8_t*>(zeros.data()), n, cached);
        done += n;
    }
    return true;
}

bool NTFSUncompressedAttribute::setValidDataLength(std::uint64_t length)
{
    auto first = getFirstRange();
    if (!first || first->isResident())
        return false;
    nonResident(*first).setValidDataLength(length);
    return true;
}

bool NTFSUncompressedAttribute::setLength(std::uint64_t length)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "setLength");
    return setLengthWithinAllocation(length);
}

bool NTFSUncompressedAttribute::setLengthWithinAllocation(std::uint64_t length)
{
    auto first = getFirstRange();
    if (!first)
        return false;
    const std::uint64_t old = getLength();
    if (length == old)
        return true;
    if (first->isResident()) {
        NTFSMFTRecord* record = first->getMFTRecord();
        const std::uint32_t now = first->getRecordLength();
        const std::uint64_t wanted = residentAttributeSize(
            first->getNameLength(), static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFF)));
        if (length <= 0xFFFFFFFF && (wanted <= now || wanted - now <= record->getFreeSpace())) {
            first->setLengthInBytes(length);
            setLengthChanged();
            return true;
        }
        // A value that no longer fits its record moves to clusters of its own.
        if (!convertToNonResident())
            return false;
        first = getFirstRange();
    }
    auto& range = nonResident(*first);
    if (length > range.getAllocatedSize() && !growAllocation(range, length))
        return false;
    // Unwritten clusters never become valid data.
    const std::uint64_t valid = std::min(range.getInitialisedSize(), length);
    range.setLengthInBytes(length);
    range.setValidDataLength(valid);
    setLengthChanged();
    return true;
}

bool NTFSUncompressedAttribute::convertToNonResident()
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "convertToNonResident");
    auto first = getFirstRange();
    NTFSFilesystem* volume = getFilesystem();
    NTFSClusterServer* clusters = volume->getClusterServer();
    const auto definitions = volume->getAttributeDefinitions();
    // A file over several records would need its attribute list rewritten: not here.
    if (!first || !first->isResident() || !clusters || getCollection()->getAttributeListAttribute() ||
        getCollection()->getMFTRecordCount() != 1 || (definitions && definitions->mustAttributeBeResident(getType())))
        return false;
    NTFSMFTRecord* record = first->getMFTRecord();
    const std::uint32_t valueLength = first->getValueLength();
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t needed = (valueLength + clusterSize - 1) / clusterSize;
    // Room for the new header with a run list of a few runs, and the clusters, before anything changes.
    constexpr std::uint32_t kRunListAllowance = 4 * 18;
    const std::uint32_t header =
        NTFSNonResidentAttributeRange::recordLengthFor(first->getFlags(), 0, getName().size(), kRunListAllowance);
    if (header > record->getFreeSpace() + first->getRecordLength() || needed > clusters->getFreeClusters())
        return false;
    const std::vector<std::uint8_t> value(first->getValue(), first->getValue() + valueLength);
    const std::uint16_t flags = first->getFlags();
    if (!record->requestAndAlterAttributeStorageSize(*first, -static_cast<std::int32_t>(first->getRecordLength())) ||
        !record->removeAttributeRange(first))
        throwNTFSUnexpectedError(kUncompressedSource, __LINE__);
    std::shared_ptr<NTFSExtentList> runs;
    auto range =
        record->createNonResidentAttributeRange(getType(), getName(), 0, runs, value.data(), valueLength, flags);
    if (!range)
        throwNTFSUnexpectedError(kUncompressedSource, __LINE__);
    auto node = getRange(0);
    node->instance = range->getInstance();
    node->range = range;
    setLengthChanged();
    return true;
}

bool NTFSUncompressedAttribute::growAllocation(NTFSNonResidentAttributeRange& range, std::uint64_t length)
{
    NTFSFilesystem* volume = getFilesystem();
    // One range of plain clusters, with a cluster server to take them from.
    if (!volume->getClusterServer() || getRangeCount() != 1 || range.isCompressedOrSparse())
        return false;
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    const std::uint64_t have = range.getAllocatedSize() / clusterSize;
    const std::uint64_t want = (length + clusterSize - 1) / clusterSize;
    std::shared_ptr<NTFSExtentList> runs = range.getExtentList();
    if (static_cast<std::uint64_t>(runs->getVirtualLength()) != have)
        return false;
    // Raises XNTFSDiskFull with nothing taken when the clusters are not there.
    runs->appendAllocation(static_cast<std::int64_t>(want - have));
    NTFSMFTRecord* record = range.getMFTRecord();
    const std::uint32_t needed = NTFSNonResidentAttributeRange::recordLengthFor(
        range.getFlags(), range.getStartVcn(), range.getNameLength(), runs->getMappingPairsSize());
    if (needed > range.getRecordLength() && needed - range.getRecordLength() > record->getFreeSpace()) {
        // The longer run list does not fit the record: the clusters go back.
        std::int64_t released = 0;
        runs->releaseAllocation(static_cast<std::int64_t>(have), released);
        return false;
    }
    if (range.growMappingPairsToSizeAndReturnRemainder(0xFFFF))
        throwNTFSUnexpectedError(kUncompressedSource, __LINE__);
    range.setAllocatedSize(want * clusterSize);
    return true;
}

} // namespace Tovra::Filesystem
