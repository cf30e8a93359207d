/*
 * Presents one NTFS attribute as a single run of bytes although its pieces, the ranges, may lie in
 * several MFT records. The registry lists the ranges by starting VCN and loads each on first use;
 * the first range carries the sizes of the whole attribute. Non-resident reads and writes go from
 * offset to VCN to range. A write settles the length first, then holes, then the gap after the
 * valid data, and copies last. Growth takes clusters, stores their runs in records and then sets
 * the sizes. Rearranging a record can replace range objects, so they are fetched again afterwards.
 */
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
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSAttribute";
constexpr const char* kUncompressedSource = "src/Filesystem/NTFSUncompressedAttribute";
// The low 48 bits of a file reference are the record number, the upper 16 a sequence number:
// 0x0005000000000123 gives record 0x123.
constexpr std::uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
constexpr std::uint32_t kDataType = 0x80;

// An unchecked cast: the caller must have seen that isResident() is false.
NTFSNonResidentAttributeRange& nonResident(NTFSAttributeRange& range)
{
    return static_cast<NTFSNonResidentAttributeRange&>(range);
}

} // namespace

// A value becomes part of the identity only when bytes are given. isSameAttribute() then compares
// it as well, so two attributes of equal type and name can still differ.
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

// A position equal to the size appends. Nothing is sorted here: the caller has to keep the
// starting VCNs ascending, because getRangeForVcn() stops at the first entry that starts too late.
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

// The loaded range stays in its node until releaseRanges(), so repeated calls give the same
// object. Without a collection a range not yet loaded stays null.
std::shared_ptr<NTFSAttributeRange> NTFSAttribute::loadRange(NTFSRangeNode& node)
{
    if (!node.range && file_)
        node.range = file_->getRangeByRecordAndInstance(node.fileReference & kRecordNumberMask, node.instance);
    return node.range;
}

// Finds the last entry that starts at or before the VCN. With starts 0, 100 and 250, VCN 120 gives
// the second entry. A VCN past the end of the last range still gives that range, so a caller must
// check the end itself.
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

std::pair<std::size_t, std::size_t> NTFSAttribute::loadAllRanges()
{
    for (const auto& node : registry_)
        loadRange(*node);
    return {0, registry_.size()};
}

// Returns the half-open index span of the ranges that touch the clusters, having loaded every
// entry up to its end. With starts 0, 100 and 250, VCN 120 and count 50, two entries start at or
// before 170 and the second holds 120, so the result is {1, 2}. An entry starting exactly at vcn +
// count is included. When no entry covers the VCN, both indexes are equal and the span is empty.
std::pair<std::size_t, std::size_t> NTFSAttribute::getRangesForVcnSpan(std::int64_t vcn, std::int64_t count)
{
    std::size_t end = 0;
    while (end < registry_.size() && registry_[end]->startVcn <= vcn + count)
        ++end;
    for (std::size_t i = 0; i < end; ++i)
        loadRange(*registry_[i]);
    // As getRangeForVcn: VCN 0 is the first entry's, else the last entry starting at or before it.
    std::size_t first = end;
    if (!registry_.empty() && (vcn == 0 || registry_.front()->startVcn <= vcn)) {
        first = 0;
        while (vcn != 0 && first + 1 < end && registry_[first + 1]->startVcn <= vcn)
            ++first;
    }
    return {first, std::max(first, end)};
}

// Drops the loaded objects but keeps the entries, so the next access asks the collection again.
// Needed after records changed under the loaded ranges.
void NTFSAttribute::releaseRanges()
{
    for (const auto& node : registry_)
        node->range.reset();
}

// Takes over a newly built registry without losing ranges already loaded. Reference, instance and
// starting VCN must all agree, since an entry that differs in one of them describes another piece.
// The fresh attribute is left with an empty registry.
void NTFSAttribute::adoptRanges(NTFSAttribute& fresh)
{
    for (auto& node : fresh.registry_) {
        for (const auto& old : registry_) {
            if (old->range && old->fileReference == node->fileReference && old->instance == node->instance &&
                old->startVcn == node->startVcn && !node->range) {
                node->range = old->range;
                break;
            }
        }
    }
    registry_ = std::move(fresh.registry_);
    fresh.registry_.clear();
}

bool NTFSAttribute::isSameAttribute(const NTFSAttribute& other) const
{
    return type_ == other.type_ && name_ == other.name_ && hasIdentity_ == other.hasIdentity_ &&
           (!hasIdentity_ || value_ == other.value_);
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

// 0 is also the record number of $MFT, so the result alone does not tell a missing collection
// apart.
std::uint64_t NTFSAttribute::getBaseRecordNumber() const
{
    return file_ ? file_->getBaseMftRecordNumber() : 0;
}

// Each test asks the first range only. An attribute without ranges answers false to all five, so a
// false isResident() does not prove that there are clusters.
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

std::shared_ptr<FilesystemSharedAccessRecord> NTFSAttribute::requestSharedAccess(std::int32_t mode)
{
    Core::TraceScope trace("NTFSAttribute", "requestSharedAccess");
    return shareState_.requestAccess(mode);
}

// Finds where on the volume a value lies that is stored inside its file record. The data of $MFT
// is the row of all records, so the byte position of the value within it leads through the runs of
// $MFT to clusters. Returns the offset of the value in the first cluster, and 0 with no clusters
// when the value is not resident.
std::int64_t NTFSAttribute::getResidentValueClusters(std::vector<std::int64_t>& clusters)
{
    clusters.clear();
    auto first = getFirstRange();
    NTFSFilesystem* volume = getFilesystem();
    if (!first || !first->isResident() || !volume || !first->getMFTRecord() || !volume->getStreamServer())
        return 0;
    const std::uint64_t clusterSize = volume->getBytesPerCluster();
    // With 1024-byte records, record 5, attribute offset 56 and value offset 24, the position is
    // 5200. With 4096-byte clusters that is VCN 1, and the returned offset is 1104.
    const std::uint64_t position =
        std::uint64_t{volume->getBytesPerFileRecord()} * first->getMFTRecord()->getRecordNumber() +
        first->getOffsetInRecord() + first->getValueOffset();
    auto vcn = static_cast<std::int64_t>(position / clusterSize);
    const auto end = static_cast<std::int64_t>((position + first->getValueLength() + clusterSize - 1) / clusterSize);
    // Record 0 is $MFT, and type 0x80 without a name is its data.
    NTFSStreamHandle mft = volume->getStreamServer()->getStreamHandle(0, 0x80, u"");
    if (!mft.hasAttribute())
        throwNTFSUnexpectedError(kSource, __LINE__);
    while (vcn < end) {
        auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(mft.getAttribute()->getRangeForVcn(vcn));
        std::shared_ptr<NTFSExtentList> runs = range ? range->getExtentList() : nullptr;
        NTFSExtentList::Position at;
        // A record that was read must lie in real clusters, so a hole or a missing run here means
        // damaged data.
        if (!runs || !runs->findExtent(vcn, at) || at->second->isVirtual())
            throwNTFSBadDataError(kSource, __LINE__);
        const NTFSExtent& extent = *at->second;
        const std::int64_t stop = std::min(end, extent.getNextVcn());
        // Within a run, VCN and LCN advance together: a run from VCN 0 at LCN 500 puts VCN 1 at
        // LCN 501.
        for (; vcn < stop; ++vcn)
            clusters.push_back(extent.getLcn() + (vcn - extent.getStartVcn()));
    }
    return static_cast<std::int64_t>(position % clusterSize);
}

std::uint64_t NTFSAttribute::getLength()
{
    auto range = getFirstRange();
    return range ? range->getLength() : 0;
}

// For a resident attribute the value length stands for the allocation. setAllocatedLength() relies
// on this when it compares the present size with the wanted one.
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
    // A resident value is charged from its start to the end of its attribute record, padding
    // included: record length 128 and value offset 24 give 104.
    if (range->isResident())
        return range->getRecordLength() - range->getValueOffset();
    auto& first = nonResident(*range);
    // The allocated size of a compressed or sparse attribute also covers its holes; the compressed
    // size counts just the clusters held.
    return first.isCompressedOrSparse() ? first.getCompressedSize() : first.getAllocatedSize();
}

bool NTFSAttribute::setRangeToValue(std::uint8_t value, std::uint64_t offset, std::uint64_t count, bool cached)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "setRangeToValue");
    if (count == 0)
        return true;
    const std::uint64_t cluster = getFilesystem()->getBytesPerCluster();
    // Chunks are at most 131072 bytes and whole clusters where one fits: 4096-byte clusters give
    // the full 131072, while a cluster of 262144 is written in two pieces.
    const std::uint64_t chunk = cluster > 0x20000 ? 0x20000 : 0x20000 - 0x20000 % cluster;
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(count, chunk)), value);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(bytes.size(), count - done);
        // A short write ends the fill with false; the chunks before it stay written.
        if (writeAt(offset + done, bytes.data(), n, cached) != n)
            return false;
        done += n;
    }
    return true;
}

// Keeps the sizes of the first call. updateMetaData() compares with them, and a later snapshot
// would hide a change that has not been published yet.
void NTFSAttribute::takeSizeSnapshot()
{
    if (sizesRecorded_)
        return;
    sizesRecorded_ = true;
    publishedLength_ = getLength();
    publishedSizeOnDisk_ = getAllocatedSizeOnDisk();
}

// Passes the sizes of the unnamed data attribute on to the collection; other types and named
// streams are ignored. Equal sizes are passed on only if the times are to be updated and a write
// or length change was noted, as after overwriting bytes in place.
void NTFSAttribute::updateMetaData(bool updateTimes)
{
    Core::TraceScope trace("NTFSAttribute", "updateMetaData");
    if (type_ != kDataType || !name_.empty() || !file_)
        return;
    const std::uint64_t length = getLength();
    const std::uint64_t sizeOnDisk = getAllocatedSizeOnDisk();
    if (length == publishedLength_ && sizeOnDisk == publishedSizeOnDisk_ && !(updateTimes && lengthChanged_))
        return;
    if (!file_->setUnnamedDataAttributeLength(length, sizeOnDisk, updateTimes))
        throwNTFSUnexpectedError(kSource, __LINE__);
    // Recorded only after the collection accepted the sizes. When the call above throws, the old
    // values stay and the next call tries again.
    publishedLength_ = length;
    publishedSizeOnDisk_ = sizeOnDisk;
    lengthChanged_ = false;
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
    // A started cluster counts in full: 4097 bytes in 4096-byte clusters make 2.
    const std::uint64_t clusters = getLength() / cluster + (getLength() % cluster != 0 ? 1 : 0);
    for (std::int64_t vcn = 0; static_cast<std::uint64_t>(vcn) < clusters;) {
        auto range = getRangeForVcn(vcn);
        if (!range)
            break;
        range->diagnosticDisplay(out);
        // Steps from range to range, not from cluster to cluster, so each range is shown once.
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

// Moves bytes between buffer and clusters, range by range, and either moves all of them or throws.
// It looks at neither the length nor the valid data length, so the caller must have made sure that
// the whole stretch is non-resident and has clusters.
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
        // No progress would repeat the same step for ever, so it counts as bad data.
        if (n == 0)
            throwNTFSBadDataError(kUncompressedSource, __LINE__);
        done += n;
    }
    return done;
}

// Returns fewer bytes than asked for only where the attribute ends, and 0 from the end on. A
// resident value comes out of the record, any other from clusters with zeros added.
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
    // With length 10000 and valid length 6000, a read of 8000 bytes at 5000 is cut to 5000: 1000
    // come from clusters and 4000 are zeros.
    const std::uint64_t stored = offset < valid ? std::min(count, valid - offset) : 0;
    if (stored != 0)
        transfer(true, offset, buffer, stored, cached);
    std::memset(buffer + stored, 0, count - stored);
    return count;
}

// Writes the bytes and makes the attribute longer where needed. The order matters: the length
// brings the allocation, holes get clusters before anything is transferred, and the valid data
// length moves last.
std::uint64_t NTFSUncompressedAttribute::writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count,
                                                 bool cached)
{
    Core::TraceScope trace("NTFSUncompressedAttribute", "writeAt");
    auto first = getFirstRange();
    if (!first || !buffer || count == 0)
        return 0;
    // The old length is kept because a full volume while filling holes has to take the growth
    // back.
    const std::uint64_t length = getLength();
    if (offset + count > length) {
        // A sparse attribute grows by a hole, which the write fills below.
        if (!setLength(offset + count))
            return 0;
        // Growing may have moved the value out of its record, so whether it is resident is asked
        // of a newly fetched range.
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
    // A hole has no clusters to transfer to, so the stretch is given real ones before the write.
    if (isSparse()) {
        try {
            fillHoles(offset, count, cached);
        } catch (const XNTFSDiskFull&) {
            // Nothing written: the length is as it was.
            if (getLength() != length && !setLength(length))
                throwNTFSUnexpectedError(kUncompressedSource, __LINE__);
            throw;
        }
    }
    // Bytes between the initialised size and the write become zeros first.
    const std::uint64_t valid = getValidDataLength();
    if (offset > valid && !setRangeToZero(valid, offset - valid, cached))
        return 0;
    transfer(false, offset, const_cast<std::uint8_t*>(buffer), count, cached);
    // Moved only after the data is in place, so that a transfer that throws leaves the new region
    // reading as zeros. With valid length 4096, a write of 100 bytes at 10000 zeroes 5904 bytes
    // first and ends with a valid length of 10100.
    if (offset + count > valid && !setValidDataLength(offset + count))
        return 0;
    setLengthChanged();
    return count;
}

// Gives clusters to the holes a write touches, in three steps: collect the holes, allocate them,
// then zero the edge clusters that the write covers only in part. Collecting comes first because
// forEachExtent() keeps a position in the run list, which allocation changes.
void NTFSUncompressedAttribute::fillHoles(std::uint64_t offset, std::uint64_t count, bool cached)
{
    const std::uint32_t shift = getFilesystem()->getClusterShift();
    const std::uint64_t cluster = std::uint64_t{1} << shift;
    const auto firstVcn = static_cast<std::int64_t>(offset >> shift);
    // Rounded up to take in a started cluster. With 4096-byte clusters, 8000 bytes at 5000 touch
    // VCN 1 to 3, so endVcn is 4.
    const auto endVcn = static_cast<std::int64_t>((offset + count + cluster - 1) >> shift);
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    forEachExtent(firstVcn, endVcn - firstVcn, [&holes](NTFSExtent& extent, std::int64_t vcn, std::int64_t n) {
        if (extent.isVirtual())
            holes.emplace_back(vcn, n);
    });
    if (holes.empty())
        return;
    // Range by range: a range's runs may have moved since the holes were found.
    const auto allocate = [this](std::int64_t vcn, std::int64_t n, bool real) {
        for (const std::int64_t end = vcn + n; vcn < end;) {
            auto range = getRangeForVcn(vcn);
            if (!range || range->isResident() || range->getNextVcn() <= vcn)
                throwNTFSBadDataError(kUncompressedSource, __LINE__);
            // One change must stay within one range, as setCompressionUnitAllocation() asserts, so
            // a hole that crosses ranges is handled in pieces.
            const std::int64_t piece = std::min(end, range->getNextVcn()) - vcn;
            setCompressionUnitAllocation(vcn, real ? piece : 0, real ? 0 : piece);
            vcn += piece;
        }
    };
    std::size_t filled = 0;
    try {
        for (; filled < holes.size(); ++filled)
            allocate(holes[filled].first, holes[filled].second, true);
    } catch (const XNTFSDiskFull&) {
        // The holes completed before the failing one become holes again, which gives their
        // clusters back.
        for (std::size_t i = 0; i < filled; ++i)
            allocate(holes[i].first, holes[i].second, false);
        throw;
    }
    // Works on the list made before the allocation, since the runs themselves no longer show which
    // clusters are new.
    const auto wasHole = [&holes](std::int64_t vcn) {
        return std::any_of(holes.begin(), holes.end(),
                           [vcn](const auto& hole) { return vcn >= hole.first && vcn < hole.first + hole.second; });
    };
    std::vector<std::int64_t> partial;
    if (offset % cluster != 0)
        partial.push_back(firstVcn);
    // First and last cluster may be the same and must then be listed once: 100 bytes at 5000 give
    // firstVcn 1 and endVcn 2, so VCN 1 is not added again.
    if ((offset + count) % cluster != 0 && (partial.empty() || endVcn - 1 != firstVcn))
        partial.push_back(endVcn - 1);
    std::vector<std::uint8_t> zeros;
    for (const std::int64_t vcn : partial) {
        // Clusters that were there before hold file data around the write and must not be cleared.
        // Only new ones carry foreign leftovers.
        if (!wasHole(vcn))
            continue;
        zeros.resize(static_cast<std::size_t>(cluster));
        transfer(false, static_cast<std::uint64_t>(vcn) << shift, zeros.data(), cluster, cached);
    }
}

// Zeroes a stretch without allocating anything. In a sparse attribute the holes are passed over,
// since they read as zeros already and have no clusters to write to.
bool NTFSUncompressedAttribute::setRangeToZero(std::uint64_t offset, std::uint64_t count, bool cached)
{
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(count, 0x20000)), 0);
    const auto zero = [&](std::uint64_t from, std::uint64_t bytes) {
        for (std::uint64_t done = 0; done < bytes;) {
            const std::uint64_t n = std::min<std::uint64_t>(zeros.size(), bytes - done);
            transfer(false, from + done, const_cast<std::uint8_t*>(zeros.data()), n, cached);
            done += n;
        }
    };
    if (count == 0)
        return true;
    if (!isSparse()) {
        zero(offset, count);
        return true;
    }
    const std::uint32_t shift = getFilesystem()->getClusterShift();
    const std::uint64_t end = offset + count;
    const auto firstVcn = static_cast<std::int64_t>(offset >> shift);
    const auto endVcn = static_cast<std::int64_t>((end + (std::uint64_t{1} << shift) - 1) >> shift);
    forEachExtent(firstVcn, endVcn - firstVcn, [&](NTFSExtent& extent, std::int64_t vcn, std::int64_t n) {
        if (extent.isVirtual())
            return;
        // Cuts the run to the bytes asked for. With 4096-byte clusters, a stretch from 5000 to
        // 13000 and a run over VCN 1 to 3, the fill starts at 5000 and covers 8000 bytes.
        const std::uint64_t from = std::max(offset, static_cast<std::uint64_t>(vcn) << shift);
        zero(from, std::min(end, static_cast<std::uint64_t>(vcn + n) << shift) - from);
    });
    return true;
}

// A resident value has no separate valid length, so the answer is false and nothing changes.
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
    // A false from setResidentLength() is no failure: the value has then moved to clusters with
    // its old length, and the general path below sets the new one.
    if (isSparse() && isResident() && setResidentLength(length))
        return true;
    return setLengthAndAllocation(length);
}

// Rounds up to the unit in which the attribute is allocated. With 4096-byte clusters 5000 becomes
// 8192, with a compression unit of 65536 it becomes 65536, and 0 stays 0. A resident length is not
// rounded.
std::uint64_t NTFSAttribute::roundAllocation(std::uint64_t length)
{
    auto first = getFirstRange();
    if (!first || first->isResident())
        return length;
    const std::uint64_t unit = first->isCompressedOrSparse() && first->getCompressionUnitSize() != 0
                                   ? first->getCompressionUnitSize()
                                   : getFilesystem()->getBytesPerCluster();
    return (length + unit - 1) / unit * unit;
}

// Brings the allocation into line first and sets the length afterwards, so the length does not run
// ahead of the clusters. False means that the allocation could not be changed or that there is no
// range.
bool NTFSAttribute::setLengthAndAllocation(std::uint64_t length)
{
    Core::TraceScope trace("NTFSAttribute", "setLengthAndAllocation");
    auto first = getFirstRange();
    if (!first)
        return false;
    setLengthChanged();
    const std::uint64_t needed = roundAllocation(length);
    const std::uint64_t allocated = getAllocatedLength();
    // Without a cluster server clusters are neither taken nor given back.
    const bool keep = keepAllocation_ || (!first->isResident() && !getFilesystem()->getClusterServer());
    // Keeping the allocation suppresses only a shrink; a growth is carried out in any case.
    if ((allocated < needed || (allocated > needed && !keep)) && !setAllocatedLength(needed, false))
        return false;
    // The allocation change can turn a resident attribute into a non-resident one, so the range
    // and its kind are read again.
    first = getFirstRange();
    // For a resident value the allocation step may already have set this length, and then nothing
    // is left to do.
    if (first->isResident())
        return first->getValueLength() == length || first->setLengthInBytes(length);
    auto& range = nonResident(*first);
    // Unwritten clusters never become valid data.
    const std::uint64_t valid = std::min(range.getInitialisedSize(), length);
    range.setLengthInBytes(length);
    // With 6000 initialised bytes, a length of 10000 leaves the valid length at 6000, and a length
    // of 4000 cuts it to 4000.
    range.setValidDataLength(valid);
    return true;
}

// Changes the length of a value that should stay in its record. True means that the length is set.
// False means that the value did not fit and now lies in clusters with its old length, so the
// caller must still set the new one.
bool NTFSAttribute::setResidentLength(std::uint64_t length)
{
    Core::TraceScope trace("NTFSAttribute", "setResidentLength");
    auto first = getFirstRange();
    if (!first || !first->isResident())
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::uint32_t current = first->getValueLength();
    if (length == current)
        return true;
    if (length > current) {
        // The cap keeps the 32-bit size computation below from overflowing. A capped length is far
        // beyond any record and leads to the conversion.
        const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0x7FFFFFFF));
        const std::uint32_t growth = residentAttributeSize(getName().size(), wanted) - first->getRecordLength();
        if (growth > first->getMFTRecord()->getFreeSpace()) {
            // The value moves to clusters with its bytes; the length stays.
            std::vector<std::uint8_t> value(current);
            // The bytes are saved first because the length then goes to 0, which discards the
            // value in the record. writeAt() puts them back once the attribute has been converted.
            if (static_cast<NTFSResidentAttribute&>(*first).readValue(value.data(), 0, current) != current)
                throwNTFSUnexpectedError(kSource, __LINE__);
            if (!setLengthAndAllocation(0))
                throwNTFSUnexpectedError(kSource, __LINE__);
            first = getFirstRange();
            getCollection()->convertAttributeToNonResident(first->getMFTRecord()->getRecordNumber(),
                                                           first->getInstance());
            if (current != 0 && writeAt(0, value.data(), current, true) != current)
                throwNTFSUnexpectedError(kSource, __LINE__);
            return false;
        }
    }
    if (!setLengthAndAllocation(length))
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (length > current && !getFirstRange()->isResident())
        Core::assertionFailed(kSource, __LINE__, "firstRange->isResident()");
    return true;
}

// Makes the allocation fit the rounded length and leaves setting the length of a non-resident
// attribute to the caller. A resident attribute grows or shrinks in its record if it can, and
// otherwise is converted and grown in clusters. False means that nothing could be allocated, for
// want of a range or a cluster server.
bool NTFSAttribute::setAllocatedLength(std::uint64_t length, bool isVirtual)
{
    Core::TraceScope trace("NTFSAttribute", "setAllocatedLength");
    auto first = getFirstRange();
    if (!first)
        return false;
    NTFSFilesystem* volume = getFilesystem();
    const std::uint32_t shift = volume->getClusterShift();
    length = roundAllocation(length);
    const std::uint64_t current = getAllocatedLength();
    if (length == current)
        return true;
    if (length < current) {
        // Looks up the range that holds the last byte to be kept. 8192 bytes in 4096-byte clusters
        // end in VCN 1, hence the length - 1.
        auto range = getRangeForVcn(length == 0 ? 0 : static_cast<std::int64_t>((length - 1) >> shift));
        if (range && range->isResident()) {
            if (!range->setLengthInBytes(length))
                throwNTFSUnexpectedError(kSource, __LINE__);
            return true;
        }
        return shrinkAllocation(length);
    }
    auto range = getRangeForVcn(current == 0 ? 0 : static_cast<std::int64_t>((current - 1) >> shift));
    if (!range)
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (range->isResident()) {
        NTFSMFTRecord* record = range->getMFTRecord();
        const auto definitions = volume->getAttributeDefinitions();
        const bool mustStay = definitions && definitions->mustAttributeBeResident(getType());
        // Attribute records grow in steps of 8 bytes: going from 10 to 20 bytes means from 16 to
        // 24, a growth of 8.
        const std::uint64_t growth = ((length + 7) & ~std::uint64_t{7}) - ((current + 7) & ~std::uint64_t{7});
        if (length < volume->getBytesPerFileRecord() &&
            (growth <= record->getFreeSpace() ||
             range->getRecordLength() + growth < volume->getResidentAttributeThreshold() || mustStay)) {
            // Making room may rearrange the record and push this very attribute out to clusters.
            // It is therefore fetched again, and if no longer resident it goes on to the cluster
            // growth below.
            record->makeFreeSpace(static_cast<std::uint32_t>(growth), nullptr, getType(), getName());
            range = getFirstRange();
            if (range->isResident()) {
                if (!range->setLengthInBytes(length))
                    throwNTFSUnexpectedError(kSource, __LINE__);
                return true;
            }
        } else {
            // Clusters are needed: without a cluster server nothing changes.
            if (mustStay || !volume->getClusterServer())
                return false;
            getCollection()->convertAttributeToNonResident(record->getRecordNumber(), range->getInstance());
        }
        // The first rounding saw a resident attribute and changed nothing. Now that it has
        // clusters, the length must be a whole number of them.
        length = roundAllocation(length);
        return isCompressedOrSparse() ? growVirtualAllocation(length) : growAllocation(length);
    }
    if (isVirtual || range->isCompressedOrSparse())
        return growVirtualAllocation(length);
    return growAllocation(length);
}

// The space one attribute may take in a record. In the reduced form some is held back for $MFT
// once it has an attribute list; other files get the same value either way.
std::uint32_t NTFSAttribute::availableRecordSize(bool reduced)
{
    NTFSFilesystem* volume = getFilesystem();
    std::uint32_t available = volume->getMaximumAttributeSize();
    if (reduced && getBaseRecordNumber() == 0 && getCollection()->getAttributeListAttribute())
        available -= volume->getBaseRecordReserveAfterHeader();
    return available;
}

// Real clusters come from the cluster server, so nothing is tried without one. Growth by a hole
// takes no clusters and has no such test.
bool NTFSAttribute::growAllocation(std::uint64_t length)
{
    if (!getFilesystem()->getClusterServer())
        return false;
    return growAllocationBy(length, false);
}

bool NTFSAttribute::growVirtualAllocation(std::uint64_t length)
{
    return growAllocationBy(length, true);
}

// Appends either real clusters or one hole behind the last range. The new runs are built in a list
// of their own first, so a full volume shows up before any record is changed.
bool NTFSAttribute::growAllocationBy(std::uint64_t length, bool isVirtual)
{
    NTFSFilesystem* volume = getFilesystem();
    const std::uint32_t shift = volume->getClusterShift();
    const std::uint64_t current = getAllocatedLength();
    if (length == current)
        return true;
    auto last = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getLastRange());
    if (!last)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // With 4096-byte clusters, VCN 2 as the last one held and a wanted length of 20480, the real
    // growth is 4 - 2 = 2 clusters. The virtual one is the difference of the sizes, (20480 -
    // 12288) >> 12, also 2.
    const std::int64_t add = isVirtual ? static_cast<std::int64_t>((length - current) >> shift)
                                       : static_cast<std::int64_t>((length - 1) >> shift) - last->getLastVcn();
    if (add <= 0)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // The cluster after the last one held is the hint for real clusters, the
    // value of a virtual run.
    std::int64_t next = 0;
    NTFSExtentList::Position position;
    // An empty range ends before it starts and has no last run to look up; the hint then stays 0.
    if (last->getLastVcn() >= last->getStartVcn() && last->findExtent(last->getLastVcn(), position) &&
        !position->second->isVirtual())
        next = position->second->getNextLcn();
    NTFSExtentList runs(volume, last->getLastVcn() + 1, 0, isVirtual ? 0 : next);
    // A full volume raises XNTFSDiskFull with nothing taken; $MFT grows into its zone.
    if (isVirtual)
        runs.appendVirtualAllocation(next, add);
    else if (getBaseRecordNumber() == 0 && getType() == 0x80)
        runs.appendAllocationFromMFTZone(add);
    else
        runs.appendAllocation(add);
    return placeNewRuns(std::move(last), runs, current, length);
}

// Stores runs whose clusters are already taken, and sets the allocated size last. If no record can
// be had for them, the attribute is cut back to its former allocation and the exception goes on to
// the caller.
bool NTFSAttribute::placeNewRuns(std::shared_ptr<NTFSNonResidentAttributeRange> last, NTFSExtentList& runs,
                                 std::uint64_t current, std::uint64_t length)
{
    bool split = false;
    try {
        split = growNonResidentMetaData(std::move(last), runs);
    } catch (const XNTFSDiskFull&) {
        // Ranges may already have been placed in new records. The registry must know them before
        // the shrink, which finds the ranges to cut through it.
        getCollection()->updateRegistry();
        if (!shrinkAllocation(current))
            throwNTFSUnexpectedError(kSource, __LINE__);
        throw;
    }
    // A split put ranges into other records, which the registry does not list yet.
    if (split)
        getCollection()->updateRegistry();
    auto first = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getFirstRange());
    if (!first)
        throwNTFSUnexpectedError(kSource, __LINE__);
    first->setAllocatedSize(length);
    return true;
}

// Works out how many bytes of mapping pairs the range may hold, and through needed the record
// length this takes. If all runs fit, it is their full size. If not, needed becomes the available
// size and the pairs get what the header and name leave: 900 available with an offset of 72 give
// 828.
std::uint32_t NTFSAttribute::mappingPairsBudget(NTFSNonResidentAttributeRange& range, const NTFSExtentList* more,
                                                std::uint32_t available, std::uint32_t& needed)
{
    std::shared_ptr<NTFSExtentList> own = range.getExtentList();
    const std::uint32_t size =
        more ? own->getCombinedMappingPairsSize(*more, available + 1) : own->getMappingPairsSize();
    const std::uint32_t offset =
        NTFSNonResidentAttributeRange::recordLengthFor(range.getFlags(), range.getStartVcn(), getName().size(), 0);
    needed =
        NTFSNonResidentAttributeRange::recordLengthFor(range.getFlags(), range.getStartVcn(), getName().size(), size);
    if (needed <= available)
        return size;
    needed = available;
    return available - offset;
}

// Lets a range grow to the needed record length, by clearing space in its record or by moving it
// to a record of its own. An attribute list, type 0x20, is not moved. The caller must go on with
// the returned range, as the one passed in may have been replaced.
std::shared_ptr<NTFSNonResidentAttributeRange>
NTFSAttribute::makeRoomForRange(std::shared_ptr<NTFSNonResidentAttributeRange> range, std::uint32_t needed)
{
    const std::int64_t startVcn = range->getStartVcn();
    NTFSMFTRecord* record = range->getMFTRecord();
    // Needed must exceed the present record length, or the unsigned difference wraps round. Both
    // callers test this before the call.
    const std::uint32_t growth = needed - range->getRecordLength();
    // Moved when it cannot grow where it is and has company; a range in an
    // extension record of $MFT is never moved.
    const bool move = getType() != 0x20 && growth > record->getFreeSpace() && record->getRangeCount() > 1 &&
                      (getBaseRecordNumber() != 0 || record->getRecordNumber() == 0);
    // A split of $MFT's data leaves the runs from the VCN it gives in the new record.
    const std::int64_t vcn =
        move ? getCollection()->moveAttributeToOwnRecord(record->getRecordNumber(), range->getInstance())
             : (record->makeFreeSpace(growth, nullptr, getType(), getName()), startVcn);
    // Looked up by VCN because the old object may no longer belong to the record.
    auto again = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getRangeForVcn(vcn));
    if (!again)
        throwNTFSUnexpectedError(kSource, __LINE__);
    return again;
}

// Spreads the remaining runs over extension records, one range in each, until the list is empty.
// Each range takes as many runs as its mapping pairs budget allows. When no further record can be
// had, the runs not yet placed are still in the list and the caller must give them back.
void NTFSAttribute::placeRunsInNewRecords(std::int64_t next, std::uint16_t flags, NTFSExtentList& runs)
{
    NTFSAttributeRangeCollection* file = getCollection();
    const bool mftData = getBaseRecordNumber() == 0 && getType() == 0x80;
    while (runs.getExtentCount() != 0) {
        NTFSMFTRecordHandle extension = mftData ? file->getNewReservedMFTRecord() : file->getNewMFTRecord();
        if (!extension)
            throwNTFSDiskFull(kSource, __LINE__, 0);
        std::shared_ptr<NTFSExtentList> empty;
        auto fresh = extension->createNonResidentAttributeRange(getType(), getName(), next, empty, nullptr, 0, flags);
        if (!fresh)
            throwNTFSUnexpectedError(kSource, __LINE__);
        std::uint32_t needed = 0;
        const std::uint32_t budget = mappingPairsBudget(*fresh, &runs, availableRecordSize(false), needed);
        // The space is cleared before the runs are added, so that the mapping pairs can grow in
        // place.
        if (needed > fresh->getRecordLength())
            extension->makeFreeSpace(needed - fresh->getRecordLength(), nullptr, getType(), getName());
        fresh->appendExtents(runs, budget);
        // The budget was worked out for just these runs, so a remainder means that the computation
        // went wrong.
        if (fresh->growMappingPairsToSizeAndReturnRemainder(budget))
            throwNTFSUnexpectedError(kSource, __LINE__);
        // The next range starts right behind this one, which keeps the VCNs free of gaps across
        // the records.
        next = fresh->getLastVcn() + 1;
    }
}

// Adds the runs to the given range and puts what does not fit into new records. Returns true when
// such records were made, which tells the caller to update the registry.
bool NTFSAttribute::growNonResidentMetaData(std::shared_ptr<NTFSNonResidentAttributeRange> range, NTFSExtentList& runs)
{
    // Taken before the runs are handed over, because appendExtents() empties the list.
    const std::int64_t target = range->getLastVcn() + runs.getVirtualLength();
    // Releases only runs not placed in any range yet. Those already placed are released by
    // placeNewRuns() through its shrink.
    const auto giveBack = [&runs]() {
        if (runs.getExtentCount() != 0) {
            std::int64_t released = 0;
            runs.releaseAllocation(runs.getStartVcn(), released);
        }
    };
    while (range->getLastVcn() < target) {
        std::uint32_t needed = 0;
        const std::uint32_t budget = mappingPairsBudget(*range, &runs, availableRecordSize(true), needed);
        if (needed > range->getRecordLength()) {
            try {
                range = makeRoomForRange(std::move(range), needed);
            } catch (const XNTFSDiskFull&) {
                giveBack();
                throw;
            }
        }
        range->appendExtents(runs, budget);
        if (range->growMappingPairsToSizeAndReturnRemainder(budget))
            throwNTFSUnexpectedError(kSource, __LINE__);
        if (range->getLastVcn() >= target)
            break;
        // The rest goes into ranges of new extension records.
        try {
            placeRunsInNewRecords(range->getLastVcn() + 1, range->getFlags(), runs);
        } catch (const XNTFSDiskFull&) {
            giveBack();
            throw;
        }
        return true;
    }
    return false;
}

// Writes the runs of a range back to its record after they were changed in memory. A range that
// has grown too long gets more room first, and what still does not fit goes into new records.
void NTFSAttribute::fitRangeToRecord(std::shared_ptr<NTFSNonResidentAttributeRange> range)
{
    std::uint32_t needed = 0;
    std::uint32_t budget = mappingPairsBudget(*range, nullptr, availableRecordSize(true), needed);
    if (needed > range->getRecordLength()) {
        // A move rebuilds the range from its record: the changed runs go with it.
        const std::shared_ptr<NTFSExtentList> runs = range->getExtentList();
        NTFSNonResidentAttributeRange* before = range.get();
        range = makeRoomForRange(std::move(range), needed);
        if (range.get() != before)
            range->setExtentList(runs);
        budget = mappingPairsBudget(*range, nullptr, availableRecordSize(true), needed);
    }
    // The range keeps what fits and hands back the rest. Those runs are then in no record, so a
    // full volume at this point is raised as an unexpected error.
    if (auto rest = range->growMappingPairsToSizeAndReturnRemainder(budget)) {
        try {
            placeRunsInNewRecords(range->getLastVcn() + 1, range->getFlags(), *rest);
        } catch (const XNTFSDiskFull&) {
            throwNTFSUnexpectedError(kSource, __LINE__);
        }
        getCollection()->updateRegistry();
    }
}

// Walks the clusters from vcn on and calls visit once per run, with the part that lies inside the
// stretch. For VCN 5, count 10 and runs over 0 to 7 and 8 to 19, the calls get (5, 3) and (8, 7).
// The visitor must not change the runs, since the position in the list is used again afterwards.
void NTFSAttribute::forEachExtent(std::int64_t vcn, std::int64_t count,
                                  const std::function<void(NTFSExtent&, std::int64_t, std::int64_t)>& visit)
{
    const std::int64_t end = vcn + count;
    std::shared_ptr<NTFSAttributeRange> range;
    NTFSNonResidentAttributeRange* runs = nullptr;
    NTFSExtentList::Position position;
    while (vcn < end) {
        // The next run of the same range is tried first. At the end of a range, or where the runs
        // do not join up, the range is looked up again by VCN.
        if (!runs || !runs->nextExtent(position) || position->second->getStartVcn() != vcn) {
            range = getRangeForVcn(vcn);
            if (!range || range->isResident())
                throwNTFSBadDataError(kSource, __LINE__);
            runs = &nonResident(*range);
            if (!runs->findExtent(vcn, position) || position->second->getStartVcn() > vcn)
                throwNTFSBadDataError(kSource, __LINE__);
        }
        NTFSExtent& extent = *position->second;
        const std::int64_t n = std::min(end, extent.getNextVcn()) - vcn;
        // A run that does not reach past vcn would keep the loop from advancing.
        if (n <= 0)
            throwNTFSBadDataError(kSource, __LINE__);
        visit(extent, vcn, n);
        vcn += n;
    }
}

// Replaces the content of the attribute by the given clusters. It is made non-resident or emptied
// first, so the runs become its whole allocation, starting at VCN 0 in the order given.
void NTFSAttribute::assignClusterRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs,
                                      std::uint64_t length)
{
    Core::TraceScope trace("NTFSAttribute", "assignClusterRuns");
    NTFSClusterServer* clusters = getFilesystem()->getClusterServer();
    if (clusters != nullptr && !clusters->getMFTZoneReservation())
        clusters->detectMFTZoneReservation();
    auto first = getFirstRange();
    if (!first)
        throwNTFSUnexpectedError(kSource, __LINE__);
    if (first->isResident())
        first = getCollection()->convertAttributeToNonResident(first->getMFTRecord()->getRecordNumber(),
                                                               first->getInstance());
    else if (!setLength(0))
        throwNTFSUnexpectedError(kSource, __LINE__);
    auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(first);
    if (!range)
        throwNTFSUnexpectedError(kSource, __LINE__);
    std::uint64_t bytes = 0;
    for (const auto& [lcn, count] : runs) {
        range->getExtentList()->appendExtent(lcn, count, false, false);
        // Runs of 2 and 3 clusters of 4096 bytes add up to 20480.
        bytes += static_cast<std::uint64_t>(count) << getFilesystem()->getClusterShift();
    }
    fitRangeToRecord(range);
    // A move to make room rebuilt the first range.
    range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getFirstRange());
    if (!range)
        throwNTFSUnexpectedError(kSource, __LINE__);
    range->setAllocatedSize(bytes);
    if (!range->setLengthInBytes(length))
        throwNTFSUnexpectedError(kSource, __LINE__);
    lengthChanged_ = true;
}

// Turns the stretch from vcn into real clusters followed by a hole, either of which may be 0 long.
// fillHoles() uses it with only one of them set, to fill a hole or to restore it.
void NTFSAttribute::setCompressionUnitAllocation(std::int64_t vcn, std::int64_t real, std::int64_t sparse)
{
    Core::TraceScope trace("NTFSAttribute", "setCompressionUnitAllocation");
    auto range = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getRangeForVcn(vcn));
    if (!range)
        throwNTFSUnexpectedError(kSource, __LINE__);
    // Only the run list of this one range is edited, so the stretch must not reach beyond it.
    if (vcn < range->getStartVcn() || vcn + real + sparse > range->getNextVcn())
        Core::assertionFailed(kSource, __LINE__,
                              "iStartVcn >= range->getStartVcn() && ( (U64)iStartVcn + logicalLength + "
                              "virtualLength ) <= (U64)range->getNextVcn()");
    std::int64_t change = 0;
    try {
        std::int64_t step = 0;
        if (real != 0)
            range->getExtentList()->replaceAllocationRange(vcn, real, false, step);
        // The steps add up to the net number of clusters gained or lost, from which the compressed
        // size is corrected below.
        change += step;
        step = 0;
        if (sparse != 0)
            range->getExtentList()->replaceAllocationRange(vcn + real, sparse, true, step);
        change += step;
    } catch (const XNTFSDiskFull&) {
        // Decoded again from the unchanged record.
        range->discardExtents();
        throw;
    }
    fitRangeToRecord(range);
    auto first = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getFirstRange());
    if (first && first->isCompressedOrSparse()) {
        // The compressed size of the whole attribute is kept in its first range, whichever range
        // was changed. 65536 bytes and a change of +4 clusters of 4096 give 81920.
        const auto bytes = static_cast<std::int64_t>(first->getCompressedSize()) +
                           change * static_cast<std::int64_t>(getFilesystem()->getBytesPerCluster());
        if (bytes < 0)
            Core::assertionFailed(kSource, __LINE__, "(S64)existingAllocatedBytes >= 0");
        first->setCompressedSize(static_cast<std::uint64_t>(bytes));
    }
}

// Gives back the clusters from length on, removes ranges left empty and corrects the sizes in the
// first range. The length must already be rounded to whole clusters, because the shift cuts off
// any remainder.
bool NTFSAttribute::shrinkAllocation(std::uint64_t length)
{
    NTFSFilesystem* volume = getFilesystem();
    NTFSAttributeRangeCollection* file = getCollection();
    const std::uint32_t shift = volume->getClusterShift();
    auto lastRange = getLastRange();
    if (!lastRange)
        throwNTFSUnexpectedError(kSource, __LINE__);
    const std::int64_t lastVcn = lastRange->getLastVcn();
    const auto firstFree = static_cast<std::int64_t>(length >> shift);
    std::int64_t freed = 0;
    // Empties a range past the first out of its record, retiring the record when it holds nothing more.
    const auto drop = [this, file](const std::shared_ptr<NTFSAttributeRange>& range) {
        NTFSMFTRecord* record = range->getMFTRecord();
        const std::uint64_t number = record->getRecordNumber();
        if (!range->removeFromRecord() || !record->removeAttributeRange(range))
            throwNTFSUnexpectedError(kSource, __LINE__);
        // Its entry leaves the registry with it.
        for (std::size_t i = 0; i < registry_.size(); ++i) {
            if (registry_[i]->range == range) {
                removeRange(i);
                break;
            }
        }
        // Tested after the range was taken out: a record that still holds other ranges has to
        // stay.
        if (record->getRangeCount() == 0)
            file->retireMFTRecord(number);
    };
    // The ranges are collected before any is cut, because drop() removes registry entries and the
    // lookup by VCN depends on them.
    std::vector<std::shared_ptr<NTFSAttributeRange>> ranges;
    for (std::int64_t vcn = firstFree; vcn <= lastVcn;) {
        auto range = getRangeForVcn(vcn);
        if (!range || range->isResident())
            break;
        ranges.push_back(range);
        vcn = range->getLastVcn() + 1;
    }
    for (const auto& range : ranges) {
        auto& nonres = nonResident(*range);
        // The cut falls inside a range or at its start. For a cut at VCN 120 and ranges starting
        // at 100 and 250, the first loses everything from 120 on and the second all its runs.
        const std::int64_t from = std::max(firstFree, nonres.getStartVcn());
        std::int64_t released = 0;
        // The mapping pairs are shortened first and the clusters released after, so none is given
        // back while the range still lists it.
        if (auto cut = nonres.truncateMappingPairsUpToVcnAndReturnRemainder(from))
            cut->releaseAllocation(cut->getStartVcn(), released);
        freed += released;
        // An emptied range leaves its record, except the one at VCN 0, which must stay because it
        // carries the sizes of the attribute.
        if (from == nonres.getStartVcn() && nonres.getStartVcn() != 0)
            drop(range);
    }
    // The loaded ranges are let go, so what follows works on ranges fetched anew.
    releaseRanges();
    if (getType() != 0x20)
        file->updateRegistry();
    auto first = std::dynamic_pointer_cast<NTFSNonResidentAttributeRange>(getFirstRange());
    if (!first)
        throwNTFSUnexpectedError(kSource, __LINE__);
    first->setAllocatedSize(length);
    if (first->isCompressedOrSparse()) {
        const std::uint64_t existing = first->getCompressedSize();
        if (existing < (static_cast<std::uint64_t>(freed) << shift))
            Core::assertionFailed(kSource, __LINE__,
                                  "existingAllocatedBytes >= ( totalDeallocated << "
                                  "getFilesystem()->getClusterShift() )");
        // freed counts clusters: 3 of them at 4096 bytes lower the compressed size by 12288. The
        // test above keeps the unsigned subtraction from wrapping round.
        first->setCompressedSize(existing - (static_cast<std::uint64_t>(freed) << shift));
    }
    return true;
}

} // namespace Tovra::Filesystem
