// The run list of one non-resident attribute range: its extents in VCN
// order, decoded from and encoded to the mapping-pairs array.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSExtent.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSNonResidentAttributeRange;

class NTFSExtentList : public NTFSDiagnosticComponentTemplate {
public:
    // Extents keyed by their start VCN.
    using ExtentMap = std::map<std::int64_t, std::shared_ptr<NTFSExtent>>;
    using Position = ExtentMap::iterator;

    NTFSExtentList();
    NTFSExtentList(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t virtualLength = 0,
                   std::int64_t allocationHint = 0);
    ~NTFSExtentList() override;

    std::ostream& diagnosticDisplay(std::ostream& out) override;

    bool detect(NTFSNonResidentAttributeRange* range);
    bool decodeAndLoadExtentsFromMappingPairsArray(const std::uint8_t* bytes, std::uint16_t length);
    bool checkMappingPairsArray(const std::uint8_t* bytes, std::uint16_t length);
    bool encodeAndSaveExtentsToMappingPairsArray(std::uint8_t* bytes, std::uint16_t length);
    bool write(NTFSNonResidentAttributeRange* range);
    std::uint32_t getMappingPairsSize() const;
    std::uint32_t getCombinedMappingPairsSize(const NTFSExtentList& other, std::uint32_t limit) const;
    void checkExtentList() const;

    void appendExtent(std::int64_t lcn, std::int64_t count, bool isVirtual, bool fresh);
    void appendExtents(NTFSExtentList& other, std::uint32_t maximumSize);
    bool appendVirtualAllocation(std::int64_t baseLcn, std::int64_t count);
    // Cluster allocation and release go through the volume's cluster
    // server, which is not part of this engine yet: refused.
    bool appendAllocation(std::int64_t count);
    bool appendAllocationFromMFTZone(std::int64_t count);
    // Appends exactly the clusters from lcn; false when they are not all free.
    bool allocateContiguouslyAt(std::int64_t lcn, std::int64_t count);
    void releaseAllocation(std::int64_t vcn, std::int64_t& released);
    // Sets the bits of the list's clusters in a bitmap stream.
    void writeBitsToStream(NTFSAttribute& bitmap, bool cached);
    void releaseAllocationRange(std::int64_t vcn, std::int64_t count, std::int64_t& released);
    void replaceAllocationRange(std::int64_t vcn, std::int64_t count, bool makeVirtual, std::int64_t& change);

    Position createExtentBoundaryAt(std::int64_t vcn);
    std::shared_ptr<NTFSExtentList> splitAtVcn(std::int64_t vcn);
    std::shared_ptr<NTFSExtentList> splitAtSize(std::uint32_t maximumSize);
    void mergeAdjacentExtents();

    std::int64_t getStartVcn() const { return startVcn_; }
    std::int64_t getVirtualLength() const { return virtualLength_; }
    std::size_t getExtentCount() const { return extents_.size(); }
    NTFSFilesystem* getFilesystem() const { return filesystem_; }
    NTFSNonResidentAttributeRange* getAttributeRange() const { return range_; }
    void setAttributeRange(NTFSNonResidentAttributeRange* range) { range_ = range; }
    bool findExtent(std::int64_t vcn, Position& position);
    bool nextExtent(Position& position);
    Position begin() { return extents_.begin(); }
    Position end() { return extents_.end(); }
    void clear();

private:
    std::shared_ptr<NTFSExtent> makeExtent(bool isVirtual, std::int64_t startVcn, std::int64_t length,
                                           std::int64_t lcn) const;
    // Moves the extents from the position on into the other list.
    void moveTail(Position from, NTFSExtentList& other);

    NTFSNonResidentAttributeRange* range_ = nullptr;
    NTFSFilesystem* filesystem_ = nullptr;
    ExtentMap extents_;
    std::int64_t startVcn_ = 0;
    std::int64_t virtualLength_ = 0;
    std::int64_t allocationHint_ = 0;
};

} // namespace Tovra::Filesystem
