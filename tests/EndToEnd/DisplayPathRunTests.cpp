// An image on a disk's partition, named "1:1\p.tov": the check shows the
// name with the drive as the drive list names it, "1:1:\p.tov".
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class DisplayPathRun : public MbrSourceRun {};

TEST_F(DisplayPathRun, TheCheckedImageIsShownOnItsDrive)
{
    makeDestination(false);
    ProgramResult result = program({"-clone,mode=pcreate,src=1:4,dst=1:1\\p.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,1:1\\p.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1:1:\\p.tov"), std::string::npos) << result.output;
}

} // namespace
} // namespace Tovra::Testing
