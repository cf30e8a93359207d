// One attribute of one file as a whole: its type, name, the registry of its
// ranges over the file's FILE records and the byte stream they hold.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Share/FilesystemShareState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttributeRange;
class NTFSAttributeRangeCollection;
class NTFSExtent;
class NTFSExtentList;
class NTFSFilesystem;
class NTFSNonResidentAttributeRange;

class NTFSAttribute : public NTFSDiagnosticComponentTemplate {
public:
    struct NTFSRangeNode {
        std::uint64_t fileReference = 0;
        std::uint16_t instance = 0;
        std::int64_t startVcn = 0;
        std::shared_ptr<NTFSAttributeRange> range;
    };

    NTFSAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type, const std::u16string& name,
                  const std::uint8_t* value, std::uint32_t valueLength);
    ~NTFSAttribute() override;

    // Refused changes return false; nothing is changed then.
    virtual bool setLength(std::uint64_t length) = 0;
    // Reads stop at the length; bytes past the initialised size read as zeros.
    virtual std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool cached) = 0;
    virtual std::uint64_t writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count,
                                  bool cached) = 0;
    virtual bool setRangeToValue(std::uint8_t value, std::uint64_t offset, std::uint64_t count, bool cached);

    void appendRange(std::uint64_t fileReference, std::uint16_t instance, std::int64_t startVcn);
    void insertRange(std::size_t position, std::uint64_t fileReference, std::uint16_t instance, std::int64_t startVcn);
    void removeRange(std::size_t position);
    std::shared_ptr<NTFSRangeNode> getRange(std::size_t position) const;
    std::uint32_t getRangeCount() const { return static_cast<std::uint32_t>(registry_.size()); }
    std::shared_ptr<NTFSAttributeRange> getRangeForVcn(std::int64_t vcn);
    std::shared_ptr<NTFSAttributeRange> getFirstRange();
    std::shared_ptr<NTFSAttributeRange> getLastRange();
    // Every entry's range loaded; the registry positions [first, end).
    std::pair<std::size_t, std::size_t> loadAllRanges();
    // From the entry whose range holds the VCN (none: first = end) up to the
    // first entry that starts past VCN + count; the entries before that
    // end, from the registry's start, have their ranges loaded.
    std::pair<std::size_t, std::size_t> getRangesForVcnSpan(std::int64_t vcn, std::int64_t count);
    void releaseRanges();
    // Takes the range entries of an equal attribute, keeping the ranges
    // already loaded for entries that did not change.
    void adoptRanges(NTFSAttribute& fresh);
    // Same type, name and, for repeatable types, identity value.
    bool isSameAttribute(const NTFSAttribute& other) const;
    // Kept in the registry while it has no range (during a conversion).
    void adjustConversionCount(bool up) { up ? ++conversionCount_ : --conversionCount_; }
    bool isBeingConverted() const { return conversionCount_ != 0; }
    // Deleted by the stream handle that lets it go last.
    void markDeletePending() { deletePending_ = true; }
    bool isDeletePending() const { return deletePending_; }
    // A grant of the mode (1 exclusive, else shared); empty when it
    // conflicts with the streams open on the attribute.
    std::shared_ptr<FilesystemSharedAccessRecord> requestSharedAccess(std::int32_t mode);
    // Where a resident value lies: the clusters of $MFT that hold it, and
    // the offset of the value in the first; none and 0 when non-resident.
    std::int64_t getResidentValueClusters(std::vector<std::int64_t>& clusters);

    std::uint32_t getType() const { return type_; }
    const std::u16string& getName() const { return name_; }
    std::uint16_t getInstance() const;
    std::uint64_t getFileReference() const;
    NTFSAttributeRangeCollection* getCollection() const { return file_; }
    NTFSFilesystem* getFilesystem() const;
    std::uint64_t getBaseRecordNumber() const;
    bool isResident();
    bool isCompressed();
    bool isEncrypted();
    bool isSparse();
    bool isCompressedOrSparse();
    std::uint64_t getLength();
    std::uint64_t getAllocatedLength();
    std::uint64_t getValidDataLength();
    std::uint64_t getAllocatedSizeOnDisk();
    const std::uint8_t* getValue() const { return value_.data(); }
    std::uint32_t getValueLength() const { return static_cast<std::uint32_t>(value_.size()); }
    void setKeepAllocation(bool keep) { keepAllocation_ = keep; }
    bool getKeepAllocation() const { return keepAllocation_; }
    void setLengthChanged() { lengthChanged_ = true; }

    // The sizes last written into the file's $FILE_NAME values and keys.
    std::uint64_t getPublishedLength() const { return publishedLength_; }
    std::uint64_t getPublishedSizeOnDisk() const { return publishedSizeOnDisk_; }
    void setPublishedLength(std::uint64_t length) { publishedLength_ = length; }
    void setPublishedSizeOnDisk(std::uint64_t size) { publishedSizeOnDisk_ = size; }
    // The first call takes the sizes as published; later calls do nothing.
    void takeSizeSnapshot();
    // The unnamed $DATA's sizes, when they differ from the published ones
    // or (with updateTimes) when it was written, into every name of the
    // file and its key in the parent; with updateTimes also the times.
    void updateMetaData(bool updateTimes);

    // The length with the allocation it needs: grown into new clusters or
    // records, shrunk giving clusters back unless the allocation is kept.
    // The initialised size never rises over unwritten clusters.
    bool setLengthAndAllocation(std::uint64_t length);
    // False when a type that must stay resident would outgrow its record,
    // or when there is no cluster server to take clusters from.
    bool setAllocatedLength(std::uint64_t length, bool isVirtual);
    // The length of a resident attribute while its record has the room;
    // otherwise the value moves to clusters, keeping its bytes and its
    // length, and the result is false: the caller sets the new length
    // through the non-resident path.
    bool setResidentLength(std::uint64_t length);
    // The unit at the VCN gets real clusters first and sparse ones after;
    // a full volume leaves the run list as its record holds it.
    void setCompressionUnitAllocation(std::int64_t vcn, std::int64_t real, std::int64_t sparse);

    // The range's changed runs written to its record, moved or spread over
    // new extension records when they no longer fit.
    void fitRangeToRecord(std::shared_ptr<NTFSNonResidentAttributeRange> range);
    // The attribute placed over runs (first cluster, count) that already
    // hold its data, with that length; the clusters stay the caller's.
    void assignClusterRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& runs, std::uint64_t length);
    // visit(extent, vcn, n) for each extent's part of the count VCNs from
    // vcn, in order, across the ranges; a VCN no extent maps is damage.
    void forEachExtent(std::int64_t vcn, std::int64_t count,
                       const std::function<void(NTFSExtent&, std::int64_t, std::int64_t)>& visit);

    // Writes every record of the file; false when one was not written.
    bool flush();
    std::ostream& diagnosticDisplay(std::ostream& out) override;

protected:
    void setIdentityValue(const std::uint8_t* value, std::uint32_t length) { value_.assign(value, value + length); }
    bool hasIdentityValue() const { return hasIdentity_; }

protected:
    bool growAllocation(std::uint64_t length);
    bool growVirtualAllocation(std::uint64_t length);
    bool growAllocationBy(std::uint64_t length, bool isVirtual);
    // Places the runs after the range's own, in its record while they fit,
    // else in ranges of new extension records; true when it split.
    bool growNonResidentMetaData(std::shared_ptr<NTFSNonResidentAttributeRange> range, NTFSExtentList& runs);
    // The runs added after the last range, the allocated size set; a full
    // volume or MFT on the way takes the allocation back to what it was.
    bool placeNewRuns(std::shared_ptr<NTFSNonResidentAttributeRange> last, NTFSExtentList& runs, std::uint64_t current,
                      std::uint64_t length);
    bool shrinkAllocation(std::uint64_t length);
    std::uint32_t availableRecordSize(bool reduced);

private:
    std::shared_ptr<NTFSAttributeRange> loadRange(NTFSRangeNode& node);
    std::uint64_t roundAllocation(std::uint64_t length);
    // The mapping-pairs bytes the range may use for its runs and more, and
    // the record length they need, within the available size.
    std::uint32_t mappingPairsBudget(NTFSNonResidentAttributeRange& range, const NTFSExtentList* more,
                                     std::uint32_t available, std::uint32_t& needed);
    std::shared_ptr<NTFSNonResidentAttributeRange>
    makeRoomForRange(std::shared_ptr<NTFSNonResidentAttributeRange> range, std::uint32_t needed);
    void placeRunsInNewRecords(std::int64_t next, std::uint16_t flags, NTFSExtentList& runs);

    NTFSAttributeRangeCollection* file_;
    std::uint32_t type_;
    std::u16string name_;
    std::vector<std::shared_ptr<NTFSRangeNode>> registry_;
    bool keepAllocation_ = false;
    bool lengthChanged_ = false;
    bool sizesRecorded_ = false;
    std::uint64_t publishedLength_ = 0;
    std::uint64_t publishedSizeOnDisk_ = 0;
    bool hasIdentity_ = false;
    std::uint32_t conversionCount_ = 0;
    FilesystemShareState shareState_;
    bool deletePending_ = false;
    std::vector<std::uint8_t> value_;
};

// Ordinary and sparse attributes.
class NTFSUncompressedAttribute : public NTFSAttribute {
public:
    NTFSUncompressedAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type, const std::u16string& name,
                              const std::uint8_t* value, std::uint32_t valueLength);
    ~NTFSUncompressedAttribute() override;

    bool setLength(std::uint64_t length) override;
    std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool cached) override;
    std::uint64_t writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count, bool cached) override;

protected:
    // The clusters the ranges map, from the offset on, within the allocation.
    std::uint64_t transfer(bool read, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool cached);
    bool setValidDataLength(std::uint64_t length);
    // Zeros over the clusters that hold the bytes; holes stay holes.
    bool setRangeToZero(std::uint64_t offset, std::uint64_t count, bool cached);

private:
    // Clusters for the holes under the bytes, all or none: a full volume
    // raises XNTFSDiskFull with the holes as they were. The parts of a
    // filled cluster the bytes leave read as zeros, as in the hole.
    void fillHoles(std::uint64_t offset, std::uint64_t count, bool cached);
};

} // namespace Tovra::Filesystem
