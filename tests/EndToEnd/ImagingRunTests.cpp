// Capture, check, restore and copy as a user runs them, route by route.
#include "ImagingRun.h"

#include <algorithm>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

enum class Route { DiskImageDisk, PartitionImagePartition, DiskToDisk, PartitionToPartition };

struct Case {
    const char* name;
    bool gpt;
    Route route;
    // The destination's size beside the source's: of the disk on disk
    // routes; on partition routes, of a partition on a disk of its own (0:
    // the same table as the source, every partition blank).
    std::int64_t extraBytes;
    std::vector<std::string> switches; // "-ir": every partition byte-identical
    int partition; // from 1 in disk order, partition routes
    // A route that a known fault stops, with the fault.
    const char* notYet = nullptr;
};

const Case kCases[] = {
    {"MbrDiskThroughImageSameSizeFastest", false, Route::DiskImageDisk, 0, {"-z1"}, 0},
    {"MbrDiskThroughImageLargerSpannedPassword", false, Route::DiskImageDisk, 8 << 20,
     {"-z9", "-split=1", "-pwd=secret"}, 0},
    {"GptDiskThroughImageLargerLevel3", true, Route::DiskImageDisk, 6 << 20, {"-z3"}, 0},
    {"GptDiskThroughImageUncompressed", true, Route::DiskImageDisk, 0, {}, 0},
    {"MbrDiskToLargerDisk", false, Route::DiskToDisk, 4 << 20, {}, 0},
    {"GptDiskToSameDisk", true, Route::DiskToDisk, 0, {}, 0},
    {"MbrFat16PartitionThroughImage", false, Route::PartitionImagePartition, 0, {"-z2"}, 1},
    {"MbrLogicalNtfsPartitionThroughImage", false, Route::PartitionImagePartition, 0, {"-z5"}, 3},
    {"MbrLogicalUnknownPartitionToPartition", false, Route::PartitionToPartition, 0, {}, 4},
    {"GptFat32PartitionToPartition", true, Route::PartitionToPartition, 0, {}, 1},
    {"MbrDiskSectorBySectorThroughImage", false, Route::DiskImageDisk, 0, {"-ir", "-z8"}, 0},
    {"GptDiskSectorBySectorThroughImage", true, Route::DiskImageDisk, 0, {"-ir", "-z4"}, 0},
    {"MbrDiskThroughImageSmallerLevel7", false, Route::DiskImageDisk, -(2 << 20), {"-z7"}, 0},
    {"GptDiskToSmallerDisk", true, Route::DiskToDisk, -(4 << 20), {}, 0},
    {"GptDiskThroughImageSmallerLevel6", true, Route::DiskImageDisk, -(4 << 20), {"-z6"}, 0},
    {"MbrDiskToSmallerDisk", false, Route::DiskToDisk, -(2 << 20), {}, 0},
    {"MbrLogicalUnknownPartitionThroughImage", false, Route::PartitionImagePartition, 0, {"-z6"}, 4},
    {"MbrLogicalFat12PartitionThroughImageLarger", false, Route::PartitionImagePartition, 2 << 20, {"-z"}, 2},
    {"MbrFat16PartitionThroughImageSmaller", false, Route::PartitionImagePartition, -(1 << 20), {"-z8"}, 1},
    {"MbrLogicalNtfsPartitionThroughImageSmaller", false, Route::PartitionImagePartition, -(1 << 20), {"-z4"}, 3},
    {"MbrLogicalNtfsPartitionToLargerPartition", false, Route::PartitionToPartition, 4 << 20, {}, 3},
    {"GptFat32PartitionThroughImageSmaller", true, Route::PartitionImagePartition, -(1 << 20), {"-z7"}, 1},
    {"GptFat32PartitionThroughImageBelowTheFat32Minimum", true, Route::PartitionImagePartition, -(8 << 20), {}, 1},
    {"GptFat32PartitionToLargerPartition", true, Route::PartitionToPartition, 8 << 20, {}, 1},
    {"GptUnknownPartitionThroughImageLarger", true, Route::PartitionImagePartition, 1 << 20, {"-z9"}, 2},
    {"MbrLogicalUnknownPartitionToLargerPartition", false, Route::PartitionToPartition, 1 << 20, {}, 4},
};

bool has(const std::vector<std::string>& switches, const std::string& which)
{
    return std::find(switches.begin(), switches.end(), which) != switches.end();
}

// A disk holding one partition of p's kind, extraBytes larger or smaller.
std::string resizedTable(const Disk& disk, const Partition& p, std::int64_t extraBytes)
{
    const std::int64_t sectors = static_cast<std::int64_t>(p.sectors) + extraBytes / static_cast<std::int64_t>(kSector);
    const char* type = nullptr;
    switch (p.kind) {
    case Kind::Fat12: type = disk.gpt ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "1"; break;
    case Kind::Fat16: type = disk.gpt ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "6"; break;
    case Kind::Fat32: type = disk.gpt ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "c"; break;
    case Kind::Ntfs: type = disk.gpt ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7" : "7"; break;
    case Kind::Unknown: type = disk.gpt ? "0FC63DAF-8483-4772-8E79-3D69D8E47DE4" : "da"; break;
    }
    return std::string("label: ") + (disk.gpt ? "gpt" : "dos") + "\nstart=2048, size=" + std::to_string(sectors) +
           ", type=" + type + "\n";
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ImagingRoute : public ImagingRun, public ::testing::WithParamInterface<Case> {};

TEST_P(ImagingRoute, ResultPassesTheToolsAndHoldsTheSourceData)
{
    const Case& c = GetParam();
    if (c.notYet != nullptr)
        GTEST_SKIP() << "a known fault stops it: " << c.notYet;
    const Disk disk = c.gpt ? gptDisk() : mbrDisk();
    makeDisk("source.img", disk);
    const bool partitionRoute = c.route == Route::PartitionImagePartition || c.route == Route::PartitionToPartition;
    const fs::path destination = path("destination.img");
    const bool resized = partitionRoute && c.extraBytes != 0;
    if (partitionRoute) {
        ASSERT_GE(c.partition, 1);
        ASSERT_LE(static_cast<std::size_t>(c.partition), disk.partitions.size());
        const Partition& p = disk.partitions[static_cast<std::size_t>(c.partition - 1)];
        folder_.makeImage("destination.img", disk.bytes + static_cast<std::uint64_t>(std::max<std::int64_t>(c.extraBytes, 0)));
        const std::string table = resized ? resizedTable(disk, p, c.extraBytes) : disk.table;
        ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, table).exitCode, 0);
    } else {
        folder_.makeImage("destination.img", static_cast<std::uint64_t>(disk.bytes + c.extraBytes));
    }
    describe({path("source.img").string(), destination.string()});
    const std::string sourceBefore = sha256(path("source.img"));

    // The program numbers a disk's partitions from 1 in disk order, logical
    // ones included (as its volume ids 1:1, 1:2 do).
    const std::string part = ":" + std::to_string(c.partition);
    const std::string destinationPart = resized ? ":1" : part;
    std::vector<std::vector<std::string>> runs;
    switch (c.route) {
    case Route::DiskImageDisk:
        runs = {{"-clone,mode=create,src=1,dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=load,src=C:\\a.tov,dst=2"}};
        break;
    case Route::PartitionImagePartition:
        runs = {{"-clone,mode=pcreate,src=1" + part + ",dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=pload,src=C:\\a.tov:1,dst=2" + destinationPart}};
        break;
    case Route::DiskToDisk: runs = {{"-clone,mode=copy,src=1,dst=2"}}; break;
    case Route::PartitionToPartition: runs = {{"-clone,mode=pcopy,src=1" + part + ",dst=2" + destinationPart}}; break;
    }
    for (std::vector<std::string>& run : runs) {
        if (run.front().rfind("-clone", 0) == 0)
            run.insert(run.begin(), c.switches.begin(), c.switches.end());
        else if (has(c.switches, "-pwd=secret"))
            run.insert(run.begin(), "-pwd=secret");
        const ProgramResult result = program(run);
        ASSERT_EQ(result.exitCode, 0) << run.back() << '\n' << result.output;
    }
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";
    if (c.route == Route::DiskImageDisk && has(c.switches, "-split=1")) {
        EXPECT_GE(spans("a").size(), 1u) << "no span files beside a.tov";
    }

    if (!partitionRoute) {
        expectDisk(destination, disk, path("source.img"));
        if (has(c.switches, "-ir"))
            expectSectorsAsSource(destination, path("source.img"));
        return;
    }
    expectTableValid(destination, disk.gpt);
    const auto found = rows(destination);
    const auto index = static_cast<std::size_t>(c.partition - 1);
    const Partition& p = disk.partitions[index];
    if (resized) {
        ASSERT_EQ(found.size(), 1u);
        expectPartition(destination, found[0].first, found[0].second, p, path("source.img"));
        return;
    }
    ASSERT_EQ(found.size(), disk.partitions.size());
    expectPartition(destination, found[index].first, found[index].second, p, path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Routes, ImagingRoute, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
