// The image check of a captured NTFS partition: it passes on the image as
// written and fails once a byte of the partition's stream is changed.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class NtfsImageCheck : public ImagingRun {};

TEST_F(NtfsImageCheck, PassesAndFailsAfterAFlippedByte)
{
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    for (const std::vector<std::string>& level : {std::vector<std::string>{}, std::vector<std::string>{"-z1"}}) {
        SCOPED_TRACE(level.empty() ? "uncompressed" : level.front());
        std::vector<std::string> run = level;
        run.push_back("-clone,mode=pcreate,src=1:3,dst=C:\\n.tov");
        ProgramResult result = program(run);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-chkimg,C:\\n.tov"});
        ASSERT_EQ(result.exitCode, 0) << "the image as written fails its check\n" << result.output;

        const std::string image = readFile(path("n.tov"));
        ASSERT_GT(image.size(), 8192u);
        // Bytes of the partition's stream: past the headers, before the indexes.
        for (const std::size_t at : {image.size() / 3, image.size() / 2}) {
            std::string damaged = image;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
            writeFile(path("n.tov"), damaged);
            result = program({"-chkimg,C:\\n.tov"});
            expectFailed(result, "a byte changed at " + std::to_string(at));
        }
        writeFile(path("n.tov"), image);
    }
}

} // namespace
} // namespace Tovra::Testing
