// FAT partitions captured, restored and copied file by file as a user runs
// the program: volumes made by mkfs.fat and filled with mtools, the
// results checked with fsck.fat and read back file by file with mtools.
#include "ProgramRun.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

// Wraps the path in single quotes so that the shell takes spaces and backslashes literally. The
// path itself must hold no single quote.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Runs the command through sh and returns whether it ended with code 0. The appended 2>&1 puts
// error text into output too, which is why callers stream out into their assertions. In a pipeline
// both the redirection and the exit code belong to the last command.
bool shell(const std::string& command, std::string* output = nullptr)
{
    const ProgramResult result = runTool({"sh", "-c", command + " 2>&1"});
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

// Drops the exit code: a command that fails yields its error text, which then shows up in the
// comparison or search made on the result.
std::string shellOutput(const std::string& command)
{
    return runTool({"sh", "-c", command + " 2>&1"}).output;
}

void writeFile(const fs::path& path, const std::string& data)
{
    // The stream closes when the function returns, so the bytes are on disk before the next mcopy
    // reads them.
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A linear congruential generator whose bytes depend on size and seed alone, so a test can make
// the same content again instead of keeping it. Bits 16 to 23 are taken because the low bits of
// such a generator repeat after short periods. With seed 1 the first state is 0x41C67EA6 and the
// first byte 0xC6.
std::string noise(std::size_t size, std::uint32_t seed)
{
    std::string data(size, '\0');
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return data;
}

// Compressible counterpart to noise(). Each line ends in its own offset: the first is 52 bytes
// long, so the second ends in 52. The final resize cuts the last line wherever the size falls.
std::string text(std::size_t size)
{
    std::string data;
    while (data.size() < size)
        data += "every file of the volume travels on its own, line " + std::to_string(data.size()) + "\n";
    data.resize(size);
    return data;
}

// A partition's sectors as sfdisk lists them.
struct Slot {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string type;
};

// Reads the table back from the dump of sfdisk, where a partition line looks like "src.img1 :
// start= 2048, size= 81920, type=c". Header lines have no "start=" and are passed over. If sfdisk
// lists no partition the result is empty, and the at(0) of the callers throws, which fails the
// test.
std::vector<Slot> slotsOf(const fs::path& disk)
{
    std::vector<Slot> slots;
    std::istringstream lines(runTool({"sfdisk", "-d", disk.string()}).output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("start=");
        if (start == std::string::npos)
            continue;
        Slot slot;
        // stoull skips the padding after the equals sign and stops at the comma, so the number
        // needs no trimming.
        slot.start = std::stoull(line.substr(start + 6));
        slot.size = std::stoull(line.substr(line.find("size=") + 5));
        std::string type = line.substr(line.find("type=") + 5);
        // Cuts off what may follow the type, such as ", bootable". Without a comma or space
        // find_first_of gives npos and the whole rest is kept.
        slot.type = type.substr(0, type.find_first_of(", "));
        slots.push_back(slot);
    }
    return slots;
}

class FatCopyRun : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp at the first tool that is missing, and the test body is then
    // not run.
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "mdir", "mattrib", "mmd", "mdel", "dd"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        // The directory behind volume C: in machine.txt, so an image the program writes to
        // C:\fat.tov is found at c/fat.tov.
        fs::create_directory(folder_.file("c"));
    }

    fs::path path(const std::string& name) const { return folder_.file(name); }

    // A disk of one partition of sectors sectors (type id), unformatted.
    fs::path disk(const std::string& name, std::uint64_t sectors, const std::string& id)
    {
        // 2048 sectors lie in front of the partition and 1 MiB behind it. For 81920 sectors that
        // makes 1 + 40 + 1 = 42 MiB.
        const fs::path image = folder_.makeImage(name, (2048 + sectors) * 512 + kMib);
        const ProgramResult table =
            runTool({"sfdisk", "-q", image.string()}, "label: dos\n2048," + std::to_string(sectors) + "," + id + "\n");
        // EXPECT rather than ASSERT, since ASSERT macros can be used only in functions that return
        // void.
        EXPECT_EQ(table.exitCode, 0) << table.output;
        return image;
    }

    // The source volume: mkfs.fat of the kind over the partition, then long
    // names, nested directories, empty, large and fragmented files, and
    // read-only and hidden attributes.
    void makeVolume(const fs::path& image, int bits, const std::string& more = {})
    {
        const Slot slot = slotsOf(image).at(0);
        // The volume is built in a file of its own, exactly as long as the partition, and moved
        // into the disk image at the end. The start sector goes to mkfs.fat as the count of hidden
        // sectors, so the boot sector fits its later place.
        const fs::path part = path("part.img");
        fs::remove(part);
        folder_.makeImage("part.img", slot.size * 512);
        std::string out;
        ASSERT_TRUE(shell("mkfs.fat -F " + std::to_string(bits) + " -n TOVRAVOL -h " + std::to_string(slot.start) +
                              " " + more + " " + quoted(part),
                          &out))
            << out;
        // -m keeps the modification time of the host file, which makes the dates part of what
        // contents() compares.
        const std::string m = "mcopy -m -i " + quoted(part) + " ";
        writeFile(path("small.txt"), "hello\n");
        writeFile(path("empty.txt"), "");
        // Noise does not compress, so this file keeps its size in an image. Size and seed are
        // repeated in the flipped byte test, which looks for this data; change them together. What
        // stays on the volume is 700 + 400 + 20 + 90 KiB, about 1.2 MiB. That fits the smallest
        // source of 4 MiB and stays under the half of it that the capture test allows.
        writeFile(path("big.bin"), noise(700 * 1024, 7));
        writeFile(path("text.txt"), text(400 * 1024));
        writeFile(path("a.bin"), noise(20 * 1024, 1));
        writeFile(path("b.bin"), noise(20 * 1024, 2));
        writeFile(path("frag.bin"), noise(90 * 1024, 3));
        ASSERT_TRUE(shell(m + quoted(path("small.txt")) + " " + quoted(path("empty.txt")) + " " +
                              quoted(path("big.bin")) + " ::/", &out))
            << out;
        // The parent is named before its child, as mmd creates them in that order. The backslash
        // keeps the space within one shell word.
        ASSERT_TRUE(shell("mmd -i " + quoted(part) + " ::/Documents ::/Documents/Deeper\\ Level", &out)) << out;
        ASSERT_TRUE(shell(m + quoted(path("text.txt")) + " '::/Documents/A rather long file name.txt'", &out)) << out;
        ASSERT_TRUE(shell(m + quoted(path("small.txt")) + " '::/Documents/Deeper Level/nested.txt'", &out)) << out;
        // A gap between two files, then a file larger than the gap.
        ASSERT_TRUE(shell(m + quoted(path("a.bin")) + " " + quoted(path("b.bin")) + " ::/", &out)) << out;
        // Frees the 20 KiB in front of b.bin and leaves a deleted entry in the root directory, so
        // the source has more than live entries to walk.
        ASSERT_TRUE(shell("mdel -i " + quoted(part) + " ::/a.bin", &out)) << out;
        ASSERT_TRUE(shell(m + quoted(path("frag.bin")) + " ::/Documents/", &out)) << out;
        ASSERT_TRUE(shell("mattrib -i " + quoted(part) + " +r ::/small.txt", &out)) << out;
        ASSERT_TRUE(shell("mattrib -i " + quoted(part) + " +h ::/Documents/frag.bin", &out)) << out;
        // Start sector 2048 at 512 bytes each puts the volume 1 MiB into the disk. Without
        // conv=notrunc dd would cut off the disk image behind the volume.
        ASSERT_TRUE(shell("dd if=" + quoted(part) + " of=" + quoted(image) + " bs=512 seek=" +
                              std::to_string(slot.start) + " conv=notrunc status=none",
                          &out))
            << out;
        fs::remove(part);
    }

    // The first partition of the disk as a file of its own.
    fs::path extract(const fs::path& image, const std::string& name)
    {
        const Slot slot = slotsOf(image).at(0);
        const fs::path part = path(name);
        fs::remove(part);
        // count stops at the end of the partition, so the spare MiB behind it stays out of the
        // extracted volume.
        shell("dd if=" + quoted(image) + " of=" + quoted(part) + " bs=512 skip=" + std::to_string(slot.start) +
              " count=" + std::to_string(slot.size) + " status=none");
        return part;
    }

    // What a user sees of the volume: the tree with sizes, dates, long
    // names and attributes, and every file's bytes.
    std::string contents(const fs::path& part)
    {
        std::string listing;
        std::istringstream lines(shellOutput("mdir -/ -a -i " + quoted(part) + " ::/"));
        // Free space and serial number belong to the volume and not to its files. They may differ
        // between source and destination, so their lines are left out.
        for (std::string line; std::getline(lines, line);)
            if (line.find("bytes free") == std::string::npos && line.find("Serial") == std::string::npos)
                listing += line + "\n";
        listing += shellOutput("mattrib -/ -i " + quoted(part) + " ::/");
        // The brief listing gives one full path per line, with a slash at the end of directories.
        // Those have no bytes to hash and are skipped below.
        std::istringstream names(shellOutput("mdir -/ -b -a -i " + quoted(part) + " ::/"));
        for (std::string name; std::getline(names, name);) {
            if (name.empty() || name.back() == '/')
                continue;
            // The quotes are needed for names with spaces, such as "A rather long file name.txt".
            // An empty file contributes the hash of no input, so it is compared like the others.
            listing += name + " " + shellOutput("mtype -i " + quoted(part) + " '" + name + "' | sha256sum");
        }
        return listing;
    }

    // -n keeps fsck.fat from changing the volume. Its text is searched as well, so a report of
    // differing copies or orphans fails the test whatever the exit code.
    void expectClean(const fs::path& part)
    {
        std::string out;
        EXPECT_TRUE(shell("fsck.fat -n " + quoted(part), &out)) << out;
        EXPECT_EQ(out.find("differ"), std::string::npos) << out;
        EXPECT_EQ(out.find("orphan"), std::string::npos) << out;
    }

    // Disks are numbered from 0 in machine.txt but from 1 on the command line: the first name
    // given becomes "disk 0" and is addressed as src=1. Must be called before run().
    void describe(const std::vector<std::string>& disks)
    {
        std::string text = "volume C: dir=c\n";
        for (std::size_t i = 0; i < disks.size(); ++i)
            text += "disk " + std::to_string(i) + " " + disks[i] + "\n";
        folder_.write("machine.txt", text);
    }

    ProgramResult run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "-batch");
        return folder_.run(arguments);
    }

    ProgramFolder folder_;
};

// One row of the route table. Sectors are 512 bytes, so 40960 stands for 20 MiB.
struct Route {
    const char* name;
    int bits;
    std::uint64_t sourceSectors;
    const char* sourceId;
    std::uint64_t destinationSectors;
    const char* destinationId;
    // Given to the capture in full; the check and the restore get just the -PWD ones. Not used by
    // direct routes.
    std::vector<std::string> switches;
    bool direct; // partition to partition, no image
    // The FAT width expected after the restore. In the table it goes with destinationId and not
    // with bits: a FAT16 source put onto a partition of type c is expected as FAT32.
    int destinationBits;
};

// Found by googletest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}

class FatRoute : public FatCopyRun, public ::testing::WithParamInterface<Route> {};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. A FAT32 volume needs at least 65525 clusters, which 69632 sectors still offer with
// clusters of one sector.
const Route kRoutes[] = {
    {"Fat12SameSize", 12, 8192, "1", 8192, "1", {}, false, 12},
    {"Fat16SameSize", 16, 40960, "6", 40960, "6", {}, false, 16},
    {"Fat32SameSize", 32, 81920, "c", 81920, "c", {}, false, 32},
    {"Fat16OntoLarger", 16, 40960, "6", 81920, "6", {"-z1"}, false, 16},
    {"Fat32OntoSmaller", 32, 81920, "c", 69632, "c", {"-z9"}, false, 32},
    {"Fat16OntoSmaller", 16, 40960, "6", 16384, "6", {}, false, 16},
    {"Fat32WithPassword", 32, 81920, "c", 81920, "c", {"-z1", "-PWD=SECRET1"}, false, 32},
    {"Fat16ToFat32", 16, 40960, "6", 81920, "c", {}, false, 32},
    {"Fat32ToFat16", 32, 81920, "c", 40960, "6", {}, false, 16},
    {"Fat16PartitionToPartition", 16, 40960, "6", 61440, "6", {}, true, 16},
    {"Fat32PartitionToPartition", 32, 81920, "c", 69632, "c", {}, true, 32},
};

TEST_P(FatRoute, FilesNamesAttributesAndDatesSurvive)
{
    const Route& r = GetParam();
    const fs::path source = disk("src.img", r.sourceSectors, r.sourceId);
    makeVolume(source, r.bits);
    // Partitioned but not formatted, so a file system found there later was put there by the
    // program.
    const fs::path destination = disk("dst.img", r.destinationSectors, r.destinationId);
    describe({"src.img", "dst.img"});
    // Taken after makeVolume and before the first run, so that a change by the program is what it
    // would reveal.
    const std::string before = shellOutput("sha256sum " + quoted(source));

    if (r.direct) {
        const ProgramResult copy = run({"-clone,mode=pcopy,src=1:1,dst=2:1"});
        ASSERT_EQ(copy.exitCode, 0) << copy.output;
    } else {
        std::vector<std::string> capture = r.switches;
        capture.push_back("-clone,mode=pcreate,src=1:1,dst=C:\\fat.tov");
        const ProgramResult created = run(capture);
        ASSERT_EQ(created.exitCode, 0) << created.output;
        // Only the files travel: far less than the partition.
        EXPECT_LT(fs::file_size(path("c/fat.tov")), r.sourceSectors * 512 / 2);
        std::vector<std::string> check;
        std::vector<std::string> restore;
        // rfind with position 0 tests for a prefix. Of {"-z1", "-PWD=SECRET1"} the check and the
        // restore receive the password and not the compression level.
        for (const std::string& s : r.switches)
            if (s.rfind("-PWD", 0) == 0)
                check.push_back(s), restore.push_back(s);
        check.push_back("-chkimg,C:\\fat.tov");
        const ProgramResult checked = run(check);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        restore.push_back("-clone,mode=pload,src=C:\\fat.tov:1,dst=2:1");
        const ProgramResult restored = run(restore);
        ASSERT_EQ(restored.exitCode, 0) << restored.output;
    }
    EXPECT_EQ(shellOutput("sha256sum " + quoted(source)), before) << "the source was written to";

    const fs::path want = extract(source, "want.img");
    const fs::path got = extract(destination, "got.img");
    expectClean(got);
    // Files are compared, not sectors, because size, layout and even FAT width may differ between
    // the two volumes.
    EXPECT_EQ(contents(got), contents(want));
    const std::string info = shellOutput("fsck.fat -v -n " + quoted(got));
    EXPECT_NE(info.find(std::to_string(r.destinationBits) + " bit entries"), std::string::npos) << info;
    EXPECT_EQ(runTool({"sfdisk", "--verify", destination.string()}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, FatRoute, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

TEST_F(FatCopyRun, DiskCaptureKeepsOnlyTheUsedClustersAndRestoresOntoALargerDisk)
{
    const fs::path source = disk("src.img", 81920, "c");
    makeVolume(source, 32);
    // No partition table is made here: the load has to write one, and extract() depends on finding
    // it.
    folder_.makeImage("dst.img", 96 * kMib);
    describe({"src.img", "dst.img"});
    const ProgramResult created = run({"-clone,mode=create,src=1,dst=C:\\disk.tov"});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    EXPECT_LT(fs::file_size(path("c/disk.tov")), 4 * kMib);
    const ProgramResult restored = run({"-clone,mode=load,src=C:\\disk.tov,dst=2"});
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    const fs::path got = extract(path("dst.img"), "got.img");
    expectClean(got);
    EXPECT_EQ(contents(got), contents(extract(source, "want.img")));
}

TEST_F(FatCopyRun, FilesThatDoNotFitFailTheRestore)
{
    const fs::path source = disk("src.img", 40960, "6");
    makeVolume(source, 16);
    // 2048 sectors are 1 MiB, less than the 1.2 MiB of files that makeVolume leaves.
    disk("dst.img", 2048, "6");
    describe({"src.img", "dst.img"});
    // The capture has to succeed, or the failure below would say nothing about room on the target.
    ASSERT_EQ(run({"-clone,mode=pcreate,src=1:1,dst=C:\\fat.tov"}).exitCode, 0);
    const ProgramResult restored = run({"-clone,mode=pload,src=C:\\fat.tov:1,dst=2:1"});
    EXPECT_NE(restored.exitCode, 0) << restored.output;
    EXPECT_NE(restored.output.find("Not enough room on target partition"), std::string::npos) << restored.output;
}

TEST_F(FatCopyRun, AFlippedByteInAFileFailsTheCheckAndTheRestore)
{
    const fs::path source = disk("src.img", 40960, "6");
    makeVolume(source, 16);
    disk("dst.img", 40960, "6");
    describe({"src.img", "dst.img"});
    ASSERT_EQ(run({"-clone,mode=pcreate,src=1:1,dst=C:\\fat.tov"}).exitCode, 0);
    // Somewhere inside big.bin's data.
    std::string bytes = TestSupport::fileContent(path("c/fat.tov"));
    // Opening for both reading and writing keeps the content; out alone would empty the image.
    std::fstream image(path("c/fat.tov"), std::ios::in | std::ios::out | std::ios::binary);
    // 64 bytes from offset 100000 of big.bin, made again from its seed. They can be found in the
    // image because the capture above asks for no compression.
    const std::string marker = noise(700 * 1024, 7).substr(100000, 64);
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    image.seekp(static_cast<std::streamoff>(at + 10));
    // Flipping one bit guarantees a different byte: 0x41 would become 0x61, for instance.
    image.put(static_cast<char>(bytes[at + 10] ^ 0x20));
    image.close();

    const ProgramResult checked = run({"-chkimg,C:\\fat.tov"});
    EXPECT_NE(checked.exitCode, 0) << checked.output;
    const ProgramResult restored = run({"-clone,mode=pload,src=C:\\fat.tov:1,dst=2:1"});
    EXPECT_NE(restored.exitCode, 0) << restored.output;
    EXPECT_NE(restored.output.find("CRC32"), std::string::npos) << restored.output;
}

TEST_F(FatCopyRun, AFileShorterThanItsSizeStopsABatchCaptureUnlessForced)
{
    const fs::path source = disk("src.img", 40960, "6");
    makeVolume(source, 16);
    describe({"src.img"});
    // big.bin's chain ends after its first cluster, in both FATs.
    const fs::path part = extract(source, "part.img");
    const std::string chain = shellOutput("mshowfat -i " + quoted(part) + " ::/big.bin");
    // mshowfat prints the clusters of the file in angle brackets, and the number after the first
    // bracket is where the chain starts.
    const unsigned first = static_cast<unsigned>(std::stoul(chain.substr(chain.find('<') + 1)));
    std::fstream io(part, std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t boot[512];
    io.read(reinterpret_cast<char*>(boot), sizeof boot);
    // Little-endian fields of a FAT16 boot sector: reserved sectors at 14, number of FATs at 16,
    // sectors per FAT at 22.
    const unsigned reserved = boot[14] | (boot[15] << 8);
    const unsigned perFat = boot[22] | (boot[23] << 8);
    for (unsigned f = 0; f < boot[16]; ++f) {
        // A FAT16 entry takes two bytes, and 0xFFFF ends a chain. With 4 reserved sectors, 160
        // sectors per FAT and first cluster 5, the entry in the second FAT lies at (4 + 160) * 512
        // + 10 = 83978. The directory entry keeps its 700 KiB, which is the mismatch the capture
        // must notice.
        io.seekp(static_cast<std::streamoff>((reserved + f * perFat) * 512 + first * 2));
        io.write("\xFF\xFF", 2);
    }
    // Flushes the change, which dd reads through the file below.
    io.close();
    const Slot slot = slotsOf(source).at(0);
    ASSERT_TRUE(shell("dd if=" + quoted(part) + " of=" + quoted(source) + " bs=512 seek=" +
                      std::to_string(slot.start) + " conv=notrunc status=none"));

    const ProgramResult refused = run({"-clone,mode=pcreate,src=1:1,dst=C:\\fat.tov"});
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("BIG.BIN size is less than reported size"), std::string::npos) << refused.output;
    const ProgramResult forced = run({"-FRO", "-clone,mode=pcreate,src=1:1,dst=C:\\fat.tov"});
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_NE(forced.output.find("shorter than its reported size"), std::string::npos) << forced.output;
}

} // namespace
} // namespace Tovra::Testing
