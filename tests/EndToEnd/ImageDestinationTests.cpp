// The destination of a new image checked before anything is written: an
// existing image is replaced only when the run says so, and a volume without
// room for the image is refused. A refused capture leaves what was there.
#include "ImagingRun.h"

#include <set>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// The files of the folder but the program's reports.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".txt" && entry.path().extension() != ".TXT")
            names.insert(entry.path().filename().string());
    return names;
}

using ImageDestination = ImagingRun;

// Batch and -SURE answer yes; a run with nobody at the console gets the
// question's default, no.
TEST_F(ImageDestination, ExistingImageIsReplacedOnlyWhenTheRunSaysSure)
{
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string before = sha256(path("a.tov"));
    const std::set<std::string> names = namesIn(folder_.path());

    for (const char* line : {"-clone,mode=create,src=1,dst=C:\\a.tov", "-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"}) {
        result = program({line}, false);
        expectFailed(result, line);
        EXPECT_NE(result.output.find("Image file already exists"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(path("a.tov")), before) << line;
        EXPECT_EQ(namesIn(folder_.path()), names) << line;
    }

    // The new image replaces the old one whole.
    const std::vector<std::string> sure[] = {{"-SURE", "-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"},
                                             {"-clone,mode=create,src=1,dst=C:\\a.tov"}};
    std::string last = before;
    for (const std::vector<std::string>& switches : sure) {
        result = program(switches, switches[0] != "-SURE");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(sha256(path("a.tov")), last) << switches.back();
        last = sha256(path("a.tov"));
        EXPECT_EQ(namesIn(folder_.path()), names);
        result = program({"-chkimg,C:\\a.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
}

// A name without an extension gets ".TOV"; the image under it is the one
// checked, so a second capture to the same name meets the existing image.
TEST_F(ImageDestination, NameWithoutExtensionGetsTovAndIsCheckedUnderIt)
{
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\backup"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(fs::exists(path("backup.TOV"))) << result.output;
    EXPECT_FALSE(fs::exists(path("backup")));
    EXPECT_EQ(program({"-chkimg,C:\\backup.TOV"}).exitCode, 0);
    const std::string before = sha256(path("backup.TOV"));

    result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\backup"}, false);
    expectFailed(result, "pcreate to backup");
    EXPECT_NE(result.output.find("Image file already exists"), std::string::npos) << result.output;
    EXPECT_EQ(sha256(path("backup.TOV")), before);

    // A name with an extension, or one that is a file already, stays.
    writeFile(path("plain"), randomBytes(100, 3));
    result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\part.img"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(fs::exists(path("part.img")));
    EXPECT_FALSE(fs::exists(path("part.img.TOV")));
    result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\plain"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(fs::exists(path("plain.TOV")));
    EXPECT_EQ(program({"-chkimg,C:\\plain"}).exitCode, 0);
}

// A folder of the image's name that does not exist is made only when the
// run asks for it with -CREATEDESTDIR; otherwise the capture is refused and
// nothing is made.
TEST_F(ImageDestination, AMissingFolderIsMadeOnlyWithCreateDestDir)
{
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    const std::string line = "-clone,mode=pcreate,src=1:1,dst=C:\\new\\deeper\\a.tov";
    ProgramResult result = program({line});
    expectFailed(result, line);
    EXPECT_NE(result.output.find("Cannot create image file"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(path("new")));

    result = program({"-CREATEDESTDIR", line});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(fs::is_regular_file(path("new/deeper/a.tov")));
    EXPECT_EQ(program({"-chkimg,C:\\new\\deeper\\a.tov"}).exitCode, 0);
}

// A private tmpfs of a chosen size as drive D:.
TEST_F(ImageDestination, VolumeWithoutRoomIsRefusedBeforeAnythingIsWritten)
{
    const fs::path small = path("small");
    fs::create_directory(small);
    if (!privateVolumeMountable(small))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -m, mount -t tmpfs)";
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()}, "volume D: dir=\"" + small.string() + "\"\n");
    // The volume holds an older image that must survive a refused capture.
    const std::string old = randomBytes(4000, 5);
    const auto onVolumeOf = [&](std::uint64_t bytes) {
        return onPrivateVolume(small, bytes, "cp old.tov \"$0\"/old.tov", "sha256sum \"$0\"/old.tov");
    };
    writeFile(path("old.tov"), old);
    const std::string oldSum = sha256(path("old.tov"));

    struct Case {
        std::vector<std::string> switches;
        // Without -batch, with spanning off (it is on by default) in the
        // settings file: nothing takes the part of the image that does not fit.
        bool unattended;
        std::uint64_t volume;
        const char* message;
    };
    const Case cases[] = {
        // Batch: the old image may be replaced, but the free space and its
        // length together stay below 34000 bytes.
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\old.tov"}, false, 8192, "Not enough room on device for image headers"},
        {{"-clone,mode=create,src=1,dst=D:\\a.tov"}, false, 8192, "Not enough room on device for image headers"},
        // Room for the headers, not for the estimate: compression and then
        // spanning are offered, and nobody at the console takes them.
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, true, 3u << 19, "Not enough space: 1 MB available, 2 MB needed"},
        // Compressed, still too large: spanning and going on are refused.
        {{"-z1", "-clone,mode=create,src=1,dst=D:\\a.tov"}, true, 1u << 20, "Insufficient space for the image file"},
    };
    for (const Case& c : cases) {
        if (c.unattended)
            folder_.write("TOVRA.INI", "span=N\n");
        else
            fs::remove(path("TOVRA.INI"));
        const ProgramResult result = programThrough(onVolumeOf(c.volume), c.switches, !c.unattended);
        ASSERT_NE(result.exitCode, 99) << result.output;
        expectFailed(result, c.switches.back());
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.switches.back() << "\n" << result.output;
        const std::string left = result.output.substr(result.output.rfind("--- left:") + 9);
        EXPECT_EQ(left.find("a.tov"), std::string::npos) << c.switches.back() << ": a new file\n" << left;
        EXPECT_NE(left.find(oldSum), std::string::npos) << c.switches.back() << ": the old image changed\n" << left;
    }
}

} // namespace
} // namespace Tovra::Testing
