// A span file of a .tvs-named image that was renamed in its folder: the
// reader lists the folder and takes the file whose header is the next span,
// so a check and a restore go through without a question.
#include "ImagingRun.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class SpanFolderSearch : public MbrSourceRun {};

TEST_F(SpanFolderSearch, ARenamedSpanIsFoundByItsHeader)
{
    makeDestination(false);
    ProgramResult result = program({"-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> names = spans("a");
    ASSERT_GE(names.size(), 2u);
    fs::rename(path(names[0]), path("renamed.tvs"));

    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));

    // Any name holding the span will do; a file that is no span of the
    // image is not taken for one.
    fs::rename(path("renamed.tvs"), path("other.bin"));
    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    fs::remove(path("other.bin"));
    std::vector<char> bytes(4096, 0);
    {
        std::ofstream out(path("renamed.tvs"), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(names[0]), std::string::npos) << result.output;
}

} // namespace
} // namespace Tovra::Testing
