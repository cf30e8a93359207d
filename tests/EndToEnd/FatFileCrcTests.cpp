// A byte of a file's data changed in a FAT image: the restore names the
// file and, asked whether to abort (yes in batch), ends with the image's
// corruption error; told to ignore CRCs (-CRCIGNORE) it only shows the
// difference and writes every file, the damaged one as stored.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 61440;

class FatFileCrc : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        disk_ = {false, 32u << 20, "label: dos\nstart=2048, size=61440, type=6\n",
                 {{Kind::Fat16, kStart, kSectors,
                   {{"F0.BIN", randomBytes(30000, 1)}, {"F1.BIN", randomBytes(70000, 2)},
                    {"F2.BIN", randomBytes(5000, 3)}}}}};
        makeDisk("source.img", disk_);
        if (HasFatalFailure())
            return;
        folder_.makeImage("destination.img", disk_.bytes);
        describe({path("source.img").string(), path("destination.img").string()});
    }

    Disk disk_;
};

TEST_F(FatFileCrc, ADamagedFileAbortsInBatchAndIsOnlyShownWhenCrcsAreIgnored)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string image = readFile(path("x.tov"));
    std::string& damaged = disk_.partitions[0].files[1].data;
    const std::size_t at = image.find(damaged.substr(damaged.size() / 2, 64));
    ASSERT_NE(at, std::string::npos);
    image[at + 5] = static_cast<char>(image[at + 5] ^ 0x01);
    damaged[damaged.size() / 2 + 5] = static_cast<char>(damaged[damaged.size() / 2 + 5] ^ 0x01);
    writeFile(path("x.tov"), image);

    result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
    expectFailed(result, "the restore", 2);
    EXPECT_NE(result.output.find("CRC Error in \\F1.BIN"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Corruption in image file. CRC32 error: "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("CRC Error in \\F0.BIN"), std::string::npos) << result.output;

    result = program({"-CRCIGNORE", "-clone,mode=load,src=C:\\x.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Corruption in image file. CRC32 error: "), std::string::npos) << result.output;
    // Every file written, the damaged one as the image holds it.
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

} // namespace
} // namespace Tovra::Testing
