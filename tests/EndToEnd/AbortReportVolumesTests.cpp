// The abort report of a run that fails after the disks were read describes
// every volume of every disk by its disk signature and start sector, before
// the partition graph; its sections run in their order, the engine's points'
// drive records dumped whole.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class AbortReportVolumes : public ImagingRun {};

TEST_F(AbortReportVolumes, TheReportListsEachVolumesAttributes)
{
    const Disk disk = mbrDisk();
    makeDisk("source.img", disk);
    folder_.makeImage("blank.img", 4 << 20);
    describe({path("source.img").string(), path("blank.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:4,dst=C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // A changed byte of the random sectors fails the image check.
    std::string image = readFile(path("a.tov"));
    ASSERT_GT(image.size(), 8192u);
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x10);
    writeFile(path("a.tov"), image);
    result = program({"-chkimg,C:\\a.tov"});
    expectFailed(result, "a damaged image");
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
    const std::string report = folder_.read("TOVRAERR.TXT");

    // label-id 0x1e2d3c4b; the volumes of the first disk by start, the
    // extended container's logical ones included; the blank disk has none.
    std::string section = "Volume attributes\n=================\n";
    int position = 0;
    for (const Partition& p : disk.partitions)
        section += "1." + std::to_string(++position) +
                   ":\nAttribute dump\nDiskSignatureNt:506281035\nVolumeSectorOffset:" + std::to_string(p.start) +
                   "\n";
    const std::size_t at = report.find(section);
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.find("2.1:", at), std::string::npos) << report;
    EXPECT_LT(at, report.find("*** PartitionNodeDump BEGIN ***")) << report;
}

TEST_F(AbortReportVolumes, TheSectionsRunInOrderWithTheDriveRecordsDumpedWhole)
{
    makeDisk("source.img", mbrDisk());
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string image = readFile(path("a.tov"));
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x10);
    writeFile(path("a.tov"), image);
    result = program({"-chkimg,C:\\a.tov"});
    expectFailed(result, "a damaged image");
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
    const std::string report = folder_.read("TOVRAERR.TXT");

    const char* const sections[] = {"*********************************\nDate   : ",
                                    "\nActive Switches :\n",
                                    "\nPathName            : ",
                                    "\nDumpFile            : C:\\a.tov\nDumpPos             : ",
                                    "\nFlagImplode         : ",
                                    "\nCloneSrc            : C:\\a.tov\n",
                                    "\nOperation Details :\n",
                                    "\nStart heap available: ",
                                    "\nSource Point\n",
                                    "\nNTFS details:\n",
                                    "\nDisk Info :\n",
                                    "\n  Full structure dump....\n   {\n      SDrive: ",
                                    "\n # Ord Boot Id Ext",
                                    "\nDisk Info :\n",
                                    "\nAsyncIo : ",
                                    "\nImage Devices\n",
                                    "\nVolume attributes\n",
                                    "*** PartitionNodeDump BEGIN ***",
                                    "\n*********************************\n"};
    std::size_t at = 0;
    for (const char* section : sections) {
        const std::size_t found = report.find(section, at);
        ASSERT_NE(found, std::string::npos) << "no " << section << " after offset " << at << "\n" << report;
        at = found + 1;
    }
}

} // namespace
} // namespace Tovra::Testing
