// The partitioning scheme of a disk restore or copy chosen for the computer
// it runs on, as a user runs it ("-batch -sure", a machine description with
// a firmware folder for UEFI and without for BIOS): an MBR disk becomes GPT
// with an EFI system and a Microsoft reserved partition on UEFI; a GPT disk
// captured on UEFI becomes MBR on BIOS, without its reserved partition,
// while its partitions fit the four MBR slots; -NOCONVERT keeps the table,
// and nothing changes where no conversion applies. Judged by sfdisk,
// sgdisk -v and the filesystem checkers; disks on which GRUB was installed
// still boot to its menu under SeaBIOS where no conversion was made.
#include "ImagingRun.h"
#include "SectorLoop.h"
#include "SfdiskDump.h"
#include "TestSupport/SerialLine.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipCode = 77;
constexpr std::uint64_t kMib = 1024 * 1024;
// The source and its 228 MiB of new system partitions fit.
constexpr std::uint64_t kDestinationBytes = 512 * kMib;

const char* const kEfiSystem = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char* const kReserved = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";

// The partitions of a source: what fills each (fat, ext4 or random bytes),
// its size in MiB and its sgdisk type code (MBR: sfdisk's).
struct Part {
    const char* fill;
    std::uint64_t mib;
    const char* type;
};

using Row = DumpRow;

class SchemeConversion : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"sfdisk", "sgdisk", "mkfs.fat", "fsck.fat", "mkfs.ext4", "e2fsck"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        fs::create_directories(path("fw"));
    }

    // source.img of 64 MiB: its partitions one after another from sector 2048.
    void makeSource(bool gpt, const std::vector<Part>& parts)
    {
        const fs::path source = folder_.makeImage("source.img", 64 * kMib);
        std::vector<std::string> command = {"sgdisk", "-o"};
        std::string table = "label: dos\n";
        std::uint64_t start = 2048;
        std::vector<std::uint64_t> starts;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const std::uint64_t sectors = parts[i].mib * kMib / kSector;
            command.insert(command.end(),
                           {"-n", n + ":" + std::to_string(start) + ":" + std::to_string(start + sectors - 1), "-t",
                            n + ":" + parts[i].type});
            table += "start=" + std::to_string(start) + ", size=" + std::to_string(sectors) +
                     ", type=" + parts[i].type + "\n";
            starts.push_back(start);
            start += sectors;
        }
        command.push_back(source.string());
        const ProgramResult made = gpt ? runTool(command) : runTool({"sfdisk", "-q", source.string()}, table);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const fs::path part = folder_.makeImage("part.img", parts[i].mib * kMib);
            const std::string fill = parts[i].fill;
            if (fill == "fat")
                ASSERT_TRUE(shellOk("mkfs.fat -F 16 -n SAMPLEFAT " + quoted(part)));
            else if (fill == "ext4")
                ASSERT_TRUE(shellOk("mkdir -p " + quoted(path("tree")) + " && echo ext > " +
                                    quoted(path("tree/e.txt")) + " && mkfs.ext4 -q -F -d " + quoted(path("tree")) +
                                    " " + quoted(part)));
            else
                writeFile(part, randomBytes(parts[i].mib * kMib, static_cast<unsigned>(i + 7)));
            copySectors(part, 0, source, starts[i], parts[i].mib * kMib / kSector);
            fs::remove(part);
        }
    }

    // source.img and destination.img (of destinationSector_ bytes per
    // sector) as disks 1 and 2, on a UEFI computer (the firmware folder) or
    // a BIOS one.
    void machine(bool uefi)
    {
        const std::string sector =
            destinationSector_ == kSector ? std::string() : " sector=" + std::to_string(destinationSector_);
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"\ndisk 1 \"" +
                                         path("destination.img").string() + "\"" + sector + "\nvolume C: dir=\"" +
                                         folder_.path().string() + "\"\n" +
                                         (uefi ? "firmware \"" + path("fw").string() + "\"\n" : std::string()));
    }

    // C:\s.tov of the source captured on that computer.
    void capture(bool uefi)
    {
        folder_.makeImage("destination.img", kDestinationBytes);
        machine(uefi);
        const ProgramResult result = program({"-sure", "-clone,mode=create,src=1,dst=C:\\s.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // The restore (or copy) onto a blank destination on that computer.
    void restore(bool uefi, const std::string& clone, const std::vector<std::string>& more = {})
    {
        folder_.makeImage("destination.img", kDestinationBytes);
        machine(uefi);
        std::vector<std::string> switches = {"-sure", clone};
        switches.insert(switches.end(), more.begin(), more.end());
        const ProgramResult result = program(switches);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // A table tool's output for the destination, through a loop device of
    // its sector size unless that is 512.
    std::string tableTool(std::vector<std::string> command) const
    {
        std::unique_ptr<SectorLoop> loop;
        if (destinationSector_ != kSector)
            loop = std::make_unique<SectorLoop>(path("destination.img"), destinationSector_);
        command.push_back(loop ? loop->device() : path("destination.img").string());
        return runTool(command).output;
    }
    // The destination's label ("dos" or "gpt") and its partitions, in its sectors.
    std::string label() const { return dumpLabel(tableTool({"sfdisk", "-d"})); }
    std::vector<Row> partitions() const { return dumpRows(tableTool({"sfdisk", "-d"})); }

    // The checker passes on the partition's sectors.
    void expectChecked(const Row& row, const std::string& checker)
    {
        const fs::path part = path("check.img");
        const std::uint64_t scale = destinationSector_ / kSector;
        copySectors(path("destination.img"), row.start * scale, part, 0, row.sectors * scale);
        std::string out;
        EXPECT_TRUE(shellOk(checker + " " + quoted(part), &out)) << checker << " at " << row.start << ":\n" << out;
        fs::remove(part);
    }

    void expectValidTable(const std::string& wanted)
    {
        ASSERT_EQ(label(), wanted) << tableTool({"sfdisk", "-d"});
        if (wanted == "gpt") {
            const std::string verified = tableTool({"sgdisk", "-v"});
            EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
        } else {
            const std::string verified = tableTool({"sfdisk", "--verify"});
            EXPECT_NE(verified.find("No errors detected"), std::string::npos) << verified;
        }
    }

    std::uint64_t destinationSector_ = kSector;
};

const std::vector<Part> kMbrParts = {{"fat", 16, "e"}, {"ext4", 24, "83"}};
const std::vector<Part> kGptParts = {{"fat", 16, "EF00"}, {"random", 8, "0C01"}, {"ext4", 24, "8300"}};

// An MBR disk on a UEFI computer, restored and copied: GPT, the EFI system
// (100 MiB) and reserved (128 MiB) partitions first, the source's behind.
TEST_F(SchemeConversion, AnMbrDiskOnUefiBecomesGptWithTheSystemPartitions)
{
    ASSERT_NO_FATAL_FAILURE(makeSource(false, kMbrParts));
    ASSERT_NO_FATAL_FAILURE(capture(false));
    if (IsSkipped())
        return;
    for (const std::string clone : {"-clone,mode=load,src=C:\\s.tov,dst=2", "-clone,mode=copy,src=1,dst=2"}) {
        SCOPED_TRACE(clone);
        ASSERT_NO_FATAL_FAILURE(restore(true, clone));
        ASSERT_NO_FATAL_FAILURE(expectValidTable("gpt"));
        const std::vector<Row> rows = partitions();
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].type, kEfiSystem);
        EXPECT_EQ(rows[0].sectors, 100 * kMib / kSector);
        EXPECT_EQ(rows[1].type, kReserved);
        EXPECT_EQ(rows[1].sectors, 128 * kMib / kSector);
        EXPECT_GE(rows[2].start, rows[1].start + rows[1].sectors);
        expectChecked(rows[2], "fsck.fat -n");
        expectChecked(rows[3], "e2fsck -fn");
    }
}

// The same copy onto a disk of 4096-byte sectors: the system partitions
// keep their bytes, the FAT volume is rebuilt at the new sector size.
TEST_F(SchemeConversion, OnADiskOf4096ByteSectorsTheSystemPartitionsKeepTheirBytes)
{
    if (!toolAvailable("losetup") || SectorLoop(folder_.makeImage("probe.img", kMib), 4096).device().empty())
        GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
    destinationSector_ = 4096;
    ASSERT_NO_FATAL_FAILURE(makeSource(false, {{"fat", 32, "e"}}));
    ASSERT_NO_FATAL_FAILURE(restore(true, "-clone,mode=copy,src=1,dst=2"));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(expectValidTable("gpt"));
    const std::vector<Row> rows = partitions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, kEfiSystem);
    EXPECT_EQ(rows[0].sectors, 100 * kMib / 4096);
    EXPECT_EQ(rows[1].type, kReserved);
    EXPECT_EQ(rows[1].sectors, 128 * kMib / 4096);
    EXPECT_GE(rows[2].start, rows[1].start + rows[1].sectors);
    expectChecked(rows[2], "fsck.fat -n");
}

// Where no conversion applies, or -NOCONVERT refuses it, the source's
// scheme and partitions stay.
TEST_F(SchemeConversion, TheSourcesTableStaysWhereNoConversionIsMade)
{
    struct Case {
        const char* what;
        bool gpt;
        bool capturedOnUefi;
        bool restoredOnUefi;
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"MBR on BIOS", false, false, false, {}},
        {"MBR on UEFI with -NOCONVERT", false, false, true, {"-NOCONVERT"}},
        {"GPT of BIOS on BIOS", true, false, false, {}},
        {"GPT of UEFI on UEFI", true, true, true, {}},
        {"GPT of UEFI on BIOS with -NOCONVERT", true, true, false, {"-NOCONVERT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(makeSource(c.gpt, c.gpt ? kGptParts : kMbrParts));
        ASSERT_NO_FATAL_FAILURE(capture(c.capturedOnUefi));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(restore(c.restoredOnUefi, "-clone,mode=load,src=C:\\s.tov,dst=2", c.more));
        ASSERT_NO_FATAL_FAILURE(expectValidTable(c.gpt ? "gpt" : "dos"));
        const std::vector<Row> rows = partitions();
        ASSERT_EQ(rows.size(), c.gpt ? 3u : 2u);
        expectChecked(rows.front(), "fsck.fat -n");
        expectChecked(rows.back(), "e2fsck -fn");
        if (c.gpt) {
            EXPECT_EQ(rows[1].type, kReserved);
        }
    }
}

// A GPT disk captured on UEFI restored on BIOS: MBR while its partitions fit
// four slots, the reserved partition dropped (the batch answers yes to each
// question), a BIOS boot partition typed as data; six partitions stay GPT.
TEST_F(SchemeConversion, AGptDiskOfUefiOnBiosBecomesMbrWhenItsPartitionsFit)
{
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::string label;
        std::vector<std::string> types; // of the restored partitions
    };
    const Case cases[] = {
        {"three with the reserved one", kGptParts, "dos", {"ef", "83"}},
        {"five with the reserved one",
         {{"fat", 16, "EF00"},
          {"random", 8, "0C01"},
          {"ext4", 16, "8300"},
          {"random", 4, "8300"},
          {"random", 4, "8300"}},
         "dos",
         {"ef", "83", "83", "83"}},
        // A BIOS boot partition has no MBR type: it is kept as data.
        {"with a BIOS boot partition",
         {{"fat", 16, "EF00"}, {"ext4", 24, "8300"}, {"random", 1, "EF02"}},
         "dos",
         {"ef", "83", "da"}},
        {"six",
         {{"fat", 16, "EF00"},
          {"ext4", 16, "8300"},
          {"random", 4, "8300"},
          {"random", 4, "8300"},
          {"random", 4, "8300"},
          {"random", 4, "8300"}},
         "gpt",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(makeSource(true, c.parts));
        ASSERT_NO_FATAL_FAILURE(capture(true));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(restore(false, "-clone,mode=load,src=C:\\s.tov,dst=2"));
        ASSERT_NO_FATAL_FAILURE(expectValidTable(c.label));
        const std::vector<Row> rows = partitions();
        if (c.label == "gpt") {
            EXPECT_EQ(rows.size(), c.parts.size());
            continue;
        }
        ASSERT_EQ(rows.size(), c.types.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].type, c.types[i]) << i;
        expectChecked(rows[0], "fsck.fat -n");
        expectChecked(rows[1], "e2fsck -fn");
    }
}

// GRUB installed by its own tools: restored where no conversion is made
// (BIOS, and UEFI with -NOCONVERT), the disk still boots to its menu.
TEST_F(SchemeConversion, AGrubDiskKeptAsItWasStillBoots)
{
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    const fs::path script = fs::path(root != nullptr ? root : "") / "tests" / "EndToEnd" / "BootLoaderDisks.sh";
    if (root == nullptr || !fs::exists(script))
        GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR does not name the source tree";
    if (!toolAvailable("qemu-system-x86_64"))
        GTEST_SKIP() << "qemu-system-x86_64 is not installed";
    const std::string entry = "Tovra GRUB 2 by block lists";
    const ProgramResult made =
        runTool({"bash", script.string(), "grub2", path("source.img").string(), "blocklists", entry});
    if (made.exitCode == kSkipCode)
        GTEST_SKIP() << made.output;
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_NO_FATAL_FAILURE(capture(false));
    if (IsSkipped())
        return;
    for (const bool uefi : {false, true}) {
        SCOPED_TRACE(uefi ? "UEFI with -NOCONVERT" : "BIOS");
        ASSERT_NO_FATAL_FAILURE(restore(uefi, "-clone,mode=load,src=C:\\s.tov,dst=2",
                                        uefi ? std::vector<std::string>{"-NOCONVERT"} : std::vector<std::string>{}));
        ASSERT_NO_FATAL_FAILURE(expectValidTable("dos"));
        const fs::path log = path("serial.log");
        fs::remove(log);
        const ::TestSupport::SerialRun run = ::TestSupport::runUntilSerialShows(
            {"qemu-system-x86_64", "-accel", "tcg", "-m", "64", "-nodefaults", "-display", "none", "-no-reboot",
             "-monitor", "none", "-drive", "file=" + path("destination.img").string() + ",format=raw,if=ide", "-serial",
             "file:" + log.string()},
            log, entry, std::chrono::seconds(150));
        EXPECT_TRUE(run.shown) << "no GRUB menu; serial line:\n" << run.serial << run.messages;
    }
}

} // namespace
} // namespace Tovra::Testing
