// One attribute record of a non-resident attribute: a span of VCNs and its
// run list, decoded from the record on first use.
#pragma once

#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"

#include <memory>

namespace Tovra::Filesystem {

class NTFSNonResidentAttributeRange : public NTFSAttributeRange {
public:
    NTFSNonResidentAttributeRange(NTFSMFTRecord* record, std::uint8_t* header);
    // Writes a new header for a filled run list into the bytes the record
    // reserved (recordLengthFor of the list).
    NTFSNonResidentAttributeRange(NTFSMFTRecord* record, std::uint8_t* header, std::uint32_t type,
                                  const std::u16string& name, std::uint16_t flags, std::uint16_t instance,
                                  const std::shared_ptr<NTFSExtentList>& runList, const std::uint8_t* initialBytes,
                                  std::uint64_t byteCount);
    ~NTFSNonResidentAttributeRange() override;

    // The record length of a range with these flags, name and run list.
    static std::uint32_t recordLengthFor(std::uint16_t flags, std::int64_t startVcn, std::size_t nameLength,
                                         std::uint32_t mappingPairsSize);

    std::ostream& diagnosticDisplay(std::ostream& out) override;
    // The header's offsets and VCNs must lie inside the attribute record.
    bool detect() override;
    bool isFirstRange() const override { return getStartVcn() == 0; }
    std::int64_t getStartVcn() const override;
    std::int64_t getLastVcn() const override;
    bool setLengthInBytes(std::uint64_t length) override;
    std::uint64_t getLength() const override;
    std::uint8_t* getValue() const override;
    std::uint32_t getValueLength() const override;
    std::uint16_t getValueOffset() const override;

    // A run list that does not decode is bad data, at this and every later use.
    std::shared_ptr<NTFSExtentList> getExtentList();
    bool findExtent(std::int64_t vcn, NTFSExtentList::Position& position);
    bool nextExtent(NTFSExtentList::Position& position);
    std::uint32_t getMappingPairsLength() const;
    std::uint64_t IOPrimitive(bool read, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool cached);
    void appendExtents(NTFSExtentList& other, std::uint32_t budget);
    std::shared_ptr<NTFSExtentList> growMappingPairsToSizeAndReturnRemainder(std::uint32_t budget);
    std::shared_ptr<NTFSExtentList> truncateMappingPairsUpToVcnAndReturnRemainder(std::int64_t vcn);
    void setExtentList(const std::shared_ptr<NTFSExtentList>& runList);
    void releaseAllocationRange(std::int64_t vcn, std::int64_t count, std::int64_t& released);
    void discardExtents();

    void setValidDataLength(std::uint64_t length);
    void setAllocatedSize(std::uint64_t bytes);
    std::uint64_t getAllocatedSize() const;
    std::uint64_t getInitialisedSize() const;
    std::uint64_t getCompressedSize() const;
    void setCompressedSize(std::uint64_t bytes);
    bool isDecodeFailed() const { return decodeFailed_; }

private:
    void ensureDecoded();
    std::shared_ptr<NTFSExtentList> rewriteMappingPairs(const std::shared_ptr<NTFSExtentList>& remainder);

    std::shared_ptr<NTFSExtentList> runList_;
    bool needsDecode_ = false;
    bool decodeFailed_ = false;
};

} // namespace Tovra::Filesystem
