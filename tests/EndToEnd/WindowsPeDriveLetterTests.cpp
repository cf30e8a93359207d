// -ENTERPREOS on Windows PE gives the running system's volumes their letters
// back through the mount-point calls: a volume with a folder takes one, a
// volume without one cannot, and the revert then fails with its message.
#include "ImagingRun.h"

#include <filesystem>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPeDriveLetters, EnterPreOsRevertsOrFailsClearly)
{
    struct Case {
        const char* what;
        std::string volumes;
        int exitCode;
    };
    const Case cases[] = {
        {"not Windows PE: nothing to revert", "volume E: device=b.img\npe no\n", 0},
        {"a volume with a folder takes its letter back", "volume D: dir=d device=a.img\npe yes\n", 0},
        {"a lettered volume without a folder gets none back",
         "volume D: dir=d device=a.img\nvolume E: device=b.img\npe yes\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        folder.makeImage("a.img", 1u << 20);
        folder.makeImage("b.img", 1u << 20);
        fs::create_directories(folder.file("d"));
        folder.write("machine.txt", "volume C: dir=\"" + folder.path().string() + "\"\n" + c.volumes);
        const ProgramResult result = folder.run({"-batch", "-ENTERPREOS"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        const bool failed = result.output.find("19500, Failed to revert OS drive letters") != std::string::npos;
        EXPECT_EQ(failed, c.exitCode != 0) << result.output;
    }
}

} // namespace
} // namespace Tovra::Testing
