// FAT volumes made by mkfs.fat with every logical sector size and up to its
// largest clusters (512 KiB), captured with -z1, checked and restored onto a
// blank disk twice their size, proved with fsck.fat -n and mtype file by
// file, then onto a disk just large enough for the files and onto one too
// small, which is refused unwritten. Volumes of 2048-byte sectors go by
// sectors.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kStart = 2048; // 1 MiB

struct Case {
    const char* name;
    unsigned sectorBytes;
    unsigned sectorsPerCluster;
    int fatBits;
    std::uint64_t mib; // of the partition
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"Fat12Of512ByteSectorsAnd64KiBClusters", 512, 128, 12, 20},
    {"Fat12Of1024ByteSectorsAnd128KiBClusters", 1024, 128, 12, 20},
    {"Fat12Of2048ByteSectorsAnd128KiBClusters", 2048, 64, 12, 20},
    {"Fat12Of2048ByteSectorsAnd256KiBClusters", 2048, 128, 12, 20},
    {"Fat12Of4096ByteSectorsAnd128KiBClusters", 4096, 32, 12, 20},
    {"Fat12Of4096ByteSectorsAnd256KiBClusters", 4096, 64, 12, 20},
    {"Fat12Of4096ByteSectorsAnd512KiBClusters", 4096, 128, 12, 17},
    {"Fat16Of512ByteSectorsAnd32KiBClusters", 512, 64, 16, 130},
    {"Fat16Of4096ByteSectorsAnd64KiBClusters", 4096, 16, 16, 260},
    {"Fat16Of2048ByteSectorsAnd32KiBClusters", 2048, 16, 16, 130},
    {"Fat32Of512ByteSectorsAnd512ByteClusters", 512, 1, 32, 34},
    {"Fat32Of4096ByteSectors", 4096, 1, 32, 260},
};

class FatClusterSize : public ImagingRun, public ::testing::WithParamInterface<Case> {
protected:
    // source.img: one partition at 1 MiB made by mkfs.fat in place, with a
    // 6-byte file, one over several clusters and blocks, and a folder.
    void makeSource(const Case& c)
    {
        const std::uint64_t sectors = c.mib * kMib / kSector;
        const fs::path disk = folder_.makeImage("source.img", (c.mib + 2) * kMib);
        const std::string table = "label: dos\nstart=" + std::to_string(kStart) + ", size=" + std::to_string(sectors) +
                                  ", type=" +
                                  (c.fatBits == 32   ? "c"
                                   : c.fatBits == 16 ? "6"
                                                     : "1") +
                                  "\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -S " + std::to_string(c.sectorBytes) + " -s " +
                                std::to_string(c.sectorsPerCluster) + " -F " + std::to_string(c.fatBits) +
                                " -h 2048 --offset=" + std::to_string(kMib / c.sectorBytes) + " " + quoted(disk) + " " +
                                std::to_string(c.mib * 1024) + " 2>&1",
                            &out))
            << out;
        files_ = {{"TINY.TXT", "hello\n"},
                  {"big.bin", randomBytes(1300000, 21)},
                  {"Folder/A long file name.dat", randomBytes(70000, 22)}};
        const std::string volume = quoted(disk) + "@@" + std::to_string(kStart * kSector);
        ASSERT_TRUE(shellOk("mmd -i " + volume + " ::/Folder", &out)) << out;
        for (const File& f : files_) {
            writeFile(path("file.tmp"), f.data);
            ASSERT_TRUE(shellOk("mcopy -i " + volume + " " + quoted(path("file.tmp")) + " '::/" + f.name + "'", &out))
                << out;
        }
        fs::remove(path("file.tmp"));
    }

    // The destination's one partition is clean and holds every file.
    void expectFiles(const fs::path& disk)
    {
        const fs::path part = partitionFile(disk, 0, "part.img");
        ASSERT_FALSE(part.empty());
        std::string out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part) + " 2>&1", &out)) << out;
        for (const File& f : files_) {
            std::string data;
            EXPECT_TRUE(shellOk("mtype -i " + quoted(part) + " '::/" + f.name + "'", &data)) << f.name;
            EXPECT_TRUE(data == f.data) << f.name << ": " << data.size() << " bytes";
        }
        fs::remove(part);
    }

    std::vector<File> files_;
};

TEST_P(FatClusterSize, CapturedCheckedAndRestoredOntoTwiceItsSize)
{
    const Case& c = GetParam();
    makeSource(c);
    folder_.makeImage("destination.img", (2 * c.mib + 2) * kMib);
    describe({path("source.img").string(), path("destination.img").string()});

    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov", "-z1"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    // The image holds the files (and, by sectors, the volume): never more.
    EXPECT_LT(fs::file_size(path("a.tov")), (c.mib + 1) * kMib);
    const ProgramResult check = program({"-chkimg,C:\\a.tov"});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    const ProgramResult restore = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectFiles(path("destination.img"));

    // Disk to disk onto a blank disk again.
    folder_.makeImage("destination.img", (2 * c.mib + 2) * kMib);
    const ProgramResult copy = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    expectFiles(path("destination.img"));

    // A disk just large enough for the files takes them file by file; a
    // volume that goes by sectors, or a disk too small, is refused before
    // anything is written.
    const bool bySectors = c.sectorBytes == 2048;
    for (const std::uint64_t mib : {8, 2}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        folder_.makeImage("small.img", mib * kMib);
        describe({path("source.img").string(), path("small.img").string()});
        const std::string before = sha256(path("small.img"));
        const ProgramResult small = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
        if (mib == 8 && !bySectors) {
            ASSERT_EQ(small.exitCode, 0) << small.output;
            expectFiles(path("small.img"));
        } else {
            EXPECT_NE(small.exitCode, 0) << small.output;
            EXPECT_EQ(sha256(path("small.img")), before) << small.output;
        }
    }
}

// mkfs.fat's FAT32 of a few hundred clusters (mtools, which goes by the
// cluster count, cannot read it): captured, checked and restored clean.
TEST_F(FatClusterSize, Fat32OfFewClustersGoesThroughAnImage)
{
    for (const unsigned sectorBytes : {512u, 2048u, 4096u}) {
        SCOPED_TRACE(sectorBytes);
        const std::uint64_t mib = sectorBytes == 2048 ? 2 : 1;
        const fs::path disk = folder_.makeImage("source.img", (mib + 2) * kMib);
        const std::string table = "label: dos\nstart=" + std::to_string(kStart) +
                                  ", size=" + std::to_string(mib * kMib / kSector) + ", type=c\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 -S " + std::to_string(sectorBytes) + " -s " +
                                std::to_string(4096 / sectorBytes * 2) +
                                " -h 2048 --offset=" + std::to_string(kMib / sectorBytes) + " " + quoted(disk) + " " +
                                std::to_string(mib * 1024) + " 2>&1",
                            &out))
            << out;
        folder_.makeImage("destination.img", (2 * mib + 2) * kMib);
        describe({path("source.img").string(), path("destination.img").string()});
        for (const char* run :
             {"-clone,mode=create,src=1,dst=C:\\a.tov", "-chkimg,C:\\a.tov", "-clone,mode=load,src=C:\\a.tov,dst=2"}) {
            const ProgramResult result = program({run, "-z1"});
            ASSERT_EQ(result.exitCode, 0) << run << '\n' << result.output;
        }
        const fs::path part = partitionFile(path("destination.img"), 0, "part.img");
        ASSERT_FALSE(part.empty());
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part) + " 2>&1", &out)) << out;
        fs::remove(part);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatClusterSize, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
