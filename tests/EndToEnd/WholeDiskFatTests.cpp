// A FAT volume over a whole disk (no partition table, as mkfs.fat writes on
// a whole device) copied or restored onto a larger disk: the destination is
// a whole-disk volume again, checked by fsck.fat and read back with mtools.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

// DATA.BIN is longer than the largest FAT cluster, so reading it back follows a cluster chain,
// while README.TXT fits in one cluster.
const std::vector<File> kFiles = {{"README.TXT", "a volume without a partition table\n"},
                                  {"DATA.BIN", randomBytes(300000, 7)}};

struct Case {
    const char* name;
    bool throughImage;
    const char* destinationBefore; // what the larger disk held: "" blank, "mbr", "fat" a whole-disk FAT
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure prints the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class WholeDiskFat : public ImagingRun, public ::testing::WithParamInterface<Case> {};

TEST_P(WholeDiskFat, LandsOnTheLargerDiskAsAWholeDiskVolume)
{
    const Case& c = GetParam();
    // At 20 MiB there are 40960 sectors of 512 bytes, too few clusters for a regular FAT32, hence
    // FAT16 here; the 64 MiB destination has room for either.
    const std::filesystem::path source = folder_.makeImage("source.img", 20u << 20);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(source) + " >/dev/null", &out)) << out;
    for (const File& f : kFiles) {
        writeFile(path(f.name), f.data);
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(source) + " " + quoted(path(f.name)) + " ::/" + f.name, &out)) << out;
    }
    const std::filesystem::path destination = folder_.makeImage("destination.img", 64u << 20);
    if (std::string(c.destinationBefore) == "mbr") {
        // The old partition covers sectors 2048 to 10239, that is 1 MiB to 5 MiB, inside the area
        // the 20 MiB source volume takes.
        ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, "label: dos\nstart=2048, size=8192, type=6\n").exitCode,
                  0);
    }
    if (std::string(c.destinationBefore) == "fat") {
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 " + quoted(destination) + " >/dev/null", &out)) << out;
    }
    // The order gives the disk numbers used below: the source is 1, the destination 2.
    describe({source.string(), destination.string()});
    const std::string before = sha256(source);

    if (c.throughImage) {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }
    const ProgramResult result =
        program({c.throughImage ? "-clone,mode=load,src=C:\\w.tov,dst=2" : "-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(sha256(source), before) << "the source changed";

    // With -n nothing is repaired, so the files below are read from the volume as the program left
    // it. Standard error is merged so that the next check sees it too.
    ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(destination) + " 2>&1", &out)) << out;
    EXPECT_EQ(out.find("differ"), std::string::npos) << out;
    for (const File& f : kFiles) {
        const std::filesystem::path back = path("back-" + f.name);
        // No offset follows the image name, so mtools looks for the boot sector at sector 0: a
        // volume placed inside a partition would fail here.
        ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(destination) + " ::/" + f.name + " " + quoted(back), &out)) << out;
        EXPECT_EQ(readFile(back), f.data) << f.name;
    }
}

// GoogleTest builds test names from these, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Routes, WholeDiskFat,
                         ::testing::Values(Case{"CopiedOntoABlankDisk", false, ""},
                                           Case{"RestoredOntoADiskWithATable", true, "mbr"},
                                           Case{"CopiedOntoAWholeDiskVolume", false, "fat"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
