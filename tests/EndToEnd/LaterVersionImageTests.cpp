// An image whose drive record says a later version is needed to read it:
// the check and every restore refuse it before the destination is touched,
// with the message that names the version; the ext driver's own mark (1)
// and an unmarked image restore as before.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

struct MarkCase {
    const char* name;
    int mark; // -1: the image as captured
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.name;
}

class LaterVersionImage : public MbrSourceRun, public ::testing::WithParamInterface<MarkCase> {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (!IsSkipped())
            makeDestination(true);
    }
};

TEST_P(LaterVersionImage, CheckAndRestoreFollowTheMark)
{
    const MarkCase& c = GetParam();
    ProgramResult result = program({"-IB", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    if (c.mark >= 0) {
        const ProgramResult marked =
            runTool({TOVRA_DRIVE_RECORD_PATH, path("a.tov").string(), "incompatible=" + std::to_string(c.mark)});
        ASSERT_EQ(marked.exitCode, 0) << marked.output;
    }
    const std::vector<std::string> runs = {"-chkimg,C:\\a.tov", "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1",
                                           "-clone,mode=load,src=C:\\a.tov,dst=2"};
    if (c.mark > 1) {
        const std::string message =
            "Unknown image format: code " + std::to_string(c.mark) + ": later Tovra version required";
        const std::string before = sha256(path("destination.img"));
        for (const std::string& run : runs) {
            result = program({run});
            EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
            EXPECT_NE(result.output.find(message), std::string::npos) << run << '\n' << result.output;
            EXPECT_EQ(sha256(path("destination.img")), before) << run << ": the destination was written";
        }
        return;
    }
    for (const std::string& run : runs) {
        result = program({run});
        ASSERT_EQ(result.exitCode, 0) << run << '\n' << result.output;
    }
    expectTableValid(path("destination.img"), false);
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Marks, LaterVersionImage,
                         ::testing::Values(MarkCase{"Unmarked", -1}, MarkCase{"MarkedZero", 0},
                                           MarkCase{"MarkedByTheExtDriver", 1}, MarkCase{"MarkedTwo", 2},
                                           MarkCase{"MarkedSeven", 7}),
                         [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
