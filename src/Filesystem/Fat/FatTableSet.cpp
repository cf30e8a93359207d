/*
 * Serves FAT entries by number out of a fixed pool of chunks. An index splits into a key, the
 * first FAT sector of its chunk, and a position inside that chunk; the LRU list maps the key to a
 * slot in chunks_. On a miss the oldest chunk is given up, after a write if it is dirty, and its
 * slot is loaded again. A chunk reference from chunkFor therefore holds its entries only until the
 * next call that may load another chunk.
 */
#include "Filesystem/Fat/FatTableSet.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatTableSet";

void sortByStart(std::vector<std::shared_ptr<FatTableChunk>>& chunks)
{
    std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
}

} // namespace

FatTableSet::FatTableSet(std::shared_ptr<FatTableChunkOwner> owner, std::shared_ptr<FatTableChunkManager> manager,
                         std::shared_ptr<FatTableParser> parser, const std::uint8_t* readOnly,
                         std::uint64_t bytesPerSector, std::uint64_t entryCount)
    : owner_(std::move(owner)), manager_(std::move(manager)), parser_(std::move(parser)), readOnly_(readOnly),
      entryCount_(entryCount), chunks_(owner_->getChunks()), lru_(owner_->getChunkCount())
{
    Core::TraceScope scope(kClass, "ctor");
    setGeometry();
    // Every cluster needs its entry inside the FAT: a crafted sectors-per-FAT
    // never makes an entry read past the table.
    if (entryCount_ != 0 && parser_->entryEnd(entryCount_ - 1) > manager_->getSectorsPerFat() * bytesPerSector)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "The FAT is too small for the volume");
}

FatTableSet::~FatTableSet() = default;

void FatTableSet::setGeometry()
{
    sectorsPerChunk_ = parser_->getSectorsPerChunk();
    // With 512-byte sectors, 3 sectors per chunk and 12-bit entries this is 512 * 3 * 8 / 12 =
    // 1024 entries.
    entriesPerChunk_ = parser_->getBytesPerSector() * sectorsPerChunk_ * 8 / parser_->getBitsPerEntry();
}

void FatTableSet::checkIndex(std::uint64_t index) const
{
    if (index >= entryCount_)
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsCorruptMetaData, "FAT entry outside the table");
}

std::size_t FatTableSet::chunkSlotFor(std::int64_t key)
{
    if (std::size_t* slot = lru_.find(key)) {
        if (lru_.mostRecent() != key)
            lru_.touch(key);
        return *slot;
    }
    std::size_t slot = 0;
    if (lru_.full()) {
        const std::int64_t victim = lru_.leastRecent();
        // Copied by value, because the slot number is still needed after the victim's key is
        // erased.
        slot = *lru_.find(victim);
        if (chunks_[slot]->dirty) {
            // The victim and every other dirty chunk, written in one sorted batch.
            std::vector<std::shared_ptr<FatTableChunk>> dirty;
            // Walks from the oldest key to the newest; the null slot pointer after the newest ends
            // the loop.
            for (auto at = std::pair<std::int64_t, std::size_t*>{victim, &slot}; at.second != nullptr;
                 at = lru_.newerThan(at.first)) {
                if (chunks_[*at.second]->dirty)
                    dirty.push_back(chunks_[*at.second]);
            }
            sortByStart(dirty);
            manager_->flushChunks(dirty, false);
        }
        lru_.erase(victim);
        chunks_[slot]->loaded = false;
    } else {
        // The list is not full, so a slot without a loaded chunk exists, as long as each listed
        // key owns one loaded chunk. That is why every erase here also clears the loaded flag.
        const auto free = std::find_if(chunks_.begin(), chunks_.end(), [](const auto& c) { return !c->loaded; });
        slot = static_cast<std::size_t>(free - chunks_.begin());
    }
    lru_.insert(key, slot);
    try {
        manager_->loadChunk(*chunks_[slot], static_cast<std::uint64_t>(key));
    } catch (...) {
        // A chunk whose read failed is never served.
        lru_.erase(key);
        chunks_[slot]->loaded = false;
        throw;
    }
    return slot;
}

FatTableChunk& FatTableSet::chunkFor(std::uint64_t index)
{
    return *chunks_[chunkSlotFor(keyOf(index))];
}

std::uint32_t FatTableSet::getEntry(std::uint64_t index)
{
    checkIndex(index);
    return parser_->getEntry(index % entriesPerChunk_, chunkFor(index));
}

void FatTableSet::setEntry(std::uint64_t index, std::uint32_t value)
{
    FatReadOnlyEnforcer::check(readOnly_);
    checkIndex(index);
    parser_->setEntry(index % entriesPerChunk_, chunkFor(index), value);
}

std::uint64_t FatTableSet::scan(std::uint64_t from, std::uint64_t to, std::uint32_t value, bool equal)
{
    std::uint64_t index = from;
    while (index < to) {
        const FatTableChunk& chunk = chunkFor(index);
        // The chunk is looked up once and used up to its last entry. With 1024 entries per chunk
        // and index 1500 the end is (1 + 1) * 1024 = 2048, or to if that is smaller.
        const std::uint64_t chunkEnd = std::min(to, (index / entriesPerChunk_ + 1) * entriesPerChunk_);
        for (; index < chunkEnd; ++index) {
            if ((parser_->getEntry(index % entriesPerChunk_, chunk) == value) == equal)
                return index;
        }
    }
    return to;
}

bool FatTableSet::find(std::uint32_t value, std::uint64_t& index, std::uint64_t start, bool wrap)
{
    Core::TraceScope scope(kClass, "find");
    // With 100 entries and start 60 the first scan covers 60 to 99 and the wrapped one 0 to 59,
    // where a result of 60 means none. A start past the end is clamped to 100, and index is
    // untouched on failure.
    const std::uint64_t from = std::min(start, entryCount_);
    std::uint64_t found = scan(from, entryCount_, value, true);
    if (found == entryCount_) {
        if (!wrap || (found = scan(0, from, value, true)) == from)
            return false;
    }
    index = found;
    return true;
}

std::uint32_t FatTableSet::getRunLength(std::uint64_t start, std::uint32_t value, bool same, std::uint32_t max)
{
    // The sum is made in 64 bits, so a large max cannot wrap. The scan looks for the first entry
    // that breaks the run: a run from 10 broken at 13 has length 3.
    const std::uint64_t end = std::min<std::uint64_t>(entryCount_, start + std::uint64_t{max});
    if (start >= end)
        return 0;
    return static_cast<std::uint32_t>(scan(start, end, value, !same) - start);
}

void FatTableSet::flush()
{
    Core::TraceScope scope(kClass, "flush");
    std::vector<std::shared_ptr<FatTableChunk>> dirty;
    for (const auto& chunk : chunks_) {
        // A dirty chunk that is no longer loaded holds dropped contents and must not reach the
        // disk.
        if (chunk->dirty && chunk->loaded)
            dirty.push_back(chunk);
    }
    sortByStart(dirty);
    manager_->flushChunks(dirty, true);
}

void FatTableSet::flushChunkOf(std::uint64_t index)
{
    Core::TraceScope scope(kClass, "flushChunkOf");
    checkIndex(index);
    manager_->flushChunk(chunkFor(index));
}

void FatTableSet::adjustEntryCount(std::int64_t delta)
{
    Core::TraceScope scope(kClass, "adjustEntryCount");
    const std::uint64_t bytesPerSector = parser_->getBytesPerSector();
    // Number of chunk sectors needed to cover an entry: 16-bit entry 256 ends at byte 514, so 513
    // / 512 + 1 = 2.
    auto sectorBound = [&](std::uint64_t index) {
        return (parser_->entryEnd(index % entriesPerChunk_) - 1) / bytesPerSector + 1;
    };
    for (; delta > 0; --delta) {
        ++entryCount_;
        const std::uint64_t index = entryCount_ - 1;
        FatTableChunk& chunk = chunkFor(index);
        parser_->setEntry(index % entriesPerChunk_, chunk, 0);
        chunk.count = std::max(chunk.count, sectorBound(index));
    }
    for (; delta < 0 && entryCount_ > 0; ++delta) {
        --entryCount_;
        const std::uint64_t index = entryCount_;
        FatTableChunk& chunk = chunkFor(index);
        parser_->setEntry(index % entriesPerChunk_, chunk, 0);
        chunk.count = std::min(chunk.count, sectorBound(index));
    }
}

void FatTableSet::attachChunkOwner(std::shared_ptr<FatTableChunkOwner> owner)
{
    Core::TraceScope scope(kClass, "attachChunkOwner");
    // Pending changes are dropped, not written. Passing the current owner again is thus a way to
    // empty the cache.
    for (const auto& chunk : chunks_)
        chunk->loaded = false;
    owner_ = std::move(owner);
    chunks_ = owner_->getChunks();
    lru_ = Lru(owner_->getChunkCount());
}

void FatTableSet::setParser(std::shared_ptr<FatTableParser> parser)
{
    // Cached keys and chunks are kept, so they stay meaningful only if the new parser has the same
    // chunk size and entry width.
    parser_ = std::move(parser);
    setGeometry();
}

} // namespace Tovra::Filesystem
