// The directory map: every entry of a volume in one catalogue, and the
// space a copy of the volume needs.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/AStream.h"
#include "Filesystem/AltFilesystem/imglib/fs/EntryRecord.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SpaceEstimate {
public:
    static constexpr std::uint32_t kUnit = 512;

    // Adds the amount rounded up to each granularity, 512 bytes to 64 KiB.
    void add(std::uint64_t bytes);
    void addRaw(std::uint64_t bytes) { mRaw += bytes; }
    std::uint64_t raw() const { return mRaw; }
    // Granularity kUnit << index.
    std::uint64_t rounded(int index) const { return mRounded[index]; }
    std::uint32_t write(AWriteStream& stream) const;

private:
    std::uint64_t mRaw = 0;
    std::uint64_t mRounded[8] = {};
};

// A write stream into memory the caller holds.
class MemWriteStream : public AWriteStream {
public:
    explicit MemWriteStream(std::uint8_t* target) : mTarget(target) {}
    std::uint32_t write(const void* data, std::uint32_t count) override;

private:
    std::uint8_t* mTarget;
};

class DirMap {
public:
    static constexpr std::uint32_t kMagic = 0x0D143A62;
    static constexpr std::uint32_t kMagicCompact = 0x0D143A61;
    static constexpr std::uint32_t kChildrenMagic = 0xD1474EE1;
    static constexpr std::uint32_t kOverrideMagic = 0xD3C6DA71;

    explicit DirMap(std::uint32_t initialSize = 4096, std::uint64_t ordering = 0);

    void add(const EntryRecord& record, std::uint64_t parent);
    void setRootId(std::uint64_t id) { mRootId = id; }
    std::uint64_t rootId() const { return mRootId; }
    bool has(std::uint64_t id);
    // Error 99 for an id that is not there, or a flagged record whose
    // override is missing.
    EntryRecord record(std::uint64_t id);
    std::uint64_t serialisedOffset(std::uint64_t id);
    std::size_t count() const { return mIndex.size(); }
    std::uint64_t nextFreeId();
    void clearFlags(std::uint16_t bits);
    const std::vector<std::uint64_t>& children(std::uint64_t id);
    std::uint64_t parent(std::uint64_t id);
    std::string path(std::uint64_t id);
    void setOverride(const EntryRecord& record);
    void clearOverride(std::uint64_t id);
    // Breadth first from the root: {id, parent} pairs handed out one by one.
    void buildOrderedListing();
    bool nextOrdered(std::uint64_t& id, std::uint64_t& parent);

    std::uint32_t write(AWriteStream& stream);
    std::uint32_t writeOverrides(AWriteStream& stream) const;
    // Error 4 for a wrong magic or a cut stream.
    void read(AReadStream& stream);
    void readOverrides(AReadStream& stream);

private:
    struct IndexEntry {
        std::uint64_t id;
        std::uint32_t offset;
        std::uint32_t total;
    };

    const IndexEntry& find(std::uint64_t id);
    void sortIndex();
    EntryRecord stored(const IndexEntry& entry) const;
    void append(const EntryRecord& record);

    bool mCompact = false;
    std::uint64_t mRootId = 2;
    std::uint64_t mOrdering;
    std::vector<std::uint8_t> mRecords;
    std::uint32_t mUsed = 0;
    std::uint32_t mTotal = 0;
    std::map<std::uint64_t, std::vector<std::uint64_t>> mChildren;
    std::map<std::uint64_t, std::uint64_t> mParents;
    bool mParentsBuilt = false;
    std::vector<IndexEntry> mIndex;
    bool mSorted = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mOrdered;
    std::size_t mOrderedCursor = 0;
    std::map<std::uint64_t, EntryRecord> mOverrides;
};
