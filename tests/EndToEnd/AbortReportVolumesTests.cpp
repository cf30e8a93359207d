// The abort report of a run that fails after the disks were read describes
// every volume of every disk by its disk signature and start sector, before
// the partition graph; its sections run in their order, the engine's points'
// drive records dumped whole.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

class AbortReportVolumes : public ImagingRun {
protected:
    // The report of -chkimg over a capture of the disk's fourth partition
    // with one byte changed; empty, with a failure, when there is none.
    std::string damagedImageReport(const Disk& disk)
    {
        makeDisk("source.img", disk);
        folder_.makeImage("blank.img", 4 << 20);
        describe({path("source.img").string(), path("blank.img").string()});
        ProgramResult result = program({"-clone,mode=pcreate,src=1:4,dst=C:\\a.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // A changed byte of the random sectors fails the image check.
        std::string image = readFile(path("a.tov"));
        EXPECT_GT(image.size(), 8192u);
        if (image.size() <= 8192)
            return {};
        image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x10);
        writeFile(path("a.tov"), image);
        result = program({"-chkimg,C:\\a.tov"});
        expectFailed(result, "a damaged image");
        EXPECT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
        return folder_.exists("TOVRAERR.TXT") ? folder_.read("TOVRAERR.TXT") : std::string();
    }
};

TEST_F(AbortReportVolumes, TheReportListsEachVolumesAttributes)
{
    const Disk disk = mbrDisk();
    const std::string report = damagedImageReport(disk);
    ASSERT_FALSE(report.empty());

    // label-id 0x1e2d3c4b, the model its file's name; the volumes of the first disk by start, the
    // extended container's logical ones included; the blank disk has none.
    std::string section = "Volume attributes\n=================\n";
    int position = 0;
    for (const Partition& p : disk.partitions)
        section += "1." + std::to_string(++position) +
                   ":\nAttribute dump\nDiskSignatureNt:506281035\nDiskModelNumber:source.img\nVolumeSectorOffset:" +
                   std::to_string(p.start) + "\n";
    const std::size_t at = report.find(section);
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.find("2.1:", at), std::string::npos) << report;
    EXPECT_LT(at, report.find("*** PartitionNodeDump BEGIN ***")) << report;
}

TEST_F(AbortReportVolumes, TheSectionsRunInOrderWithTheDriveRecordsDumpedWhole)
{
    const std::string report = damagedImageReport(mbrDisk());
    ASSERT_FALSE(report.empty());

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

// The report names the image file's path with its drive part and the kind
// of filesystem that served it.
TEST_F(AbortReportVolumes, TheImageFilesPathIsNamedWithItsDriveAndFilesystem)
{
    const std::string report = damagedImageReport(mbrDisk());
    ASSERT_FALSE(report.empty());
    const std::size_t at = report.find("Last LFO Path       : \n");
    ASSERT_NE(at, std::string::npos) << report;
    // C: is a folder of the running system.
    EXPECT_EQ(report.substr(at, report.find("\n", report.find("Last LFO Filesystem", at)) + 1 - at),
              "Last LFO Path       : \n  Full Path         : C:\\a.tov\n  Drive Letter      : C:\\ \n"
              "Last LFO Filesystem : Native\n")
        << report.substr(at, 400);
}

} // namespace
} // namespace Tovra::Testing
