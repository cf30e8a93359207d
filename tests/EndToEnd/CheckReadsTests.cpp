// The check reads an image ahead of its walk in large blocks, past the
// system's cache where the file system allows it: on the test's folder and
// on a private tmpfs, an intact image passes and a byte stored wrong fails
// the check with the same error, stored and compressed.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class CheckReads : public MbrSourceRun {};

// The lines of a run's output that tell the check's verdict.
std::string verdict(const std::string& output)
{
    std::string lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find("integrity") != std::string::npos || line.find("CRC") != std::string::npos ||
            line.find("corrupt") != std::string::npos)
            lines += line + "\n";
    return lines;
}

TEST_F(CheckReads, TheSameVerdictOnAFolderAndOnTmpfs)
{
    makeDestination(false);
    const std::string piece = disk_.partitions[0].files[1].data.substr(90000, 64);
    ASSERT_EQ(program({"-clone,mode=create,src=1,dst=C:\\x.tov"}).exitCode, 0);
    ASSERT_EQ(program({"-z1", "-clone,mode=create,src=1,dst=C:\\z.tov"}).exitCode, 0);
    std::string stored = readFile(path("x.tov"));
    const std::size_t at = stored.find(piece);
    ASSERT_NE(at, std::string::npos);
    stored[at + 32] = static_cast<char>(stored[at + 32] ^ 0x10);
    writeFile(path("xd.tov"), stored);
    std::string compressed = readFile(path("z.tov"));
    compressed[compressed.size() / 2] = static_cast<char>(compressed[compressed.size() / 2] ^ 0x10);
    writeFile(path("zd.tov"), compressed);

    fs::create_directories(path("vol"));
    const bool tmpfs = privateVolumeMountable(path("vol"));
    const struct {
        const char* image;
        bool passes;
    } cases[] = {{"x.tov", true}, {"z.tov", true}, {"xd.tov", false}, {"zd.tov", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const ProgramResult here = program({std::string("-chkimg,C:\\") + c.image});
        EXPECT_EQ(here.exitCode, c.passes ? 0 : 1) << here.output;
        EXPECT_EQ(here.output.find("failed its integrity check") == std::string::npos, c.passes) << here.output;
        if (!tmpfs)
            continue;
        const ProgramResult there =
            programThrough(onPrivateVolume(path("vol"), 64 << 20, std::string("cp ") + c.image + " \"$0\"/"),
                           {std::string("-chkimg,C:\\vol\\") + c.image});
        EXPECT_EQ(there.exitCode, here.exitCode) << there.output;
        std::string shown = verdict(there.output);
        for (std::size_t at; (at = shown.find("C:\\vol\\")) != std::string::npos;)
            shown.erase(at + 3, 4);
        EXPECT_EQ(shown, verdict(here.output)) << there.output;
    }
    if (!tmpfs)
        GTEST_SKIP() << "no private tmpfs here: the check on the folder alone";
}

} // namespace
} // namespace Tovra::Testing
