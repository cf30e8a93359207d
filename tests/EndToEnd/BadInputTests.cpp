// Bad input as a user meets it: each run fails with its message and a
// non-zero exit code, and a destination it could not finish is not marked
// as done.
#include "ImagingRun.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class BadInput : public MbrSourceRun {};

TEST_F(BadInput, FlippedByteInTheImageFailsTheCheck)
{
    describe({path("source.img").string()});
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << "the undamaged image fails its check\n" << result.output;

    std::string image = readFile(path("a.tov"));
    ASSERT_GT(image.size(), 4096u);
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x40);
    writeFile(path("a.tov"), image);
    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_FALSE(result.output.empty());
}

// The counterpart of a damaged image: an image captured without -CRCCHECK
// passes a check and a restore with it.
TEST_F(BadInput, ImageCapturedWithoutCrcCheckPassesTheCheckAndTheRestoreWithIt)
{
    makeDestination(false);
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crccheck", "-chkimg,C:\\a.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crccheck", "-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
}

TEST_F(BadInput, MissingSpanIsNamedAndTheRestoreFails)
{
    makeDestination(false);
    ProgramResult result = program({"-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> names = spans("a");
    ASSERT_FALSE(names.empty()) << "the image was not spanned";
    fs::remove(path(names.back()));
    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    std::string lower = result.output;
    std::string wanted = names.back();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
    EXPECT_NE(lower.find(wanted), std::string::npos) << result.output;

    result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    expectFailed(result, "a restore without its last span", 2);
}

// A disk smaller than the source's partitions, holding one partition of
// 1 MiB, smaller than the source's 2 MiB unknown partition (1:4): disk
// copies and restores are refused, and so are the partition's restore and
// copy (the partition picker's refusal); with -OR, which lets every
// partition be chosen, a partition copied sector by sector is cut to the
// destination, with the message, and nothing past the partition is written.
TEST_F(BadInput, DestinationTooSmallIsRefusedOrThePartitionCutWithTheMessage)
{
    folder_.makeImage("small.img", 4u << 20);
    writeFile(path("small.img"), randomBytes(4u << 20, 7));
    ASSERT_EQ(runTool({"sfdisk", "-q", path("small.img").string()}, "label: dos\nstart=2048, size=2048, type=da\n")
                  .exitCode,
              0);
    describe({path("source.img").string(), path("small.img").string()});
    const std::string before = sha256(path("small.img"));
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"-clone,mode=copy,src=1,dst=2"},
          std::vector<std::string>{"-clone,mode=create,src=1,dst=C:\\a.tov"},
          std::vector<std::string>{"-clone,mode=load,src=C:\\a.tov,dst=2"},
          std::vector<std::string>{"-clone,mode=pcreate,src=1:4,dst=C:\\p.tov"},
          std::vector<std::string>{"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"},
          std::vector<std::string>{"-clone,mode=pcopy,src=1:4,dst=2:1"}}) {
        const ProgramResult result = program(run);
        if (run.front().find("create") != std::string::npos) {
            ASSERT_EQ(result.exitCode, 0) << result.output;
            continue;
        }
        expectFailed(result, run.front(), 2);
        const bool partition = run.front().find("mode=p") != std::string::npos;
        EXPECT_NE(result.output.find(partition ? "Not enough room on target partition" : "too small"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(sha256(path("small.img")), before) << run.front();
    }

    const ProgramResult cut = program({"-OR", "-clone,mode=pcopy,src=1:4,dst=2:1"});
    EXPECT_EQ(cut.exitCode, 0) << cut.output;
    EXPECT_NE(cut.output.find("Destination partition is too small, not all source data will be copied"),
              std::string::npos)
        << cut.output;
    const Partition unknown = mbrDisk().partitions[3];
    for (const char* name : {"got.img", "want.img", "after.img", "before.img"})
        fs::remove(path(name));
    copySectors(path("small.img"), 2048, path("got.img"), 0, 2048);
    copySectors(path("source.img"), unknown.start, path("want.img"), 0, 2048);
    EXPECT_EQ(sha256(path("got.img")), sha256(path("want.img"))) << "the partition's first MiB";
    copySectors(path("small.img"), 4096, path("after.img"), 0, 4096);
    writeFile(path("before.img"), randomBytes(4u << 20, 7).substr(4096 * kSector));
    EXPECT_EQ(sha256(path("after.img")), sha256(path("before.img"))) << "written past the partition";
}

// A password image read with a wrong password or none: refused before a
// byte is restored.
TEST_F(BadInput, WrongPasswordIsRefusedAndTheDestinationLeftUnchanged)
{
    makeDestination(false);
    ProgramResult result = program({"-z1", "-pwd=secret", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    writeFile(path("destination.img"), randomBytes(mbrDisk().bytes, 9));
    const std::string before = sha256(path("destination.img"));
    struct Run {
        std::vector<std::string> switches;
        const char* message;
    };
    const Run runs[] = {
        {{"-pwd=wrong", "-chkimg,C:\\a.tov"}, "Incorrect password provided for image file"},
        {{"-chkimg,C:\\a.tov"}, "Password not provided for protected file"},
        {{"-pwd=wrong", "-clone,mode=load,src=C:\\a.tov,dst=2"}, "Incorrect password provided for image file"},
        {{"-clone,mode=load,src=C:\\a.tov,dst=2"}, "Password not provided for protected file"},
    };
    std::vector<std::string> messagesMissing;
    for (const Run& run : runs) {
        result = program(run.switches);
        expectFailed(result, run.switches.back(), 2);
        EXPECT_EQ(sha256(path("destination.img")), before) << run.switches.back();
        if (result.output.find(run.message) == std::string::npos)
            messagesMissing.push_back(run.message + std::string(" in:\n") + result.output);
    }
    result = program({"-pwd=secret", "-chkimg,C:\\a.tov"});
    EXPECT_EQ(result.exitCode, 0) << "the right password fails\n" << result.output;
    for (const std::string& missing : messagesMissing)
        ADD_FAILURE() << missing;
}

// A capture onto a volume that fills up: the error, and no image left
// behind that could pass for a whole one.
TEST_F(BadInput, FullDestinationVolumeFailsTheCaptureAndLeavesNoImage)
{
    const fs::path full = path("full");
    fs::create_directory(full);
    if (!privateVolumeMountable(full))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -m, mount -t tmpfs)";
    describe({path("source.img").string()}, "volume D: dir=\"" + full.string() + "\"\n");
    // A volume of that many bytes, then what is left on it.
    const auto onVolumeOf = [&](std::uint64_t bytes) { return onPrivateVolume(full, bytes); };
    // The unknown partition (2 MiB of random bytes) captured where there is
    // room: the volume of the last case ends a page after the image's data,
    // before its end; the others fill up half way through the data.
    const ProgramResult probe = program({"-clone,mode=pcreate,src=1:4,dst=C:\\probe.tov"});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const std::string image = readFile(path("probe.tov"));
    const std::size_t end = image.size() - 34;
    std::uint64_t tail = 0;
    std::memcpy(&tail, image.data() + end + 18, sizeof tail); // back to the drive-data copy
    const std::uint64_t dataEnds = (end - tail + 4095) / 4096 * 4096 + 4096;
    ASSERT_LT(dataEnds, image.size()) << "the end of the image fits in a page";

    struct Capture {
        std::vector<std::string> switches;
        std::uint64_t volume;
        const char* messageNotYet = nullptr;
    };
    const Capture captures[] = {
        {{"-z1", "-clone,mode=create,src=1,dst=D:\\a.tov"}, 1u << 20},
        {{"-z1", "-split=1", "-clone,mode=create,src=1,dst=D:\\a.tov"}, 1u << 20},
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, 1u << 20},
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, dataEnds},
        // Compressed on every core: the volume fills while workers are busy.
        {{"-z1", "-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, 1u << 20},
        {{"-z1", "-clone,mode=pcreate,src=1:3,dst=D:\\a.tov"}, 256u << 10},
    };
    const char* notYet = nullptr;
    for (const Capture& capture : captures) {
        const ProgramResult result = programThrough(onVolumeOf(capture.volume), capture.switches);
        ASSERT_NE(result.exitCode, 99) << result.output;
        expectFailed(result, capture.switches.back());
        const std::string left = result.output.substr(result.output.rfind("--- left:") + 9);
        EXPECT_EQ(left.find("a.tov"), std::string::npos)
            << capture.switches.back() << ": a part image is left\n" << left;
        if (result.output.find("Disk is full") != std::string::npos)
            continue;
        if (capture.messageNotYet != nullptr)
            notYet = capture.messageNotYet;
        else
            ADD_FAILURE() << capture.switches.back() << ": no \"Disk is full\" in\n" << result.output;
    }
    if (notYet != nullptr)
        GTEST_SKIP() << "a known fault stops it: " << notYet;
}

// The source disk stops answering a little after the middle of the last
// partition (a stand-in fault): the capture and the copy fail with the
// system's message, no image is left that passes its check, and the copy's
// destination is not marked as done.
TEST_F(BadInput, SourceThatVanishesMidRunFailsTheCaptureAndTheCopy)
{
    makeDestination(false);
    const std::vector<std::string> vanishing{TOVRA_VANISHING_SOURCE_PATH, path("source.img").string(),
                                             std::to_string(12u << 20)};
    ProgramResult result = programThrough(vanishing, {"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    expectFailed(result, "capture");
    // The read that failed, with the system's code for a device gone.
    const char* const failedRead = "Bad block(s) encountered on read: Win32 error: (0x00000037)\n"
                                   "Message description : The specified network resource or device is no longer "
                                   "available., device:Disk 1";
    EXPECT_NE(result.output.find(failedRead), std::string::npos) << result.output;
    if (folder_.exists("a.tov")) {
        const ProgramResult check = program({"-chkimg,C:\\a.tov"});
        EXPECT_NE(check.exitCode, 0) << "the image of a capture that failed passes its check\n" << check.output;
    }

    const ProgramResult copy = programThrough(vanishing, {"-clone,mode=copy,src=1,dst=2"});
    expectFailed(copy, "disk to disk", 2);
    EXPECT_NE(copy.output.find(failedRead), std::string::npos) << copy.output;

}

// A capture to a CD/DVD writer on a machine that has none: the device's
// message and a non-zero exit code.
TEST_F(BadInput, CaptureToACdOnAMachineWithoutAWriterNamesTheInvalidDrive)
{
    describe({path("source.img").string()});
    for (const char* name : {"@CD-R", "@CD-R1"}) {
        const ProgramResult result = program({"-clone,mode=create,src=1,dst=" + std::string(name)});
        expectFailed(result, name);
        EXPECT_NE(result.output.find("CD/DVD writing functionality is currently unavailable"), std::string::npos)
            << name << '\n'
            << result.output;
    }
}

// Which record of an image gets the flipped byte.
enum class Record {
    ImageHeader,
    DriveData,
    DriveDataCopy,
    PartitionHeader,
    PartLength,
    DataBlock,
    CrcRecord,
    SpanTable,
    EndRecord,
    SpanHeader,
    BootTrack,
    FatPartitionHeader,
    FatDirectoryEntry,
    FatFileData,
    FatBootRecord,
    FatLastBootRecord,
    NtfsVolumeInformation,
    NtfsDataRun,
    NtfsCrcPacket,
};

// A CRC of the image covers the byte: every restore compares it and ends
// with the image-corruption error.
bool underCrc(Record r)
{
    switch (r) {
    case Record::DataBlock:
    case Record::BootTrack:
    case Record::FatDirectoryEntry:
    case Record::FatFileData:
    case Record::FatBootRecord:
    case Record::FatLastBootRecord:
    case Record::NtfsVolumeInformation:
    case Record::NtfsDataRun:
    case Record::NtfsCrcPacket:
        return true;
    default:
        return false;
    }
}

struct Damage {
    const char* name;
    Record record;
    std::vector<std::string> capture;
    const char* message; // in the check's output
    // A record a restore does not read: a restore that finishes must give
    // the source's data.
    bool restoreMayFinish = false;
    std::vector<std::string> restore{}; // switches of the restore
    // Faults that stop a case (all of it) or its restore or its message.
    const char* notYet = nullptr;
    const char* restoreNotYet = nullptr;
    const char* messageNotYet = nullptr;
};

const Damage kDamages[] = {
    {"ImageHeader", Record::ImageHeader, {"-z1"}, "Not a valid image file"},
    {"DriveData", Record::DriveData, {"-z1"}, "Not a valid image file"},
    {"DriveDataCopy", Record::DriveDataCopy, {"-z1"}, "failed its integrity check", true},
    {"PartitionHeader", Record::PartitionHeader, {"-z1"}, "failed its integrity check"},
    {"PartLength", Record::PartLength, {"-z1"}, "failed its integrity check"},
    {"DataBlock", Record::DataBlock, {"-z1"}, "failed its integrity check"},
    {"DataBlockDeflate", Record::DataBlock, {"-z6"}, "failed its integrity check"},
    {"CrcRecord", Record::CrcRecord, {"-z1"}, "CRC record corrupted"},
    {"SpanTable", Record::SpanTable, {"-z1"}, "Span table corrupted", true},
    {"EndRecord", Record::EndRecord, {"-z1"}, "failed its integrity check", true},
    {"SpanHeader", Record::SpanHeader, {"-z1", "-split=1"}, "Invalid Order of Span File"},
    {"BootTrack", Record::BootTrack, {"-ib"}, "failed its integrity check"},
    {"FatPartitionHeader", Record::FatPartitionHeader, {"-z1"}, "failed its integrity check"},
    // Captured and restored without -CRCCHECK: a dropped file or a changed
    // name, size or cluster once restored silently.
    {"FatDirectoryEntry", Record::FatDirectoryEntry, {"-z1"}, "CRC32 error"},
    {"FatFileData", Record::FatFileData, {"-z1"}, "CRC32 error"},
    // The volume label of either copy of the boot sector, once restored silently.
    {"FatBootRecord", Record::FatBootRecord, {}, "boot records differ"},
    {"FatBootRecordCompressed", Record::FatBootRecord, {"-z1"}, "boot records differ"},
    {"FatLastBootRecord", Record::FatLastBootRecord, {}, "boot records differ"},
    {"FatLastBootRecordCompressed", Record::FatLastBootRecord, {"-z1"}, "boot records differ"},
    {"NtfsVolumeInformation", Record::NtfsVolumeInformation, {}, "Corrupt NTFS Volume Header"},
    {"NtfsDataRun", Record::NtfsDataRun, {}, "Image file contains corrupt data run"},
    {"NtfsCrcPacket", Record::NtfsCrcPacket, {}, "Corrupt NTFS Volume Header"},
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.name;
}

std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::uint64_t u64At(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The first partition header (magic, type 2 raw, 3 FAT, 4 NTFS) after the
// drive data.
std::size_t firstPartitionHeader(const std::string& image, char type = 2)
{
    const std::size_t driveData = u32At(image, 0x42);
    for (std::size_t at = 512 + driveData; at + 512 <= image.size(); ++at) {
        if (static_cast<unsigned char>(image[at]) == 0xFE && static_cast<unsigned char>(image[at + 1]) == 0xEF &&
            image[at + 2] == type && (image[at + 0x34] == 3 || image[at + 0x34] == 10))
            return at;
    }
    return std::string::npos;
}

// The head of the first record of that type, sub-type and length (any
// length when 0) after position.
std::size_t firstRecord(const std::string& image, std::size_t from, char type, char sub, std::uint16_t length)
{
    const char magic[] = {'\xD8', '\x18', '\x2F', '\x01'};
    if (from == std::string::npos)
        return from;
    for (std::size_t at = image.find(std::string(magic, 4), from + 4); at != std::string::npos;
         at = image.find(std::string(magic, 4), at + 1)) {
        const std::size_t head = at - 4;
        if (image[head] == type && image[head + 1] == sub &&
            (length == 0 || (u32At(image, head + 8) & 0xFFFF) == length))
            return head;
    }
    return std::string::npos;
}

// n bytes after the start of a record found; npos without one.
std::size_t into(std::size_t record, std::size_t n)
{
    return record == std::string::npos ? record : record + n;
}

// The first byte that is not zero of the drive-data record at position:
// its data ends the record.
std::size_t driveDataStart(const std::string& image, std::size_t at)
{
    const std::size_t size = u32At(image, 0x42);
    const std::size_t found = image.find_first_not_of('\0', at);
    return found < at + size ? found : std::string::npos;
}

// After an NTFS partition header: its ID header, then the volume
// information's packet header with its length.
std::size_t ntfsVolumeInformationLength(const std::string& image, std::size_t header)
{
    return header == std::string::npos ? 0 : u32At(image, header + 512 + 16 + 1);
}

// A byte of the NTFS partition's TEXT.TXT in an uncompressed stream.
std::size_t ntfsDataRun(const std::string& image, std::size_t header)
{
    const std::size_t text = header == std::string::npos ? header : image.find("line 3 100\n", header);
    return into(text, 5);
}

class DamagedImage : public BadInput, public ::testing::WithParamInterface<Damage> {
protected:
    // The file and the offset in it of the byte to flip.
    std::pair<std::string, std::size_t> where(const Damage& d)
    {
        const std::string image = readFile(path("a.tov"));
        const std::size_t end = image.size() - 34;
        // n bytes into the first partition header of that type; npos without one.
        const auto header = [&image](char type, std::size_t n) { return into(firstPartitionHeader(image, type), n); };
        switch (d.record) {
        case Record::ImageHeader: return {"a.tov", 3}; // compression level
        case Record::DriveData: return {"a.tov", driveDataStart(image, 512)};
        case Record::DriveDataCopy: return {"a.tov", driveDataStart(image, end - u64At(image, end + 18))};
        case Record::PartitionHeader: return {"a.tov", header(2, 0)};
        case Record::PartLength: return {"a.tov", header(2, 512)};
        case Record::DataBlock: return {"a.tov", header(2, 512 + 300)};
        case Record::CrcRecord: return {"a.tov", into(firstRecord(image, header(2, 0), 3, 7, 20), 10)};
        case Record::SpanTable: return {"a.tov", end - u64At(image, end + 10)}; // its type
        case Record::EndRecord: return {"a.tov", end + 10};                     // its first distance
        case Record::SpanHeader: return {spans("a").front(), 4};                // its span number
        case Record::BootTrack: return {"a.tov", 512 + u32At(image, 0x42) + 10 + 100};
        case Record::FatPartitionHeader: return {"a.tov", header(3, 3)}; // compression level
        case Record::FatDirectoryEntry: // a letter of its name, which no file CRC covers
            return {"a.tov", into(firstRecord(image, header(3, 0), 4, 0, 56), 10 + 1)};
        case Record::FatFileData: return {"a.tov", into(firstRecord(image, header(3, 0), 2, 0, 0), 10 + 1000)};
        case Record::FatBootRecord: // a letter of the FAT16 volume label
            return {"a.tov", into(firstRecord(image, header(3, 0), 23, 0, 512), 10 + 0x2C)};
        case Record::FatLastBootRecord: {
            const std::size_t first = firstRecord(image, header(3, 0), 23, 0, 512);
            return {"a.tov", into(firstRecord(image, into(first, 10), 23, 0, 512), 10 + 0x2C)};
        }
        case Record::NtfsVolumeInformation: return {"a.tov", header(4, 512 + 2000)};
        case Record::NtfsDataRun: return {"a.tov", ntfsDataRun(image, header(4, 0))};
        case Record::NtfsCrcPacket: // its value, after the volume information
            return {"a.tov", into(header(4, 512 + 26), ntfsVolumeInformationLength(image, header(4, 0)) + 2)};
        }
        return {};
    }
};

TEST_P(DamagedImage, FailsTheCheckAndTheRestore)
{
    const Damage& d = GetParam();
    if (d.notYet != nullptr)
        GTEST_SKIP() << "a known fault stops it: " << d.notYet;
    makeDestination(false);
    std::vector<std::string> capture = d.capture;
    capture.push_back("-clone,mode=create,src=1,dst=C:\\a.tov");
    ProgramResult result = program(capture);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << "the undamaged image fails its check\n" << result.output;

    const auto [file, offset] = where(d);
    std::string bytes = readFile(path(file));
    ASSERT_LT(offset, bytes.size()) << "no such record in " << file;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x40);
    writeFile(path(file), bytes);

    const ProgramResult check = program({"-chkimg,C:\\a.tov"});
    expectFailed(check, "check");

    std::vector<std::string> restore = d.restore;
    restore.push_back("-clone,mode=load,src=C:\\a.tov,dst=2");
    result = program(restore);
    if (d.restoreMayFinish && result.exitCode == 0) {
        expectDisk(path("destination.img"), mbrDisk(), path("source.img"));
    } else {
        if (d.restoreNotYet != nullptr)
            GTEST_SKIP() << "a known fault stops it: " << d.restoreNotYet;
        expectFailed(result, "restore", 2);
        if (underCrc(d.record)) {
            EXPECT_EQ(result.exitCode, 1) << result.output;
        }
    }

    if (check.output.find(d.message) == std::string::npos) {
        if (d.messageNotYet != nullptr)
            GTEST_SKIP() << "a known fault stops it: " << d.messageNotYet;
        ADD_FAILURE() << "no \"" << d.message << "\" in\n" << check.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DamagedImage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
