// A FAT32 disk copy reads each byte in use once: the program run under
// strace over a volume of many small files in folders and a few large ones,
// the bytes it reads from the source image (every thread, every read call)
// no more than those in use and the volume's tables and directories read by
// each of its passes. The copy is proved with fsck.fat and the files.
#include "ImagingRun.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

struct Case {
    const char* name;
    unsigned sectorsPerCluster;
    std::uint64_t mib; // of the partition, enough clusters for a FAT32
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"ClustersOf4KiB", 8, 320},
    {"ClustersOf512Bytes", 1, 128},
};

class FatCopyReads : public ImagingRun, public ::testing::WithParamInterface<Case> {
protected:
    struct Volume {
        std::uint64_t cluster = 0;
        std::uint64_t tables = 0; // the bytes before the data area
        std::uint64_t used = 0;
    };

    // fat.img: a FAT32 of c's clusters holding data/: twelve folders of
    // small files between two large files, as mcopy lays them out.
    Volume makeVolume(const Case& c)
    {
        const fs::path data = path("data");
        fs::create_directories(data);
        writeFile(data / "a.bin", randomBytes(3 * kMib, 1));
        unsigned seed = 2;
        for (int d = 0; d < 12; ++d) {
            const fs::path folder = data / ("d" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f, ++seed)
                writeFile(folder / ("f" + std::to_string(f) + ".txt"), randomBytes(512 + seed * 977 % 16000, seed));
        }
        writeFile(data / "z.bin", randomBytes(2 * kMib, 3));
        folder_.makeImage("fat.img", c.mib * kMib);
        std::string out;
        Volume v;
        EXPECT_TRUE(shellOk("cd " + quoted(folder_.path()) + " && mkfs.fat -F 32 -s " +
                                std::to_string(c.sectorsPerCluster) +
                                " fat.img >/dev/null && mcopy -s -i fat.img data/a.bin data/d* data/z.bin ::/ && "
                                "fsck.fat -n -v fat.img",
                            &out))
            << out;
        std::smatch m;
        if (std::regex_search(out, m, std::regex(R"(([0-9]+) bytes per cluster)")))
            v.cluster = std::stoull(m[1]);
        if (std::regex_search(out, m, std::regex(R"(Data area starts at byte ([0-9]+))")))
            v.tables = std::stoull(m[1]);
        if (std::regex_search(out, m, std::regex(R"(([0-9]+)/[0-9]+ clusters)")))
            v.used = std::stoull(m[1]) * v.cluster;
        EXPECT_NE(v.used, 0u) << out;
        return v;
    }

    // The bytes read from file by the calls strace logged in folder.
    static std::uint64_t bytesReadFrom(const fs::path& folder, const fs::path& file)
    {
        const std::string name = fs::canonical(file).string();
        std::uint64_t sum = 0;
        const std::regex result(R"( = ([0-9]+)$)");
        for (const fs::directory_entry& log : fs::directory_iterator(folder)) {
            std::ifstream in(log.path());
            for (std::string line; std::getline(in, line);) {
                std::smatch m;
                if (line.find("<" + name + ">") != std::string::npos && std::regex_search(line, m, result))
                    sum += std::stoull(m[1]);
            }
        }
        return sum;
    }
};

TEST_P(FatCopyReads, EachByteInUseIsReadOnce)
{
    const Case& c = GetParam();
    if (!shellOk("command -v strace >/dev/null"))
        GTEST_SKIP() << "strace is not installed";
    const Volume v = makeVolume(c);
    ASSERT_NE(v.used, 0u);
    makeOnePartitionDisk("source.img", (c.mib + 2) * kMib, path("fat.img"), 2048, "c");
    folder_.makeImage("destination.img", (c.mib + 2) * kMib);
    describe({path("source.img").string(), path("destination.img").string()});

    const fs::path logs = path("reads");
    fs::create_directories(logs);
    const ProgramResult copy = programThrough({"strace", "-ff", "-y", "-qq", "-e",
                                               "trace=read,pread64,readv,preadv,preadv2", "-e", "signal=none", "-o",
                                               (logs / "t").string(), TOVRA_PROGRAM_PATH},
                                              {"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;

    // Three passes read the tables (the estimate, the sizing and the copy),
    // two the directories; the data once. The block cache reads on and
    // ahead of the disk's and the partition's first sectors.
    const std::uint64_t read = bytesReadFrom(logs, path("source.img"));
    const std::uint64_t directories = 13 * 8 * v.cluster + 4 * 4096;
    EXPECT_LE(read, v.used + 3 * v.tables + 2 * directories + 4 * kMib)
        << "used " << v.used << ", tables " << v.tables << ", cluster " << v.cluster;
    EXPECT_GE(read, v.used);

    std::string out;
    const fs::path data = path("data");
    const fs::path copied = partitionFile(path("destination.img"), 0, "copied.img");
    ASSERT_TRUE(shellOk("fsck.fat -n " + quoted(copied) + " 2>&1", &out)) << out;
    for (const char* file : {"a.bin", "d5/f7.txt", "d11/f99.txt", "z.bin"}) {
        ASSERT_TRUE(shellOk("mtype -i " + quoted(copied) + " ::/" + file + " > " + quoted(path("out")), &out)) << out;
        EXPECT_EQ(sha256(path("out")), sha256(data / file)) << file;
    }
}

// A sector of a small file that cannot be read fails the copy there, with
// the sector named, though the read of the file before it took that sector
// into its window; the destination is not finger-printed as a finished copy.
TEST_P(FatCopyReads, AnUnreadableSectorFailsTheCopyAtTheFileThatHoldsIt)
{
    const Case& c = GetParam();
    const Volume v = makeVolume(c);
    ASSERT_NE(v.used, 0u);
    std::string out;
    ASSERT_TRUE(shellOk("mshowfat -i " + quoted(path("fat.img")) + " ::/d5/f7.txt", &out)) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(<([0-9]+))"))) << out;
    const std::uint64_t first = std::stoull(m[1]);
    makeOnePartitionDisk("source.img", (c.mib + 2) * kMib, path("fat.img"), 2048, "c");
    folder_.makeImage("destination.img", (c.mib + 2) * kMib);
    describe({path("source.img").string(), path("destination.img").string()});
    const std::uint64_t sector = 2048 + v.tables / kSector + (first - 2) * (v.cluster / kSector);
    const ProgramResult copy =
        programThrough({TOVRA_FAILING_WRITES_PATH, path("source.img").string(), "reads",
                        std::to_string(sector * kSector), std::to_string(kSector)},
                       {"-clone,mode=copy,src=1,dst=2"});
    expectFailed(copy, "a copy over an unreadable sector", 2);
    EXPECT_NE(copy.output.find("Bad block(s) encountered on read"), std::string::npos) << copy.output;
    EXPECT_NE(copy.output.find("starting from absolute sector " + std::to_string(sector)), std::string::npos)
        << "sector " << sector << "\n" << copy.output;
    // Reported where it was met, not again by every read ahead that covers it.
    std::size_t reports = 0;
    for (std::size_t at = copy.output.find("Bad block(s)"); at != std::string::npos;
         at = copy.output.find("Bad block(s)", at + 1))
        ++reports;
    EXPECT_LE(reports, 4u) << copy.output;
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatCopyReads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
