// With -NODISKLOCKING the destination disk is written without its lock: a
// disk restore, a disk copy and a partition restore still write it.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class NoDiskLocking : public MbrSourceRun {};

TEST_F(NoDiskLocking, TheDestinationIsWrittenWithoutItsLock)
{
    makeDestination(false);
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const struct {
        const char* name;
        std::vector<std::string> switches;
    } cases[] = {
        {"disk restore", {"-NODISKLOCKING", "-clone,mode=load,src=C:\\a.tov,dst=2"}},
        {"disk copy", {"-NODISKLOCKING", "-clone,mode=copy,src=1,dst=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDestination(false);
        result = program(c.switches);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
    }
    // A partition restore onto the partitioned disk writes its partition.
    makeDestination(true);
    const std::string before = sha256(path("destination.img"));
    result = program({"-NODISKLOCKING", "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(sha256(path("destination.img")), before) << result.output;
}

} // namespace
} // namespace Tovra::Testing
