// XFS partitions as a user meets them: made by mkfs.xfs from a prototype
// file (version 5 and version 4, several allocation groups) on MBR and GPT
// disks, captured as the image of their used blocks, checked and restored,
// with and without a password, and copied disk to disk by their used
// blocks (a damaged one sector by sector); every copy is judged by
// xfs_repair and holds the source's used blocks.
// Damaged images and a destination too small fail with nothing written; a
// byte changed in a run's blocks fails its CRC in the check and the restore.
#include "ImagingRun.h"

#include "SectorLoop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kXfsStart = 2048;
constexpr std::uint64_t kXfsSectors = 131072; // 64 MiB
constexpr std::uint64_t kRawStart = kXfsStart + kXfsSectors;
constexpr std::uint64_t kRawSectors = 20480;
constexpr std::uint64_t kDiskBytes = 96u << 20;

struct Layout {
    const char* name;
    bool gpt;
    const char* mkfs;
};

const Layout kLayouts[] = {
    {"MBR, bootable, version 5", false, "-d agcount=4"},
    {"GPT, version 4", true, "-m crc=0 -d agcount=3"},
};

class XfsImaging : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.xfs", "xfs_db", "xfs_repair"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // The source disk: the XFS partition at 2048 and, before it, sectors a
    // boot loader would use.
    void makeSource(const Layout& layout)
    {
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 12; ++i)
            sizes.push_back(static_cast<std::size_t>(1000 + i * 150000));
        makeSource(layout, sizes, true);
    }

    // part.img: an XFS filesystem made by mkfs.xfs with those options from
    // files of those sizes in tree; note is a second copy of file0.
    void makePartition(const std::string& mkfs, const std::vector<std::size_t>& sizes, bool note)
    {
        const fs::path tree = path("tree");
        fs::create_directories(tree / "dir");
        std::string proto = "/dev/null\n0 0\nd--755 0 0\n";
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "file" + std::to_string(i);
            writeFile(tree / name, randomBytes(sizes[i], static_cast<unsigned>(40 + i)));
            proto += name + " ---644 0 0 " + (tree / name).string() + "\n";
        }
        proto += "dir d--755 0 0\n";
        if (note)
            proto += "note ---644 0 0 " + (tree / "file0").string() + "\n";
        proto += "$\n$\n";
        writeFile(path("proto"), proto);
        folder_.makeImage("part.img", kXfsSectors * kSector);
        std::string out;
        ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f " + mkfs + " -p " +
                                quoted(path("proto")) + " " + quoted(path("part.img")),
                            &out))
            << out;
    }

    // part.img of 4096-byte sectors, 12 files growing by step bytes; skipped
    // without a loop device of 4096-byte sectors.
    void makeLargeSectorPartition(std::size_t step)
    {
        if (!toolAvailable("losetup") || !toolAvailable("sfdisk"))
            GTEST_SKIP() << "losetup or sfdisk is not installed";
        folder_.makeImage("probe.img", 1 << 20);
        if (SectorLoop(path("probe.img"), 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        std::vector<std::size_t> sizes;
        for (std::size_t i = 0; i < 12; ++i)
            sizes.push_back(3000 + i * step);
        makePartition("-s size=4096 -d agcount=4", sizes, true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(field(path("part.img"), "sectsize"), 4096u);
    }

    // Files of those sizes; note is a second copy of file0.
    void makeSource(const Layout& layout, const std::vector<std::size_t>& sizes, bool note)
    {
        folder_.makeImage("source.img", kDiskBytes);
        // Behind it a partition the sector copy takes.
        const std::string table =
            std::string(layout.gpt ? "label: gpt\n" : "label: dos\n") + "start=" + std::to_string(kXfsStart) +
            ", size=" + std::to_string(kXfsSectors) +
            (layout.gpt ? ", type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n" : ", type=83, bootable\n") +
            "start=" + std::to_string(kRawStart) + ", size=" + std::to_string(kRawSectors) +
            (layout.gpt ? ", type=E6D6D379-F507-44C2-A23C-238F2A3DF928\n" : ", type=da\n");
        ASSERT_EQ(runTool({"sfdisk", "-q", path("source.img").string()}, table).exitCode, 0);
        if (!layout.gpt) {
            writeFile(path("gap.bin"), randomBytes(2047 * kSector, 5));
            copySectors(path("gap.bin"), 0, path("source.img"), 1, 2047);
        }
        makePartition(layout.mkfs, sizes, note);
        ASSERT_FALSE(HasFatalFailure());
        copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
        writeFile(path("raw.bin"), randomBytes(kRawSectors * kSector, 9));
        copySectors(path("raw.bin"), 0, path("source.img"), kRawStart, kRawSectors);
    }

    // The partition behind the XFS one came along as it was.
    void expectRawPartition(const fs::path& disk, std::uint64_t start)
    {
        copySectors(disk, start, path("raw-copy.bin"), 0, kRawSectors);
        EXPECT_EQ(sha256(path("raw-copy.bin")), sha256(path("raw.bin"))) << "the partition behind the XFS one";
    }

    // The partition at start of disk, into its own file.
    fs::path partition(const fs::path& disk, std::uint64_t start, const std::string& name)
    {
        copySectors(disk, start, path(name), 0, kXfsSectors);
        return path(name);
    }

    static std::uint64_t field(const fs::path& part, const std::string& name)
    {
        std::string out;
        EXPECT_TRUE(shellOk("xfs_db -r -c 'sb 0' -c 'p " + name + "' " + quoted(part), &out)) << out;
        return std::strtoull(out.c_str() + out.find('=') + 1, nullptr, 0);
    }

    // The restored partition is the source's: clean, with the same used
    // blocks, byte for byte (the source's free blocks are zeros as the new
    // disk's are).
    void expectAsSource(const fs::path& disk, std::uint64_t start, const std::string& what)
    {
        SCOPED_TRACE(what);
        const fs::path copy = partition(disk, start, "extracted.img");
        std::string out;
        EXPECT_TRUE(shellOk("xfs_repair -n -f " + quoted(copy), &out)) << out;
        EXPECT_EQ(field(copy, "fdblocks"), field(path("part.img"), "fdblocks"));
        EXPECT_EQ(sha256(copy), sha256(path("part.img")));
        fs::remove(copy);
    }

    // The source partition's free blocks by its free-space trees.
    std::vector<bool> freeBlocks(const fs::path& part)
    {
        std::vector<bool> free(field(part, "dblocks"), false);
        const std::uint64_t groupBlocks = field(part, "agblocks");
        std::string out;
        EXPECT_TRUE(shellOk("xfs_db -r -c 'freesp -d' " + quoted(part), &out)) << out;
        std::istringstream lines(out);
        std::string line;
        // The extents' lines (group, block, length) behind a heading; then a histogram.
        while (std::getline(lines, line) && line.find("from") == std::string::npos) {
            std::istringstream words(line);
            std::uint64_t group = 0, start = 0, count = 0;
            if (!(words >> group >> start >> count))
                continue;
            for (std::uint64_t b = group * groupBlocks + start; b < group * groupBlocks + start + count; ++b)
                free.at(b) = true;
        }
        // xfs_db counts the blocks of each group's free list too; the trees do not.
        for (std::uint64_t group = 0; group < field(part, "agcount"); ++group) {
            EXPECT_TRUE(shellOk("xfs_db -r -c 'agfl " + std::to_string(group) + "' -c 'p bno' " + quoted(part), &out))
                << out;
            for (std::size_t at = out.find(':'); at != std::string::npos; at = out.find(':', at + 1))
                if (std::isdigit(static_cast<unsigned char>(out[at + 1])) != 0)
                    free.at(group * groupBlocks + std::strtoull(out.c_str() + at + 1, nullptr, 10)) = false;
        }
        return free;
    }

    // After a copy from part.img onto the disk before into the disk after,
    // the partition at start of sectors: the source's used blocks, every
    // other sector as it was.
    void expectUsedBlocksCopied(const fs::path& before, const fs::path& after, std::uint64_t start,
                                std::uint64_t sectors)
    {
        fs::remove(path("was.bin"));
        fs::remove(path("now.bin"));
        copySectors(before, start, path("was.bin"), 0, sectors);
        copySectors(after, start, path("now.bin"), 0, sectors);
        const std::string source = readFile(path("part.img"));
        std::string expected = readFile(path("was.bin"));
        const std::string now = readFile(path("now.bin"));
        ASSERT_EQ(now.size(), expected.size());
        const std::vector<bool> free = freeBlocks(path("part.img"));
        ASSERT_GT(std::count(free.begin(), free.end(), true), 1000) << "a filesystem with free blocks";
        constexpr std::size_t kBlock = 4096;
        for (std::size_t b = 0; b < free.size(); ++b)
            if (!free[b])
                expected.replace(b * kBlock, kBlock, source, b * kBlock, kBlock);
        for (std::size_t at = 0; at < now.size(); at += kBlock)
            ASSERT_EQ(now.compare(at, kBlock, expected, at, kBlock), 0)
                << "block " << at / kBlock << (at / kBlock < free.size() && free[at / kBlock] ? " (free)" : "");
        std::string out;
        EXPECT_TRUE(shellOk("xfs_repair -n -f " + quoted(path("now.bin")), &out)) << out;
        EXPECT_EQ(field(path("now.bin"), "fdblocks"), field(path("part.img"), "fdblocks"));
        expectFilesOfTree(path("now.bin"));
    }

    // Each file of tree, read from the filesystem in part through its block
    // map, holds what it held in tree.
    void expectFilesOfTree(const fs::path& part)
    {
        constexpr std::uint64_t kBlock = 4096;
        const std::uint64_t groupBlocks = field(part, "agblocks");
        const std::string bytes = readFile(part);
        for (const fs::directory_entry& file : fs::directory_iterator(path("tree"))) {
            if (!file.is_regular_file())
                continue;
            const std::string name = file.path().filename().string();
            SCOPED_TRACE(name);
            std::string out;
            ASSERT_TRUE(shellOk("xfs_db -r -c 'path /" + name + "' -c bmap " + quoted(part), &out)) << out;
            const std::string want = readFile(file.path());
            std::string got;
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);) {
                unsigned long long offset = 0, block = 0, group = 0, inGroup = 0, count = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "data offset %llu startblock %llu (%llu/%llu) count %llu", &offset,
                                      &block, &group, &inGroup, &count),
                          5)
                    << line;
                const std::uint64_t first = (group * groupBlocks + inGroup) * kBlock;
                ASSERT_LE(first + count * kBlock, bytes.size()) << line;
                if (got.size() < (offset + count) * kBlock)
                    got.resize((offset + count) * kBlock);
                got.replace(offset * kBlock, count * kBlock, bytes, first, count * kBlock);
            }
            ASSERT_GE(got.size(), want.size());
            got.resize(want.size());
            EXPECT_TRUE(got == want) << "the file's contents differ";
        }
    }

    // The offset of the first record of that type, sub-type and data length in the image.
    std::size_t recordAt(const std::string& image, std::uint8_t type, std::uint16_t length, std::uint8_t subType = 0)
    {
        const std::string head{static_cast<char>(type),   static_cast<char>(subType), 0, 0, '\xD8', '\x18', '\x2F',
                               '\x01',
                               static_cast<char>(length), 0};
        return image.find(head);
    }
};

TEST_F(XfsImaging, CapturedCheckedAndRestoredWithItsUsedBlocks)
{
    for (const Layout& layout : kLayouts) {
        for (const bool password : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (password ? ", with a password and compression" : ""));
            makeSource(layout);
            ASSERT_FALSE(HasFatalFailure());
            folder_.makeImage("restored.img", kDiskBytes);
            describe({path("source.img").string(), path("restored.img").string()});
            std::vector<std::string> pwd;
            if (password)
                pwd.push_back("-pwd=secret");

            std::vector<std::string> run = pwd;
            if (password)
                run.push_back("-z1");
            run.push_back("-clone,mode=create,src=1,dst=C:\\x.tov");
            ProgramResult result = program(run);
            ASSERT_EQ(result.exitCode, 0) << result.output;
            // The image holds the used blocks, not the partition.
            EXPECT_LT(fs::file_size(path("x.tov")), kXfsSectors * kSector / 2);
            const std::string image = readFile(path("x.tov"));
            EXPECT_NE(recordAt(image, 45, 24, 1), std::string::npos) << "the XFS header record";
            if (password) {
                const std::string file = readFile(path("tree") / "file3");
                EXPECT_EQ(image.find(file.substr(0, 4096)), std::string::npos) << "file contents in the clear";
            }

            run = pwd;
            run.push_back("-chkimg,C:\\x.tov");
            result = program(run);
            EXPECT_EQ(result.exitCode, 0) << "the image fails its check\n" << result.output;

            run = pwd;
            run.push_back("-clone,mode=load,src=C:\\x.tov,dst=2");
            result = program(run);
            ASSERT_EQ(result.exitCode, 0) << result.output;
            expectTableValid(path("restored.img"), layout.gpt);
            const auto found = rows(path("restored.img"));
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[0].second, kXfsSectors) << "XFS keeps its size";
            expectAsSource(path("restored.img"), found[0].first, "the restored disk");
            expectRawPartition(path("restored.img"), found[1].first);
            if (!layout.gpt) {
                copySectors(path("restored.img"), 1, path("track.bin"), 0, 2047);
                EXPECT_EQ(sha256(path("track.bin")), sha256(path("gap.bin"))) << "the boot track";
            }
        }
    }
}

// However full its allocation groups, a filesystem comes back as it was.
TEST_F(XfsImaging, EveryFillLevelIsCapturedCheckedAndRestored)
{
    constexpr std::size_t kBlock = 4096;
    std::vector<std::size_t> many;
    for (unsigned i = 0; i < 400; ++i)
        many.push_back(1 + (i * 7919u) % 60000);
    struct Fill {
        const char* what;
        std::vector<std::size_t> sizes;
        // mkfs leaves six blocks of group 0 free, at 10; file0 is given them
        // and the free-space trees are left without records.
        bool fillGroup0 = false;
        // free blocks of group 0 that xfs_db then finds
        std::uint64_t freeInGroup0 = ~std::uint64_t{0};
    };
    const Fill fills[] = {
        {"empty", {}},
        {"one group nearly full", {4000 * kBlock}, false, 78},
        {"one group completely full", {4072 * kBlock}, true, 0},
        {"every group full but a few blocks", {4060 * kBlock, 4080 * kBlock, 2710 * kBlock, 4080 * kBlock}, false, 18},
        {"many small files", many},
    };
    for (const Fill& fill : fills) {
        SCOPED_TRACE(fill.what);
        fs::remove_all(path("tree"));
        makeSource(kLayouts[0], fill.sizes, false);
        ASSERT_FALSE(HasFatalFailure());
        std::string out;
        if (fill.fillGroup0) {
            const std::string free = std::to_string(field(path("part.img"), "fdblocks") - 6);
            // The AGF's verifier refuses a longest extent above its free blocks.
            const std::vector<std::string> edits = {
                "-c 'inode 131' -c 'write core.nextents 2' -c 'write u3.bmx[1].startoff 4072' "
                "-c 'write u3.bmx[1].startblock 10' -c 'write u3.bmx[1].blockcount 6' "
                "-c 'write core.nblocks 4078' -c 'write core.size 16703488'",
                "-c 'agf 0' -c 'addr bnoroot' -c 'write numrecs 0'",
                "-c 'agf 0' -c 'addr cntroot' -c 'write numrecs 0'",
                "-c 'agf 0' -c 'write longest 0' -c 'write freeblks 0'",
                "-c 'sb 0' -c 'write fdblocks " + free + "'"};
            for (const std::string& edit : edits)
                ASSERT_TRUE(shellOk("xfs_db -x " + edit + " " + quoted(path("part.img")) + " 2>&1", &out)) << out;
            copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
        }
        ASSERT_TRUE(shellOk("xfs_repair -n -f " + quoted(path("part.img")) + " 2>&1", &out)) << "the source\n" << out;
        if (fill.freeInGroup0 != ~std::uint64_t{0}) {
            ASSERT_TRUE(shellOk("xfs_db -r -c 'agf 0' -c 'p freeblks' " + quoted(path("part.img")), &out)) << out;
            ASSERT_EQ(std::strtoull(out.c_str() + out.find('=') + 1, nullptr, 0), fill.freeInGroup0) << out;
        }
        fs::remove_all(path("tree"));
        folder_.makeImage("restored.img", kDiskBytes);
        describe({path("source.img").string(), path("restored.img").string()});
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-chkimg,C:\\x.tov"});
        EXPECT_EQ(result.exitCode, 0) << "the image fails its check\n" << result.output;
        result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto found = rows(path("restored.img"));
        ASSERT_EQ(found.size(), 2u);
        expectAsSource(path("restored.img"), found[0].first, "the restored disk");
        fs::remove(path("x.tov"));
    }
}

// A group's header overwritten (as by a file written past its blocks)
// ends the capture with the partition's error, not a wrong image.
TEST_F(XfsImaging, AGroupHeaderWithoutItsMagicEndsTheCapture)
{
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    // The AGF of group 1: the second sector of block 4096.
    writeFile(path("noise.bin"), randomBytes(kSector, 77));
    copySectors(path("noise.bin"), 0, path("source.img"), kXfsStart + 4096 * 8 + 1, 1);
    describe({path("source.img").string()});
    const ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Unable to access Linux partition 0"), std::string::npos) << result.output;
}

TEST_F(XfsImaging, ADiskOrPartitionCopyOntoABlankDiskIsTheSource)
{
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("copy.img", kDiskBytes);
    describe({path("source.img").string(), path("copy.img").string()});
    ProgramResult result = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto found = rows(path("copy.img"));
    ASSERT_EQ(found.size(), 2u);
    expectAsSource(path("copy.img"), found[0].first, "the copied disk");
    expectRawPartition(path("copy.img"), found[1].first);

    folder_.makeImage("copy.img", kDiskBytes);
    ASSERT_EQ(
        runTool({"sfdisk", "-q", path("copy.img").string()}, "label: dos\nstart=2048, size=131072, type=83\n").exitCode,
        0);
    result = program({"-clone,mode=pcopy,src=1:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectAsSource(path("copy.img"), kXfsStart, "the copied partition");
}

// A disk or partition copy onto a blank destination or one holding old
// data, of the source's size or larger, writes the used blocks and leaves
// every other block as it was; a copy of a damaged one goes sector by sector.
TEST_F(XfsImaging, ACopyWritesTheUsedBlocksOnly)
{
    struct Case {
        const char* what;
        const Layout& layout;
        bool disk;
        bool oldData;
        std::uint64_t extra; // destination sectors beyond the source's
        bool bootTrack = false; // -IB
    };
    const Case cases[] = {
        {"partition copy onto a blank partition of the same size", kLayouts[0], false, false, 0},
        {"partition copy onto old data of the same size", kLayouts[1], false, true, 0},
        {"partition copy onto a larger partition of old data", kLayouts[0], false, true, 32768},
        {"disk copy onto a blank disk of the same size", kLayouts[1], true, false, 0},
        {"disk copy onto a larger disk of old data", kLayouts[0], true, true, 65536},
        {"disk copy with its boot track onto old data of the same size", kLayouts[0], true, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSource(c.layout);
        ASSERT_FALSE(HasFatalFailure());
        const std::uint64_t bytes = kDiskBytes + c.extra * kSector;
        if (c.oldData)
            writeFile(path("copy.img"), randomBytes(bytes, 31));
        else
            folder_.makeImage("copy.img", bytes);
        if (!c.disk) {
            ASSERT_EQ(runTool({"sfdisk", "-q", path("copy.img").string()},
                              "label: dos\nstart=2048, size=" + std::to_string(kXfsSectors + c.extra) + ", type=83\n")
                          .exitCode,
                      0);
        }
        fs::copy_file(path("copy.img"), path("before.img"), fs::copy_options::overwrite_existing);
        describe({path("source.img").string(), path("copy.img").string()});
        std::vector<std::string> run{c.disk ? "-clone,mode=copy,src=1,dst=2" : "-clone,mode=pcopy,src=1:1,dst=2:1"};
        if (c.bootTrack)
            run.insert(run.begin(), "-IB");
        const ProgramResult result = program(run);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("sector by sector"), std::string::npos) << result.output;
        const auto found = rows(path("copy.img"));
        ASSERT_FALSE(found.empty());
        ASSERT_GE(found[0].second, kXfsSectors);
        SCOPED_TRACE(result.output);
        expectUsedBlocksCopied(path("before.img"), path("copy.img"), found[0].first, found[0].second);
        if (c.disk) {
            ASSERT_EQ(found.size(), 2u);
            expectRawPartition(path("copy.img"), found[1].first);
            // The first track: at least 32 sectors.
            if (c.bootTrack) {
                fs::remove(path("track.bin"));
                fs::remove(path("gap-track.bin"));
                copySectors(path("copy.img"), 1, path("track.bin"), 0, 31);
                copySectors(path("gap.bin"), 0, path("gap-track.bin"), 0, 31);
                EXPECT_EQ(sha256(path("track.bin")), sha256(path("gap-track.bin"))) << "the boot track";
            }
        }
    }

    {
        // A volume cut to the partition cannot be read: refused before
        // anything is written; let go on (-OR), the sector copy's as it was.
        SCOPED_TRACE("a partition copy onto a smaller partition");
        writeFile(path("copy.img"), randomBytes(kDiskBytes, 33));
        constexpr std::uint64_t kSmaller = kXfsSectors - 8;
        ASSERT_EQ(runTool({"sfdisk", "-q", path("copy.img").string()},
                          "label: dos\nstart=2048, size=" + std::to_string(kSmaller) + ", type=83\n")
                      .exitCode,
                  0);
        const std::string untouched = sha256(path("copy.img"));
        const ProgramResult refused = program({"-clone,mode=pcopy,src=1:1,dst=2:1"});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("Destination partition is too small"), std::string::npos) << refused.output;
        EXPECT_EQ(sha256(path("copy.img")), untouched) << "the refused copy wrote";
        const ProgramResult result = program({"-OR", "-clone,mode=pcopy,src=1:1,dst=2:1"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Destination partition is too small"), std::string::npos) << result.output;
        fs::remove(path("now.bin"));
        fs::remove(path("was.bin"));
        copySectors(path("copy.img"), kXfsStart, path("now.bin"), 0, kSmaller);
        copySectors(path("part.img"), 0, path("was.bin"), 0, kSmaller);
        EXPECT_EQ(sha256(path("now.bin")), sha256(path("was.bin"))) << "every sector the partition holds";
    }

    // An allocation group's header without its magic: every sector of the partition.
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    std::string part = readFile(path("part.img"));
    const std::uint64_t group = field(path("part.img"), "agblocks") * 4096;
    part.replace(group + kSector, 4, "JUNK");
    writeFile(path("part.img"), part);
    copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
    writeFile(path("copy.img"), randomBytes(kDiskBytes + 32768 * kSector, 32));
    ASSERT_EQ(runTool({"sfdisk", "-q", path("copy.img").string()}, "label: dos\nstart=2048, size=163840, type=83\n")
                  .exitCode,
              0);
    describe({path("source.img").string(), path("copy.img").string()});
    const ProgramResult result = program({"-clone,mode=pcopy,src=1:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string message = "The XFS filesystem of partition 1 is damaged (an allocation group's header lacks "
                                "its magic): it is copied sector by sector";
    const std::size_t shown = result.output.find(message);
    EXPECT_NE(shown, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(message, shown + 1), std::string::npos) << "shown twice\n" << result.output;
    fs::remove(path("now.bin"));
    copySectors(path("copy.img"), kXfsStart, path("now.bin"), 0, kXfsSectors);
    EXPECT_EQ(sha256(path("now.bin")), sha256(path("part.img"))) << "the partition, sector by sector";
}

// Start and size in 512-byte sectors of each partition of a disk of
// 4096-byte sectors, read through a loop device of that sector size.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rowsOf4096ByteSectors(const fs::path& disk)
{
    const SectorLoop loop(disk, 4096);
    std::istringstream in(runTool({"sfdisk", "-d", loop.device()}).output);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find("start=");
        const std::size_t size = line.find("size=");
        if (start != std::string::npos && size != std::string::npos)
            found.emplace_back(std::stoull(line.substr(start + 6)) * 8, std::stoull(line.substr(size + 5)) * 8);
    }
    return found;
}

// A GPT table of one Linux partition at 1 MiB of that many 512-byte
// sectors on a disk of 4096-byte sectors.
void partition4096(const fs::path& disk, std::uint64_t sectors)
{
    const SectorLoop loop(disk, 4096);
    ASSERT_FALSE(loop.device().empty());
    const ProgramResult table =
        runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()},
                "label: gpt\nstart=256, size=" + std::to_string(sectors / 8) +
                    ", type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n");
    ASSERT_EQ(table.exitCode, 0) << table.output;
}

// An XFS filesystem of 4096-byte sectors copied between disks of 4096-byte
// sectors, onto a partition or a disk of the source's size or larger,
// blank or holding old data: the used blocks, every other block as it was.
TEST_F(XfsImaging, ACopyBetweenDisksOf4096ByteSectorsWritesTheUsedBlocksOnly)
{
    makeLargeSectorPartition(140000);
    if (IsSkipped() || HasFatalFailure())
        return;
    folder_.makeImage("source.img", kDiskBytes);
    partition4096(path("source.img"), kXfsSectors);
    ASSERT_FALSE(HasFatalFailure());
    copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
    folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\" sector=4096\ndisk 1 \"" +
                                     path("copy.img").string() + "\" sector=4096\nvolume C: dir=\"" +
                                     folder_.path().string() + "\"\n");
    struct Case {
        const char* what;
        bool disk;
        bool oldData;
        std::uint64_t extra; // destination sectors beyond the source's
    };
    const Case cases[] = {
        {"partition copy onto old data of the same size", false, true, 0},
        {"partition copy onto a larger partition of old data", false, true, 32768},
        {"disk copy onto a blank disk of the same size", true, false, 0},
        {"disk copy onto a larger disk of old data", true, true, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t bytes = kDiskBytes + c.extra * kSector;
        fs::remove(path("copy.img"));
        if (c.oldData)
            writeFile(path("copy.img"), randomBytes(bytes, 34));
        else
            folder_.makeImage("copy.img", bytes);
        if (!c.disk) {
            partition4096(path("copy.img"), kXfsSectors + c.extra);
            ASSERT_FALSE(HasFatalFailure());
        }
        fs::copy_file(path("copy.img"), path("before.img"), fs::copy_options::overwrite_existing);
        const ProgramResult result =
            program({c.disk ? "-clone,mode=copy,src=1,dst=2" : "-clone,mode=pcopy,src=1:1,dst=2:1"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("sector by sector"), std::string::npos) << result.output;
        const auto found = rowsOf4096ByteSectors(path("copy.img"));
        ASSERT_EQ(found.size(), 1u);
        ASSERT_GE(found[0].second, kXfsSectors);
        SCOPED_TRACE(result.output);
        expectUsedBlocksCopied(path("before.img"), path("copy.img"), found[0].first, found[0].second);
    }
}

// An MBR table of one Linux partition at 1 MiB of that many 512-byte
// sectors on a disk of sector bytes; the partition's start and size back,
// in 512-byte sectors.
std::pair<std::uint64_t, std::uint64_t> partitionAtOneMib(const fs::path& disk, std::uint64_t sector,
                                                          std::uint64_t sectors)
{
    const std::uint64_t units = sector / kSector;
    const SectorLoop loop(disk, sector);
    EXPECT_FALSE(loop.device().empty());
    const ProgramResult table = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()},
                                        "label: dos\nstart=" + std::to_string(kXfsStart / units) +
                                            ", size=" + std::to_string(sectors / units) + ", type=83\n");
    EXPECT_EQ(table.exitCode, 0) << table.output;
    return {kXfsStart, sectors};
}

// An XFS of 4096-byte sectors (which disks of either sector size hold)
// restored and copied by partition between disks of 512- and 4096-byte
// sectors, into a partition of its size and a larger one: the volume's use
// is counted in each disk's own sectors, so no larger partition is refused;
// the used blocks arrive, xfs_repair finds the volume clean and its files
// are the source's.
TEST_F(XfsImaging, APartitionRestoreOrCopyFitsAnEqualOrLargerPartitionOfEitherSectorSize)
{
    // A third of the volume in use: counted in 512-byte sectors on a disk of
    // 4096-byte ones, more than any of the partitions below.
    makeLargeSectorPartition(300000);
    if (IsSkipped() || HasFatalFailure())
        return;
    const auto line = [](int n, const fs::path& disk, std::uint64_t sector) {
        return "disk " + std::to_string(n) + " \"" + disk.string() + "\"" +
               (sector == kSector ? std::string() : " sector=" + std::to_string(sector)) + "\n";
    };
    for (const std::uint64_t from : {kSector, std::uint64_t{4096}}) {
        folder_.makeImage("source.img", kDiskBytes);
        partitionAtOneMib(path("source.img"), from, kXfsSectors);
        copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
        for (const std::uint64_t to : {kSector, std::uint64_t{4096}}) {
            folder_.write("machine.txt", line(0, path("source.img"), from) + line(1, path("copy.img"), to) +
                                             "volume C: dir=\"" + folder_.path().string() + "\"\n");
            if (to == kSector) {
                fs::remove(path("p.tov"));
                folder_.makeImage("copy.img", kDiskBytes);
                const ProgramResult captured = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
                ASSERT_EQ(captured.exitCode, 0) << captured.output;
            }
            for (const char* clone : {"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1", "-clone,mode=pcopy,src=1:1,dst=2:1"})
                for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{65536}}) {
                    SCOPED_TRACE(testing::Message() << from << " to " << to << " " << clone << " onto "
                                                    << (kXfsSectors + extra) / 2048 << " MiB");
                    fs::remove(path("copy.img"));
                    folder_.makeImage("copy.img", kDiskBytes + extra * kSector);
                    const auto [start, sectors] = partitionAtOneMib(path("copy.img"), to, kXfsSectors + extra);
                    fs::copy_file(path("copy.img"), path("before.img"), fs::copy_options::overwrite_existing);
                    const ProgramResult result = program({"-sure", clone});
                    ASSERT_EQ(result.exitCode, 0) << result.output;
                    expectUsedBlocksCopied(path("before.img"), path("copy.img"), start, sectors);
                }
        }
    }
}

TEST_F(XfsImaging, DamagedImagesAndASmallDestinationFailWithNothingWritten)
{
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    // A destination partition of the filesystem's size, and a smaller one.
    folder_.makeImage("fits.img", kDiskBytes);
    ASSERT_EQ(
        runTool({"sfdisk", "-q", path("fits.img").string()}, "label: dos\nstart=2048, size=131072, type=83\n").exitCode,
        0);
    folder_.makeImage("small.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", path("small.img").string()}, "label: dos\nstart=2048, size=131000, type=83\n")
                  .exitCode,
              0);
    describe({path("source.img").string(), path("fits.img").string(), path("small.img").string()});
    ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string good = readFile(path("p.tov"));
    const std::size_t header = recordAt(good, 45, 24, 1);
    const std::size_t run = recordAt(good, 47, 24);
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(run, std::string::npos);

    {
        SCOPED_TRACE("a destination smaller than the filesystem");
        const std::string before = contentDigest(path("small.img"));
        result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=3:1"});
        expectFailed(result, "a destination smaller than the filesystem", 3);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(contentDigest(path("small.img")), before);
    }
    // The first run's blocks and the CRC record behind them.
    const std::size_t blocks = run + 10 + 24;
    const std::size_t crc = good.find(std::string{3, 47, 0, 0, '\xD8', '\x18', '\x2F', '\x01', 20, 0}, blocks);
    ASSERT_NE(crc, std::string::npos);
    const char* const kCorruption = "Corruption in image file. CRC32 error";
    struct Damage {
        const char* what;
        std::size_t at;
        char value;
        // The run's blocks go out before its CRC is compared.
        bool writesFirst = false;
        const char* message = nullptr;
    };
    const Damage damages[] = {
        {"no XFS header", header, 44},
        {"a header of the wrong length", header + 8, 12},
        {"a block size of 0", header + 10 + 13, 0},
        {"a run record of the wrong length", run + 8, 12, true},
        {"a run's first block", run + 10 + 8, static_cast<char>(good[run + 10 + 8] ^ 1), true, kCorruption},
        {"a byte of a run's first block", blocks + 17, static_cast<char>(good[blocks + 17] ^ 0x40), true, kCorruption},
        // Not the lowest bit: the format's CRC cannot tell some such flips.
        {"a byte of a run's last block", crc - 1, static_cast<char>(good[crc - 1] ^ 0x40), true, kCorruption},
        {"a run's CRC record missing", crc, 0, true, "CRC record missing"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string damaged = good;
        damaged[d.at] = d.value;
        writeFile(path("p.tov"), damaged);
        const std::string before = contentDigest(path("fits.img"));
        result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"});
        expectFailed(result, d.what, 2);
        EXPECT_EQ(result.exitCode, 1);
        if (d.message != nullptr) {
            EXPECT_NE(result.output.find(d.message), std::string::npos) << result.output;
        }
        if (!d.writesFirst) {
            EXPECT_EQ(contentDigest(path("fits.img")), before) << "written before the fault was found";
        }
        result = program({"-chkimg,C:\\p.tov"});
        expectFailed(result, std::string(d.what) + ", checked");
        if (d.message != nullptr) {
            EXPECT_NE(result.output.find(d.message), std::string::npos) << result.output;
        }
    }
    writeFile(path("p.tov"), good);
    // Blocks of the damaged runs went out: the good image goes onto a blank partition.
    folder_.makeImage("fits.img", kDiskBytes);
    ASSERT_EQ(
        runTool({"sfdisk", "-q", path("fits.img").string()}, "label: dos\nstart=2048, size=131072, type=83\n").exitCode,
        0);
    result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectAsSource(path("fits.img"), kXfsStart, "the good image");
}

TEST_F(XfsImaging, ADamagedSuperBlockIsCopiedSectorBySector)
{
    struct Damage {
        const char* what;
        const char* write; // xfs_db's commands on superblock 0, past its verifier
        const char* damage; // as the message names it
    };
    const Damage damages[] = {
        {"no allocation groups", "-c 'write -d agcount 0'", "no blocks or no allocation groups"},
        {"a huge count of allocation groups", "-c 'write -d agcount 4294967295'", "allocation groups that do not cover its blocks"},
        {"allocation groups of no blocks", "-c 'write -d agblocks 0'", "no blocks or no allocation groups"},
        {"a block size other than its log", "-c 'write -d blocksize 2048'", "a block size other than its log"},
        {"a block size the copy does not take", "-c 'write -d blocksize 65536'", "a block size the copy does not take"},
        {"a sector size other than its log", "-c 'write -d sectsize 4096'", "a sector size other than its log"},
        {"allocation groups larger than their log", "-c 'write -d agblocks 9000'", "an allocation group size other than its log"},
        {"more blocks than the partition holds", "-c 'write -d agcount 3' -c 'write -d agblocks 8192' -c 'write -d agblklog 13' -c 'write -d dblocks 16385'",
         "more blocks than the partition holds"},
    };
    // One source; each damage goes onto a copy of its clean partition.
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    fs::copy_file(path("part.img"), path("clean.img"));
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        fs::copy_file(path("clean.img"), path("part.img"), fs::copy_options::overwrite_existing);
        std::string out;
        ASSERT_TRUE(shellOk("xfs_db -x -c 'sb 0' " + std::string(d.write) + " " +
                                quoted(path("part.img")) + " 2>&1",
                            &out))
            << out;
        copySectors(path("part.img"), 0, path("source.img"), kXfsStart, kXfsSectors);
        folder_.makeImage("restored.img", kDiskBytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", path("restored.img").string()},
                          "label: dos\nstart=2048, size=131072, type=83\n")
                      .exitCode,
                  0);
        describe({path("source.img").string(), path("restored.img").string()});
        ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::string message = "The XFS filesystem of partition 1 is damaged (" + std::string(d.damage) +
                                    "): it is copied sector by sector";
        const std::size_t shown = result.output.find(message);
        EXPECT_NE(shown, std::string::npos) << result.output;
        EXPECT_EQ(result.output.find(message, shown + 1), std::string::npos) << "shown twice\n" << result.output;
        result = program({"-chkimg,C:\\p.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        copySectors(path("restored.img"), kXfsStart, path("copy.img"), 0, kXfsSectors);
        EXPECT_EQ(sha256(path("copy.img")), sha256(path("part.img"))) << "the partition, sector by sector";
    }
}

} // namespace
} // namespace Tovra::Testing
