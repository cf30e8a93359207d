// The checks of the source before an operation, as a user meets them: a
// batch run over a disk whose only partition cannot be read as the file
// system its type names refuses the disk and writes nothing.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;

class SourceCheck : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const Disk disk{false, 8u << 20, "label: dos\nstart=2048, size=12288, type=6\n",
                        {{Kind::Fat16, kStart, 12288, {{"KEPT.TXT", "the source keeps this\n"}}}}};
        makeDisk("source.img", disk);
        // The volume's boot record is wiped; its data stay.
        writeFile(path("zero.bin"), std::string(kSector, '\0'));
        copySectors(path("zero.bin"), 0, path("source.img"), kStart, 1);
        describe({path("source.img").string()});
    }
};

TEST_F(SourceCheck, OnlyPartitionWithABrokenFatBootRecordIsRefusedInABatchRun)
{
    const std::string before = sha256(path("source.img"));
    for (const char* mode : {"create", "pcreate"}) {
        const std::string source = std::string(mode) == "create" ? "1" : "1:1";
        const ProgramResult result =
            program({"-clone,mode=" + std::string(mode) + ",src=" + source + ",dst=C:\\a.tov"});
        expectFailed(result, mode);
        EXPECT_NE(result.output.find("No formatted partitions were found on the source drive"), std::string::npos)
            << mode << '\n' << result.output;
        EXPECT_TRUE(spans("a").empty()) << mode;
        EXPECT_FALSE(fs::exists(path("a.tov"))) << mode << ": an image was left";
    }
    EXPECT_EQ(sha256(path("source.img")), before) << "the check wrote to the source";
}

} // namespace
} // namespace Tovra::Testing
