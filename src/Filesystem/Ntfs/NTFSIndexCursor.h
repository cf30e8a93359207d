// A position in one index, walked in collation order: the path of levels
// from the root to the current entry. Searches, walks, insertions and
// removals of keys all go through a cursor.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSIndexBlockCache;
class NTFSIndexCursor;

// Forbids root push-downs from outside for as long as it lives.
class NTFSRootPushGuard {
public:
    explicit NTFSRootPushGuard(NTFSFilesystem* volume);
    ~NTFSRootPushGuard();
    NTFSRootPushGuard(const NTFSRootPushGuard&) = delete;
    NTFSRootPushGuard& operator=(const NTFSRootPushGuard&) = delete;

private:
    NTFSFilesystem* volume_;
};

// One level of a cursor's path: a block and the number of an entry in it.
class NTFSIndexCursorStackEntry {
public:
    // Asks for the block's end entry.
    static constexpr std::uint64_t kEndEntry = 0xFFFF;

    NTFSIndexCursorStackEntry(NTFSIndexCursor* cursor, NTFSIndexBlockCache* cache, const NTFSIndexBlockCacheKey& key,
                              std::uint64_t blockIndex, NTFSIndexCursorStackEntry* parent);
    NTFSIndexCursorStackEntry() = default;
    // Copies hold nothing until reload.
    NTFSIndexCursorStackEntry(const NTFSIndexCursorStackEntry& other);
    NTFSIndexCursorStackEntry& operator=(const NTFSIndexCursorStackEntry& other);
    virtual ~NTFSIndexCursorStackEntry();

    void release();
    // Loads the block; a block that cannot be read is bad data.
    void reload();
    void reloadIndexEntry();
    void setBlockIndex(std::uint16_t index);
    void increment();
    void decrement();
    bool isLastInTree() const;

    NTFSIndexBlockCacheKey blockKey;
    std::uint64_t blockIndex = 0;
    NTFSIndexCursor* cursor = nullptr;
    NTFSIndexBlockCache* blockCache = nullptr;
    NTFSIndexBlockHandle block;
    std::shared_ptr<NTFSIndexEntry> entry;
    NTFSIndexCursorStackEntry* parent = nullptr;
};

class NTFSIndexCursor {
public:
    NTFSIndexCursor(const NTFSIndexHandle& index, NTFSIndexBlockCache* cache, const NTFSIndexBlockCacheKey& key);
    // Flushes; a failure is dropped (a destructor cannot report it).
    virtual ~NTFSIndexCursor();
    NTFSIndexCursor(const NTFSIndexCursor&) = delete;
    NTFSIndexCursor& operator=(const NTFSIndexCursor&) = delete;

    void flush();
    NTFSIndexHandle getIndex() const { return index_; }
    void pushLevel(std::int64_t vcn, std::uint64_t blockIndex);
    void popLevel();
    bool positionAtStart();
    bool positionAtNext();
    bool positionAtNextNode();
    bool positionToLeafGTE(const std::uint8_t* key, int& comparison, bool& foundEqual, bool stopAtEqual);
    bool findEntryFromGTEPosition(const std::uint8_t* key, int& comparison);
    bool positionToEntryEQ(const std::uint8_t* key);
    std::shared_ptr<NTFSIndexEntry> findEntryEQ(const std::uint8_t* key);
    std::shared_ptr<NTFSIndexEntry> getCurrentIndexEntry() const;
    std::shared_ptr<NTFSIndexEntry> getFirstIndexEntry();
    std::shared_ptr<NTFSIndexEntry> getNextIndexEntry();
    void repositionIfNeeded();

    // Insertion and removal; the tree is whole again after each.
    std::shared_ptr<NTFSIndexEntry> createIndexEntry(const std::uint8_t* entry);
    bool insertIndexEntry(const std::shared_ptr<NTFSIndexEntry>& entry);
    void insertEntryBeforeCurrent(const std::shared_ptr<NTFSIndexEntry>& entry);
    bool deleteCurrentEntry();
    void removeCurrentEntry();
    bool pruneIndex();
    bool pushRootDown(bool force);
    void notifyOtherCursors();

    void setNeedsReposition(bool value) { needsReposition_ = value; }
    bool getNeedsReposition() const { return needsReposition_; }
    std::size_t getLevelCount() const { return levels_.size(); }
    NTFSIndexCursorStackEntry* getCurrentLevel() const { return current_; }

private:
    void insertEntryBeforeCurrentAllowed(const std::shared_ptr<NTFSIndexEntry>& entry);

    std::vector<std::shared_ptr<NTFSIndexCursorStackEntry>> levels_;
    std::shared_ptr<NTFSIndexCursorStackEntry> currentHeld_;
    NTFSIndexCursorStackEntry* current_ = nullptr;
    NTFSIndexHandle index_;
    NTFSIndexBlockCache* blockCache_;
    NTFSIndexBlockCacheKey keyTemplate_;
    bool needsReposition_ = false;
};

} // namespace Tovra::Filesystem
