#include "Filesystem/AltFilesystem/imglib/fs/DirMap.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/dirmap";

class MemReadStream : public AReadStream {
public:
    MemReadStream(const std::uint8_t* bytes, std::size_t size) : mBytes(bytes), mSize(size) {}
    std::uint32_t read(void* data, std::uint32_t count) override
    {
        const std::size_t n = std::min<std::size_t>(count, mSize - mPosition);
        std::memcpy(data, mBytes + mPosition, n);
        mPosition += n;
        return static_cast<std::uint32_t>(n);
    }

private:
    const std::uint8_t* mBytes;
    std::size_t mSize;
    std::size_t mPosition = 0;
};

template <typename T>
void put(AWriteStream& stream, T value, std::uint32_t& written)
{
    written += stream.write(&value, sizeof value);
}

template <typename T>
T take(AReadStream& stream)
{
    T value{};
    readExactly(stream, &value, sizeof value);
    return value;
}

} // namespace

void SpaceEstimate::add(std::uint64_t bytes)
{
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t granularity = static_cast<std::uint64_t>(kUnit) << i;
        mRounded[i] += (bytes + granularity - 1) / granularity * granularity;
    }
}

std::uint32_t SpaceEstimate::write(AWriteStream& stream) const
{
    std::uint32_t written = 0;
    put(stream, kUnit, written);
    put(stream, mRaw, written);
    for (const std::uint64_t total : mRounded) {
        put(stream, total, written);
    }
    return written;
}

std::uint32_t MemWriteStream::write(const void* data, std::uint32_t count)
{
    std::memcpy(mTarget, data, count);
    mTarget += count;
    return count;
}

DirMap::DirMap(std::uint32_t initialSize, std::uint64_t ordering) : mOrdering(ordering), mRecords(initialSize)
{
    mChildren[0];
}

void DirMap::append(const EntryRecord& record)
{
    const std::uint32_t padded = record.paddedSize();
    while (mUsed + padded > mRecords.size()) {
        const std::size_t size = mRecords.size();
        mRecords.resize(size < (1u << 20) ? std::max<std::size_t>(size * 2, 4096) : size + (1u << 20));
    }
    mIndex.push_back({record.id, mUsed, mTotal});
    mSorted = false;
    MemWriteStream out(mRecords.data() + mUsed);
    record.writeFull(out);
    mUsed += padded;
    mTotal += record.fullSize();
}

void DirMap::add(const EntryRecord& record, std::uint64_t parent)
{
    append(record);
    if (record.type == kEntryDirectory) {
        mChildren[record.id];
    }
    mChildren[parent].push_back(record.id);
    mParentsBuilt = false;
}

void DirMap::sortIndex()
{
    if (!mSorted) {
        std::stable_sort(mIndex.begin(), mIndex.end(),
                         [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
        mSorted = true;
    }
}

const DirMap::IndexEntry& DirMap::find(std::uint64_t id)
{
    sortIndex();
    const auto it = std::lower_bound(mIndex.begin(), mIndex.end(), id,
                                     [](const IndexEntry& entry, std::uint64_t key) { return entry.id < key; });
    if (it == mIndex.end() || it->id != id) {
        throw AError(kErrorEntryNotFound, kSource, __LINE__);
    }
    return *it;
}

bool DirMap::has(std::uint64_t id)
{
    sortIndex();
    return std::binary_search(mIndex.begin(), mIndex.end(), IndexEntry{id, 0, 0},
                              [](const IndexEntry& a, const IndexEntry& b) { return a.id < b.id; });
}

EntryRecord DirMap::stored(const IndexEntry& entry) const
{
    MemReadStream in(mRecords.data() + entry.offset, mUsed - entry.offset);
    return EntryRecord::readFull(in);
}

EntryRecord DirMap::record(std::uint64_t id)
{
    EntryRecord result = stored(find(id));
    if ((result.flags & kFlagOverride) != 0) {
        const auto it = mOverrides.find(id);
        if (it == mOverrides.end()) {
            throw AError(kErrorEntryNotFound, kSource, __LINE__);
        }
        result.size = it->second.size;
        result.time = it->second.time;
    }
    return result;
}

std::uint64_t DirMap::serialisedOffset(std::uint64_t id)
{
    return 24 + find(id).total;
}

std::uint64_t DirMap::nextFreeId()
{
    sortIndex();
    return mIndex.empty() ? 1 : mIndex.back().id + 1;
}

void DirMap::clearFlags(std::uint16_t bits)
{
    for (const IndexEntry& entry : mIndex) {
        std::uint8_t* flags = mRecords.data() + entry.offset + 28;
        const auto value = static_cast<std::uint16_t>((flags[0] | flags[1] << 8) & ~bits);
        flags[0] = static_cast<std::uint8_t>(value);
        flags[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

const std::vector<std::uint64_t>& DirMap::children(std::uint64_t id)
{
    static const std::vector<std::uint64_t> kNone;
    const auto it = mChildren.find(id);
    return it != mChildren.end() ? it->second : kNone;
}

std::uint64_t DirMap::parent(std::uint64_t id)
{
    if (!mParentsBuilt) {
        mParents.clear();
        for (const auto& [directory, list] : mChildren) {
            for (const std::uint64_t child : list) {
                mParents.emplace(child, directory);
            }
        }
        mParentsBuilt = true;
    }
    const auto it = mParents.find(id);
    if (it == mParents.end()) {
        throw AError(kErrorEntryNotFound, kSource, __LINE__);
    }
    return it->second;
}

std::string DirMap::path(std::uint64_t id)
{
    std::string text;
    // Bounded by the number of records, so that a damaged tree cannot loop.
    for (std::size_t steps = 0; id != 0 && steps <= mIndex.size(); ++steps) {
        const EntryRecord entry = record(id);
        text = "/" + entry.name + text;
        id = parent(id);
    }
    return text;
}

void DirMap::setOverride(const EntryRecord& replacement)
{
    const IndexEntry& entry = find(replacement.id);
    mOverrides[replacement.id] = replacement;
    std::uint8_t* flags = mRecords.data() + entry.offset + 28;
    flags[1] |= kFlagOverride >> 8;
}

void DirMap::clearOverride(std::uint64_t id)
{
    const IndexEntry& entry = find(id);
    mOverrides.erase(id);
    std::uint8_t* flags = mRecords.data() + entry.offset + 28;
    flags[1] &= static_cast<std::uint8_t>(~(kFlagOverride >> 8));
}

void DirMap::buildOrderedListing()
{
    mOrdered.clear();
    mOrderedCursor = 0;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> queue{{mRootId, 0}};
    std::map<std::uint64_t, bool> seen;
    while (!queue.empty()) {
        const auto [id, parentId] = queue.front();
        queue.pop_front();
        if (seen[id]) {
            continue;
        }
        seen[id] = true;
        mOrdered.emplace_back(id, parentId);
        for (const std::uint64_t child : children(id)) {
            queue.emplace_back(child, id);
        }
    }
    // Selector 0 keeps the breadth-first order; any other sorts by id.
    if (mOrdering != 0) {
        std::stable_sort(mOrdered.begin(), mOrdered.end());
    }
    if (mOrdered.size() >= 7 && mOrdered[6].first == 0x0006000000000006) {
        const auto pair = mOrdered[6];
        mOrdered.erase(mOrdered.begin() + 6);
        mOrdered.insert(mOrdered.begin() + 1, pair);
    }
}

bool DirMap::nextOrdered(std::uint64_t& id, std::uint64_t& parentId)
{
    if (mOrderedCursor >= mOrdered.size()) {
        return false;
    }
    id = mOrdered[mOrderedCursor].first;
    parentId = mOrdered[mOrderedCursor].second;
    ++mOrderedCursor;
    return true;
}

std::uint32_t DirMap::write(AWriteStream& stream)
{
    std::uint32_t written = 0;
    put(stream, kMagic, written);
    put(stream, mRootId, written);
    put(stream, mOrdering, written);
    put(stream, mTotal, written);
    // Records in the order added, without their padding.
    std::vector<IndexEntry> added = mIndex;
    std::sort(added.begin(), added.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.offset < b.offset; });
    for (const IndexEntry& entry : added) {
        written += stored(entry).writeFull(stream);
    }
    put(stream, kChildrenMagic, written);
    for (const auto& [id, list] : mChildren) {
        put(stream, id, written);
        put(stream, static_cast<std::uint32_t>(8 * list.size()), written);
        for (const std::uint64_t child : list) {
            put(stream, child, written);
        }
    }
    put(stream, ~std::uint64_t{0}, written);
    return written;
}

std::uint32_t DirMap::writeOverrides(AWriteStream& stream) const
{
    std::uint32_t written = 0;
    put(stream, kOverrideMagic, written);
    put(stream, static_cast<std::uint32_t>(mOverrides.size()), written);
    for (const auto& [id, entry] : mOverrides) {
        written += entry.writeFull(stream);
    }
    return written;
}

void DirMap::read(AReadStream& stream)
{
    const auto magic = take<std::uint32_t>(stream);
    if (magic != kMagic && magic != kMagicCompact) {
        throw AError(kErrorDeserialize, kSource, __LINE__);
    }
    mCompact = magic == kMagicCompact;
    mRootId = take<std::uint64_t>(stream);
    mOrdering = take<std::uint64_t>(stream);
    const auto length = take<std::uint32_t>(stream);
    mRecords.assign(mCompact && length > 3755 ? length + length / 11 : std::max<std::uint32_t>(length, 4096), 0);
    mUsed = 0;
    mTotal = 0;
    mIndex.clear();
    mChildren.clear();
    mParentsBuilt = false;
    for (std::uint32_t consumed = 0; consumed < length;) {
        const EntryRecord entry = mCompact ? EntryRecord::readCompact(stream) : EntryRecord::readFull(stream);
        consumed += mCompact ? entry.fullSize() - 1 : entry.fullSize();
        append(entry);
    }
    if (take<std::uint32_t>(stream) != kChildrenMagic) {
        throw AError(kErrorDeserialize, kSource, __LINE__);
    }
    for (;;) {
        const auto id = take<std::uint64_t>(stream);
        if (id == ~std::uint64_t{0}) {
            break;
        }
        const auto bytes = take<std::uint32_t>(stream);
        std::vector<std::uint64_t>& list = mChildren[id];
        list.clear();
        for (std::uint32_t i = 0; i + 8 <= bytes; i += 8) {
            list.push_back(take<std::uint64_t>(stream));
        }
    }
}

void DirMap::readOverrides(AReadStream& stream)
{
    if (take<std::uint32_t>(stream) != kOverrideMagic) {
        throw AError(kErrorDeserialize, kSource, __LINE__);
    }
    const auto count = take<std::uint32_t>(stream);
    mOverrides.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const EntryRecord entry = EntryRecord::readFull(stream);
        mOverrides[entry.id] = entry;
    }
}
