// The root node of an index, kept in the resident $INDEX_ROOT value of
// its file; it grows and shrinks with its entries inside the FILE record.
#pragma once

#include "Filesystem/Ntfs/NTFSIndexBlock.h"

namespace Tovra::Filesystem {

// A view of the 16-byte INDEX_ROOT header in the root's storage.
class NTFSIndexRootHeader {
public:
    explicit NTFSIndexRootHeader(std::uint8_t* header) : header_(header) {}
    virtual ~NTFSIndexRootHeader();
    std::uint32_t getIndexedAttributeType() const;
    std::uint32_t getCollationRule() const;
    std::uint32_t getBytesPerIndexBlock() const;
    std::uint8_t getClustersPerIndexBlock() const;

private:
    std::uint8_t* header_;
};

class NTFSIndexRootBlock : public NTFSIndexBlock {
public:
    static constexpr std::uint32_t kInitialStorage = 1024;

    NTFSIndexRootBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index, const NTFSIndexBlockCacheKey& key);
    ~NTFSIndexRootBlock() override;

    // False for a value that is not a plausible root; a node that runs
    // past the value is bad data.
    bool detect(NTFSIndexBlockHandle self) override;
    void initialise(NTFSIndexBlockHandle self) override;
    void erase() override {}
    bool createEntryAtIndex(NTFSIndexBlockHandle self, const std::uint8_t* entry, std::uint64_t number) override;
    bool insertEntryAtIndex(NTFSIndexBlockHandle self, const EntryPointer& entry, std::uint64_t number) override;
    void flush() override;
    std::uint32_t getBufferLength() override;
    // The storage grows with the value; growth the FILE record cannot take
    // is refused.
    bool adjustBufferLength(std::int32_t delta) override;

    const std::shared_ptr<NTFSIndexRootHeader>& getRootHeader() const { return rootHeader_; }

private:
    // Keeps the image, moved into storage of at least the length.
    void ensureStorage(std::uint32_t length);

    std::shared_ptr<NTFSIndexRootHeader> rootHeader_;
};

} // namespace Tovra::Filesystem
