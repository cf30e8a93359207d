// The integrity check of a damaged image, run as a user runs -chkimg: each
// fault of a partition header or a boot track shows its own lines and the
// bad-record code with the last record head and the position, then the
// check says FAILED and the run ends with exit code 1.
#include "ImagingRun.h"

#include <functional>

namespace Tovra::Testing {
namespace {

// Where a fault goes in the image's bytes.
struct Places {
    std::size_t header;    // the first FAT partition header
    std::size_t raw;       // the first sector-copy partition header
    std::size_t bootTrack; // the first boot-track record head
};

struct Damage {
    const char* name;
    bool compressed;
    // Damages the image; gives the position the report names.
    std::function<std::size_t(std::string& image, const Places& at)> apply;
    std::function<std::vector<std::string>(const std::string& image, const Places& at)> lines;
    const char* code;
};

void PrintTo(const Damage& d, std::ostream* out)
{
    *out << d.name;
}

std::uint16_t loadWord(const std::string& image, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(image[at]) | static_cast<std::uint8_t>(image[at + 1])
                                                                                 << 8);
}

constexpr std::size_t kLengthAt = 8; // of a record head

std::vector<Damage> damages()
{
    auto header = [](std::size_t offset, char value) {
        return [offset, value](std::string& image, const Places& at) {
            image[at.header + offset] = value;
            return at.header;
        };
    };
    auto fixed = [](std::vector<std::string> lines) {
        return [lines](const std::string&, const Places&) { return lines; };
    };
    return {
        {"FirstMagicByte", false, header(0, '\x00'), fixed({"Bad magic 1", "Bad Image Header: Expecting type:3"}),
         "360"},
        {"SecondMagicByte", false, header(1, '\x00'), fixed({"Bad magic 2", "Bad Image Header: Expecting type:3"}),
         "360"},
        {"RawFirstMagicByte", false,
         [](std::string& image, const Places& at) {
             image[at.raw] = '\x00';
             return at.raw;
         },
         fixed({"Bad magic 1", "Bad Image Header: Expecting type:2"}), "360"},
        {"UnknownType", false, header(2, '\x09'),
         fixed({"Unexpected Header Type Found :9", "Bad Image Header: Expecting type:2"}), "361"},
        {"NtfsTypeOnFat", false, header(2, '\x04'),
         fixed({"Unexpected Header Type Found :4", "Bad Image Header: Expecting type:2"}), "361"},
        {"BootTrackType", false,
         [](std::string& image, const Places& at) {
             image[at.bootTrack] = '\x07';
             return at.bootTrack;
         },
         fixed({"No boot track in image"}), "170"},
        {"BootTrackLength", true,
         [](std::string& image, const Places& at) {
             putLittleEndian(image, at.bootTrack + kLengthAt, loadWord(image, at.bootTrack + kLengthAt) + 1, 2);
             return at.bootTrack;
         },
         fixed({"No boot track in image"}), "170"},
        {"CompressedPartTooLong", true,
         [](std::string& image, const Places& at) {
             putLittleEndian(image, at.bootTrack + 10, 33000 + 3, 2);
             return at.bootTrack + 10;
         },
         fixed({"Bad compression header"}), "362"},
        {"DecompressedLengthDiffers", true,
         [](std::string& image, const Places& at) {
             putLittleEndian(image, at.bootTrack + kLengthAt, loadWord(image, at.bootTrack + kLengthAt) - 512, 2);
             return at.bootTrack + 10;
         },
         [](const std::string& image, const Places& at) {
             const unsigned stored = loadWord(image, at.bootTrack + kLengthAt);
             return std::vector<std::string>{"Decompressed packet length is " + std::to_string(stored) +
                                             " bytes, should be " + std::to_string(stored - 512)};
         },
         "363"},
    };
}

class ImageCheckRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        makeDisk("source.img", mbrDisk());
        describe({path("source.img").string()});
    }

    // The image captured with its boot track, and its check passing.
    std::string capture(bool compressed)
    {
        std::vector<std::string> switches{"-ib", "-clone,mode=create,src=1,dst=C:\\x.tov"};
        if (compressed)
            switches.insert(switches.begin(), "-z1");
        ProgramResult result = program(switches);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = program({"-chkimg,C:\\x.tov"});
        EXPECT_EQ(result.exitCode, 0) << "the undamaged image fails its check\n" << result.output;
        EXPECT_NE(result.output.find("Image file passed integrity check"), std::string::npos) << result.output;
        return readFile(path("x.tov"));
    }
};

class BadImageRecord : public ImageCheckRun, public ::testing::WithParamInterface<Damage> {};

TEST_P(BadImageRecord, TheCheckShowsTheFaultWithItsCodeAndFails)
{
    std::string image = capture(GetParam().compressed);
    ASSERT_FALSE(HasFailure());
    Places at{};
    at.header = image.find("\xFE\xEF\x03", kSector);
    ASSERT_NE(at.header, std::string::npos);
    at.raw = image.find("\xFE\xEF\x02", kSector);
    ASSERT_NE(at.raw, std::string::npos);
    at.bootTrack = image.find(std::string("\x06\x08\x00\x00\xD8\x18\x2F\x01", 8), kSector);
    ASSERT_LT(at.bootTrack, at.header);
    const std::vector<std::string> lines = GetParam().lines(image, at);
    const std::size_t position = GetParam().apply(image, at);
    writeFile(path("x.tov"), image);

    const ProgramResult result = program({"-chkimg,C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t found = result.output.find(line, from);
        EXPECT_NE(found, std::string::npos) << "no \"" << line << "\" in order\n" << result.output;
        from = found == std::string::npos ? from : found;
    }
    const std::string code = GetParam().code;
    const std::string report = "       Bad image file[" + code + "]:Dlen: ";
    EXPECT_NE(result.output.find(report, from), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(", Position: " + std::to_string(position)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Image file corrupt: [" + code + "]"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Image file FAILED integrity check"), std::string::npos) << result.output;
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
    EXPECT_NE(folder_.read("TOVRAERR.TXT").find("Image file corrupt: [" + code + "]"), std::string::npos)
        << folder_.read("TOVRAERR.TXT");
}

INSTANTIATE_TEST_SUITE_P(Faults, BadImageRecord, ::testing::ValuesIn(damages()),
                         [](const auto& info) { return std::string(info.param.name); });

// A sure run (-batch is one too) ends on "Verify complete" on the status
// line, after the verdict, whether the image passed or not.
TEST_F(ImageCheckRun, ASureCheckEndsOnVerifyComplete)
{
    std::string image = capture(false);
    ASSERT_FALSE(HasFailure());
    ProgramResult result = program({"-sure", "-chkimg,C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::size_t passed = result.output.find("Image file passed integrity check");
    ASSERT_NE(passed, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Verify complete", passed), std::string::npos) << result.output;

    const std::size_t header = image.find("\xFE\xEF\x03", kSector);
    ASSERT_NE(header, std::string::npos);
    image[header] = 0;
    writeFile(path("x.tov"), image);
    result = program({"-sure", "-chkimg,C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::size_t failed = result.output.find("Image file FAILED integrity check");
    ASSERT_NE(failed, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Verify complete", failed), std::string::npos) << result.output;
}

// The check shows the name of the image it opens, before its verdict; a
// name that does not open is shown with the refusal.
TEST_F(ImageCheckRun, TheCheckShowsTheImageItOpens)
{
    capture(false);
    ASSERT_FALSE(HasFailure());
    ProgramResult result = program({"-chkimg,C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::size_t shown = result.output.find("C:\\x.tov\n");
    ASSERT_NE(shown, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Image file passed integrity check", shown), std::string::npos) << result.output;

    result = program({"-chkimg,C:\\gone.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    const std::size_t gone = result.output.find("C:\\gone.tov\n");
    ASSERT_NE(gone, std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Cannot open image file C:\\gone.tov", gone), std::string::npos) << result.output;
}

} // namespace
} // namespace Tovra::Testing
