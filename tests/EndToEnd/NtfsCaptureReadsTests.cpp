// The runs of a capture read ahead: small files of more than one batch of
// runs read together, and large files read a window ahead of the one being
// moved. Every file comes back whole from the image, and the image and the
// restored volume check.
#include "ImagingRun.h"

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Files of 15 clusters, each read ahead with the records around it; more of
// them than one batch holds (8 MiB), some apart, some side by side; between
// them files of several windows (4 MiB) and of part of one past the last.
std::vector<File> captureFiles()
{
    std::vector<File> files;
    for (unsigned i = 0; i < 170; ++i)
        files.push_back({"S" + std::to_string(i) + ".BIN", randomBytes(i % 7 == 0 ? 3000 : 60000, 300 + i)});
    files.insert(files.begin() + 40, {"LARGE1.BIN", randomBytes((9u << 20) + 5000, 290)});
    files.insert(files.begin() + 120, {"LARGE2.BIN", randomBytes(8u << 20, 291)});
    return files;
}

class NtfsCaptureReads : public ImagingRun {};

TEST_F(NtfsCaptureReads, EveryFileComesBackFromTheImage)
{
    const Disk disk{false, 62u << 20, "label: dos\nstart=2048, size=122880, type=7\n",
                    {{Kind::Ntfs, 2048, 122880, captureFiles()}}};
    makeDisk("source.img", disk);
    makeDisk("destination.img", Disk{disk.gpt, disk.bytes, disk.table, {{Kind::Ntfs, 2048, 122880, {}}}});
    describe({path("source.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\n.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=pload,src=C:\\n.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectPartition(path("destination.img"), 2048, 122880, disk.partitions[0], path("source.img"));
}

} // namespace
} // namespace Tovra::Testing
