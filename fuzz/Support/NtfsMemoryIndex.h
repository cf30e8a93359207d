// An NTFS index over bytes in memory: an INDEX_ROOT value and INDX blocks
// read through attributes that hold the bytes, on a volume of 512-byte
// sectors and 4,096-byte clusters without a device.
#pragma once

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexAllocationBlock.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Tovra::Fuzz {

// An attribute whose value is a byte vector.
class MemoryAttribute : public Filesystem::NTFSAttribute {
public:
    explicit MemoryAttribute(std::vector<std::uint8_t> bytes)
        : NTFSAttribute(nullptr, 0x90, u"$I30", nullptr, 0), bytes_(std::move(bytes))
    {
    }
    bool setLength(std::uint64_t length) override
    {
        bytes_.resize(static_cast<std::size_t>(length));
        return true;
    }
    std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool) override
    {
        if (offset >= bytes_.size())
            return 0;
        count = std::min<std::uint64_t>(count, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(count));
        return count;
    }
    std::uint64_t writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count, bool) override
    {
        if (offset + count > bytes_.size())
            bytes_.resize(static_cast<std::size_t>(offset + count));
        std::memcpy(bytes_.data() + offset, buffer, static_cast<std::size_t>(count));
        return count;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> memoryIndexBootSector()
{
    std::vector<std::uint8_t> b(512);
    std::memcpy(b.data() + 3, "NTFS    ", 8);
    Core::storeLittleEndian16(b.data() + 11, 512);
    b[13] = 8;
    Core::storeLittleEndian64(b.data() + 40, 20000);
    Core::storeLittleEndian64(b.data() + 48, 4);
    Core::storeLittleEndian64(b.data() + 56, 100);
    b[64] = 0xF6;
    b[68] = 1;
    Core::storeLittleEndian16(b.data() + 510, 0xAA55);
    return b;
}

// An empty file-name or view root holding only its end entry.
inline std::vector<std::uint8_t> emptyIndexRoot(std::uint32_t collationRule, std::uint32_t blockSize = 4096)
{
    std::vector<std::uint8_t> root(48, 0);
    Core::storeLittleEndian32(root.data() + 0, collationRule == 1 ? 0x30 : 0);
    Core::storeLittleEndian32(root.data() + 4, collationRule);
    Core::storeLittleEndian32(root.data() + 8, blockSize);
    root[12] = 1;
    Core::storeLittleEndian32(root.data() + 16, 16);
    Core::storeLittleEndian32(root.data() + 20, 32);
    Core::storeLittleEndian32(root.data() + 24, 32);
    Core::storeLittleEndian16(root.data() + 32 + 8, 16);
    Core::storeLittleEndian16(root.data() + 32 + 12, 2);
    return root;
}

class MemoryIndex {
public:
    MemoryIndex() : volume_(nullptr, 0x0301), server_(&volume_, nullptr)
    {
        volume_.initialiseFilesystemConstants(memoryIndexBootSector().data());
    }
    ~MemoryIndex()
    {
        block_.reset();
        if (index_)
            index_->releaseRootBlock();
        index_.reset();
    }
    MemoryIndex(const MemoryIndex&) = delete;
    MemoryIndex& operator=(const MemoryIndex&) = delete;

    // Opens the root value; false when it is not a plausible root.
    bool openRoot(std::vector<std::uint8_t> value)
    {
        root_ = std::make_shared<MemoryAttribute>(std::move(value));
        index_ = Filesystem::NTFSIndexHandle(new Filesystem::NTFSIndex(&server_, 0, u"$I30", u"$I30"), &server_);
        return index_->detectStreams(index_, Filesystem::NTFSStreamHandle({}, root_), {}, {});
    }
    // Reads an INDX block of the open index as VCN 0 of its allocation.
    Filesystem::NTFSIndexBlockHandle openBlock(std::vector<std::uint8_t> bytes)
    {
        allocation_ = std::make_shared<MemoryAttribute>(std::move(bytes));
        block_ = Filesystem::NTFSIndexBlockHandle(
            new Filesystem::NTFSIndexAllocationBlock(Filesystem::NTFSStreamHandle({}, allocation_), index_,
                                                     index_->getBlockKey().withVcn(0)),
            server_.getIndexBlockCache().get());
        if (!block_->detect(block_))
            block_.reset();
        return block_;
    }
    const Filesystem::NTFSIndexHandle& index() const { return index_; }
    MemoryAttribute* allocation() const { return allocation_.get(); }

private:
    Filesystem::NTFSFilesystem volume_;
    Filesystem::NTFSIndexServer server_;
    std::shared_ptr<MemoryAttribute> root_;
    std::shared_ptr<MemoryAttribute> allocation_;
    Filesystem::NTFSIndexHandle index_;
    Filesystem::NTFSIndexBlockHandle block_;
};

} // namespace Tovra::Fuzz
