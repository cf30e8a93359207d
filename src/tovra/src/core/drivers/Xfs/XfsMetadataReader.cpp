#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include <cstring>

namespace Tovra::Xfs {

namespace {

// Device blocks the reader takes: a 512-byte superblock fits in one.
constexpr std::uint32_t kMaxDeviceBlock = 65536;
constexpr std::size_t kShortHeader = 16;
constexpr std::size_t kLongHeader = 56;

} // namespace

const char* describeTreeFault(XfsTreeFault fault)
{
    switch (fault) {
    case XfsTreeFault::None:
        return "no fault";
    case XfsTreeFault::BlockOutsideGroup:
        return "a tree block lies outside the group";
    case XfsTreeFault::WrongLevel:
        return "a tree block has the wrong level";
    case XfsTreeFault::TooManyRecords:
        return "a tree block has more records than it holds";
    case XfsTreeFault::BlockRevisited:
        return "a tree block is reached twice";
    case XfsTreeFault::ExtentOutsideGroup:
        return "a free extent lies outside the group";
    case XfsTreeFault::ExtentsOutOfOrder:
        return "free extents overlap or are out of order";
    }
    return "unknown fault";
}

XfsMetadataReader::XfsMetadataReader(XfsVolume& volume) : volume_(volume) {}

void XfsMetadataReader::readBytes(std::uint64_t offset, std::uint32_t length, std::uint8_t* bytes)
{
    const std::uint32_t unit = volume_.bytesPerBlock();
    const std::uint64_t first = offset / unit;
    const std::uint64_t last = (offset + length + unit - 1) / unit;
    const auto count = static_cast<std::uint32_t>(last - first);
    scratch_.resize(static_cast<std::size_t>(count) * unit);
    // Headers and tree blocks lie apart: a read ahead of them would be wasted.
    volume_.readPastCache(first, count, scratch_.data());
    std::memcpy(bytes, scratch_.data() + (offset - first * unit), length);
}

bool XfsMetadataReader::ReadXfsSuperBlock(XfsSuperBlock& superBlock)
{
    Core::TraceScope scope("ReadXfsSuperBlock");
    const std::uint32_t unit = volume_.bytesPerBlock();
    const std::uint64_t blocks = volume_.blockCount();
    damage_ = nullptr;
    if (unit < kSuperBlockSize || unit > kMaxDeviceBlock || blocks == 0)
        return false;
    std::uint8_t raw[kSuperBlockSize];
    readBytes(0, kSuperBlockSize, raw);
    const XfsSuperBlock read = XfsSuperBlock::parse(raw);
    damage_ = read.damage();
    if (!read.isCopyable())
        return false;
    // The filesystem must lie inside the partition.
    const std::uint64_t held =
        blocks > ~std::uint64_t{0} / unit ? ~std::uint64_t{0} / read.blockSize : blocks * unit / read.blockSize;
    if (read.totalBlocks > held) {
        damage_ = "more blocks than the partition holds";
        return false;
    }
    superBlock_ = read;
    superBlock = read;
    return true;
}

bool XfsMetadataReader::ReadXfsAGFBlock(std::uint32_t group, std::uint32_t& root)
{
    Core::TraceScope scope("ReadXfsAGFBlock");
    const std::uint64_t start = std::uint64_t{group} * superBlock_.groupBlocks * superBlock_.blockSize;
    std::uint8_t agf[kSuperBlockSize];
    readBytes(start + superBlock_.sectorSize, kSuperBlockSize, agf);
    if (Core::loadBigEndian32(agf) != kAgfMagic)
        return false;
    root = Core::loadBigEndian32(agf + 16);
    return true;
}

void XfsMetadataReader::readBlock(std::uint64_t block, std::uint8_t* bytes)
{
    readBytes(block * superBlock_.blockSize, superBlock_.blockSize, bytes);
}

void XfsMetadataReader::readBlocks(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes)
{
    const std::uint32_t unit = volume_.bytesPerBlock();
    const std::uint32_t size = superBlock_.blockSize;
    if (unit == 0 || size % unit != 0) {
        for (std::uint32_t i = 0; i < count; ++i)
            readBlock(first + i, bytes + std::size_t{i} * size);
        return;
    }
    const std::uint32_t per = size / unit;
    volume_.read(first * per, count * per, bytes);
}

bool XfsMetadataReader::forEachUsedRun(const std::function<void(std::uint64_t, std::uint64_t)>& run,
                                       std::uint32_t& group)
{
    std::vector<XfsFreeExtent> extents;
    extents.reserve(100);
    std::uint64_t current = 0;
    for (group = 0; group < superBlock_.groupCount; ++group) {
        fault_ = XfsTreeFault::None;
        std::uint32_t root = 0;
        if (!ReadXfsAGFBlock(group, root))
            return false;
        extents.clear();
        if (!ReadFreeExtents(group, root, extents))
            return false;
        const std::uint64_t start = std::uint64_t{group} * superBlock_.groupBlocks;
        // Each group's extents lie inside it and in order: the runs only move forward.
        for (const XfsFreeExtent& extent : extents) {
            const std::uint64_t free = start + extent.start;
            run(current, free - current);
            current = free + extent.count;
        }
    }
    if (current < superBlock_.totalBlocks)
        run(current, superBlock_.totalBlocks - current);
    return true;
}

bool XfsMetadataReader::fail(XfsTreeFault fault)
{
    fault_ = fault;
    return false;
}

bool XfsMetadataReader::ReadFreeExtents(std::uint32_t group, std::uint32_t block, std::vector<XfsFreeExtent>& list)
{
    fault_ = XfsTreeFault::None;
    visited_.clear();
    return walk(group, block, -1, list);
}

bool XfsMetadataReader::walk(std::uint32_t group, std::uint32_t block, int level, std::vector<XfsFreeExtent>& list)
{
    const std::uint64_t length = superBlock_.groupLength(group);
    if (block >= length)
        return fail(XfsTreeFault::BlockOutsideGroup);
    if (!visited_.insert(block).second)
        return fail(XfsTreeFault::BlockRevisited);
    const std::uint32_t size = superBlock_.blockSize;
    std::uint8_t bytes[kMaxBlockSize];
    readBlock(std::uint64_t{group} * superBlock_.groupBlocks + block, bytes);

    const std::uint16_t own = Core::loadBigEndian16(bytes + 4);
    const std::uint16_t records = Core::loadBigEndian16(bytes + 6);
    // The root sets the depth; every child is one level below its parent.
    if (own >= kMaxTreeLevels || (level >= 0 && own != level))
        return fail(XfsTreeFault::WrongLevel);
    const std::size_t header = superBlock_.isVersion5() ? kLongHeader : kShortHeader;
    if (own == 0) {
        if (records > (size - header) / 8)
            return fail(XfsTreeFault::TooManyRecords);
        for (std::uint16_t i = 0; i < records; ++i) {
            const std::uint8_t* record = bytes + header + 8 * std::size_t{i};
            const XfsFreeExtent extent{Core::loadBigEndian32(record), Core::loadBigEndian32(record + 4)};
            if (extent.count == 0 || extent.start >= length || extent.count > length - extent.start)
                return fail(XfsTreeFault::ExtentOutsideGroup);
            if (!list.empty() && extent.start < std::uint64_t{list.back().start} + list.back().count)
                return fail(XfsTreeFault::ExtentsOutOfOrder);
            list.push_back(extent);
        }
        return true;
    }
    const std::size_t capacity = (size - header) / 12;
    if (records > capacity)
        return fail(XfsTreeFault::TooManyRecords);
    const std::uint8_t* pointers = bytes + header + capacity * 8;
    for (std::uint16_t i = 0; i < records; ++i)
        if (!walk(group, Core::loadBigEndian32(pointers + 4 * std::size_t{i}), own - 1, list))
            return false;
    return true;
}

} // namespace Tovra::Xfs
