// An image kept on a FAT partition by an N:M:\ path: captured into a folder
// of a FAT32 partition that holds files, checked and restored from there,
// the partition clean and its files unchanged; an image too big for a small
// FAT12 partition fails with its error and leaves the partition clean; an
// image written over a file whose chain runs into another file's first
// cluster takes fresh clusters, and over a file whose chain loops fails
// with the volume untouched.
#include "ImagingRun.h"
#include "TestSupport/FatChainEnds.h"

#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class ImageOnFatPartition : public MbrSourceRun {
protected:
    // host.img: one partition of megabytes at sector 2048, made by mkfs.fat
    // with the options and holding old.txt and keep/deep.bin.
    bool makeHost(const std::string& options, std::uint64_t megabytes, const std::string& type)
    {
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", megabytes << 20);
        if (!shellOk("mkfs.fat " + options + " " + quoted(part) + " >/dev/null") || !shellOk("command -v mcopy"))
            return false;
        writeFile(path("old.txt"), oldText_);
        writeFile(path("deep.bin"), deep_);
        const std::string i = " -i " + quoted(part) + " ";
        if (!shellOk("MTOOLS_SKIP_CHECK=1 mcopy" + i + quoted(path("old.txt")) + " ::/old.txt") ||
            !shellOk("MTOOLS_SKIP_CHECK=1 mmd" + i + "::/keep ::/images") ||
            !shellOk("MTOOLS_SKIP_CHECK=1 mcopy" + i + quoted(path("deep.bin")) + " ::/keep/deep.bin"))
            return false;
        makeOnePartitionDisk("host.img", (megabytes + 2) << 20, part, 2048, type);
        return true;
    }
    // The host's partition, as a file of its own.
    fs::path hostPartition() { return partitionFile(path("host.img"), 0, "hostpart.img"); }
    std::string mtype(const fs::path& part, const std::string& name)
    {
        std::string out;
        shellOk("MTOOLS_SKIP_CHECK=1 mtype -i " + quoted(part) + " '::/" + name + "'", &out);
        return out;
    }
    bool fsckClean(const fs::path& part, std::string* out)
    {
        return shellOk("fsck.fat -n " + quoted(part) + " 2>&1", out) && out->find("differences") == std::string::npos;
    }

    const std::string oldText_ = randomBytes(3000, 7);
    const std::string deep_ = randomBytes(70000, 8);
};

TEST_F(ImageOnFatPartition, CapturedCheckedAndRestoredOnAFat32Partition)
{
    if (!makeHost("-F 32 -s 1", 48, "c"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    folder_.makeImage("destination.img", disk_.bytes);
    describe({path("source.img").string(), path("host.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    fs::path part = hostPartition();
    std::string out;
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    shellOk("MTOOLS_SKIP_CHECK=1 mdir -a -i " + quoted(part) + " ::/images", &out);
    // The image's 8.3 name in the case it was given.
    EXPECT_NE(out.find("disk     tov"), std::string::npos) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
    EXPECT_EQ(mtype(part, "keep/deep.bin"), deep_);

    result = program({"-chkimg,2:1:\\images\\disk.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=restore,src=2:1:\\images\\disk.tov,dst=3"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));
    for (const auto& [start, sectors] : rows(path("destination.img"))) {
        const Partition* p = nullptr;
        for (const Partition& candidate : disk_.partitions)
            if (candidate.start == start && (candidate.kind == Kind::Fat12 || candidate.kind == Kind::Fat16))
                p = &candidate;
        if (p == nullptr)
            continue;
        const fs::path restored = path("restored.img");
        copySectors(path("destination.img"), start, restored, 0, sectors);
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(restored) + " >/dev/null")) << start;
        fs::remove(restored);
    }
    part = hostPartition();
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
}

TEST_F(ImageOnFatPartition, AnImageTooBigForASmallFat12PartitionFailsWithItsError)
{
    if (!makeHost("-F 12", 1, "1"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    describe({path("source.img").string(), path("host.img").string()});
    const ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov,-z0"});
    expectFailed(result, "capture onto a full FAT12 partition");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output.find("ABORT: 36000"), std::string::npos) << result.output;
    const fs::path part = hostPartition();
    std::string out;
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
    EXPECT_EQ(mtype(part, "keep/deep.bin"), deep_);
}

// An old image on the host whose FAT chain the case damages: its last
// cluster linked to keep/deep.bin's first cluster (a cross-link), or back
// into its own chain (a loop); then a capture is written over it.
struct DamagedChainCase {
    const char* name;
    const char* options;
    std::uint64_t megabytes;
    const char* type;
    unsigned bits;
    bool crossLink;
    bool loopToStart;
};

void PrintTo(const DamagedChainCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImageOverDamagedFatChain : public ImageOnFatPartition,
                                 public ::testing::WithParamInterface<DamagedChainCase> {
protected:
    static constexpr std::uint64_t kPartitionOffset = 2048 * kSector;

    std::string hostImage() const { return quoted(path("host.img")) + "@@" + std::to_string(kPartitionOffset); }
    // First and last cluster of a file's chain, as mshowfat shows it.
    std::pair<std::uint32_t, std::uint32_t> chainEnds(const std::string& name)
    {
        std::string out;
        EXPECT_TRUE(shellOk("MTOOLS_SKIP_CHECK=1 mshowfat -i " + hostImage() + " '::/" + name + "'", &out)) << out;
        const auto ends = TestSupport::fatChainEnds(out);
        EXPECT_NE(ends.first, 0u) << out;
        return ends;
    }
    // Sets a FAT entry in every FAT copy of the host's partition.
    void setFatEntry(std::uint32_t cluster, std::uint32_t value, unsigned bits)
    {
        std::fstream disk(path("host.img"), std::ios::in | std::ios::out | std::ios::binary);
        std::string boot(512, '\0');
        disk.seekg(static_cast<std::streamoff>(kPartitionOffset));
        disk.read(boot.data(), 512);
        const auto byte = [&boot](std::size_t at) { return std::uint32_t{static_cast<std::uint8_t>(boot[at])}; };
        const std::uint32_t bytesPerSector = byte(11) | byte(12) << 8;
        const std::uint32_t reserved = byte(14) | byte(15) << 8;
        std::uint32_t sectorsPerFat = byte(22) | byte(23) << 8;
        if (sectorsPerFat == 0)
            sectorsPerFat = byte(36) | byte(37) << 8 | byte(38) << 16 | byte(39) << 24;
        const std::uint64_t at = bits == 12 ? cluster + cluster / 2 : std::uint64_t{cluster} * bits / 8;
        for (std::uint32_t copy = 0; copy < byte(16); ++copy) {
            const auto offset = static_cast<std::streamoff>(kPartitionOffset +
                                                            (reserved + std::uint64_t{copy} * sectorsPerFat) *
                                                                bytesPerSector + at);
            std::string cell(4, '\0');
            disk.seekg(offset);
            disk.read(cell.data(), 4);
            std::uint32_t old = 0;
            for (int i = 3; i >= 0; --i)
                old = old << 8 | static_cast<std::uint8_t>(cell[i]);
            std::uint32_t now = value;
            if (bits == 12)
                now = cluster % 2 == 0 ? (old & 0xFFFFF000u) | value : (old & 0xFFFF000Fu) | value << 4;
            else if (bits == 16)
                now = (old & 0xFFFF0000u) | value;
            else
                now = (old & 0xF0000000u) | value;
            putLittleEndian(cell, 0, now, 4);
            disk.seekp(offset);
            disk.write(cell.data(), 4);
        }
        ASSERT_TRUE(disk.good());
    }
};

TEST_P(ImageOverDamagedFatChain, TheOtherFileAndAFailedRunsVolumeStayWhole)
{
    const DamagedChainCase& c = GetParam();
    if (!makeHost(c.options, c.megabytes, c.type))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    const std::string oldImage = randomBytes(9000, 9);
    writeFile(path("old.tov"), oldImage);
    ASSERT_TRUE(shellOk("MTOOLS_SKIP_CHECK=1 mcopy -i " + hostImage() + " " + quoted(path("old.tov")) +
                        " ::/images/disk.tov"));
    const auto [first, last] = chainEnds("images/disk.tov");
    const auto victim = chainEnds("keep/deep.bin").first;
    ASSERT_NE(first, last);
    setFatEntry(last, c.crossLink ? victim : c.loopToStart ? first : first + 1, c.bits);

    std::string before;
    fs::path part = hostPartition();
    EXPECT_FALSE(fsckClean(part, &before)) << before;
    const std::string digest = sha256(path("host.img"));
    describe({path("source.img").string(), path("host.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov"});

    std::string after;
    part = hostPartition();
    if (c.crossLink) {
        // The run takes fresh clusters and leaves the other file's alone.
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(fsckClean(part, &after)) << "before:\n" << before << "after:\n" << after;
        EXPECT_TRUE(mtype(part, "keep/deep.bin") == deep_) << "keep/deep.bin changed";
        EXPECT_TRUE(mtype(part, "old.txt") == oldText_) << "old.txt changed";
        result = program({"-chkimg,2:1:\\images\\disk.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    } else {
        // The chain cannot be walked: nothing on the volume changes.
        expectFailed(result, "capture over a looping chain");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Bad cluster chain"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(path("host.img")), digest);
        fsckClean(part, &after);
        EXPECT_EQ(after, before);
        EXPECT_TRUE(mtype(part, "keep/deep.bin") == deep_) << "keep/deep.bin changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageOverDamagedFatChain,
    ::testing::Values(DamagedChainCase{"Fat12CrossLink", "-F 12 -s 8", 12, "1", 12, true, false},
                      DamagedChainCase{"Fat16CrossLink", "-F 16 -s 4", 24, "6", 16, true, false},
                      DamagedChainCase{"Fat32CrossLink", "-F 32 -s 1", 48, "c", 32, true, false},
                      DamagedChainCase{"Fat12LoopToStart", "-F 12 -s 8", 12, "1", 12, false, true},
                      DamagedChainCase{"Fat16LoopInside", "-F 16 -s 4", 24, "6", 16, false, false},
                      DamagedChainCase{"Fat32LoopToStart", "-F 32 -s 1", 48, "c", 32, false, true}),
    [](const ::testing::TestParamInfo<DamagedChainCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
