// The FAT kind and size a restored FAT partition gets on a larger disk: a
// FAT32 stays FAT32 wherever it can keep 65525 clusters, and -F32, -F64 and
// -FATLIMIT decide the partition and the filesystem in it alike.
#include "ImagingRun.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kFat16Largest = 4194050;

struct Case {
    const char* name;
    Kind kind;
    std::uint64_t sectors;            // of the source partition
    std::uint64_t destinationBytes;
    std::vector<std::string> switches; // of the restore
    unsigned rootFiles;               // long-named files in the root
    bool ntLoader;                    // the boot sector names NTLDR
    int fatBits;                      // of the restored volume
    std::uint64_t largestPartition;   // 0: no bound
    std::uint64_t smallestPartition;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"Fat32Of512ByteClustersOntoTwiceItsSize", Kind::Fat32, 67584, 72u << 20, {}, 0, false, 32, 0, 0},
    {"Fat32SystemPartitionWithAFullRoot", Kind::Fat32, 204800, 101u << 20, {}, 300, false, 32, 0, 0},
    {"Fat16WithF32", Kind::Fat16, 40000, 600u << 20, {"-F32"}, 0, false, 32, 0, 1000000},
    {"Fat16WithF64", Kind::Fat16, 40000, 6ull << 30, {"-F64"}, 0, false, 16, 8387586, kFat16Largest + 1},
    {"NtFat16WithFatLimit", Kind::Fat16, 40000, 6ull << 30, {"-FATLIMIT"}, 0, true, 16, kFat16Largest, 0},
};

class FatLayout : public ImagingRun, public ::testing::WithParamInterface<Case> {};

TEST_P(FatLayout, TheRestoredVolumeIsTheKindAndSizeTheSwitchesAskFor)
{
    const Case& c = GetParam();
    const Disk disk{false, (kStart + c.sectors + 2048) * kSector,
                    "label: dos\nstart=2048, size=" + std::to_string(c.sectors) +
                        (c.kind == Kind::Fat32 ? ", type=c\n" : ", type=6\n"),
                    {{c.kind, kStart, c.sectors, {{"FIRST.TXT", "the first file\n"}}}}};
    makeDisk("source.img", disk);
    std::string out;
    const std::string volume = quoted(path("source.img")) + "@@" + std::to_string(kStart * kSector);
    if (c.rootFiles > 0) {
        std::filesystem::create_directory(path("root"));
        for (unsigned i = 0; i < c.rootFiles; ++i)
            writeFile(path("root") / ("A long file name for entry number " + std::to_string(i) + ".txt"),
                      "entry " + std::to_string(i) + "\n");
        ASSERT_TRUE(shellOk("mcopy -i " + volume + " " + quoted(path("root")) + "/* ::/", &out)) << out;
    }
    if (c.ntLoader) {
        std::string boot = readFile(path("source.img")).substr(kStart * kSector, kSector);
        boot.replace(400, 11, "NTLDR      ");
        writeFile(path("boot.bin"), boot);
        copySectors(path("boot.bin"), 0, path("source.img"), kStart, 1);
    }
    folder_.makeImage("destination.img", c.destinationBytes);
    describe({path("source.img").string(), path("destination.img").string()});

    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\f.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    std::vector<std::string> restore{"-clone,mode=load,src=C:\\f.tov,dst=2"};
    restore.insert(restore.end(), c.switches.begin(), c.switches.end());
    const ProgramResult result = program(restore);
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const auto found = rows(path("destination.img"));
    ASSERT_EQ(found.size(), 1u);
    const auto [start, sectors] = found[0];
    if (c.largestPartition != 0) {
        EXPECT_LE(sectors, c.largestPartition);
    }
    EXPECT_GE(sectors, c.smallestPartition);
    ASSERT_TRUE(shellOk("sfdisk --part-type " + quoted(path("destination.img")) + " 1", &out)) << out;
    const std::string type = out.substr(out.find_first_not_of(' '), out.find_first_of(" \n", out.find_first_not_of(' ')) -
                                                                       out.find_first_not_of(' '));
    if (c.fatBits == 32)
        EXPECT_TRUE(type == "b" || type == "c") << type;
    else
        EXPECT_TRUE(type == "6" || type == "e") << type;

    // The partition on its own, sparse: it may be gigabytes of nothing.
    const ProgramResult cut = runTool({"dd", "if=" + path("destination.img").string(), "of=" + path("part.img").string(),
                                       "bs=1M", "iflag=skip_bytes,count_bytes", "skip=" + std::to_string(start * kSector),
                                       "count=" + std::to_string(sectors * kSector), "conv=sparse", "status=none"});
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(path("part.img")) + " 2>&1", &out)) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("[0-9]+/([0-9]+) clusters"))) << out;
    const std::uint64_t clusters = std::stoull(m[1]);
    if (c.fatBits == 32)
        EXPECT_GE(clusters, 65525u) << out;
    else
        EXPECT_LT(clusters, 65525u) << out;
    // The filesystem fills its partition (but for what the largest cluster
    // count leaves over).
    std::string boot(kSector, '\0');
    std::ifstream(path("part.img"), std::ios::binary).read(boot.data(), kSector);
    const auto byte = [&](int at) { return std::uint64_t{static_cast<std::uint8_t>(boot[at])}; };
    const std::uint64_t small = byte(19) | byte(20) << 8;
    const std::uint64_t total = small != 0 ? small : byte(32) | byte(33) << 8 | byte(34) << 16 | byte(35) << 24;
    EXPECT_LE(total, sectors);
    EXPECT_LT(sectors - total, 2048u) << "a " << total << "-sector filesystem in a " << sectors << "-sector partition";

    const std::string listing = "mdir -b -i " + quoted(path("part.img")) + " ::/";
    ASSERT_TRUE(shellOk(listing, &out)) << out;
    const std::size_t entries = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    EXPECT_EQ(entries, c.rootFiles + 1u) << out;
    ASSERT_TRUE(shellOk("mtype -i " + quoted(path("part.img")) + " ::/FIRST.TXT", &out)) << out;
    EXPECT_EQ(out, "the first file\n");
}

INSTANTIATE_TEST_SUITE_P(Restores, FatLayout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
