// XFS partitions as a user meets them: made by mkfs.xfs from a prototype
// file (version 5 and version 4, several allocation groups) on MBR and GPT
// disks, captured as the image of their used blocks, checked and restored,
// with and without a password, and copied disk to disk sector by sector;
// every copy is judged by xfs_repair and holds the source's used blocks.
// Damaged images and a destination too small fail with nothing written; a
// byte changed in a run's blocks fails its CRC in the check and the restore.
#include "ImagingRun.h"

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
        ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f " + std::string(layout.mkfs) + " -p " +
                                quoted(path("proto")) + " " + quoted(path("part.img")),
                            &out))
            << out;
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
            SKIP_WHEN_NOT_IN_BUILD();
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
        SKIP_WHEN_NOT_IN_BUILD();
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
    SKIP_WHEN_NOT_IN_BUILD();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Unable to access Linux partition 0"), std::string::npos) << result.output;
}

TEST_F(XfsImaging, ADiskCopyIsSectorBySector)
{
    makeSource(kLayouts[0]);
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("copy.img", kDiskBytes);
    describe({path("source.img").string(), path("copy.img").string()});
    ProgramResult result = program({"-clone,mode=copy,src=1,dst=2"});
    SKIP_WHEN_NOT_IN_BUILD();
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
    SKIP_WHEN_NOT_IN_BUILD();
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
        SKIP_WHEN_NOT_IN_BUILD();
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
