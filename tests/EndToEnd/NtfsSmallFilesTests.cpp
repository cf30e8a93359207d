// A volume whose small files take more than one batch of the runs read
// ahead: every file comes back whole from the image, and the image and the
// restored volume check.
#include "ImagingRun.h"

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Files of 15 clusters, each read ahead with the records around it; more of
// them than one batch holds (8 MiB), some apart, some side by side.
std::vector<File> smallFiles()
{
    std::vector<File> files;
    for (unsigned i = 0; i < 170; ++i)
        files.push_back({"S" + std::to_string(i) + ".BIN", randomBytes(i % 7 == 0 ? 3000 : 60000, 300 + i)});
    return files;
}

class NtfsSmallFiles : public ImagingRun {};

TEST_F(NtfsSmallFiles, EveryFileComesBackFromTheImage)
{
    const Disk disk{false, 42u << 20, "label: dos\nstart=2048, size=81920, type=7\n",
                    {{Kind::Ntfs, 2048, 81920, smallFiles()}}};
    makeDisk("source.img", disk);
    makeDisk("destination.img", Disk{disk.gpt, disk.bytes, disk.table, {{Kind::Ntfs, 2048, 81920, {}}}});
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\n.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=pload,src=C:\\n.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectPartition(path("destination.img"), 2048, 81920, disk.partitions[0], path("source.img"));
}

} // namespace
} // namespace Tovra::Testing
