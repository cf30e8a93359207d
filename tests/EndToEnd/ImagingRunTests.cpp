// Capture, check, restore and copy as a user runs them, route by route.
// An operation the program says is not part of this build is skipped with
// its message.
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
    std::int64_t extraBytes; // destination size beside the source's
    std::vector<std::string> switches;
    int partition; // from 1 in disk order, partition routes
    // A route this build cannot run yet, with the fault that stops it.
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
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ImagingRoute : public ImagingRun, public ::testing::WithParamInterface<Case> {};

TEST_P(ImagingRoute, ResultPassesTheToolsAndHoldsTheSourceData)
{
    const Case& c = GetParam();
    if (c.notYet != nullptr)
        GTEST_SKIP() << "does not work in this build yet: " << c.notYet;
    const Disk disk = c.gpt ? gptDisk() : mbrDisk();
    makeDisk("source.img", disk);
    const bool partitionRoute = c.route == Route::PartitionImagePartition || c.route == Route::PartitionToPartition;
    const fs::path destination = path("destination.img");
    if (partitionRoute) {
        // The same table, every partition blank.
        folder_.makeImage("destination.img", disk.bytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, disk.table).exitCode, 0);
    } else {
        folder_.makeImage("destination.img", static_cast<std::uint64_t>(disk.bytes + c.extraBytes));
    }
    describe({path("source.img").string(), destination.string()});
    const std::string sourceBefore = sha256(path("source.img"));

    // The program numbers a disk's partitions from 1 in disk order, logical
    // ones included (as its volume ids 1:1, 1:2 do).
    const std::string part = ":" + std::to_string(c.partition);
    std::vector<std::vector<std::string>> runs;
    switch (c.route) {
    case Route::DiskImageDisk:
        runs = {{"-clone,mode=create,src=1,dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=load,src=C:\\a.tov,dst=2"}};
        break;
    case Route::PartitionImagePartition:
        runs = {{"-clone,mode=pcreate,src=1" + part + ",dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=pload,src=C:\\a.tov:1,dst=2" + part}};
        break;
    case Route::DiskToDisk: runs = {{"-clone,mode=copy,src=1,dst=2"}}; break;
    case Route::PartitionToPartition: runs = {{"-clone,mode=pcopy,src=1" + part + ",dst=2" + part}}; break;
    }
    for (std::vector<std::string>& run : runs) {
        if (run.front().rfind("-clone", 0) == 0)
            run.insert(run.begin(), c.switches.begin(), c.switches.end());
        else if (std::find(c.switches.begin(), c.switches.end(), "-pwd=secret") != c.switches.end())
            run.insert(run.begin(), "-pwd=secret");
        const ProgramResult result = program(run);
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(result.exitCode, 0) << run.back() << '\n' << result.output;
    }
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";
    const bool spanned = std::find(c.switches.begin(), c.switches.end(), "-split=1") != c.switches.end();
    if (c.route == Route::DiskImageDisk && spanned) {
        EXPECT_GE(spans("a").size(), 1u) << "no span files beside a.tov";
    }

    if (!partitionRoute) {
        expectDisk(destination, disk, path("source.img"));
        return;
    }
    const auto found = rows(destination);
    const auto index = static_cast<std::size_t>(c.partition - 1);
    ASSERT_LT(index, disk.partitions.size());
    ASSERT_EQ(found.size(), disk.partitions.size());
    expectPartition(destination, found[index].first, found[index].second, disk.partitions[index],
                    path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Routes, ImagingRoute, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
