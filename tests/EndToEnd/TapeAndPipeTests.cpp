// Images through a tape drive (a tape unit behind the machine's tape drive,
// its medium a file) and through a named pipe whose other end is another
// program; "@CD" on a machine without a CD/DVD writer.
#include "ImagingRun.h"

#include <sys/stat.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class DeviceRoute : public ImagingRun {
protected:
    // The program over a tape unit of the given capacity on \\.\Tape0.
    ProgramResult onTape(std::uint64_t capacity, const std::vector<std::string>& switches, bool batch = true)
    {
        return programThrough({TOVRA_TAPE_UNIT_PATH, path("tape.bin").string(), std::to_string(capacity)}, switches,
                              batch);
    }
    // The medium holds one image from its start: its header, its drive data
    // once (no second copy after the image) and whole blocks.
    void expectOneImageOnTape()
    {
        const std::string medium = readFile(path("tape.bin"));
        ASSERT_GT(medium.size(), 1024u);
        EXPECT_EQ(medium.size() % 65536, 0u) << "the medium holds whole 64 KiB blocks";
        EXPECT_EQ(medium.substr(0, 3), std::string("\xFE\xEF\x01", 3)) << "an image header first";
        const std::string driveData = medium.substr(512, 64);
        EXPECT_EQ(medium.find(driveData, 513), std::string::npos) << "the drive data is on the tape twice";
    }
    // The program while another program moves the pipe's bytes: shell is
    // run beside it and waited for (it gives up after two minutes).
    ProgramResult besidePipe(const std::string& shell, const std::vector<std::string>& switches)
    {
        return programThrough({"sh", "-c",
                               "timeout 120 sh -c '" + shell + "' & other=$!; \"$0\" \"$@\"; code=$?; "
                               "wait $other || exit 99; exit $code",
                               TOVRA_PROGRAM_PATH},
                              switches);
    }
    void describeWithDevices(const Disk& disk)
    {
        makeDisk("source.img", disk);
        folder_.makeImage("destination.img", disk.bytes);
        writeFile(path("tape.bin"), "");
        fs::create_directory(path("pipes"));
        ASSERT_EQ(::mkfifo(path("pipes/TovraPipe1").c_str(), 0600), 0);
        describe({path("source.img").string(), path("destination.img").string()},
                 "tape 0 \"" + path("tape.bin").string() + "\"\npipes \"" + path("pipes").string() + "\"\n");
    }
};

constexpr std::uint64_t kLargeTape = 1ull << 30;

TEST_F(DeviceRoute, DiskCapturedToTapeRestoresOntoAFreshDisk)
{
    const Disk disk = mbrDisk();
    describeWithDevices(disk);
    const std::string sourceBefore = sha256(path("source.img"));
    const ProgramResult capture = onTape(kLargeTape, {"-z1", "-clone,mode=create,src=1,dst=@MT0"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    expectOneImageOnTape();
    const std::uintmax_t written = fs::file_size(path("tape.bin"));

    const ProgramResult restore = onTape(kLargeTape, {"-clone,mode=load,src=@MT0,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    EXPECT_EQ(fs::file_size(path("tape.bin")), written) << "a restore writes nothing on the tape";
    EXPECT_EQ(sha256(path("source.img")), sourceBefore);
    expectDisk(path("destination.img"), disk, path("source.img"));
}

// A tape holds no file that could be replaced: nothing asks about one, and
// a capture over an older image leaves only the new one.
TEST_F(DeviceRoute, CaptureToTapeWithoutBatchOverwritesTheOlderImage)
{
    const Disk disk = mbrDisk();
    describeWithDevices(disk);
    ProgramResult capture = onTape(kLargeTape, {"-clone,mode=create,src=1,dst=@MT0"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string older = readFile(path("tape.bin"));

    capture = onTape(kLargeTape, {"-z1", "-clone,mode=create,src=1,dst=@MT0"}, false);
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    EXPECT_EQ(capture.output.find("Not confirmed"), std::string::npos) << capture.output;
    expectOneImageOnTape();
    EXPECT_LT(fs::file_size(path("tape.bin")), older.size()) << "the compressed image replaced the older one";
    const ProgramResult restore = onTape(kLargeTape, {"-clone,mode=load,src=@MT0,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectDisk(path("destination.img"), disk, path("source.img"));
}

TEST_F(DeviceRoute, LogicalNtfsPartitionCapturedToTapeRestoresIntoItsPartition)
{
    const Disk disk = mbrDisk();
    describeWithDevices(disk);
    // The same table on the destination, every partition blank.
    ASSERT_EQ(runTool({"sfdisk", "-q", path("destination.img").string()}, disk.table).exitCode, 0);
    const ProgramResult capture = onTape(kLargeTape, {"-z5", "-clone,mode=pcreate,src=1:3,dst=@MT0"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult restore = onTape(kLargeTape, {"-clone,mode=pload,src=@MT0:1,dst=2:3"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    const auto found = rows(path("destination.img"));
    ASSERT_EQ(found.size(), disk.partitions.size());
    expectPartition(path("destination.img"), found[2].first, found[2].second, disk.partitions[2], path("source.img"));
}

TEST_F(DeviceRoute, ImageLargerThanTheTapeFailsAtTheEndOfTheMedium)
{
    describeWithDevices(mbrDisk());
    const ProgramResult capture = onTape(4 * 65536, {"-clone,mode=create,src=1,dst=@MT0"});
    expectFailed(capture, "a capture beyond the end of the tape");
    EXPECT_NE(capture.output.find("Read/Write past end of medium, Spanning is not supported on Tape Drives"),
              std::string::npos)
        << capture.output;
}

TEST_F(DeviceRoute, DiskCapturedIntoAPipeRestoresFromThePipeAndFromTheFileItFilled)
{
    const Disk disk = mbrDisk();
    describeWithDevices(disk);
    const ProgramResult capture =
        besidePipe("cat pipes/TovraPipe1 > piped.tov", {"-z1", "-clone,mode=create,src=1,dst=@PIPE1"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string piped = readFile(path("piped.tov"));
    ASSERT_GT(piped.size(), 512u);
    EXPECT_EQ(piped.substr(0, 3), std::string("\xFE\xEF\x01", 3)) << "an image header first";

    // Restored from the pipe, fed by another program, and from the file it kept.
    const ProgramResult restore =
        besidePipe("cat piped.tov > pipes/TovraPipe1", {"-clone,mode=load,src=@PIPE1,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectDisk(path("destination.img"), disk, path("source.img"));
    folder_.makeImage("again.img", disk.bytes);
    describe({path("source.img").string(), path("again.img").string()});
    const ProgramResult fromFile = program({"-clone,mode=load,src=C:\\piped.tov,dst=2"});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.output;
    expectDisk(path("again.img"), disk, path("source.img"));

    // The file passes its check as it came through the pipe; cut short or
    // with bytes after its end it fails.
    const ProgramResult check = program({"-chkimg,C:\\piped.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::pair<const char*, std::string> damaged[] = {
        {"cut.tov", piped.substr(0, piped.size() - 1)},
        {"longer.tov", piped + std::string(512, '\0')},
    };
    for (const auto& [name, bytes] : damaged) {
        writeFile(path(name), bytes);
        const ProgramResult result = program({std::string("-chkimg,C:\\") + name});
        EXPECT_NE(result.exitCode, 0) << name << "\n" << result.output;
    }
}

TEST_F(DeviceRoute, PipeNobodyMadeIsRefused)
{
    describeWithDevices(mbrDisk());
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=@PIPE2"});
    expectFailed(capture, "a capture into a pipe nobody made");
}

TEST_F(DeviceRoute, RestoreFromACdWithoutAnyDriveNamesTheInvalidDrive)
{
    describeWithDevices(mbrDisk());
    const std::string before = sha256(path("destination.img"));
    const ProgramResult restore = program({"-clone,mode=load,src=@CD-R1,dst=2"});
    expectFailed(restore, "a restore from a CD/DVD drive the machine does not have");
    EXPECT_NE(restore.output.find("Invalid CD/DVD drive specified"), std::string::npos) << restore.output;
    EXPECT_EQ(sha256(path("destination.img")), before);
}

} // namespace
} // namespace Tovra::Testing
