#include "Filesystem/Ntfs/NTFSIndexCursor.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexCursor";
constexpr const char* kSource = "src/Filesystem/NTFSIndexCursor";

} // namespace

NTFSRootPushGuard::NTFSRootPushGuard(NTFSFilesystem* volume) : volume_(volume)
{
    if (volume_)
        volume_->setIndexRootPushesAllowed(false);
}

NTFSRootPushGuard::~NTFSRootPushGuard()
{
    if (volume_)
        volume_->setIndexRootPushesAllowed(true);
}

NTFSIndexCursorStackEntry::NTFSIndexCursorStackEntry(NTFSIndexCursor* owner, NTFSIndexBlockCache* cache,
                                                     const NTFSIndexBlockCacheKey& key, std::uint64_t index,
                                                     NTFSIndexCursorStackEntry* above)
    : blockKey(key), blockIndex(index), cursor(owner), blockCache(cache), parent(above)
{
    reload();
}

NTFSIndexCursorStackEntry::NTFSIndexCursorStackEntry(const NTFSIndexCursorStackEntry& other)
    : blockKey(other.blockKey), blockIndex(other.blockIndex), cursor(other.cursor), blockCache(other.blockCache)
{
}

NTFSIndexCursorStackEntry& NTFSIndexCursorStackEntry::operator=(const NTFSIndexCursorStackEntry& other)
{
    if (this != &other) {
        release();
        blockKey = other.blockKey;
        blockIndex = other.blockIndex;
        cursor = other.cursor;
        blockCache = other.blockCache;
        parent = nullptr;
    }
    return *this;
}

NTFSIndexCursorStackEntry::~NTFSIndexCursorStackEntry()
{
    try {
        release();
    } catch (...) {
    }
    entry.reset();
    block.reset();
}

void NTFSIndexCursorStackEntry::release()
{
    if (!cursor)
        return;
    entry.reset();
    block.reset();
}

void NTFSIndexCursorStackEntry::reload()
{
    release();
    const NTFSIndexHandle index = cursor->getIndex();
    block = index->getIndexBlock(index, blockKey);
    // A node that cannot be read leaves the walk nowhere to go.
    if (!block)
        throwNTFSBadDataError(kSource, __LINE__);
    if (blockIndex == kEndEntry) {
        entry = block->getLastIndexEntry();
        blockIndex = entry->getIndexInBlock();
    } else {
        entry = block->getIndexEntry(blockIndex);
    }
}

void NTFSIndexCursorStackEntry::reloadIndexEntry()
{
    entry = block ? block->getIndexEntry(blockIndex) : nullptr;
}

void NTFSIndexCursorStackEntry::setBlockIndex(std::uint16_t index)
{
    blockIndex = index;
    reloadIndexEntry();
}

void NTFSIndexCursorStackEntry::increment()
{
    ++blockIndex;
    reloadIndexEntry();
}

void NTFSIndexCursorStackEntry::decrement()
{
    --blockIndex;
    reloadIndexEntry();
}

bool NTFSIndexCursorStackEntry::isLastInTree() const
{
    for (const NTFSIndexCursorStackEntry* level = this; level; level = level->parent)
        if (!level->block || level->blockIndex + 1 != level->block->getEntries().size())
            return false;
    return true;
}

NTFSIndexCursor::NTFSIndexCursor(const NTFSIndexHandle& index, NTFSIndexBlockCache* cache,
                                 const NTFSIndexBlockCacheKey& key)
    : index_(index), blockCache_(cache), keyTemplate_(key)
{
    Core::TraceScope trace(kClassName, "Constructor");
    pushLevel(-1, 0);
}

NTFSIndexCursor::~NTFSIndexCursor()
{
    Core::TraceScope trace(kClassName, "Destructor");
    try {
        flush();
    } catch (...) {
    }
    index_.reset();
}

void NTFSIndexCursor::flush()
{
    current_ = nullptr;
    currentHeld_.reset();
    while (!levels_.empty())
        levels_.pop_back();
}

void NTFSIndexCursor::pushLevel(std::int64_t vcn, std::uint64_t blockIndex)
{
    repositionIfNeeded();
    // A node met again on the way down is a loop in a damaged tree.
    for (const auto& level : levels_)
        if (level->blockKey.vcn == vcn)
            throwNTFSBadDataError(kSource, __LINE__);
    NTFSIndexBlockHandle held;
    if (current_) {
        held = current_->block;
        current_->release();
    }
    keyTemplate_.vcn = vcn;
    auto level = std::make_shared<NTFSIndexCursorStackEntry>(this, blockCache_, keyTemplate_, blockIndex, current_);
    levels_.push_back(level);
    currentHeld_ = level;
    current_ = level.get();
}

void NTFSIndexCursor::popLevel()
{
    repositionIfNeeded();
    NTFSIndexBlockHandle held = current_ ? current_->block : NTFSIndexBlockHandle();
    current_ = nullptr;
    currentHeld_.reset();
    if (!levels_.empty())
        levels_.pop_back();
    if (!levels_.empty()) {
        currentHeld_ = levels_.back();
        current_ = currentHeld_.get();
        current_->reload();
    }
}

bool NTFSIndexCursor::positionAtNextNode()
{
    bool cameUp = false;
    while (current_) {
        const auto entry = current_->entry;
        if (!entry) {
            popLevel();
            cameUp = true;
        } else if (!cameUp && entry->hasSubBlock()) {
            pushLevel(entry->getSubBlockVcn(), 0);
        } else {
            return true;
        }
    }
    return false;
}

bool NTFSIndexCursor::positionAtStart()
{
    Core::TraceScope trace(kClassName, "positionAtStart");
    needsReposition_ = false;
    flush();
    pushLevel(-1, 0);
    return positionAtNextNode();
}

bool NTFSIndexCursor::positionAtNext()
{
    repositionIfNeeded();
    if (!current_)
        return false;
    current_->increment();
    return positionAtNextNode();
}

std::shared_ptr<NTFSIndexEntry> NTFSIndexCursor::getCurrentIndexEntry() const
{
    if (!current_ || !current_->entry || !current_->entry->hasKey())
        return nullptr;
    return current_->entry;
}

std::shared_ptr<NTFSIndexEntry> NTFSIndexCursor::getFirstIndexEntry()
{
    bool ok = positionAtStart();
    while (ok && !current_->entry->hasKey())
        ok = positionAtNext();
    return ok ? current_->entry : nullptr;
}

std::shared_ptr<NTFSIndexEntry> NTFSIndexCursor::getNextIndexEntry()
{
    while (positionAtNext())
        if (current_->entry->hasKey())
            return current_->entry;
    return nullptr;
}

bool NTFSIndexCursor::positionToLeafGTE(const std::uint8_t* key, int& comparison, bool& foundEqual, bool stopAtEqual)
{
    foundEqual = false;
    while (current_) {
        const std::uint64_t index = current_->block->binarySearch(key, comparison);
        current_->setBlockIndex(static_cast<std::uint16_t>(index));
        if (comparison == 0) {
            foundEqual = true;
            if (stopAtEqual)
                break;
        }
        if (!current_->entry || !current_->entry->hasSubBlock())
            break;
        pushLevel(current_->entry->getSubBlockVcn(), 0);
    }
    return true;
}

bool NTFSIndexCursor::findEntryFromGTEPosition(const std::uint8_t* key, int& comparison)
{
    while (true) {
        while (current_ && current_->entry && current_->entry->isEndEntry())
            popLevel();
        if (!current_)
            return false;
        if (!current_)
            Core::assertionFailed(kSource, 406, "currentPtr");
        if (!current_->entry)
            Core::assertionFailed(kSource, 407, "currentPtr->entry");
        comparison = index_->collate(key, current_->entry->getEntry());
        if (comparison != 1)
            return comparison == 0;
        current_->increment();
        while (current_->entry && current_->entry->hasSubBlock())
            pushLevel(current_->entry->getSubBlockVcn(), 0);
    }
}

bool NTFSIndexCursor::positionToEntryEQ(const std::uint8_t* key)
{
    Core::TraceScope trace(kClassName, "positionToEntryEQ");
    needsReposition_ = false;
    flush();
    pushLevel(-1, 0);
    int comparison = 0;
    bool foundEqual = false;
    positionToLeafGTE(key, comparison, foundEqual, true);
    if (comparison == 0)
        return true;
    if (comparison == -1)
        return false;
    return findEntryFromGTEPosition(key, comparison);
}

std::shared_ptr<NTFSIndexEntry> NTFSIndexCursor::findEntryEQ(const std::uint8_t* key)
{
    return positionToEntryEQ(key) ? current_->entry : nullptr;
}

void NTFSIndexCursor::repositionIfNeeded()
{
    if (!needsReposition_)
        return;
    needsReposition_ = false;
    if (!current_ || !current_->entry)
        return;
    const std::shared_ptr<NTFSIndexEntry> held = current_->entry;
    if (held->hasKey()) {
        positionToEntryEQ(held->getEntry());
        return;
    }
    // An end entry has no key to find again: the first entry after its block's keys.
    const auto block = current_->block;
    const std::size_t count = block ? block->getEntries().size() : 0;
    std::shared_ptr<NTFSIndexEntry> before = count > 1 ? block->getIndexEntry(count - 2) : nullptr;
    if (!before) {
        positionAtStart();
        return;
    }
    const NTFSIndexEntry copy(*before);
    if (positionToEntryEQ(copy.getEntry()))
        positionAtNext();
}

void NTFSIndexCursor::notifyOtherCursors()
{
    if (index_->getCursorCount() <= 1)
        return;
    for (const auto& cursor : index_->getCursors())
        cursor->setNeedsReposition(true);
    needsReposition_ = false;
}

std::shared_ptr<NTFSIndexEntry> NTFSIndexCursor::createIndexEntry(const std::uint8_t* bytes)
{
    Core::TraceScope trace(kClassName, "createIndexEntry");
    flush();
    pushLevel(-1, 0);
    int comparison = 0;
    bool foundEqual = false;
    if (!positionToLeafGTE(bytes, comparison, foundEqual, false))
        throwNTFSUnexpectedError(kSource, 164);
    if (comparison == 0 || foundEqual)
        return nullptr;
    insertEntryBeforeCurrent(std::make_shared<NTFSIndexEntry>(bytes));
    auto result = current_->entry;
    notifyOtherCursors();
    return result;
}

bool NTFSIndexCursor::insertIndexEntry(const std::shared_ptr<NTFSIndexEntry>& entry)
{
    Core::TraceScope trace(kClassName, "insertIndexEntry");
    flush();
    pushLevel(-1, 0);
    int comparison = 0;
    bool foundEqual = false;
    if (!positionToLeafGTE(entry->getEntry(), comparison, foundEqual, false))
        throwNTFSUnexpectedError(kSource, 211);
    if (comparison == 0 || foundEqual)
        return false;
    insertEntryBeforeCurrent(entry);
    notifyOtherCursors();
    return true;
}

void NTFSIndexCursor::insertEntryBeforeCurrent(const std::shared_ptr<NTFSIndexEntry>& entry)
{
    Core::TraceScope trace(kClassName, "insertEntryBeforeCurrent");
    repositionIfNeeded();
    const NTFSRootPushGuard guard(index_->getFilesystem());
    insertEntryBeforeCurrentAllowed(entry);
}

void NTFSIndexCursor::insertEntryBeforeCurrentAllowed(const std::shared_ptr<NTFSIndexEntry>& entry)
{
    NTFSIndexCursorStackEntry* top = current_;
    const NTFSIndexBlockHandle block = top->block;
    if (block->insertEntryAtIndex(block, entry, top->blockIndex)) {
        top->reloadIndexEntry();
        return;
    }
    if (block->isRoot()) {
        if (!pushRootDown(true))
            throwNTFSUnexpectedError(kSource, 720);
        insertEntryBeforeCurrentAllowed(entry);
        return;
    }
    std::int64_t vcn = block->getVcn();
    std::uint64_t number = top->blockIndex;
    const std::int64_t splitVcn = block->getVcn();
    std::shared_ptr<NTFSIndexEntry> median;
    block->splitBlockAndInsertEntryAt(median, block, entry, vcn, number);
    popLevel();
    try {
        insertEntryBeforeCurrentAllowed(median);
    } catch (const XNTFSDiskFull&) {
        // The split is undone: the new entry goes out again, the left half back in.
        flush();
        keyTemplate_.vcn = splitVcn;
        const NTFSIndexHandle index = index_;
        NTFSIndexBlockHandle split = index->getIndexBlock(index, keyTemplate_);
        if (!split || !split->unsplitBlock(split, median, vcn, number))
            throwNTFSUnexpectedError(kSource, 781);
        split.reset();
        positionToEntryEQ(entry->getEntry());
        throwNTFSDiskFull(kSource, 790, 0);
    }
    current_->block->setIndexNodeFlags(NTFSIndexNodeHeader::kFlagHasSubNodes);
    // The right half is the child of the entry after the median.
    if (vcn != median->getSubBlockVcn())
        current_->increment();
    pushLevel(vcn, number);
}

bool NTFSIndexCursor::pushRootDown(bool force)
{
    Core::TraceScope trace(kClassName, "pushRootDown");
    TOVRA_ASSERT(current_ && current_->block && current_->block->isRoot());
    const NTFSIndexBlockHandle root = current_->block;
    if (!force && root->getIndexEntry(0)->isEndEntry())
        return false;
    const std::uint64_t saved = current_->blockIndex;
    NTFSIndexBlockHandle fresh;
    root->createClonedBlockAndTransferEntries(fresh);
    current_->setBlockIndex(0);
    root->setIndexNodeFlags(NTFSIndexNodeHeader::kFlagHasSubNodes);
    root->getIndexEntry(0)->setSubBlockVcn(fresh->getVcn());
    const std::int64_t vcn = fresh->getVcn();
    fresh.reset();
    pushLevel(vcn, saved);
    return true;
}

bool NTFSIndexCursor::deleteCurrentEntry()
{
    Core::TraceScope trace(kClassName, "deleteCurrentEntry");
    removeCurrentEntry();
    if (current_ && (!current_->entry || !current_->entry->hasKey())) {
        current_->increment();
        positionAtNextNode();
    }
    notifyOtherCursors();
    return true;
}

void NTFSIndexCursor::removeCurrentEntry()
{
    Core::TraceScope trace(kClassName, "removeCurrentEntry");
    repositionIfNeeded();
    TOVRA_ASSERT(current_ && current_->entry && current_->entry->hasKey());
    const std::shared_ptr<NTFSIndexEntry> x = current_->entry;
    if (!x->hasSubBlock()) {
        x->erase();
        current_->reloadIndexEntry();
        if (pruneIndex()) {
            auto copy = std::make_shared<NTFSIndexEntry>(*current_->entry);
            current_->entry->erase();
            current_->reloadIndexEntry();
            insertIndexEntry(copy);
        }
        return;
    }
    const std::int64_t childVcn = x->getSubBlockVcn();
    const std::size_t level = levels_.size();
    const auto xIndex = static_cast<std::uint16_t>(current_->blockIndex);
    pushLevel(childVcn, NTFSIndexCursorStackEntry::kEndEntry);
    while (current_->entry->hasSubBlock())
        pushLevel(current_->entry->getSubBlockVcn(), NTFSIndexCursorStackEntry::kEndEntry);
    // A leaf below an entry holds a key.
    if (current_->blockIndex == 0)
        throwNTFSBadDataError(kSource, __LINE__);
    current_->decrement();
    auto replacement = std::make_shared<NTFSIndexEntry>(*current_->entry);
    current_->entry->erase();
    current_->reloadIndexEntry();
    const bool pruned = pruneIndex();
    if (levels_.size() == level && current_->blockIndex == xIndex) {
        current_->entry->erase();
        current_->reloadIndexEntry();
        insertIndexEntry(replacement);
        return;
    }
    std::shared_ptr<NTFSIndexEntry> reinsert;
    if (pruned) {
        reinsert = std::make_shared<NTFSIndexEntry>(*current_->entry);
        current_->entry->erase();
        current_->reloadIndexEntry();
    }
    while (levels_.size() > level)
        popLevel();
    current_->setBlockIndex(xIndex);
    const std::shared_ptr<NTFSIndexEntry> stale = current_->entry;
    const std::int64_t vcn = stale->getSubBlockVcn();
    stale->erase();
    current_->reloadIndexEntry();
    replacement->setSubBlockVcn(vcn);
    insertEntryBeforeCurrent(replacement);
    current_->reloadIndexEntry();
    if (reinsert)
        insertIndexEntry(reinsert);
}

bool NTFSIndexCursor::pruneIndex()
{
    Core::TraceScope trace(kClassName, "pruneIndex");
    while (current_ && current_->entry && current_->entry->isOnlyEntryInBlock()) {
        const NTFSIndexBlockHandle block = current_->block;
        block->setIndexNodeFlags(0);
        if (block->isRoot())
            return false;
        block->erase();
        popLevel();
        const std::shared_ptr<NTFSIndexEntry> p = current_->entry;
        if (p->hasKey()) {
            p->setAsChildless();
            return true;
        }
        if (p->isOnlyEntryInBlock()) {
            p->setAsChildless();
            continue;
        }
        const std::shared_ptr<NTFSIndexEntry> q = current_->block->getIndexEntry(current_->blockIndex - 1);
        p->setSubBlockVcn(q->getSubBlockVcn());
        current_->decrement();
        q->setAsChildless();
        return true;
    }
    return false;
}

} // namespace Tovra::Filesystem
