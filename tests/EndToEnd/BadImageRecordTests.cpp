// The integrity check of an image whose FAT partition header is damaged:
// without its magic (360) or of a type no partition header has (361), the
// check names the code with the position and fails.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

struct HeaderDamage {
    const char* name;
    std::size_t offset;
    char value;
    const char* code;
};

void PrintTo(const HeaderDamage& d, std::ostream* out)
{
    *out << d.name;
}

class BadImageRecord : public ImagingRun, public ::testing::WithParamInterface<HeaderDamage> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        makeDisk("source.img", mbrDisk());
        describe({path("source.img").string()});
    }
};

TEST_P(BadImageRecord, TheCheckNamesTheCodeAndFails)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // The first FAT partition header after the image's own.
    std::string image = readFile(path("x.tov"));
    const std::size_t header = image.find("\xFE\xEF\x03", kSector);
    ASSERT_NE(header, std::string::npos);
    image[header + GetParam().offset] = GetParam().value;
    writeFile(path("x.tov"), image);
    result = program({"-chkimg,C:\\x.tov"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    const std::string code = GetParam().code;
    EXPECT_NE(result.output.find("       Bad image file[" + code + "]:Dlen: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(", Position: " + std::to_string(header)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Image file corrupt: [" + code + "]"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Headers, BadImageRecord,
                         ::testing::Values(HeaderDamage{"NoMagic", 0, '\x00', "360"},
                                           HeaderDamage{"UnknownType", 2, '\x09', "361"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
