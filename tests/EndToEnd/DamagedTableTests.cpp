// Disks whose partition table is damaged, as a user meets them: a GPT with
// its backup overwritten is captured, restored and copied from the primary;
// one with its primary overwritten is refused and the destination is left
// as it was; an MBR entry the program cannot load is shown as a
// warning, and a sector-by-sector copy keeps it.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGptArraySectors = 32;

// The partition rows of sgdisk -p: number, first and last sector, code.
std::vector<std::string> sgdiskRows(const fs::path& disk)
{
    std::vector<std::string> found;
    std::istringstream in(runTool({"sgdisk", "-p", disk.string()}).output);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Number") != std::string::npos) {
            table = true;
            continue;
        }
        std::istringstream fields(line);
        std::string number, first, last, size, unit, code;
        if (table && fields >> number >> first >> last >> size >> unit >> code)
            found.push_back(number + " " + first + " " + last + " " + code);
    }
    return found;
}

enum class Damage { PrimaryHeader, PrimaryEntries, Backup, Both };

struct GptCase {
    const char* name;
    Damage damage;
    // sgdisk -h argument: a hybrid MBR with the protective entry after the
    // hybrid one; empty for a protective MBR.
    const char* hybrid;
};

const GptCase kGptCases[] = {
    {"PrimaryHeader", Damage::PrimaryHeader, ""},   {"PrimaryEntries", Damage::PrimaryEntries, ""},
    {"Backup", Damage::Backup, ""},                 {"Both", Damage::Both, ""},
    {"HybridProtectiveSecond", Damage::Backup, "1:EE"}, {"HybridProtectiveSecondBoth", Damage::Both, "1:EE"},
};

void PrintTo(const GptCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedGpt : public ImagingRun, public ::testing::WithParamInterface<GptCase> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const GptCase& c = GetParam();
        disk_ = gptDisk();
        makeDisk("source.img", disk_);
        // The table as sgdisk lays it out, over the same partitions.
        std::string out;
        const std::string image = quoted(path("source.img"));
        ASSERT_TRUE(shellOk("sgdisk -Z " + image + " >/dev/null && sgdisk -n 1:2048:71679 -t 1:0700 "
                            "-n 2:71680:75775 -t 2:8300 " + image + " >/dev/null",
                            &out))
            << out;
        if (*c.hybrid != '\0') {
            ASSERT_TRUE(shellOk(std::string("sgdisk -h ") + c.hybrid + " " + image + " >/dev/null", &out)) << out;
            ASSERT_EQ(readFile(path("source.img")).substr(446 + 16 + 4, 1), "\xEE") << "the protective entry is not second";
        }
        ASSERT_EQ(sgdiskRows(path("source.img")).size(), 2u)
            << runTool({"sgdisk", "-p", path("source.img").string()}).output;
        fs::copy_file(path("source.img"), path("whole.img"));

        const std::uint64_t last = disk_.bytes / kSector - 1;
        writeFile(path("junk.bin"), randomBytes((kGptArraySectors + 1) * kSector, 7));
        const bool primaryHeader = c.damage == Damage::PrimaryHeader || c.damage == Damage::Both;
        const bool primaryEntries = c.damage == Damage::PrimaryEntries || c.damage == Damage::Both;
        const bool backup = c.damage == Damage::Backup || c.damage == Damage::Both;
        if (primaryHeader)
            copySectors(path("junk.bin"), 0, path("source.img"), 1, 1);
        if (primaryEntries)
            copySectors(path("junk.bin"), 1, path("source.img"), 2, kGptArraySectors);
        if (backup)
            copySectors(path("junk.bin"), 0, path("source.img"), last - kGptArraySectors, kGptArraySectors + 1);
        for (const char* name : {"destination.img", "reference.img"})
            folder_.makeImage(name, disk_.bytes);
        describe({path("source.img").string(), path("destination.img").string(), path("whole.img").string(),
                  path("reference.img").string()});
    }

    // Runs the route from disk from to disk to (numbered from 1) onto a
    // blank destination: the last run's result.
    ProgramResult runRoute(const std::vector<std::string>& route, int from, int to, const std::string& destination)
    {
        fs::remove(path(destination));
        folder_.makeImage(destination, disk_.bytes);
        fs::remove(path("a.tov"));
        ProgramResult result;
        for (std::string run : route) {
            for (const auto& [key, number] : {std::pair{std::string("src=1"), from}, {std::string("dst=2"), to}})
                if (const std::size_t at = run.find(key); at != std::string::npos)
                    run.replace(at, key.size(), key.substr(0, 4) + std::to_string(number));
            result = program({run});
            if (result.exitCode != 0)
                break;
        }
        return result;
    }

    Disk disk_;
};

TEST_P(DamagedGpt, IsReadFromTheWholeCopyOrRefused)
{
    const GptCase& c = GetParam();
    const std::string sourceBefore = sha256(path("source.img"));
    const std::vector<std::vector<std::string>> routes = {
        {"-clone,mode=create,src=1,dst=C:\\a.tov", "-clone,mode=load,src=C:\\a.tov,dst=2"},
        {"-clone,mode=copy,src=1,dst=2"}};
    for (const std::vector<std::string>& route : routes) {
        const std::string what = route.front();
        if (c.damage != Damage::Backup) {
            const std::string destinationBefore = sha256(path("destination.img"));
            const ProgramResult result = program({route.front()});
            expectFailed(result, what);
            EXPECT_EQ(result.exitCode, 1) << what;
            EXPECT_NE(result.output.find("primary GUID partition table of disk"), std::string::npos)
                << what << '\n' << result.output;
            EXPECT_FALSE(fs::exists(path("a.tov"))) << what << ": an image was written";
            EXPECT_EQ(sha256(path("destination.img")), destinationBefore) << what;
            continue;
        }
        const ProgramResult result = runRoute(route, 1, 2, "destination.img");
        ASSERT_EQ(result.exitCode, 0) << what << '\n' << result.output;
        expectDisk(path("destination.img"), disk_, path("whole.img"));
        // Laid out as the same disk with both copies whole is.
        const ProgramResult reference = runRoute(route, 3, 4, "reference.img");
        ASSERT_EQ(reference.exitCode, 0) << what << '\n' << reference.output;
        EXPECT_EQ(sgdiskRows(path("destination.img")), sgdiskRows(path("reference.img"))) << what;
        EXPECT_EQ(rows(path("destination.img")), rows(path("reference.img"))) << what;
    }
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";
}

INSTANTIATE_TEST_SUITE_P(Forms, DamagedGpt, ::testing::ValuesIn(kGptCases),
                         [](const ::testing::TestParamInfo<GptCase>& info) { return std::string(info.param.name); });

// Sets entry (0-based) of the MBR of the image to the type, start and count
// (LBA), its CHS fields to the form that leaves the LBA fields to count.
void patchMbrEntry(const fs::path& image, int entry, std::uint8_t type, std::uint32_t start, std::uint32_t count)
{
    std::string bytes = {'\xFE', '\xFF', '\xFF', static_cast<char>(type), '\xFE', '\xFF', '\xFF'};
    for (const std::uint32_t value : {start, count})
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    const fs::path patch = image.parent_path() / "entry.bin";
    writeFile(patch, bytes);
    const ProgramResult result =
        runTool({"dd", "if=" + patch.string(), "of=" + image.string(), "bs=1",
                 "seek=" + std::to_string(446 + 16 * entry + 1), "conv=notrunc", "status=none"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

class UnloadableMbrEntry : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const Disk disk{false, 8u << 20, "label: dos\nstart=2048, size=6144, type=6\nstart=8192, size=4096, type=da\n",
                        {{Kind::Fat16, 2048, 6144, {{"KEPT.TXT", "the first partition\n"}}},
                         {Kind::Unknown, 8192, 4096, {}}}};
        makeDisk("source.img", disk);
        folder_.makeImage("destination.img", disk.bytes);
        describe({path("source.img").string(), path("destination.img").string()});
    }
};

TEST_F(UnloadableMbrEntry, IsShownAndLoggedAsAWarningAndASectorCopyKeepsIt)
{
    struct Form {
        const char* name;
        std::uint32_t start;
        std::uint32_t count;
        const char* warning;
    };
    // sfdisk writes no such entries: the second one is patched in.
    const Form forms[] = {{"overlapping", 6144, 6144, "overlaps an earlier partition"},
                          {"past the end", 40000, 4096, "lies beyond the end of the disk"}};
    for (const Form& f : forms) {
        patchMbrEntry(path("source.img"), 1, 0xda, f.start, f.count);
        fs::remove(path("a.tov"));
        fs::remove(path("tvrawarn.txt"));
        const ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        EXPECT_EQ(result.exitCode, 0) << f.name << '\n' << result.output;
        for (const std::string& text : {std::string("Warning: disk 1: Partition table entry 2"), std::string(f.warning),
                                        std::string("only a sector-by-sector copy of the disk (-IR) keeps")}) {
            EXPECT_NE(result.output.find(text), std::string::npos) << f.name << '\n' << result.output;
            EXPECT_NE(folder_.read("tvrawarn.txt").find(text), std::string::npos) << f.name;
        }

        // Every sector of the source, the entry's included, reaches the copy.
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", 8u << 20);
        const ProgramResult copy = program({"-IR", "-clone,mode=copy,src=1,dst=2"});
        EXPECT_EQ(copy.exitCode, 0) << f.name << '\n' << copy.output;
        EXPECT_NE(copy.output.find("the sector-by-sector copy keeps"), std::string::npos) << f.name;
        EXPECT_EQ(sha256(path("destination.img")), sha256(path("source.img"))) << f.name;
    }
}

} // namespace
} // namespace Tovra::Testing
