// After the NTFS driver's file operations on a restored partition the
// file-access layer forgets what it holds on that partition: the call tree
// of the debug log (-*3) shows it inside the driver's post-copy step, and the
// restored volume checks with ntfsfix and holds the source's files.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

// The lines of the call tree between the entry of the named scope and its
// leave, both included; empty when the scope was never entered.
std::vector<std::string> scopeLines(const std::string& log, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string indent;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const std::size_t mark = line.find_first_not_of(' ');
        if (mark == std::string::npos)
            continue;
        if (!inside && line.compare(mark, name.size() + 1, ">" + name) == 0 && line.size() == mark + name.size() + 1) {
            inside = true;
            indent = line.substr(0, mark);
        }
        if (!inside)
            continue;
        lines.push_back(line);
        if (line == indent + "<" + name)
            break;
    }
    return lines;
}

class NtfsRestoreRelease : public ImagingRun {};

TEST_F(NtfsRestoreRelease, TheRestoredPartitionIsForgottenAfterItsFileOperations)
{
    const Disk disk = mbrDisk();
    makeDisk("source.img", disk);
    const auto destination = folder_.makeImage("destination.img", disk.bytes);
    describe({path("source.img").string(), destination.string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    result = program({"-*3", "-*5", "-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(destination, disk, path("source.img"));

    const std::string log = folder_.read("tovralog.txt");
    const std::vector<std::string> step = scopeLines(log, "performPostCopyNTFSPartitionOperations");
    ASSERT_FALSE(step.empty()) << "the NTFS driver's post-copy step did not run";
    ASSERT_EQ(step.back().find_first_not_of(' '), step.front().find_first_not_of(' ')) << "the step never ended";
    std::string inner;
    for (const std::string& line : step)
        inner += line + '\n';
    const std::size_t forgotten = inner.find(">LfoFilesystemManagerImp::removeFilesystemsOnPartition\n");
    EXPECT_NE(forgotten, std::string::npos) << inner;
    // The layer was there to forget it: its own clean-up ran inside.
    EXPECT_NE(inner.find(">LfoFilesystemManagerImp::removeAllClosedFiles\n", forgotten), std::string::npos) << inner;
}

} // namespace
} // namespace Tovra::Testing
