// A FAT32 partition's reserved sectors travel in a record of their own,
// under the CRC its partition record stores: a changed byte there is
// refused by the check and by disk and partition restores before the
// destination is touched, plain, compressed or with a password, and so is a
// head of that record whose length is not the record's; an image written
// before the CRC restores as before.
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

// The reserved record's head gives a length that runs past the record (or
// stops short of it): the boot record after it no longer starts where the
// head says. The check refuses it; so do the restores, before the tables
// they would otherwise write first.
TEST_P(FatReservedCrc, AReservedRecordHeadOfAnotherLengthIsRefusedBeforeAnythingIsWritten)
{
    ProgramResult result = run("-clone,mode=create,src=1,dst=C:\\x.tov");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string captured = readFile(path("x.tov"));
    // Type 24, the record magic and 16384 bytes: the head is never scrambled.
    const std::string head("\x18\x00\x00\x00\xD8\x18\x2F\x01\x00\x40", 10);
    const std::size_t at = captured.find(head);
    ASSERT_NE(at, std::string::npos) << "no reserved record";
    ASSERT_EQ(captured.find(head, at + 1), std::string::npos) << "two reserved records";
    const std::string before = contentDigest(path("destination.img"));
    // One byte over, 512 over (the boot record's head read as sectors) and
    // one byte short of the record, with the check's message.
    for (const auto& [length, message] :
         {std::pair{16385u, "Corrupt image file"}, std::pair{16896u, "Corrupt image file"},
          std::pair{16383u, "Reserved record expected"}}) {
        std::string image = captured;
        putLittleEndian(image, at + 8, length, 2);
        writeFile(path("x.tov"), image);
        for (const char* operation : {"-chkimg,C:\\x.tov", "-clone,mode=pload,src=C:\\x.tov:1,dst=2:1",
                                      "-clone,mode=load,src=C:\\x.tov,dst=2"}) {
            result = run(operation);
            EXPECT_EQ(result.exitCode, 1) << operation << '\n' << result.output;
            // The check reads on from where the head sends it, into bytes
            // a password scrambles: its cause may then be another.
            const bool check = std::string_view(operation).starts_with("-chkimg");
            const bool scrambled = std::string_view(GetParam().name) == "WithPassword";
            EXPECT_NE(result.output.find(check && scrambled ? "failed its integrity check" : message),
                      std::string::npos)
                << operation << '\n' << result.output;
            EXPECT_EQ(contentDigest(path("destination.img")), before) << operation << ": the destination was written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FatReservedCrc,
                         ::testing::Values(ReservedCase{"Plain", {}}, ReservedCase{"Compressed", {"-z1"}},
                                           ReservedCase{"WithPassword", {"-pwd=reserved"}}),
                         [](const ::testing::TestParamInfo<ReservedCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Tovra::Testing
