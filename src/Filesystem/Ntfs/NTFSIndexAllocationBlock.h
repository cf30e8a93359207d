// One INDX block of an index's $INDEX_ALLOCATION: a node of fixed size
// under the multi-sector update sequence.
#pragma once

#include "Filesystem/Ntfs/NTFSIndexBlock.h"

namespace Tovra::Filesystem {

class NTFSIndexRootBlock;

// INDX block offsets.
namespace NTFSIndexAllocationLayout {
constexpr std::size_t kVcn = 16;
constexpr std::size_t kNodeHeader = 24;
constexpr std::uint16_t kUpdateSequenceOffset = 40;
} // namespace NTFSIndexAllocationLayout

class NTFSIndexAllocationBlock : public NTFSIndexBlock {
public:
    NTFSIndexAllocationBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index,
                             const NTFSIndexBlockCacheKey& key);
    // A copy of the source's image at another VCN.
    NTFSIndexAllocationBlock(const NTFSIndexBlockHandle& source, std::int64_t vcn);
    // Every entry of the root, in a new block at the VCN.
    NTFSIndexAllocationBlock(NTFSIndexRootBlock& root, const NTFSIndexBlockHandle& rootHandle, std::int64_t vcn);
    ~NTFSIndexAllocationBlock() override;

    // False when the block cannot be read whole or its update sequence
    // does not check; a node header outside the block is bad data.
    bool detect(NTFSIndexBlockHandle self) override;
    void initialise(NTFSIndexBlockHandle self) override;
    void flush() override;
    // Re-initialised as a copy of the source's entries.
    void clone(const NTFSIndexBlockHandle& source);

    // The first entry's offset from the node header in a block built here.
    static std::uint32_t entriesOffsetFor(std::uint32_t blockLength);
    // Where the block lies in $INDEX_ALLOCATION.
    std::uint64_t getPosition() const;

private:
    void allocateImage();
    // A fresh INDX header with the node header and entries of the node.
    void buildFrom(const std::uint8_t* nodeHeader);
    void checkEntriesUnique(int line) const;

    std::uint8_t* indxHeader_ = nullptr;
};

} // namespace Tovra::Filesystem
