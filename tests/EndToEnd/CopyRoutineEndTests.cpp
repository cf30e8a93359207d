// How the four writing operations end: the destination carries the
// fingerprint of the finished operation (read back with -FINGER), the one a
// restore wrote asynchronously holds the source's data, and one that is
// refused or cannot keep what it was asked to keep leaves the destination
// as it was and unmarked.
#include "ImagingRun.h"

#include <regex>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct Ending {
    const char* name;
    std::vector<std::vector<std::string>> runs; // the last one writes disk 2
    bool partitionRoute;
    const char* action; // as -FINGER lists it
    bool cloneId;       // the image's fingerprint is listed
};

void PrintTo(const Ending& e, std::ostream* out)
{
    *out << e.name;
}

const Ending kEndings[] = {
    {"DiskToDisk", {{"-clone,mode=copy,src=1,dst=2"}}, false, "Disk to Disk", false},
    {"ImageToDisk",
     {{"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"}, {"-clone,mode=load,src=C:\\a.tov,dst=2"}},
     false,
     "File to Disk",
     true},
    {"PartitionToPartition", {{"-clone,mode=pcopy,src=1:1,dst=2:1"}}, true, "Partition to Partition", false},
    {"ImageToPartition",
     {{"-z1", "-clone,mode=pcreate,src=1:3,dst=C:\\a.tov"}, {"-clone,mode=pload,src=C:\\a.tov:1,dst=2:3"}},
     true,
     "File to Partition",
     true},
};

class CopyRoutineEnd : public MbrSourceRun {
protected:
    // The -FINGER line of the disk (numbered from 1).
    std::string fingerLine(int disk)
    {
        const ProgramResult list = folder_.run({"-batch", "-FINGER"});
        const std::string row = "  " + std::to_string(disk) + "   ";
        const std::size_t at = list.output.find(row);
        if (at == std::string::npos)
            return "no line for disk " + std::to_string(disk) + " in\n" + list.output;
        return list.output.substr(at, list.output.find('\n', at) - at);
    }
};

class FinishedOperation : public CopyRoutineEnd, public ::testing::WithParamInterface<Ending> {};

TEST_P(FinishedOperation, MarksTheDestinationWithItsActionAndKeepsTheData)
{
    const Ending& e = GetParam();
    makeDestination(e.partitionRoute);
    for (const std::vector<std::string>& run : e.runs) {
        const ProgramResult result = program(run);
        ASSERT_EQ(result.exitCode, 0) << run.back() << '\n' << result.output;
    }

    const std::string line = fingerLine(2);
    EXPECT_NE(line.find(e.action), std::string::npos) << line;
    const bool listed = std::regex_search(line, std::regex("[0-9]{2}:[0-9]{2}  [0-9a-f]{8}$"));
    EXPECT_EQ(listed, e.cloneId) << "clone id: " << line;
    EXPECT_NE(fingerLine(1).find("Not finger-printed"), std::string::npos) << "the source was marked";

    // The mark sits in the first track: the data and the table are as the
    // source's, for the tools too.
    if (!e.partitionRoute) {
        expectDisk(path("destination.img"), disk_, path("source.img"));
        return;
    }
    const std::size_t index = e.name == std::string("PartitionToPartition") ? 0 : 2;
    const auto found = rows(path("destination.img"));
    ASSERT_EQ(found.size(), disk_.partitions.size());
    expectPartition(path("destination.img"), found[index].first, found[index].second, disk_.partitions[index],
                    path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Operations, FinishedOperation, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// Asked without -batch nobody confirms the restore: nothing is written and
// the destination is not marked.
TEST_F(CopyRoutineEnd, RefusedRestoreLeavesTheDestinationUnmarked)
{
    makeDestination(false);
    ASSERT_EQ(program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"}).exitCode, 0);
    const std::string before = sha256(path("destination.img"));
    const ProgramResult refused = folder_.run({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("Not confirmed: nothing was written."), std::string::npos) << refused.output;
    EXPECT_EQ(sha256(path("destination.img")), before);
    EXPECT_NE(fingerLine(2).find("Not finger-printed"), std::string::npos);
}

// A file to keep on a destination partition that holds no volume: the
// restore and the copies are refused with the reason before anything is
// written, never run as if it had been kept.
TEST_F(CopyRoutineEnd, FilesToPreserveThatCannotBeFoundRefuseTheRestoreBeforeItWrites)
{
    makeDestination(true);
    ASSERT_EQ(program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"}).exitCode, 0);
    const std::string before = sha256(path("destination.img"));
    for (const char* run : {"-clone,mode=load,src=C:\\a.tov,dst=2", "-clone,mode=copy,src=1,dst=2",
                            "-clone,mode=pcopy,src=1:1,dst=2:1"}) {
        const ProgramResult result = program({"-PRESERVE=2:1\\TEXT.TXT", run});
        expectFailed(result, run, 2);
        EXPECT_NE(result.output.find("Tovra could not locate or lock the volume containing preserved file/directory: "
                                     "2:1\\TEXT.TXT."),
                  std::string::npos)
            << run << '\n' << result.output;
        EXPECT_EQ(sha256(path("destination.img")), before) << run << ": the destination was written";
    }
}

} // namespace
} // namespace Tovra::Testing
