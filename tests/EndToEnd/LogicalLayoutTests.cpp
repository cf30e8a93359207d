// Layouts a disk restore or copy makes of logical partitions and physical
// volumes, run as a user runs them over disk images. An LVM2 group (an ext4
// volume with files) whose physical volume is a primary or a logical
// partition beside a FAT16 partition, moved by restore and by copy between
// 512- and 4096-byte sectors, and onto a UEFI machine (GPT): proved with
// sfdisk --verify or sgdisk -v, vgck, lvs, e2fsck, fsck.fat and every file.
// Tiny old layouts (partitions at sector 1, inside the first track) restored
// onto disks of 1, 2, 8 and 64 times their size: every one fits, the
// partitions that cannot grow keep their start, size and bytes. Too small a
// disk is refused before anything is written, and so is a logical volume
// alone into a partition that is not one.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "LvmRun.h"
#include "LvmTools.h"
#include "SectorLoop.h"

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kExtentSectors = 8192; // 4 MiB in lvm2's 512-byte sectors

// The start of partition number of a loop device, in 512-byte sectors.
std::uint64_t partitionStart(const std::string& device, int number)
{
    const std::string base = device.substr(device.rfind('/') + 1);
    std::ifstream file("/sys/block/" + base + "/" + base + "p" + std::to_string(number) + "/start");
    std::uint64_t start = 0;
    file >> start;
    return start;
}

struct LvmCase {
    bool logical; // the physical volume in an extended partition (number 5), else primary 2
    bool restore; // capture and restore, else disk copy
    std::uint64_t from;
    std::uint64_t to;
};

class LvmLayouts : public LvmRun, public ::testing::WithParamInterface<LvmCase> {
protected:
    void SetUp() override
    {
        setUpWithLargeSectors({"mke2fs", "debugfs", "e2fsck", "sfdisk", "mkfs.fat", "fsck.fat", "mcopy"});
    }

    std::string lvm(const std::string& command, const std::string& device, int* code = nullptr, bool quiet = false)
    {
        return LvmTest::lvm(folder_.file("."), command, {device}, code, quiet);
    }

    void table(const fs::path& image, std::uint64_t s, const std::string& script)
    {
        const SectorLoop loop(image, s);
        ASSERT_FALSE(loop.device().empty());
        const ProgramResult made = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()}, script);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    // The table: a 20 MiB partition 1, then the physical volume's partition,
    // primary 2 or logical 5, to the end.
    static std::string script(bool logical, std::uint64_t s)
    {
        const auto at = [s](std::uint64_t mib) { return std::to_string(mib * kMib / s); };
        return "label: dos\nstart=" + at(1) + ", size=" + at(20) + ", type=06\n" +
               (logical ? "start=" + at(21) + ", type=05\nstart=" + at(22) + ", type=8e\n"
                        : "start=" + at(21) + ", type=8e\n");
    }

    // A 64 MiB MBR disk of sector size s: partition 1 a 20 MiB FAT16 with
    // a file, then the physical volume of group vglay (primary 2 or logical
    // 5) holding the 24 MiB ext4 volume root with files.
    void makeSource(bool logical, std::uint64_t s)
    {
        const fs::path image = folder_.makeImage("source.img", 64 * kMib);
        table(image, s, script(logical, s));
        ASSERT_FALSE(HasFatalFailure());
        std::uint64_t volumeStart = 0;
        {
            LvmTest::LoopDisk loop(image, s, logical ? 5 : 2);
            ASSERT_TRUE(loop.attached());
            const std::string pv = loop.partition(logical ? 5 : 2);
            int code = 0;
            std::string out = lvm("pvcreate -q " + pv, pv, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("vgcreate -q -s 4M vglay " + pv, pv, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("lvcreate -q --driverloaded n -an -Zn -L 24M -n root vglay", pv, &code);
            ASSERT_EQ(code, 0) << out;
            const auto starts = LvmTest::volumeStarts(
                folder_.file("."), pv, partitionStart(loop.device(), logical ? 5 : 2), "vglay", kExtentSectors);
            ASSERT_EQ(starts.count("root"), 1u);
            volumeStart = starts.at("root");
        }
        const fs::path ext = folder_.makeImage("ext.img", 24 * kMib);
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -b 4096 " + quoted(ext)));
        for (int i = 0; i < 3; ++i) {
            const std::string name = "file" + std::to_string(i);
            writeFile(path(name), randomBytes(static_cast<std::size_t>(3000 + i * 2500000), 20 + i));
            ASSERT_TRUE(shellOk("debugfs -w -R " + quoted(fs::path("write " + path(name).string() + " " + name)) + " " +
                                quoted(ext)));
            digests_["/" + name] = sha256(path(name));
        }
        copySectors(ext, 0, image, volumeStart, 24 * kMib / kSector);
        fs::remove(ext);
        const fs::path fat = folder_.makeImage("fat.img", 20 * kMib);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 1 -S " + std::to_string(s) + " " + quoted(fat) + " >/dev/null"));
        writeFile(path("fat.bin"), randomBytes(300000, 9));
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(fat) + " " + quoted(path("fat.bin")) + " ::"));
        copySectors(fat, 0, image, kMib / kSector, 20 * kMib / kSector);
        fs::remove(fat);
    }

    void describeDisks(std::uint64_t s, std::uint64_t d, const std::string& more = {})
    {
        const auto line = [](int n, const fs::path& image, std::uint64_t size) {
            return "disk " + std::to_string(n) + " \"" + image.string() + "\"" +
                   (size == kSector ? std::string() : " sector=" + std::to_string(size)) + "\n";
        };
        folder_.write("machine.txt", line(0, path("source.img"), s) + line(1, path("destination.img"), d) +
                                         "volume C: dir=\"" + folder_.path().string() + "\"\n" + more);
    }

    ProgramResult move(bool restore)
    {
        if (!restore)
            return program({"-clone,mode=copy,src=1,dst=2"});
        ProgramResult run = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
        if (run.exitCode != 0)
            return run;
        return program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    }

    // Partition number of the destination (sector size d) holds the group
    // with its volume and files; number 1 the FAT16 with its file.
    void expectGroup(std::uint64_t d, int number, int fatNumber = 1)
    {
        LvmTest::LoopDisk loop(path("destination.img"), d, number);
        ASSERT_TRUE(loop.attached());
        const std::string pv = loop.partition(number);
        int code = 0;
        std::string out = lvm("vgck vglay", pv, &code);
        EXPECT_EQ(code, 0) << out;
        out = lvm("lvs vglay", pv, &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("root"), std::string::npos) << out;
        const auto starts = LvmTest::volumeStarts(folder_.file("."), pv, partitionStart(loop.device(), number), "vglay",
                                                  kExtentSectors);
        ASSERT_EQ(starts.count("root"), 1u) << out;
        const std::string volume = quoted(
            fs::path(path("destination.img").string() + "?offset=" + std::to_string(starts.at("root") * kSector)));
        expectExtFiles(volume, digests_);
        const std::uint64_t fatStart = partitionStart(loop.device(), fatNumber);
        const std::string fatDevice = loop.partition(fatNumber);
        fs::remove(path("fat-copy.img"));
        ASSERT_TRUE(shellOk("dd if=" + fatDevice + " of=" + quoted(path("fat-copy.img")) + " bs=1M status=none"));
        loop.detach();
        ASSERT_NE(fatStart, 0u);
        std::string fsck;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(path("fat-copy.img")), &fsck)) << fsck;
        fs::remove(path("fat-back.bin"));
        EXPECT_TRUE(
            shellOk("mcopy -n -i " + quoted(path("fat-copy.img")) + " ::fat.bin " + quoted(path("fat-back.bin"))));
        EXPECT_EQ(sha256(path("fat-back.bin")), sha256(path("fat.bin")));
    }

    std::map<std::string, std::string> digests_;
};

// The group comes through with the table sfdisk passes: the physical volume
// keeps its slot (2, or 5 inside the extended partition) and the FAT slot 1.
TEST_P(LvmLayouts, TheGroupComesThroughInItsSlot)
{
    const LvmCase& c = GetParam();
    makeSource(c.logical, c.from);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = contentDigest(path("source.img"));
    folder_.makeImage("destination.img", 64 * kMib);
    describeDisks(c.from, c.to);
    const ProgramResult run = move(c.restore);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(contentDigest(path("source.img")), before) << "the source disk was written to";
    {
        const SectorLoop loop(path("destination.img"), c.to);
        ASSERT_FALSE(loop.device().empty());
        const ProgramResult verify = runTool({"sfdisk", "--verify", loop.device()});
        EXPECT_EQ(verify.exitCode, 0) << verify.output;
        const ProgramResult dump = runTool({"sfdisk", "-d", loop.device()});
        const std::string pvRow = loop.device() + "p" + (c.logical ? "5" : "2") + " :";
        const std::size_t row = dump.output.find(pvRow);
        ASSERT_NE(row, std::string::npos) << dump.output;
        EXPECT_NE(dump.output.substr(row, dump.output.find('\n', row) - row).find("type=8e"), std::string::npos)
            << dump.output;
        // A FAT id of its size: 0x01 (FAT12 on 4096-byte sectors), 0x04 below
        // 32 MiB, else 0x06.
        const std::size_t fat = dump.output.find(loop.device() + "p1 :");
        ASSERT_NE(fat, std::string::npos) << dump.output;
        const std::string fatRow = dump.output.substr(fat, dump.output.find('\n', fat) - fat);
        EXPECT_TRUE(fatRow.find("type=1") != std::string::npos || fatRow.find("type=4") != std::string::npos ||
                    fatRow.find("type=6") != std::string::npos)
            << dump.output;
    }
    expectGroup(c.to, c.logical ? 5 : 2);
}

std::vector<LvmCase> lvmCases()
{
    std::vector<LvmCase> all;
    for (const bool logical : {false, true})
        for (const bool restore : {true, false})
            for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{512, 512}, {512, 4096}, {4096, 512}})
                all.push_back({logical, restore, from, to});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Layouts, LvmLayouts, ::testing::ValuesIn(lvmCases()),
                         [](const ::testing::TestParamInfo<LvmCase>& info) {
                             return std::string(info.param.logical ? "Logical" : "Primary") +
                                    (info.param.restore ? "Restore" : "Copy") + std::to_string(info.param.from) + "To" +
                                    std::to_string(info.param.to);
                         });

// A disk of a primary physical volume restored onto a 400 MiB disk of a
// UEFI machine becomes GPT with the EFI system and reserved partitions in
// front: the physical volume moves behind them with its volume.
TEST_F(LvmLayouts, APrimaryPhysicalVolumeComesThroughTheConversionToGpt)
{
    if (!toolAvailable("sgdisk"))
        GTEST_SKIP() << "sgdisk is not installed";
    makeSource(false, 512);
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("destination.img", 400 * kMib);
    fs::create_directories(folder_.file("efivars"));
    describeDisks(512, 512, "firmware \"" + folder_.file("efivars").string() + "\"\n");
    const ProgramResult run = move(true);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ProgramResult verify = runTool({"sgdisk", "-v", path("destination.img").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("No problems found"), std::string::npos) << verify.output;
    const std::string listed = runTool({"sgdisk", "-p", path("destination.img").string()}).output;
    std::istringstream lines(listed);
    int pvNumber = 0;
    int fatNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int number = 0;
        std::string first, last, size, unit, code;
        if (fields >> number >> first >> last >> size >> unit >> code) {
            if (code == "8E00")
                pvNumber = number;
            if (code == "0700" && fatNumber == 0)
                fatNumber = number;
        }
    }
    ASSERT_NE(pvNumber, 0) << listed;
    ASSERT_NE(fatNumber, 0) << listed;
    expectGroup(512, pvNumber, fatNumber);
}

// The logical physical volume's group needs more than the disk: refused
// before anything is written.
TEST_F(LvmLayouts, ALogicalPhysicalVolumeOntoTooSmallADiskIsRefusedBeforeWriting)
{
    makeSource(true, 512);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path destination = folder_.makeImage("destination.img", 8 * kMib);
    writeFile(destination, randomBytes(8 * kMib, 4));
    const std::string before = contentDigest(destination);
    describeDisks(512, 512);
    for (const bool restore : {true, false}) {
        const ProgramResult run = move(restore);
        expectFailed(run, restore ? "restore" : "copy", 2);
        EXPECT_NE(run.output.find("Destination drive too small"), std::string::npos) << run.output;
        EXPECT_EQ(contentDigest(destination), before) << (restore ? "restore" : "copy");
    }
}

// A logical volume alone restored or copied into a partition of the
// destination that is not a logical volume (a blank physical-volume
// partition) would leave a bare filesystem there without its group: both
// are refused before anything is written.
TEST_F(LvmLayouts, ALogicalVolumeAloneIsRefusedIntoAPartitionThatIsNotOne)
{
    for (const auto& [logical, from, to] :
         {std::tuple<bool, std::uint64_t, std::uint64_t>{false, 512, 512}, {true, 512, 4096}, {false, 4096, 512}}) {
        SCOPED_TRACE(std::string(logical ? "logical " : "primary ") + std::to_string(from) + " to " +
                     std::to_string(to));
        makeSource(logical, from);
        ASSERT_FALSE(HasFatalFailure());
        const fs::path destination = folder_.makeImage("destination.img", 64 * kMib);
        writeFile(destination, randomBytes(64 * kMib, 6));
        table(destination, to, script(logical, to));
        ASSERT_FALSE(HasFatalFailure());
        const std::string before = contentDigest(destination);
        describeDisks(from, to);
        ProgramResult run = program({"-clone,mode=pcreate,src=1:2,dst=C:\\p.tov"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const std::string way :
             {"-clone,mode=pload,src=C:\\p.tov:1,dst=2:2", "-clone,mode=pcopy,src=1:2,dst=2:2"}) {
            run = program({way});
            expectFailed(run, way, 2);
            EXPECT_NE(run.output.find("is a logical volume of the LVM volume group vglay"), std::string::npos)
                << run.output;
            EXPECT_EQ(contentDigest(destination), before) << way;
        }
        fs::remove(path("p.tov"));
    }
}

struct TinyLayout {
    const char* name;
    std::uint64_t bytes;
    std::string script;
    // Filled with mke2fs (ext2, may grow) or random bytes (kept as they are).
    std::vector<bool> ext2;
};

std::vector<TinyLayout> tinyLayouts()
{
    const std::string floppy = "label: dos\nunit: sectors\nstart=1, size=350, type=83\nstart=351, size=2529, "
                               "type=5\nstart=352, size=2528, type=83\n";
    return {{"FloppyTwoExt2", 1440 * 1024, floppy, {true, true}},
            {"FloppyRawFirst", 1440 * 1024, floppy, {false, true}},
            {"FourInTheFirstTrack",
             2 * kMib,
             "label: dos\nunit: sectors\nstart=1, size=2, type=da\nstart=3, size=2, type=da\nstart=5, size=2, "
             "type=da\nstart=7, size=2, type=da\n",
             {false, false, false, false}}};
}

struct TinyCase {
    std::size_t layout;
    std::uint64_t factor;
};

class TinyLayouts : public ImagingRun, public ::testing::WithParamInterface<TinyCase> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"sfdisk", "mke2fs", "e2fsck"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // source.img of the layout, captured into C:\t.tov.
    void capture(const TinyLayout& layout)
    {
        const fs::path image = folder_.makeImage("source.img", layout.bytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", image.string()}, layout.script).exitCode, 0);
        const auto found = rows(image);
        ASSERT_EQ(found.size(), layout.ext2.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const fs::path part = path("part" + std::to_string(i) + ".img");
            if (layout.ext2[i]) {
                folder_.makeImage(part.filename().string(), found[i].second * kSector);
                ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 " + quoted(part)));
            } else {
                writeFile(part, randomBytes(found[i].second * kSector, 30 + static_cast<unsigned>(i)));
            }
            copySectors(part, 0, image, found[i].first, found[i].second);
        }
        describe({image.string()});
        const ProgramResult run = program({"-clone,mode=create,src=1,dst=C:\\t.tov"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
};

// What fits on the source's disk fits on every larger one: each restore
// ends with a table sfdisk passes, ext2 volumes (resized) e2fsck passes, and every
// partition that cannot grow at its source's start with its size and bytes.
TEST_P(TinyLayouts, EveryLargerDiskTakesTheLayout)
{
    const TinyLayout layout = tinyLayouts()[GetParam().layout];
    capture(layout);
    if (IsSkipped() || HasFatalFailure())
        return;
    const fs::path destination = folder_.makeImage("destination.img", layout.bytes * GetParam().factor);
    describe({destination.string()});
    const ProgramResult run = program({"-clone,mode=load,src=C:\\t.tov,dst=1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ProgramResult verify = runTool({"sfdisk", "--verify", destination.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    const auto source = rows(path("source.img"));
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), source.size()) << runTool({"sfdisk", "-d", destination.string()}).output;
    EXPECT_EQ(found[0].first, source[0].first) << "the first partition's start";
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("partition " + std::to_string(i + 1));
        const fs::path part = partitionFile(destination, i, "got" + std::to_string(i) + ".img");
        if (layout.ext2[i]) {
            std::string fsck;
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part), &fsck)) << fsck;
            continue;
        }
        EXPECT_EQ(found[i], source[i]);
        EXPECT_EQ(sha256(part), sha256(path("part" + std::to_string(i) + ".img")));
    }
}

std::vector<TinyCase> tinyCases()
{
    std::vector<TinyCase> all;
    for (std::size_t layout = 0; layout < tinyLayouts().size(); ++layout)
        for (const std::uint64_t factor : {1, 2, 8, 64})
            all.push_back({layout, factor});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyLayouts, ::testing::ValuesIn(tinyCases()),
                         [](const ::testing::TestParamInfo<TinyCase>& info) {
                             return std::string(tinyLayouts()[info.param.layout].name) + "Times" +
                                    std::to_string(info.param.factor);
                         });

// Four partitions ending at sector 9 do not fit on eight sectors.
TEST_F(TinyLayouts, TooSmallADiskIsRefusedBeforeWriting)
{
    capture(tinyLayouts()[2]);
    if (IsSkipped() || HasFatalFailure())
        return;
    const fs::path destination = folder_.makeImage("destination.img", 4096);
    writeFile(destination, randomBytes(4096, 5));
    const std::string before = sha256(destination);
    describe({destination.string()});
    const ProgramResult run = program({"-clone,mode=load,src=C:\\t.tov,dst=1"});
    expectFailed(run, "restore onto 4 KiB");
    EXPECT_EQ(sha256(destination), before);
}

} // namespace
} // namespace Tovra::Testing
