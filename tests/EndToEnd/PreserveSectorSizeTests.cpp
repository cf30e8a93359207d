// Files of a FAT12/16/32 destination kept with -PRESERVE across the restore
// of an image taken on a disk of another (or the same) sector size, or a
// disk copy from one: the restored volume is clean for fsck.fat at the
// destination's sector size, every kept and every restored file reads back
// as it was under its own name (long names, lower-case 8.3 names, nested
// directories), and the partition's type names the kind of FAT the volume
// became.
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace Tovra::Testing {
namespace PreserveSectors {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

struct SectorCase {
    const char* name;
    int bits;
    std::uint64_t mib; // both disks; the partition from 1 MiB to the end
    std::uint64_t from;
    std::uint64_t to;
    int restoredBits; // the kind the restored volume is
    int destinationBits; // the kind of the destination's volume before (mtools reads no small FAT32 of 4096)
    bool copy = false;   // a disk copy from the source, not a restore of its image
};

void PrintTo(const SectorCase& c, std::ostream* out)
{
    *out << c.name;
}

// The destination's files to keep, under the names they were made with.
const std::vector<File>& keptFiles()
{
    static const std::vector<File> files = {
        {"keep.txt", "kept across the restore\n"},
        {"keepdir/UPPER.TXT", randomBytes(3000, 61)},
        {"keepdir/sub/kept big.bin", randomBytes(300000, 62)},
        {"keepdir/sub/Mixed Case.Txt", randomBytes(9000, 63)},
        {"keepdir/sub/lower.bin", randomBytes(70000, 64)},
    };
    return files;
}

const std::vector<File>& imageFiles()
{
    static const std::vector<File> files = {
        {"RESTORED.BIN", randomBytes(400000, 65)},
        {"restored name.txt", "the image's own file\n"},
        {"imgdir/inner.bin", randomBytes(50000, 66)},
        {"keep.txt", "the image's keep.txt, replaced\n"},
    };
    return files;
}

// The directories of the files, parents first.
std::set<std::string> directoriesOf(const std::vector<File>& files)
{
    std::set<std::string> dirs;
    for (const File& f : files)
        for (std::size_t at = f.name.find('/'); at != std::string::npos; at = f.name.find('/', at + 1))
            dirs.insert(f.name.substr(0, at));
    return dirs;
}

std::uint64_t field(const std::string& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

// The kind of FAT of a boot sector: FAT32 by its form, else by its clusters.
int fatBits(const std::string& boot)
{
    const std::uint64_t bytes = field(boot, 11, 2);
    const std::uint64_t spc = field(boot, 13, 1);
    const std::uint64_t fat16 = field(boot, 22, 2);
    if (fat16 == 0)
        return 32;
    const std::uint64_t total = field(boot, 19, 2) != 0 ? field(boot, 19, 2) : field(boot, 32, 4);
    const std::uint64_t root = (field(boot, 17, 2) * 32 + bytes - 1) / bytes;
    const std::uint64_t data = field(boot, 14, 2) + field(boot, 16, 1) * fat16 + root;
    return (total - data) / spc < 4085 ? 12 : 16;
}

class PreserveSectorSizes : public ImagingRun, public ::testing::WithParamInterface<SectorCase> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mtype", "mdir", "mmd", "losetup", "fsck.fat"})
            if (!shellOk(std::string("command -v ") + tool + " >/dev/null"))
                GTEST_SKIP() << tool << " is not installed";
        const fs::path probe = folder_.makeImage("probe.img", kMib);
        if (SectorLoop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        fs::remove(probe);
    }

    // An MBR disk of that sector size with one FAT partition from 1 MiB,
    // holding the files.
    void makeDisk(const std::string& name, std::uint64_t sector, int bits, std::uint64_t mib,
                  const std::vector<File>& files)
    {
        const fs::path disk = folder_.makeImage(name, mib * kMib);
        const std::uint64_t start = kMib / sector;
        const std::string type = bits == 32 ? "c" : bits == 16 ? "6" : "1";
        {
            std::unique_ptr<SectorLoop> loop;
            if (sector != kSector)
                loop = std::make_unique<SectorLoop>(disk, sector);
            const std::string device = loop ? loop->device() : disk.string();
            const ProgramResult table = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", device},
                                                "label: dos\nstart=" + std::to_string(start) + ", type=" + type + "\n");
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        const fs::path part = folder_.makeImage("part.img", (mib - 1) * kMib);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F " + std::to_string(bits) + (bits == 32 || sector != kSector ? " -s 1" : "") + " -S " +
                                std::to_string(sector) + " -h " + std::to_string(start) + " " + quoted(part) +
                                " >/dev/null 2>&1",
                            &out))
            << out;
        for (const std::string& dir : directoriesOf(files))
            ASSERT_TRUE(shellOk("mmd -i " + quoted(part) + " '::/" + dir + "' 2>&1", &out)) << out;
        for (const File& f : files) {
            writeFile(path("file.tmp"), f.data);
            ASSERT_TRUE(shellOk("mcopy -o -i " + quoted(part) + " " + quoted(path("file.tmp")) + " '::/" + f.name +
                                    "' 2>&1",
                                &out))
                << out;
        }
        copySectors(part, 0, disk, kMib / kSector, (mib - 1) * kMib / kSector);
        fs::remove(part);
    }

    // The first MBR entry of a disk of that sector size: type, and its
    // sectors copied into a file of the folder.
    std::uint8_t extractPartition(const fs::path& disk, std::uint64_t sector, const fs::path& part)
    {
        const std::string mbr = readFile(disk).substr(0, 512);
        const std::uint64_t start = field(mbr, 0x1C6, 4) * sector;
        const std::uint64_t bytes = field(mbr, 0x1CA, 4) * sector;
        fs::remove(part);
        copySectors(disk, start / kSector, part, 0, bytes / kSector);
        return static_cast<std::uint8_t>(mbr[0x1C2]);
    }

    // Every path of the volume with its name as shown, directories with a
    // slash at the end (mdir -/ -b lists them from the root).
    std::set<std::string> names(const fs::path& part)
    {
        std::string out;
        EXPECT_TRUE(shellOk("mdir -/ -a -b -i " + quoted(part) + " ::/ 2>&1", &out)) << out;
        std::set<std::string> found;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("::/", 0) == 0)
                found.insert(line.substr(3));
        return found;
    }

    std::string contents(const fs::path& part, const std::string& name)
    {
        std::string data;
        if (!shellOk("mtype -i " + quoted(part) + " '::/" + name + "' 2>/dev/null", &data))
            return "<missing>";
        return data;
    }

    void describeDisks(std::uint64_t from, std::uint64_t to)
    {
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + std::to_string(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", from) + line(1, "destination.img", to) + "volume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    const std::vector<std::string> kRestore = {"-clone,mode=load,src=C:\\s.tov,dst=2",
                                               "-PRESERVE=2:1:\\keep.txt,2:1:\\keepdir"};
};

class PreserveSectorSizesOfFat32 : public PreserveSectorSizes {};

TEST_P(PreserveSectorSizes, KeptFilesKeepTheirNamesAndDataAtTheDestinationsSectorSize)
{
    const SectorCase& c = GetParam();
    makeDisk("source.img", c.from, c.bits, c.mib, imageFiles());
    ASSERT_FALSE(HasFatalFailure());
    makeDisk("destination.img", c.to, c.destinationBits, c.mib, keptFiles());
    ASSERT_FALSE(HasFatalFailure());
    describeDisks(c.from, c.to);
    std::vector<std::string> run = kRestore;
    if (c.copy) {
        run[0] = "-clone,mode=copy,src=1,dst=2";
    } else {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }
    const ProgramResult result = program(run);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path part = path("restored.img");
    const std::uint8_t type = extractPartition(path("destination.img"), c.to, part);
    const std::string boot = readFile(part).substr(0, 512);
    EXPECT_EQ(field(boot, 11, 2), c.to) << "bytes per sector of the boot sector";
    std::string out;
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part) + " 2>&1", &out)) << out;

    // The partition's type names the kind the volume is.
    const int bits = fatBits(boot);
    EXPECT_EQ(bits, c.restoredBits);
    const std::set<std::uint8_t> types = bits == 32   ? std::set<std::uint8_t>{0x0B, 0x0C}
                                         : bits == 16 ? std::set<std::uint8_t>{0x04, 0x06, 0x0E}
                                                      : std::set<std::uint8_t>{0x01};
    EXPECT_TRUE(types.count(type) != 0) << "type " << std::hex << int(type) << " for a FAT" << std::dec << bits;

    std::set<std::string> expected;
    for (const std::vector<File>* files : {&keptFiles(), &imageFiles()}) {
        for (const std::string& dir : directoriesOf(*files))
            expected.insert(dir + "/");
        for (const File& f : *files)
            expected.insert(f.name);
    }
    EXPECT_EQ(names(part), expected);
    for (const File& f : keptFiles())
        EXPECT_TRUE(contents(part, f.name) == f.data) << "kept " << f.name;
    for (const File& f : imageFiles()) {
        if (f.name == "keep.txt")
            continue;
        EXPECT_TRUE(contents(part, f.name) == f.data) << "restored " << f.name;
    }
}

// A FAT32 volume on a disk of 4096-byte sectors is copied sector by
// sector: files kept in its place on a disk of the same sectors are refused
// before anything is written (onto 512-byte sectors the copy itself is).
TEST_F(PreserveSectorSizesOfFat32, FilesAreNotKeptWhereAFat32Of4096ByteSectorsIsCopiedSectorBySector)
{
    makeDisk("source.img", 4096, 32, 290, imageFiles());
    ASSERT_FALSE(HasFatalFailure());
    makeDisk("destination.img", 4096, 32, 290, keptFiles());
    ASSERT_FALSE(HasFatalFailure());
    describeDisks(4096, 4096);
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string before = contentDigest(path("destination.img"));
    const ProgramResult result = program(kRestore);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Tovra is unable to preserve files when the source clone partition"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(contentDigest(path("destination.img")), before);
    EXPECT_FALSE(fs::exists(path("FPMFILE1.DAT")) || fs::exists(path("FPMFILE2.DAT")));
}

// FAT12 and FAT16 keep their kind; a FAT32 too small to keep 65525 clusters
// of 4 KiB becomes FAT16 on 4096-byte sectors, a larger one stays FAT32.
INSTANTIATE_TEST_SUITE_P(
    RestoresAndCopies, PreserveSectorSizes,
    ::testing::Values(SectorCase{"Fat12From512To4096", 12, 9, 512, 4096, 12, 12},
                      SectorCase{"Fat12From4096To512", 12, 9, 4096, 512, 12, 12},
                      SectorCase{"Fat12From4096To4096", 12, 9, 4096, 4096, 12, 12},
                      SectorCase{"Fat12From512To512", 12, 9, 512, 512, 12, 12},
                      SectorCase{"Fat16From512To4096", 16, 32, 512, 4096, 16, 16},
                      SectorCase{"Fat16From4096To512", 16, 32, 4096, 512, 16, 16},
                      SectorCase{"Fat16From4096To4096", 16, 32, 4096, 4096, 16, 16},
                      SectorCase{"Fat16From512To512", 16, 32, 512, 512, 16, 16},
                      SectorCase{"Fat32From512To512", 32, 48, 512, 512, 32, 32},
                      SectorCase{"SmallFat32From512To4096", 32, 48, 512, 4096, 16, 16},
                      SectorCase{"Fat32From512To4096", 32, 290, 512, 4096, 32, 32},
                      SectorCase{"Fat16CopiedFrom512To4096", 16, 32, 512, 4096, 16, 16, true},
                      SectorCase{"SmallFat32CopiedFrom512To4096", 32, 48, 512, 4096, 16, 16, true}),
    [](const ::testing::TestParamInfo<SectorCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace PreserveSectors
} // namespace Tovra::Testing
