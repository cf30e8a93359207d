#include "tovra/src/core/operations/CopyOperations/FatDataFit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {
namespace {

// A directory entry: an 8.3 name, attributes, first cluster and size.
FatDirEntry entry(const std::string& name, std::uint8_t attributes, std::uint32_t start, std::uint32_t size)
{
    FatDirEntry e{};
    for (std::size_t i = 0; i < 11; ++i)
        e[i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
    e[11] = attributes;
    e[20] = static_cast<std::uint8_t>(start >> 16);
    e[21] = static_cast<std::uint8_t>(start >> 24);
    e[26] = static_cast<std::uint8_t>(start);
    e[27] = static_cast<std::uint8_t>(start >> 8);
    for (int i = 0; i < 4; ++i)
        e[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return e;
}

FatDirEntry file(const std::string& name, std::uint32_t size, std::uint32_t start = 5)
{
    return entry(name, 0x20, start, size);
}

FatDirEntry longName()
{
    return entry("\x41name", 0x0F, 0, 0);
}

const FatDirEntry kEnd{};

// Entries in stream order, each with the listing's path.
using Stream = std::vector<std::pair<std::string, FatDirEntry>>;

std::uint64_t clustersOf(const Stream& stream, std::uint64_t clusterBytes, bool fat32Root, bool sourceFat32 = false)
{
    FatDataFit fit(clusterBytes, fat32Root, sourceFat32, nullptr);
    for (const auto& [path, e] : stream)
        fit.onEntry(path, 0, e);
    return fit.clusters();
}

// A subdirectory of n files of one byte each.
Stream subdirectory(std::size_t n, std::size_t longNames = 0)
{
    Stream s{{"\\", entry("SUB", 0x10, 3, 0)}, {"\\SUB\\", entry(".", 0x10, 3, 0)}, {"\\SUB\\", entry("..", 0x10, 0, 0)}};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < longNames; ++k)
            s.push_back({"\\SUB\\", longName()});
        s.push_back({"\\SUB\\", file("F" + std::to_string(i), 1)});
    }
    s.push_back({"\\SUB\\", kEnd});
    s.push_back({"\\", kEnd});
    return s;
}

TEST(FatDataFit, CountsTheClustersOfFilesAndDirectoriesInTheDestinationsClusters)
{
    const Stream files{{"\\", file("A", 1)},
                       {"\\", file("B", 4097)},
                       {"\\", file("EMPTY", 0)},
                       {"\\", file("NOSTART", 9000, 0)},
                       {"\\", entry("\xE5GONE", 0x20, 7, 9000)},
                       {"\\", entry("LABEL", 0x08, 0, 0)},
                       {"\\", kEnd}};
    struct Case {
        const char* what;
        Stream stream;
        std::uint64_t clusterBytes;
        bool fat32Root;
        std::uint64_t clusters;
    };
    const Case cases[] = {
        {"files in 4 KiB clusters, FAT16 root", files, 4096, false, 1 + 2},
        {"files in 512-byte clusters", files, 512, false, 1 + 9},
        {"a FAT32 root takes its cluster", files, 4096, true, 1 + 2 + 1},
        {"an empty subdirectory takes a cluster", subdirectory(0), 4096, false, 1},
        // 130 entries and the dot entries: 4224 bytes.
        {"a subdirectory of 130 files", subdirectory(130), 4096, false, 2 + 130},
        // 40 entries of three long-name slots each: 5184 bytes.
        {"long names take slots", subdirectory(40, 3), 4096, false, 2 + 40},
        {"the same in 32 KiB clusters", subdirectory(40, 3), 32768, false, 1 + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clustersOf(c.stream, c.clusterBytes, c.fat32Root), c.clusters);
    }
}

TEST(FatDataFit, AFat32SourceNamesHighClusterBits)
{
    // Only the high 16 bits of the first cluster are set.
    const Stream stream{{"\\", file("A", 100, 0x10000)}, {"\\", kEnd}};
    EXPECT_EQ(clustersOf(stream, 4096, false, true), 1u);
    EXPECT_EQ(clustersOf(stream, 4096, false, false), 0u);
}

} // namespace
} // namespace Tovra::Testing
