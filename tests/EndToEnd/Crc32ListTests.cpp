// CRC-32 lists of a disk, a partition and an image made and verified by the
// program, with mtools changing files between the two runs: an untouched
// volume shows no difference, an edited, a new and a missing file are named
// in the verification list, and a command-line verification with
// differences fails the run. A converted copy verifies against its source's
// list.
#include "ImagingRun.h"
#include "SectorLoop.h"
#include "SfdiskDump.h"

#include <algorithm>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFirst = 2048;
constexpr std::uint64_t kSecond = 10240;

Disk listedDisk()
{
    return {false, 8u << 20,
            "label: dos\nlabel-id: 0x2b3c4d5e\n"
            "start=2048, size=6144, type=6\n"
            "start=10240, size=2048, type=1\n",
            {{Kind::Fat16, kFirst, 6144,
              {{"KEEP.TXT", "kept as it is\n"}, {"EDIT.TXT", randomBytes(5000, 3)}, {"GONE.TXT", "to be deleted\n"}}},
             {Kind::Fat12, kSecond, 2048, {{"SMALL.TXT", "on the second partition\n"}, {"OTHER.BIN", randomBytes(900, 4)}}}}};
}

class Crc32List : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!shellOk("command -v mdel mmd >/dev/null"))
            GTEST_SKIP() << "mtools is not installed";
        makeDisk("source.img", listedDisk());
        writeFile(path("nested.txt"), randomBytes(3000, 5));
        mtools("mmd", kFirst, "::/SUB");
        mtools("mcopy", kFirst, quoted(path("nested.txt")) + " '::/SUB/Long name.txt'");
        describe({path("source.img").string()});
    }

    void mtools(const std::string& tool, std::uint64_t start, const std::string& arguments)
    {
        std::string out;
        ASSERT_TRUE(shellOk(tool + " -i " + quoted(path("source.img")) + "@@" + std::to_string(start * kSector) + " " +
                                arguments + " 2>&1",
                            &out))
            << tool << ' ' << arguments << '\n'
            << out;
    }

    // An edited file of the same size, a new and a deleted file on the
    // partition at start.
    void change(std::uint64_t start, const std::string& edited, std::size_t size, const std::string& gone)
    {
        writeFile(path("edited"), randomBytes(size, 99));
        writeFile(path("new"), "a new file\n");
        mtools("mcopy", start, "-o " + quoted(path("edited")) + " ::/" + edited);
        mtools("mcopy", start, quoted(path("new")) + " ::/NEW.TXT");
        mtools("mdel", start, "::/" + gone);
    }

    ProgramResult crc32(const std::string& keys) { return program({"-crc32," + keys}); }

    // A file of the NTFS volume of mixed.img rewritten with other bytes.
    void rewriteNtfsFile()
    {
        const Partition ntfs = mbrDisk().partitions[2];
        copySectors(path("mixed.img"), ntfs.start, path("ntfs.part"), 0, ntfs.sectors);
        writeFile(path("changed"), randomBytes(4000, 77));
        std::string out;
        ASSERT_TRUE(shellOk(
            "ntfscp -q -f " + quoted(path("ntfs.part")) + " " + quoted(path("changed")) + " /TEXT.TXT 2>&1", &out))
            << out;
        copySectors(path("ntfs.part"), 0, path("mixed.img"), ntfs.start, ntfs.sectors);
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // The differences of an untouched volume: none, only the banners.
    void expectNoDifference(const std::string& report, const std::vector<std::string>& banners)
    {
        for (const std::string& banner : banners)
            EXPECT_TRUE(has(report, std::string(79, '*') + "\n" + banner + "\n" + std::string(79, '*') + "\n"))
                << banner << '\n'
                << report;
        for (const char* difference : {"File Missing:", "New file found", "difference"})
            EXPECT_FALSE(has(report, difference)) << report;
    }

    // The edited, the new and the missing file named, each under its message.
    void expectNamed(const ProgramResult& result, const std::string& report, const std::string& edited,
                     const std::string& gone)
    {
        EXPECT_NE(result.exitCode, 0) << result.output;
        EXPECT_TRUE(has(result.output, "Tovra Batch mode CRC32 operation failed.")) << result.output;
        EXPECT_TRUE(has(report, "Crc difference: Old: ")) << report;
        EXPECT_TRUE(has(report, "\n\\" + edited + "\n")) << report;
        EXPECT_TRUE(has(report, "New file found\n\\NEW.TXT\n")) << report;
        EXPECT_TRUE(has(report, "File Missing:\n\\\n" + gone)) << report;
        EXPECT_FALSE(has(report, "KEEP.TXT")) << report;
    }
};

TEST_F(Crc32List, DiskListNamesEditedNewAndMissingFiles)
{
    ProgramResult result = crc32("action=create,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("disk.crc"));
    EXPECT_EQ(list.rfind("[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n\\\n", 0), 0u) << list;
    EXPECT_TRUE(has(list, "\n[Partition: 2, Sysid: 1]\n")) << list;
    EXPECT_TRUE(has(list, "\n\\SUB\\\n")) << list;
    EXPECT_TRUE(has(list, " Long name.txt\n")) << list;
    EXPECT_TRUE(has(list, "     5,000 \n")) << list;

    result = crc32("action=verify,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectNoDifference(readFile(path("disk.ls")),
                       {"[Verifying partition 1, type: 6]", "[Verifying partition 2, type: 1]"});
    EXPECT_EQ(readFile(path("disk.crc")), list) << "the verification changed the list";

    change(kFirst, "EDIT.TXT", 5000, "GONE.TXT");
    result = crc32("action=verify,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls");
    expectNamed(result, readFile(path("disk.ls")), "EDIT.TXT", "GONE.TXT");

    // A file the exception list names is not reported; the others still are.
    writeFile(path("except.txt"), "[P:1]\n\\EDIT.TXT\n");
    result = crc32("action=verify,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls,vexcept=C:\\except.txt");
    EXPECT_NE(result.exitCode, 0) << result.output;
    const std::string report = readFile(path("disk.ls"));
    EXPECT_FALSE(has(report, "EDIT.TXT")) << report;
    EXPECT_TRUE(has(report, "New file found\n\\NEW.TXT\n")) << report;
}

TEST_F(Crc32List, PartitionListNamesEditedNewAndMissingFiles)
{
    ProgramResult result = crc32("action=pcreate,src=1:2,crcfile=C:\\part.crc,vlist=C:\\part.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("part.crc"));
    EXPECT_EQ(list.rfind("[Tovra CRC32 text file]\n[Partition: 2, Sysid: 1]\n", 0), 0u) << list;
    EXPECT_FALSE(has(list, "[Partition: 1")) << list;

    result = crc32("action=pverify,src=1:2,crcfile=C:\\part.crc:2,vlist=C:\\part.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectNoDifference(readFile(path("part.ls")), {"[Verifying partition 2, type: 1]"});

    change(kSecond, "OTHER.BIN", 900, "SMALL.TXT");
    result = crc32("action=pverify,src=1:2,crcfile=C:\\part.crc:2,vlist=C:\\part.ls");
    expectNamed(result, readFile(path("part.ls")), "OTHER.BIN", "SMALL.TXT");
}

TEST_F(Crc32List, ImageListMatchesTheDiskAndNamesEditedNewAndMissingFiles)
{
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=dcreate,src=C:\\a.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=create,src=1,crcfile=C:\\disk.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readFile(path("image.crc")), readFile(path("disk.crc")))
        << "the image's list differs from its disk's";

    result = crc32("action=dverify,src=C:\\a.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectNoDifference(readFile(path("image.ls")),
                       {"[Verifying partition 1, type: 6]", "[Verifying partition 2, type: 1]"});

    change(kFirst, "EDIT.TXT", 5000, "GONE.TXT");
    result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\b.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=dverify,src=C:\\b.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    expectNamed(result, readFile(path("image.ls")), "EDIT.TXT", "GONE.TXT");
}

// Each operation on an image writes its line to the operation log under its
// own name, as the operations on a disk do.
TEST_F(Crc32List, EachImageOperationLogsItsStatisticsLine)
{
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const struct {
        std::string command;
        const char* line;
    } cases[] = {
        {"-chkimg,C:\\a.tov", "CheckImageIntegrity|"},
        {"-crc32,action=dcreate,src=C:\\a.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls", "CRC32CreateFromImage|"},
        {"-crc32,action=dverify,src=C:\\a.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls", "CRC32VerifyImage|"},
    };
    for (const auto& c : cases) {
        result = program({"-LOGT", "-LOG=TovraOperationLog", c.command});
        ASSERT_EQ(result.exitCode, 0) << c.command << '\n' << result.output;
        const std::size_t at = result.output.find(c.line);
        ASSERT_NE(at, std::string::npos) << c.command << '\n' << result.output;
        const std::string line = result.output.substr(at, result.output.find('\n', at) - at);
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 10) << line;
    }
}

TEST_F(Crc32List, NtfsVolumeHasOneCrcLineThatAChangedFileMakesDiffer)
{
    makeDisk("mixed.img", mbrDisk());
    describe({path("mixed.img").string()});
    ProgramResult result = crc32("action=create,src=1,crcfile=C:\\mixed.crc,vlist=C:\\mixed.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("mixed.crc"));
    const std::size_t section = list.find("[Partition: 3, Sysid: 7]\nNTFS CRC = ");
    ASSERT_NE(section, std::string::npos) << list;
    EXPECT_TRUE(has(list, "[Partition: 4, Sysid: 218]\n")) << list;

    result = crc32("action=verify,src=1,crcfile=C:\\mixed.crc,vlist=C:\\mixed.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectNoDifference(readFile(path("mixed.ls")),
                       {"[Verifying partition 3, type: 7]", "[Verifying partition 4, type: 218]"});
    EXPECT_FALSE(has(readFile(path("mixed.ls")), "NTFS Volume contents differ"));

    rewriteNtfsFile();
    result = crc32("action=verify,src=1,crcfile=C:\\mixed.crc,vlist=C:\\mixed.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Tovra Batch mode CRC32 operation failed.")) << result.output;
    EXPECT_TRUE(has(readFile(path("mixed.ls")), "NTFS Volume contents differ")) << readFile(path("mixed.ls"));
}

TEST_F(Crc32List, ImageNtfsPartitionIsListedLikeItsDiskAndAChangedFileMakesItDiffer)
{
    makeDisk("mixed.img", mbrDisk());
    describe({path("mixed.img").string()});
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\mixed.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=dcreate,src=C:\\mixed.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("image.crc"));
    EXPECT_TRUE(has(list, "[Partition: 1, Sysid: 6]\n")) << list;
    EXPECT_TRUE(has(list, "[Partition: 3, Sysid: 7]\nNTFS CRC = ")) << list;
    result = crc32("action=create,src=1,crcfile=C:\\disk.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(list, readFile(path("disk.crc"))) << "the image's list differs from its disk's";

    result = crc32("action=dverify,src=C:\\mixed.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectNoDifference(readFile(path("image.ls")),
                       {"[Verifying partition 1, type: 6]", "[Verifying partition 3, type: 7]"});
    EXPECT_FALSE(has(readFile(path("image.ls")), "contents differ")) << readFile(path("image.ls"));
    EXPECT_TRUE(has(result.output, "Found 0 difference(s)")) << result.output;

    rewriteNtfsFile();
    result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\changed.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=dverify,src=C:\\changed.tov,crcfile=C:\\image.crc,vlist=C:\\image.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Tovra Batch mode CRC32 operation failed.")) << result.output;
    const std::string report = readFile(path("image.ls"));
    EXPECT_TRUE(has(report, "[Verifying partition 3, type: 7]\n" + std::string(79, '*') + "\nNTFS Image contents differ"))
        << report;
    EXPECT_FALSE(has(report, "File Missing:")) << report;
}

// The disk's list verifies its copy and its restore onto a UEFI machine,
// onto 512- and 4096-byte sectors, which make the disk GPT with the EFI
// system and reserved partitions in front: each listed volume is matched to
// the partition it went to, the two new ones are not looked for. An image
// of the converted copy verifies against the list too, and a file changed
// on the copy is still named.
TEST_F(Crc32List, ConvertedCopyAndRestoreVerifyAgainstTheSourcesList)
{
    if (!shellOk("command -v sfdisk sgdisk losetup >/dev/null"))
        GTEST_SKIP() << "sfdisk, sgdisk or losetup is not installed";
    ProgramResult result = crc32("action=create,src=1,crcfile=C:\\disk.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    fs::create_directories(path("fw"));
    const std::vector<std::string> banners{"[Verifying partition 1, type: 6]", "[Verifying partition 2, type: 1]"};
    for (const std::uint64_t sector : {kSector, std::uint64_t{4096}}) {
        SCOPED_TRACE(sector);
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"\ndisk 1 \"" +
                                         path("destination.img").string() + "\" sector=" + std::to_string(sector) +
                                         "\nvolume C: dir=\"" + folder_.path().string() + "\"\nfirmware \"" +
                                         path("fw").string() + "\"\n");
        // A table tool on the destination, through a loop device of its sectors.
        const auto tool = [&](const char* name, const char* option) {
            const SectorLoop loop(path("destination.img"), sector);
            if (loop.device().empty())
                return std::string();
            return runTool({name, option, loop.device()}).output;
        };
        for (const char* clone : {"-clone,mode=copy,src=1,dst=2", "-clone,mode=load,src=C:\\s.tov,dst=2"}) {
            SCOPED_TRACE(clone);
            folder_.makeImage("destination.img", 400u << 20);
            result = program({"-sure", clone});
            ASSERT_EQ(result.exitCode, 0) << result.output;
            const std::vector<DumpRow> rows = dumpRows(tool("sfdisk", "-d"));
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[0].type, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
            EXPECT_EQ(rows[1].type, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
            const std::string verified = tool("sgdisk", "-v");
            EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;

            result = crc32("action=verify,src=2,crcfile=C:\\disk.crc,vlist=C:\\copy.ls");
            ASSERT_EQ(result.exitCode, 0) << result.output;
            expectNoDifference(readFile(path("copy.ls")), banners);
        }

        fs::remove(path("copy.tov"));
        result = program({"-z1", "-clone,mode=create,src=2,dst=C:\\copy.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = crc32("action=dverify,src=C:\\copy.tov,crcfile=C:\\disk.crc,vlist=C:\\image.ls");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectNoDifference(readFile(path("image.ls")), banners);

        // The FAT12 is the copy's fourth partition now.
        const std::uint64_t fat12 = dumpRows(tool("sfdisk", "-d")).at(3).start;
        writeFile(path("edited"), randomBytes(900, 98));
        std::string out;
        ASSERT_TRUE(shellOk("mcopy -o -i " + quoted(path("destination.img")) + "@@" + std::to_string(fat12 * sector) +
                                " " + quoted(path("edited")) + " ::/OTHER.BIN 2>&1",
                            &out))
            << out;
        result = crc32("action=verify,src=2,crcfile=C:\\disk.crc,vlist=C:\\copy.ls");
        EXPECT_NE(result.exitCode, 0) << result.output;
        const std::string report = readFile(path("copy.ls"));
        EXPECT_TRUE(
            has(report, "[Verifying partition 2, type: 1]\n" + std::string(79, '*') + "\nCrc difference: Old: "))
            << report;
        EXPECT_TRUE(has(report, "\n\\OTHER.BIN\n")) << report;
        EXPECT_FALSE(has(report, "SMALL.TXT")) << report;
    }
}

TEST_F(Crc32List, MissingOrDamagedListIsAClearError)
{
    ProgramResult result = crc32("action=verify,src=1,crcfile=C:\\none.crc,vlist=C:\\none.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Cannot open CRC file")) << result.output;

    result = crc32("action=create,src=1,crcfile=C:\\disk.crc");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("disk.crc"));
    // A list that ends before the second partition's section.
    writeFile(path("cut.crc"), list.substr(0, list.find("[Partition: 2")));
    result = crc32("action=verify,src=1,crcfile=C:\\cut.crc,vlist=C:\\cut.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Not enough partitions in CRC file")) << result.output;
    // The same list against an image of the disk: the image's integrity error.
    result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = crc32("action=dverify,src=C:\\a.tov,crcfile=C:\\cut.crc,vlist=C:\\cuti.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Not enough partitions in CRC file")) << result.output;
    EXPECT_TRUE(has(result.output, "Image file error: Image file failed integrity test")) << result.output;

    // An entry line blank in its name columns, as no list of a FAT volume holds.
    std::string blank = list;
    blank.insert(blank.find("\n\\\n") + 3, std::string(20, ' ') + "2026-01-01          0             5 \n");
    writeFile(path("blank.crc"), blank);
    result = crc32("action=verify,src=1,crcfile=C:\\blank.crc,vlist=C:\\blank.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Bad file name")) << result.output;

    writeFile(path("bad.crc"), std::string("[Tovra CRC32 text file]\n") + std::string(5000, '\xff') + "\n");
    result = crc32("action=verify,src=1,crcfile=C:\\bad.crc,vlist=C:\\bad.ls");
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_TRUE(has(result.output, "Volume contents differ during crc32 verify")) << result.output;
}

} // namespace
} // namespace Tovra::Testing
