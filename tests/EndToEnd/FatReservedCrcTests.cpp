// A FAT32 partition's reserved sectors travel in a record of their own,
// under the CRC its partition record stores: a changed byte there is
// refused by the check and by disk and partition restores before the
// destination is touched, plain, compressed or with a password; an image
// written before the CRC restores as before.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

struct ReservedCase {
    const char* name;
    std::vector<std::string> switches;
};

void PrintTo(const ReservedCase& c, std::ostream* out)
{
    *out << c.name;
}

class FatReservedCrc : public ImagingRun, public ::testing::WithParamInterface<ReservedCase> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        makeDisk("source.img", disk_);
        if (HasFatalFailure())
            return;
        makeDisk("destination.img", disk_);
        describe({path("source.img").string(), path("destination.img").string()});
    }

    ProgramResult run(const std::string& operation)
    {
        std::vector<std::string> switches = GetParam().switches;
        switches.push_back(operation);
        return program(switches);
    }

    Disk disk_ = gptDisk();
};

TEST_P(FatReservedCrc, AChangedReservedSectorIsRefusedBeforeAnythingIsWritten)
{
    ProgramResult result = run("-clone,mode=create,src=1,dst=C:\\x.tov");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::filesystem::copy_file(path("x.tov"), path("old.tov"));
    // Sector 12 of the partition: where the boot code goes on.
    result = runTool({TOVRA_DRIVE_RECORD_PATH, path("x.tov").string(), "flipreserved=" + std::to_string(12 * 512 + 7)});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string before = contentDigest(path("destination.img"));
    for (const char* operation :
         {"-chkimg,C:\\x.tov", "-clone,mode=pload,src=C:\\x.tov:1,dst=2:1", "-clone,mode=load,src=C:\\x.tov,dst=2"}) {
        result = run(operation);
        EXPECT_EQ(result.exitCode, 1) << operation << '\n' << result.output;
        EXPECT_NE(result.output.find("Corruption in image file. CRC32 error: "), std::string::npos) << operation << '\n'
                                                                                                    << result.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before) << operation << ": the destination was written";
    }

    // Without the CRC (an older capture) the undamaged image reads as before.
    result = runTool({TOVRA_DRIVE_RECORD_PATH, path("old.tov").string(), "noreservedcrc=1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* operation : {"-chkimg,C:\\old.tov", "-clone,mode=load,src=C:\\old.tov,dst=2"}) {
        result = run(operation);
        ASSERT_EQ(result.exitCode, 0) << operation << '\n' << result.output;
    }
    expectTableValid(path("destination.img"), true);
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Images, FatReservedCrc,
                         ::testing::Values(ReservedCase{"Plain", {}}, ReservedCase{"Compressed", {"-z1"}},
                                           ReservedCase{"WithPassword", {"-pwd=reserved"}}),
                         [](const ::testing::TestParamInfo<ReservedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Tovra::Testing
