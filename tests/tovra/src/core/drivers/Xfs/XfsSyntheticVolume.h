// A small XFS volume built in memory: a superblock, the AGF of each group
// and free-space tree blocks where a test puts them; enough for the
// driver's reader, which looks at nothing else.
#pragma once

#include "XfsTestSupport.h"

#include "Core/ByteOrder.h"

#include <initializer_list>
#include <utility>

namespace Tovra::Testing {

// The defaults give one version 5 group that fills the volume. Other values have to keep each
// group's first two blocks inside totalBlocks, since the constructor writes there.
struct SyntheticGeometry {
    std::uint32_t blockSize = 4096;
    std::uint64_t totalBlocks = 1000;
    std::uint32_t groupBlocks = 1000;
    std::uint32_t groupCount = 1;
    bool version5 = true;
    std::uint16_t sectorSize = 512;
};

// Blocks are addressed by group and block number and written in place, without checks, so that a
// test can store damage as easily as a good tree. No checksums are filled in.
class SyntheticXfs {
public:
    explicit SyntheticXfs(const SyntheticGeometry& g) : g_(g), bytes_(g.totalBlocks * g.blockSize)
    {
        std::uint8_t* sb = bytes_.data();
        Core::storeBigEndian32(sb, 0x58465342);
        Core::storeBigEndian32(sb + 4, g.blockSize);
        Core::storeBigEndian64(sb + 8, g.totalBlocks);
        Core::storeBigEndian32(sb + 84, g.groupBlocks);
        Core::storeBigEndian32(sb + 88, g.groupCount);
        Core::storeBigEndian16(sb + 100, g.version5 ? 0xB4A5 : 0xB4A4);
        Core::storeBigEndian16(sb + 102, g.sectorSize);
        const std::uint8_t log = logOf(g.blockSize);
        sb[120] = log;
        sb[121] = logOf(g.sectorSize);
        // Rounded up: 1000 blocks give 10, since 2^9 = 512 is too small and 2^10 = 1024 covers
        // them.
        sb[124] = logOf(g.groupBlocks);
        Core::storeBigEndian64(sb + 144, 0);
        for (std::uint32_t a = 0; a < g.groupCount; ++a) {
            // The AGF is in the second sector of its group, so its offset follows the sector size
            // and not the block size.
            std::uint8_t* agf = at(a, 0) + g.sectorSize;
            Core::storeBigEndian32(agf, 0x58414746);
            // Root at block 1 of the group; an empty leaf unless a test writes one.
            Core::storeBigEndian32(agf + 16, 1);
            leaf(a, 1, {});
        }
    }

    // The log of the power of two at or above n.
    static std::uint8_t logOf(std::uint64_t n)
    {
        std::uint8_t log = 0;
        while ((std::uint64_t{1} << log) < n)
            ++log;
        return log;
    }

    std::size_t header() const { return g_.version5 ? 56 : 16; }
    // Block 1 of group 1 with 1500 blocks a group is block 1501 of the volume. The numbers are not
    // checked against the geometry.
    std::uint8_t* at(std::uint32_t group, std::uint32_t block)
    {
        return bytes_.data() + (std::uint64_t{group} * g_.groupBlocks + block) * g_.blockSize;
    }
    // Changes the AGF's root field alone; the block may lie outside the group.
    void setRoot(std::uint32_t group, std::uint32_t block)
    {
        Core::storeBigEndian32(at(group, 0) + g_.sectorSize + 16, block);
    }
    void setFreeBlocks(std::uint64_t free) { Core::storeBigEndian64(bytes_.data() + 144, free); }

    // Records are stored in the order given, even if they overlap or are empty. Bytes behind the
    // last one keep what they held.
    void leaf(std::uint32_t group, std::uint32_t block,
              std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> records)
    {
        std::uint8_t* b = at(group, block);
        Core::storeBigEndian32(b, g_.version5 ? 0x41423342 : 0x41425442);
        // Level 0 marks a leaf.
        Core::storeBigEndian16(b + 4, 0);
        Core::storeBigEndian16(b + 6, static_cast<std::uint16_t>(records.size()));
        std::size_t i = 0;
        for (const auto& [start, count] : records) {
            Core::storeBigEndian32(b + header() + 8 * i, start);
            Core::storeBigEndian32(b + header() + 8 * i + 4, count);
            ++i;
        }
    }
    // The keys and the magic are left as they were; level, count and pointers are what this sets.
    void node(std::uint32_t group, std::uint32_t block, std::uint16_t level,
              std::initializer_list<std::uint32_t> children)
    {
        std::uint8_t* b = at(group, block);
        Core::storeBigEndian16(b + 4, level);
        Core::storeBigEndian16(b + 6, static_cast<std::uint16_t>(children.size()));
        // Pointers start behind the room for the most keys a block can hold, not behind those in
        // use. With 4096-byte blocks in version 5 that is 336 keys of 8 bytes, so 56 + 2688 =
        // 2744.
        const std::size_t pointers = header() + (g_.blockSize - header()) / 12 * 8;
        std::size_t i = 0;
        for (const std::uint32_t child : children)
            Core::storeBigEndian32(b + pointers + 4 * i++, child);
    }
    // Leaves and nodes have the count at the same offset, so this serves both. The records are not
    // touched.
    void setRecordCount(std::uint32_t group, std::uint32_t block, std::uint16_t n)
    {
        Core::storeBigEndian16(at(group, block) + 6, n);
    }

    Bytes& bytes() { return bytes_; }

private:
    SyntheticGeometry g_;
    Bytes bytes_;
};

} // namespace Tovra::Testing
