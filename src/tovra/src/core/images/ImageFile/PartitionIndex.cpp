#include "tovra/src/core/images/ImageFile/PartitionIndex.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace Tovra {

prtIndex::~prtIndex() = default;

namespace {

void put16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Compresses a block at level 3 with the point's compressor settings kept.
std::vector<std::uint8_t> compressLevel3(ClonePoint& point, const std::uint8_t* data, std::size_t n)
{
    const int saved = point.get(Utilities::Keys::kFlagImplode);
    point.set(Utilities::Keys::kFlagImplode, 3);
    tvCompressor compressor;
    std::uint16_t length = static_cast<std::uint16_t>(n);
    const std::uint8_t* part = tvCompressPart(compressor, 3, data, length);
    point.set(Utilities::Keys::kFlagImplode, saved);
    return std::vector<std::uint8_t>(part + 2, part + length);
}

// Entries in chained nodes of at most 32 KiB, each compressed when full.
class NodeIndex : public prtIndex {
public:
    NodeIndex(ClonePoint& point, TovImage_11& image) : point_(point), image_(image) { nodes_.emplace_back(); }

    void dump() override
    {
        terminate();
        // The entries' positions filled in, the index behind the records.
        image_.flushRecords();
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            Node& node = nodes_[i];
            const bool last = i + 1 == nodes_.size();
            if (last)
                compress(node);
            std::vector<std::uint8_t> record(kRecordHeadLength);
            encodeRecordHead({kIndexRecordType, last ? kIndexSubLast : kIndexSubMore, RECORD_MAGIC,
                              static_cast<std::uint16_t>(node.bytes.size())},
                             record.data());
            record.insert(record.end(), node.bytes.begin(), node.bytes.end());
            image_.image().write(record.data(), record.size());
        }
        nodes_.clear();
        nodes_.emplace_back();
    }

protected:
    struct Node {
        std::vector<std::uint8_t> bytes;
        bool compressed = false;
    };
    virtual void terminate() = 0;
    // The node the entry went into and where in it.
    std::pair<std::size_t, std::size_t> append(const std::vector<std::uint8_t>& entry)
    {
        if (nodes_.back().bytes.size() + entry.size() >= kIndexNodeSize) {
            compress(nodes_.back());
            nodes_.emplace_back();
        }
        const std::size_t at = nodes_.back().bytes.size();
        nodes_.back().bytes.insert(nodes_.back().bytes.end(), entry.begin(), entry.end());
        return {nodes_.size() - 1, at};
    }
    void compress(Node& node)
    {
        if (node.compressed)
            return;
        // Positions still to come land in the node before it is packed.
        image_.flushRecords();
        node.bytes = compressLevel3(point_, node.bytes.data(), node.bytes.size());
        node.compressed = true;
    }

    ClonePoint& point_;
    TovImage_11& image_;
    std::vector<Node> nodes_;
};

class fatIndex : public NodeIndex {
public:
    using NodeIndex::NodeIndex;
    void addFatEntry(const std::uint8_t* d, std::uint8_t depth, const std::u16string& name, bool longName) override
    {
        std::vector<std::uint8_t> e;
        put32(e, Core::loadLittleEndian32(d + 28));
        put64(e, image_.image().getPosition() - 66);
        put16(e, Core::loadLittleEndian16(d + 24));
        put16(e, Core::loadLittleEndian16(d + 22));
        e.push_back(d[11]);
        e.push_back(depth);
        appendName(e, name, longName, d);
        append(e);
    }

private:
    static void appendName(std::vector<std::uint8_t>& e, const std::u16string& name, bool longName,
                           const std::uint8_t* d)
    {
        if (!longName) {
            const std::string shortName = fatShortName(d);
            e.insert(e.end(), shortName.begin(), shortName.end());
            e.push_back(0);
            return;
        }
        const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
        if (!wide) {
            for (char16_t c : name)
                e.push_back(static_cast<std::uint8_t>(c));
            e.push_back(0);
            return;
        }
        e.push_back('?');
        e.push_back('V');
        for (char16_t c : name)
            put16(e, c);
        put16(e, 0);
    }
    void terminate() override
    {
        std::uint8_t d[32];
        std::memset(d, 0xFF, sizeof d);
        std::vector<std::uint8_t> e;
        put32(e, 0xFFFFFFFF);
        put64(e, image_.image().getPosition() - 66);
        put16(e, 0xFFFF);
        put16(e, 0xFFFF);
        e.push_back(0xFF);
        e.push_back(0xFF);
        e.push_back(0);
        append(e);
    }
};

class lnxIndex : public NodeIndex {
public:
    using NodeIndex::NodeIndex;
    ~lnxIndex() override { *alive_ = false; }
    void addLnxEntry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode, std::uint64_t size,
                     const std::string& path, std::uint16_t kind) override
    {
        add(entry(inode, mtime, mode, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size), path, kind));
    }

private:
    static constexpr std::size_t kPositionAt = 8;

    // The entry's position, where the records before it end, is filled in
    // once they are written.
    void add(const std::vector<std::uint8_t>& e)
    {
        const auto [node, at] = append(e);
        image_.whenWritten([this, alive = std::weak_ptr<bool>(alive_), node = node, at = at](std::uint64_t p) {
            if (const auto live = alive.lock(); live && *live)
                Core::storeLittleEndian64(nodes_[node].bytes.data() + at + kPositionAt, p);
        });
    }
    static std::vector<std::uint8_t> entry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode,
                                           std::uint32_t size, const std::string& path, std::uint16_t kind)
    {
        std::vector<std::uint8_t> e;
        put32(e, mtime);
        put32(e, size);
        put64(e, 0);
        put32(e, inode);
        put16(e, mode);
        put16(e, static_cast<std::uint16_t>(std::count(path.begin(), path.end(), '/') - 1));
        put16(e, kind);
        std::size_t slash = path.find_last_of('/');
        std::string last = slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
        e.insert(e.end(), last.begin(), last.end());
        e.push_back(0);
        return e;
    }
    void terminate() override { add(entry(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0x0000FFFF, "", 0xFFFF)); }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ntIndex : public prtIndex {
public:
    ntIndex(ClonePoint& point, TovImage_11& image) : point_(point), image_(image) {}
    void setNTFSPrtSize(std::uint64_t count) override { positions_.assign(count, 0); }
    void addNTFSEntry(std::uint64_t record, std::uint64_t position) override
    {
        if (record < positions_.size())
            positions_[record] = position;
    }
    void dump() override
    {
        const std::uint32_t total = static_cast<std::uint32_t>(positions_.size());
        for (std::size_t at = 0; at < positions_.size(); at += kNtfsIndexChunk) {
            const std::size_t n = std::min(kNtfsIndexChunk, positions_.size() - at);
            std::vector<std::uint8_t> raw;
            for (std::size_t i = 0; i < n; ++i)
                put64(raw, positions_[at + i]);
            const std::vector<std::uint8_t> block = compressLevel3(point_, raw.data(), raw.size());
            DebugPrintf("ntindex: reduced %d to %d\n", static_cast<int>(raw.size()), static_cast<int>(block.size()));
            // The total entry count stands where other records carry the magic.
            std::vector<std::uint8_t> record(kRecordHeadLength);
            encodeRecordHead({kIndexRecordType, kIndexSubNtfs, total, static_cast<std::uint16_t>(block.size())},
                             record.data());
            record.insert(record.end(), block.begin(), block.end());
            image_.image().write(record.data(), record.size());
        }
    }

private:
    ClonePoint& point_;
    TovImage_11& image_;
    std::vector<std::uint64_t> positions_;
};

enum class Kind { Fat, Lnx, Ntfs };

struct ImageIndexList {
    std::vector<std::unique_ptr<prtIndex>> indexes;
    std::vector<Kind> kinds;
    std::uint32_t current = 0;
};

std::unique_ptr<ImageIndexList>& indexList()
{
    static std::unique_ptr<ImageIndexList> list;
    return list;
}

// The current partition's index, made of the kind when it has none; none
// when indexing is off or the partner is not an image.
prtIndex* indexFor(ClonePoint& point, ClonePoint& partner, Kind kind)
{
    ImageIndexList* list = indexList().get();
    if (list == nullptr || engineRunFlags().noImageIndex || point.getIndexing() == 0)
        return nullptr;
    auto* image = dynamic_cast<TovImage_11*>(&partner);
    if (image == nullptr)
        return nullptr;
    if (list->indexes.size() <= list->current) {
        std::unique_ptr<prtIndex> made;
        if (kind == Kind::Fat)
            made = std::make_unique<fatIndex>(point, *image);
        else if (kind == Kind::Lnx)
            made = std::make_unique<lnxIndex>(point, *image);
        else
            made = std::make_unique<ntIndex>(point, *image);
        list->indexes.push_back(std::move(made));
        list->kinds.push_back(kind);
    }
    return list->indexes[list->current].get();
}

} // namespace

std::string fatShortName(const std::uint8_t* d)
{
    std::string base(reinterpret_cast<const char*>(d), 8);
    std::string extension(reinterpret_cast<const char*>(d + 8), 3);
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') == std::string::npos ? 0 : extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

namespace imgIndex {

void init()
{
    indexList() = std::make_unique<ImageIndexList>();
}

bool exists()
{
    return indexList() != nullptr;
}

void addFatEntry(ClonePoint& point, ClonePoint& partner, const std::uint8_t* dirEntry, std::uint16_t depth,
                 const std::u16string& name, bool longName)
{
    if (prtIndex* index = indexFor(point, partner, Kind::Fat))
        index->addFatEntry(dirEntry, static_cast<std::uint8_t>(depth), name, longName);
}

void addExt2Entry(ClonePoint& point, ClonePoint& partner, std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode,
                  std::uint64_t size, const std::string& path, std::uint16_t kind)
{
    if (prtIndex* index = indexFor(point, partner, Kind::Lnx))
        index->addLnxEntry(inode, mtime, mode, size, path, kind);
}

void addNTFSEntry(ClonePoint& point, ClonePoint& partner, std::uint64_t record, std::uint64_t position)
{
    if (prtIndex* index = indexFor(point, partner, Kind::Ntfs))
        index->addNTFSEntry(record, position);
}

void setNTFSPrtSize(ClonePoint& point, ClonePoint& partner, std::uint64_t count)
{
    if (prtIndex* index = indexFor(point, partner, Kind::Ntfs))
        index->setNTFSPrtSize(count);
}

void prtFinished(ClonePoint& point, ClonePoint& partner)
{
    if (indexFor(point, partner, Kind::Fat) != nullptr)
        ++indexList()->current;
}

void dump()
{
    if (!indexList())
        return;
    for (auto& index : indexList()->indexes)
        index->dump();
    indexList()->current = 0;
}

void finish()
{
    indexList().reset();
}

} // namespace imgIndex
} // namespace Tovra
