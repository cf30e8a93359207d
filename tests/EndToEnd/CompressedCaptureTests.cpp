// A compressed capture made on every core the run has and one bound to a
// single processor (taskset), both with the clock stopped at one second:
// the two images are byte for byte the same, so the records are those one
// thread writes and in its order; both pass -chkimg and restore to the
// source's partitions.
#include "ImagingRun.h"

#include <sched.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class CompressedCapture : public MbrSourceRun {
protected:
    // The first processor of this process and how many it may use.
    static std::pair<int, int> processors()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0)
            return {0, 0};
        int first = -1;
        for (int i = 0; i < CPU_SETSIZE && first < 0; ++i)
            if (CPU_ISSET(i, &set))
                first = i;
        return {first, CPU_COUNT(&set)};
    }
};

TEST_F(CompressedCapture, EveryCoreWritesTheImageOfOne)
{
    const auto [first, count] = processors();
    if (count < 2)
        GTEST_SKIP() << "this process may run on one processor only";
    if (!toolAvailable("taskset"))
        GTEST_SKIP() << "taskset is not installed";
    makeDestination(false);
    const std::vector<std::string> stopped{TOVRA_FIXED_CLOCK_PATH, "1767139200"};
    std::vector<std::string> single{"taskset", "-c", std::to_string(first)};
    single.insert(single.end(), stopped.begin(), stopped.end());
    // The whole disk (FAT, NTFS, unformatted) and the NTFS partition alone.
    for (const char* level : {"-z1", "-z6"}) {
        for (const char* mode : {"create,src=1", "pcreate,src=1:3"}) {
            SCOPED_TRACE(std::string(level) + " " + mode);
            const std::string clone = std::string("-clone,mode=") + mode + ",dst=C:\\";
            const ProgramResult one = programThrough(single, {level, clone + "one.tov"});
            ASSERT_EQ(one.exitCode, 0) << one.output;
            const ProgramResult many = programThrough(stopped, {level, clone + "many.tov"});
            ASSERT_EQ(many.exitCode, 0) << many.output;
            const std::string a = readFile(path("one.tov"));
            const std::string b = readFile(path("many.tov"));
            EXPECT_EQ(a.size(), b.size());
            EXPECT_TRUE(a == b) << "the image made on every core is another";

            for (const char* image : {"one.tov", "many.tov"}) {
                SCOPED_TRACE(image);
                const ProgramResult check = program({std::string("-chkimg,C:\\") + image});
                EXPECT_EQ(check.exitCode, 0) << check.output;
                if (std::string(mode).starts_with("pcreate"))
                    continue;
                makeDestination(false);
                const ProgramResult restore =
                    program({std::string("-clone,mode=restore,src=C:\\") + image + ",dst=2"});
                ASSERT_EQ(restore.exitCode, 0) << restore.output;
                expectDisk(path("destination.img"), disk_, path("source.img"));
            }
            fs::remove(path("one.tov"));
            fs::remove(path("many.tov"));
        }
    }
}

} // namespace
} // namespace Tovra::Testing
