// One disk named twice in the machine description: the same image file by
// a symbolic link or a hard link, a loop device and its backing file (in
// either order), a loop partition and its disk's file. A disk copy between
// the two names, and a partition copy onto the same partition, are refused
// as a copy onto the source itself is: exit code 1, the pickers' message,
// the file's bytes as they were.
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDiskRefused = "Invalid destination drive";
constexpr const char* kPartitionRefused = "Source and target partition identical";

class DiskNamedTwice : public MbrSourceRun {
protected:
    struct Name {
        std::string what;
        std::string first;  // disk 1
        std::string second; // disk 2
    };

    // Refused under each order of the two names, nothing written.
    void expectRefused(const Name& name, const std::string& clone, const std::string& message)
    {
        SCOPED_TRACE(name.what + ": " + clone);
        describe({name.first, name.second});
        const std::string before = sha256(path("source.img"));
        const ProgramResult result = program({clone});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        EXPECT_EQ(sha256(path("source.img")), before) << "the disk was written: " << result.output;
    }
};

TEST_F(DiskNamedTwice, ACopyBetweenTwoNamesOfOneDiskIsRefused)
{
    const std::string file = path("source.img").string();
    fs::create_symlink(file, path("symbolic.img"));
    fs::create_hard_link(file, path("hard.img"));
    std::vector<Name> names = {
        {"a symbolic link", file, path("symbolic.img").string()},
        {"a hard link", path("hard.img").string(), file},
    };
    std::unique_ptr<SectorLoop> loop;
    bool partitioned = false;
    if (::geteuid() == 0 && toolAvailable("losetup") && toolAvailable("partx")) {
        loop = std::make_unique<SectorLoop>(path("source.img"), kSector);
        if (!loop->device().empty()) {
            names.push_back({"a loop device, then its file", loop->device(), file});
            names.push_back({"a file, then its loop device", file, loop->device()});
            runTool({"partx", "-a", loop->device()});
            const std::string first = loop->device() + "p1";
            for (int i = 0; i < 500 && !fs::exists(first); ++i)
                ::usleep(10000);
            partitioned = fs::exists(first);
            if (partitioned)
                names.push_back({"a file, then a loop partition of it", file, first});
        }
    }
    for (const Name& name : names)
        expectRefused(name, "-clone,mode=copy,src=1,dst=2", kDiskRefused);
    // The same partition by the disk's two names.
    for (const Name& name : {names[0], names[1]})
        expectRefused(name, "-clone,mode=pcopy,src=1:1,dst=2:1", kPartitionRefused);
    if (partitioned)
        runTool({"partx", "-d", loop->device()});

    // Two disks of the same bytes are still two disks.
    fs::copy_file(file, path("other.img"));
    describe({file, path("other.img").string()});
    const ProgramResult copy = program({"-clone,mode=copy,src=1,dst=2"});
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
}

} // namespace
} // namespace Tovra::Testing
