// One FILE record of the MFT in memory, free of its update sequence
// fix-ups, with the ordered set of the attribute ranges that lie in it.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSStreamServer;
using NTFSRecordBuffer = std::shared_ptr<std::vector<std::uint8_t>>;
class NTFSAttribute;
class NTFSAttributeRange;
class NTFSAttributeRangeCollection;
class NTFSExtentList;
class NTFSFilesystem;
class NTFSNonResidentAttributeRange;
class NTFSResidentAttribute;

struct NTFSAttributeRangeLess {
    bool operator()(const std::shared_ptr<NTFSAttributeRange>& a, const std::shared_ptr<NTFSAttributeRange>& b) const;
};

class NTFSMFTRecord : public NTFSDiagnosticComponentTemplate {
public:
    using RangeSet = std::multiset<std::shared_ptr<NTFSAttributeRange>, NTFSAttributeRangeLess>;

    static constexpr std::uint16_t kFlagInUse = 0x0001;
    static constexpr std::uint16_t kFlagIndexed = 0x0002;

    NTFSMFTRecord(NTFSStreamServer* streamServer, std::uint64_t recordNumber);
    // A dirty record is written back; a failure is logged (a destructor
    // cannot report it).
    ~NTFSMFTRecord() override;

    bool detect();
    bool detectByClusterNo(std::uint64_t clusterNumber);
    bool detectForReuse();
    bool initialise();
    void initialiseHeader();
    // Fresh packed headers in count consecutive records of the buffer.
    static void initialiseBufferWithHeaders(std::uint8_t* buffer, std::uint32_t count, std::uint32_t recordSize);
    // Copies a record image that carries no fix-ups.
    bool set(const std::uint8_t* image);
    // Writes a dirty record; the record stays dirty when the write fails.
    bool writeToDisk(bool cached);

    std::uint64_t getLsn() const;
    void setLsn(std::uint64_t value);
    std::uint16_t getSequenceNumber() const;
    void setSequenceNumber(std::uint16_t value);
    std::uint16_t getReferenceCount() const;
    void setReferenceCount(std::uint16_t value);
    std::uint16_t getFirstAttributeOffset() const;
    void setFirstAttributeOffset(std::uint16_t value);
    std::uint16_t getFlags() const;
    void setFlags(std::uint16_t value);
    std::uint32_t getFirstFreeByte() const;
    void setFirstFreeByte(std::uint32_t value);
    std::uint32_t getBytesAvailable() const;
    void setBytesAvailable(std::uint32_t value);
    std::uint64_t getBaseRecordReference() const;
    void setBaseRecordReference(std::uint64_t value);
    std::uint64_t getBaseRecordNumber() const;
    std::uint16_t getNextAttributeInstance() const;
    void setNextAttributeInstance(std::uint16_t value);

    std::uint64_t getRecordNumber() const { return recordNumber_; }
    std::uint64_t getFileReference() const;
    std::uint32_t getFreeSpace() const;
    std::uint8_t* getBuffer() const { return view_; }
    std::size_t getRangeCount() const { return ranges_.size(); }
    bool isInUse() const { return (getFlags() & kFlagInUse) != 0; }
    bool isRecordReferencedByIndexEntry() const { return (getFlags() & kFlagIndexed) != 0; }
    bool isRecordBaad() const { return (status_ & 1) != 0; }
    bool isBaseRecord() const;
    bool isDirty() const { return dirty_; }
    NTFSStreamServer* getStreamServer() const { return streamServer_; }
    NTFSFilesystem* getFilesystem() const;
    void setDirty() { dirty_ = true; }
    // The file the record belongs to while it holds the record; not owned.
    NTFSAttributeRangeCollection* getOwner() const { return owner_; }
    void setOwner(NTFSAttributeRangeCollection* owner) { owner_ = owner; }
    void setEnd(std::uint32_t offset);

    bool loadAttributeRanges();
    bool removeAttributeRange(const std::shared_ptr<NTFSAttributeRange>& range);
    std::shared_ptr<NTFSAttributeRange> findRange(std::uint32_t type, const std::u16string& name) const;
    std::shared_ptr<NTFSAttributeRange> findRangeByInstance(std::uint16_t instance) const;
    std::shared_ptr<NTFSAttributeRange> getRange(std::size_t index) const;
    void getLargestAttributes(std::size_t count, std::vector<std::shared_ptr<NTFSAttributeRange>>& out) const;
    // Placement of attributes in the record, in attribute order.
    // Where a new attribute goes: false for a second attribute of a type
    // and name that allow no duplicate, or an equal duplicate value.
    bool findLocation(std::uint32_t type, const std::u16string& name, const std::uint8_t* value,
                      std::uint32_t valueLength, std::uint32_t& offset, RangeSet::iterator& position);
    // Empty when the attribute may not be added.
    std::shared_ptr<NTFSResidentAttribute> createResidentAttribute(std::uint32_t type, const std::u16string& name,
                                                                   const std::uint8_t* value, std::uint32_t valueLength,
                                                                   std::uint16_t flags);
    std::shared_ptr<NTFSNonResidentAttributeRange>
    createNonResidentAttributeRange(std::uint32_t type, const std::u16string& name, std::int64_t lowestVcn,
                                    std::shared_ptr<NTFSExtentList>& runList, const std::uint8_t* value,
                                    std::uint64_t byteLength, std::uint16_t flags);
    // Moves the attribute at the position, its successors and the end
    // marker by delta bytes; the caller has made the room.
    void shiftAttributeAndSuccessors(RangeSet::iterator position, std::int32_t delta);
    // Grows or shrinks one attribute record in place by shifting its successors.
    bool requestAndAlterAttributeStorageSize(NTFSAttributeRange& range, std::int32_t change);
    // Guarantees the free bytes or raises: XNTFSDiskFull in the $MFT base
    // record, XNTFSUnexpectedError where no attribute can make room.
    // Makes room by pushing an index root down, converting or moving the
    // largest attributes of the record through its file, then by splitting
    // the record.
    bool makeFreeSpace(std::uint32_t needed, const std::u16string* name, std::uint32_t type,
                       const std::u16string& nameText);
    // Moves the entries of the file's index root of that name into an
    // allocation block while pushes are allowed; false when nothing moved.
    bool pushIndexRootDown(std::uint64_t baseRecordNumber, const std::u16string& name);
    // Moves the last attributes into a new extension record of the file;
    // false when nothing can be moved or too little would be freed.
    bool splitFileRecord(std::uint32_t needed, const std::u16string* name, std::uint32_t type,
                         const std::u16string& nameText);
    std::uint32_t calculateSizeForAttributeList(const std::u16string* name) const;
    // Copies an attribute record of another record into this one.
    bool transferAttributeIntoRecord(const std::shared_ptr<NTFSAttributeRange>& range, bool remove);
    void loadAttributeRangeListForAttributeListUpdate(RangeSet& out) const;
    void loadAttributeRangeListForErase(RangeSet& out) const;
    // The file's attributes from this record's ranges, one attribute per
    // type and name (per value for repeatable types), in range order.
    void loadAttributeRegistry(NTFSAttributeRangeCollection& collection,
                               std::vector<std::shared_ptr<NTFSAttribute>>& registry) const;
    const RangeSet& getRanges() const { return ranges_; }

    std::ostream& diagnosticDisplay(std::ostream& out) override;

private:
    std::uint32_t recordSize() const;
    void attachOwnBuffer();
    void attach(const NTFSRecordBuffer& buffer);
    // The header's sizes and offsets agree with the volume's record size.
    bool isWellFormed() const;
    // Checks the update sequence of a FILE record and removes it; a torn
    // record or an array outside the record is bad data.
    void unpackOrThrow();
    void markBadAndWithdraw();

    NTFSStreamServer* streamServer_;
    std::uint64_t recordNumber_;
    std::uint8_t* view_ = nullptr;
    NTFSRecordBuffer buffer_;
    std::uint32_t status_ = 0;
    RangeSet ranges_;
    bool dirty_ = false;
    NTFSAttributeRangeCollection* owner_ = nullptr;
};

} // namespace Tovra::Filesystem
