// A disk whose unformatted or swap partition no driver can resize, beside
// ext4 partitions, copied and restored onto a disk of its size, a larger one
// and one too small for that partition: the partition keeps every sector
// (sfdisk, cmp, blkid), the ext4 partitions check clean (e2fsck), and where
// it cannot fit the run is refused with the destination untouched.
#include "ImagingRun.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSourceBytes = 300ull << 20; // 614400 sectors
constexpr const char* kSwapUuid = "0c3a6f2e-7d41-4b8a-9e25-5a1f3c7b9d60";

// Raw: random bytes, type 83 without a filesystem. Swap: Linux swap, made
// anew on the destination, of the partition's size.
enum class Content { Ext4, Raw, Swap };

struct Slice {
    Content content;
    std::uint64_t start;
    std::uint64_t sectors;
};

struct Layout {
    const char* name;
    std::vector<Slice> slices;
};

// The raw partition of 100000 sectors ends 352 sectors short of the disk
// (the alignment kept from the source: 32), sits between two ext4
// partitions, or starts and ends on odd sectors, so that no alignment
// divides its start or size (cylinders on this MBR disk); a swap partition
// that no driver resizes either, last.
const Layout kLayouts[] = {
    {"RawLast", {{Content::Ext4, 2048, 512000}, {Content::Raw, 514048, 100000}}},
    {"RawBetween", {{Content::Ext4, 2048, 256000}, {Content::Raw, 258048, 100000}, {Content::Ext4, 360448, 253952}}},
    {"RawOddSized", {{Content::Ext4, 2048, 512001}, {Content::Raw, 514049, 100001}}},
    {"SwapLast", {{Content::Ext4, 2048, 512000}, {Content::Swap, 514048, 100000}}},
};

struct Target {
    const char* name;
    std::uint64_t bytes;
    bool fits;
};

const Target kTargets[] = {
    {"SameSize", kSourceBytes, true},
    {"Larger", 400ull << 20, true},
    {"SmallerThanTheFixedPartition", 48ull << 20, false},
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

enum class Route { Copy, Restore };

class FixedSizePartition : public ImagingRun, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "debugfs", "mkswap", "blkid", "sfdisk", "cmp"})
            if (!shellOk(std::string("command -v ") + tool + " >/dev/null"))
                GTEST_SKIP() << tool << " is not installed";
    }

    void makeSource(const Layout& layout)
    {
        const fs::path disk = folder_.makeImage("source.img", kSourceBytes);
        std::string table = "label: dos\n";
        for (const Slice& s : layout.slices)
            table += "start=" + std::to_string(s.start) + ", size=" + std::to_string(s.sectors) +
                     (s.content == Content::Swap ? ", type=82\n" : ", type=83\n");
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0) << table;
        fs::create_directory(path("tree"));
        writeFile(path("tree") / "note.txt", "kept across the copy\n");
        writeFile(path("tree") / "data.bin", randomBytes(300000, 3));
        unsigned seed = 11;
        for (const Slice& s : layout.slices) {
            const fs::path part = path("part.img");
            fs::remove(part);
            std::string out;
            if (s.content == Content::Raw) {
                writeFile(part, randomBytes(s.sectors * kSector, seed++));
            } else if (s.content == Content::Swap) {
                folder_.makeImage("part.img", s.sectors * kSector);
                ASSERT_TRUE(
                    shellOk("mkswap -L fixed -U " + std::string(kSwapUuid) + " " + quoted(part) + " 2>&1", &out))
                    << out;
            } else {
                folder_.makeImage("part.img", s.sectors * kSector);
                ASSERT_TRUE(
                    shellOk("mke2fs -q -F -t ext4 -d " + quoted(path("tree")) + " " + quoted(part) + " 2>&1", &out))
                    << out;
            }
            copySectors(part, 0, disk, s.start, s.sectors);
        }
        fs::remove(path("part.img"));
    }

    void expectCopied(const Layout& layout)
    {
        const fs::path disk = path("destination.img");
        expectTableValid(disk, false);
        const auto found = rows(disk);
        ASSERT_EQ(found.size(), layout.slices.size()) << runTool({"sfdisk", "-d", disk.string()}).output;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Slice& s = layout.slices[i];
            SCOPED_TRACE("partition " + std::to_string(i + 1));
            if (s.content != Content::Ext4) {
                EXPECT_GE(found[i].second, s.sectors) << "the partition lost sectors";
            }
            if (s.content == Content::Swap) {
                std::string probe;
                shellOk("blkid -p -o export " + quoted(partitionFile(disk, i, "swap.img")), &probe);
                EXPECT_NE(probe.find("TYPE=swap"), std::string::npos) << probe;
                EXPECT_NE(probe.find(std::string("UUID=") + kSwapUuid), std::string::npos) << probe;
                continue;
            }
            if (s.content == Content::Raw) {
                for (const char* name : {"got.img", "want.img"})
                    fs::remove(path(name));
                copySectors(disk, found[i].first, path("got.img"), 0, s.sectors);
                copySectors(path("source.img"), s.start, path("want.img"), 0, s.sectors);
                std::string out;
                EXPECT_TRUE(shellOk("cmp " + quoted(path("want.img")) + " " + quoted(path("got.img")) + " 2>&1", &out))
                    << out;
                continue;
            }
            const fs::path part = partitionFile(disk, i, "ext.img");
            ASSERT_FALSE(part.empty());
            std::string out;
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &out)) << out;
            shellOk("debugfs -R 'cat /note.txt' " + quoted(part) + " 2>/dev/null", &out);
            EXPECT_EQ(out, "kept across the copy\n");
        }
    }
};

// One source and one image of it per layout, each copied and restored onto
// every target in turn.
TEST_P(FixedSizePartition, KeepsEverySectorOrTheRunIsRefusedBeforeWriting)
{
    const Layout& layout = GetParam();
    makeSource(layout);
    if (HasFatalFailure())
        return;
    folder_.makeImage("destination.img", kTargets[0].bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    for (const Route route : {Route::Copy, Route::Restore})
        for (const Target& target : kTargets) {
            SCOPED_TRACE(std::string(route == Route::Copy ? "copy" : "restore") + " onto " + target.name);
            fs::remove(path("destination.img"));
            folder_.makeImage("destination.img", target.bytes);
            const std::string before = contentDigest(path("destination.img"));
            const ProgramResult result = program(
                {route == Route::Copy ? "-clone,mode=copy,src=1,dst=2" : "-clone,mode=load,src=C:\\a.tov,dst=2"});
            EXPECT_EQ(result.output.find("not all source data will be copied"), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("Disk identification Failure"), std::string::npos) << result.output;
            if (!target.fits) {
                EXPECT_EQ(result.exitCode, 1) << result.output;
                EXPECT_NE(result.output.find("Destination drive too small"), std::string::npos) << result.output;
                EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written";
                continue;
            }
            EXPECT_EQ(result.exitCode, 0) << result.output;
            if (result.exitCode == 0)
                expectCopied(layout);
        }
}

INSTANTIATE_TEST_SUITE_P(Disks, FixedSizePartition, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
