/*
 * Builds partitioned disk images with command-line tools, runs the program on them and checks what
 * it leaves on the destination. A test first describes the disks, which writes machine.txt into
 * its folder, then runs switches through the program and hands the images to the expect methods.
 * Partitions travel between images and loose files by sector copies, with the tables read back
 * through sfdisk, so filesystems are made and inspected without mounting them. The working files
 * share one folder, which is also the program's drive C:, and fixed names such as got.img are
 * removed before reuse.
 */
#include "ImagingRun.h"
#include "TestSupport/FileContent.h"
#include "TestSupport/FileDigest.h"
#include "TestSupport/OwnMounts.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace Tovra::Testing {

namespace fs = std::filesystem;

namespace {


// Plain text that differs by seed and line number, so a misplaced block changes the digest. A
// one-digit seed gives 34890 bytes: 3000 lines of 8 fixed characters plus 10890 digits of the
// counter.
std::string text(unsigned seed)
{
    std::ostringstream out;
    for (unsigned i = 0; i < 3000; ++i)
        out << "line " << seed << ' ' << i << '\n';
    return out.str();
}

// The seed also changes the length, so files swapped between partitions cannot match. Seed 1 gives
// 150001 random bytes, which is 292 full sectors and 497 bytes, so the file's end falls inside a
// sector.
std::vector<File> filesFor(unsigned seed)
{
    return {{"TEXT.TXT", text(seed)}, {"RANDOM.BIN", randomBytes(150000 + seed, seed)}};
}

// Expects part to exist already at the partition's full size, because the mkfs tools take the
// filesystem's size from the file. The temporary copies of the files go into folder and are
// removed again.
void fillPartition(const fs::path& part, const Partition& p, unsigned seed, const fs::path& folder)
{
    // The filesystem is made in a loose file where it begins at sector 0, so its place on the disk
    // has to be given for the boot sector to record it.
    const std::string start = std::to_string(p.start);
    std::string out;
    switch (p.kind) {
    case Kind::Unknown:
        writeFile(part, randomBytes(p.sectors * kSector, seed));
        return;
    case Kind::Ntfs:
        // -F makes mkntfs accept a regular file, and the heads and sectors per track are given
        // because a file has no geometry to ask for.
        ASSERT_TRUE(
            shellOk("mkntfs -q -F -Q -p " + start + " -H 255 -S 63 " + quoted(part) + " >/dev/null 2>&1", &out))
            << out;
        break;
    default: {
        // With one sector per cluster the partition's size must suit the FAT type: 2048 sectors
        // stay below the 4085 clusters where FAT12 ends, 6144 fall in the FAT16 range, and 69632
        // leave more than the 65525 that FAT32 needs.
        const char* bits = p.kind == Kind::Fat12 ? "12" : p.kind == Kind::Fat16 ? "16" : "32";
        ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + bits + " -s 1 -h " + start + " " + quoted(part) +
                                " >/dev/null",
                            &out))
            << out;
    }
    }
    for (const File& f : p.files) {
        const fs::path source = folder / f.name;
        writeFile(source, f.data);
        const std::string command = p.kind == Kind::Ntfs
                                        ? "ntfscp -q " + quoted(part) + " " + quoted(source) + " /" + f.name
                                        : "mcopy -i " + quoted(part) + " " + quoted(source) + " ::/" + f.name;
        ASSERT_TRUE(shellOk(command, &out)) << out;
        fs::remove(source);
    }
}

} // namespace

// The partition list must follow the table's rows, less the extended one. That one spans sectors
// 8192 to 34816 of the disk's 36864, and 2048 sectors are free before each logical partition,
// which leaves room for its own table sector. The fixed label-id gives every disk made from this
// script the same signature.
Disk mbrDisk()
{
    return {false, 18u << 20,
            "label: dos\nlabel-id: 0x1e2d3c4b\n"
            "start=2048, size=6144, type=6\n"
            "start=8192, size=26624, type=5\n"
            "start=10240, size=2048, type=1\n"
            "start=14336, size=6144, type=7\n"
            "start=22528, size=4096, type=da\n",
            {{Kind::Fat16, 2048, 6144, filesFor(1)},
             {Kind::Fat12, 10240, 2048, filesFor(2)},
             {Kind::Ntfs, 14336, 6144, filesFor(3)},
             {Kind::Unknown, 22528, 4096, {}}}};
}

// The second partition ends at sector 75776 of 81920, so the backup GPT has room at the end of the
// disk. The first is 34 MiB because a smaller one would not hold enough one-sector clusters for
// FAT32.
Disk gptDisk()
{
    return {true, 40u << 20,
            "label: gpt\n"
            "start=2048, size=69632, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
            "start=71680, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8E47DE4\n",
            {{Kind::Fat32, 2048, 69632, filesFor(4)}, {Kind::Unknown, 71680, 4096, {}}}};
}

// The same size and seed give the same bytes again, so expected content can be made anew instead
// of kept.
std::string randomBytes(std::size_t size, unsigned seed)
{
    // Eight bytes a draw: the disks of hundreds of MiB are made quickly.
    std::mt19937_64 generator(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = generator();
        // The last draw may be cut: for 150001 bytes the final round starts at 150000 and copies
        // one byte, where eight would write past the end.
        std::memcpy(data.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return data;
}

// Replaces earlier content. The stream is a temporary, closed at the end of the statement, so a
// tool started next reads the data from the file.
void writeFile(const fs::path& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string readFile(const fs::path& path)
{
    return TestSupport::fileContent(path);
}

std::string sha256(const fs::path& path)
{
    return TestSupport::sha256Of(path);
}

std::string contentDigest(const fs::path& path)
{
    return TestSupport::contentDigest(path);
}

// The range must lie inside data, which is not grown, and size may be at most 8, since a wider
// shift is undefined. Higher bytes of value are dropped: 0x1234 with size 4 is stored as 34 12 00
// 00.
void putLittleEndian(std::string& data, std::size_t at, std::uint64_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// conv=notrunc keeps the rest of the target, without which writing one partition would cut off the
// disk image behind it. It also means that a longer file already there keeps its tail, so callers
// wanting exactly these sectors remove the target first. Sector 2048 becomes byte offset 1048576.
void copySectors(const fs::path& from, std::uint64_t fromSector, const fs::path& to, std::uint64_t toSector,
                 std::uint64_t sectors)
{
    // Offsets in bytes: one MiB a transfer instead of a sector.
    const ProgramResult result = runTool(
        {"dd", "if=" + from.string(), "of=" + to.string(), "bs=1M", "iflag=skip_bytes,count_bytes",
         "oflag=seek_bytes", "skip=" + std::to_string(fromSector * kSector), "seek=" + std::to_string(toSector * kSector),
         "count=" + std::to_string(sectors * kSector), "conv=notrunc", "status=none"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// The output is stored whether or not the command succeeds, so an assertion around the call can
// print it as the reason.
bool shellOk(const std::string& command, std::string* output)
{
    const ProgramResult result = runTool({"sh", "-c", command});
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

// Single quotes keep spaces and dollar signs from the shell. The path itself must hold no single
// quote, which would end the quoting early.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

void ImagingRun::SetUp()
{
    // What a run mounts stays its own: no other namespace keeps it mounted.
    ::TestSupport::ownMountNamespace();
    // A missing tool skips the test instead of failing it. GTEST_SKIP returns from this method
    // alone, so a derived SetUp has to ask IsSkipped before it goes on.
    for (const char* tool : {"sfdisk", "sgdisk", "mkfs.fat", "fsck.fat", "mcopy", "mkntfs", "ntfscp", "ntfscat",
                             "ntfsfix", "sha256sum", "dd"}) {
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
}

// The table is written first, then each partition is filled in a file of its exact size and copied
// to its start. Seeds count from 101, clear of those that filesFor is given, so the fourth
// partition of mbrDisk gets random bytes from seed 104.
void ImagingRun::makeDisk(const std::string& name, const Disk& disk)
{
    const fs::path image = folder_.makeImage(name, disk.bytes);
    const ProgramResult table = runTool({"sfdisk", "-q", image.string()}, disk.table);
    ASSERT_EQ(table.exitCode, 0) << table.output;
    unsigned seed = 100;
    for (const Partition& p : disk.partitions) {
        const fs::path part = folder_.makeImage("part.img", p.sectors * kSector);
        fillPartition(part, p, ++seed, folder_.path());
        copySectors(part, 0, image, p.start, p.sectors);
        fs::remove(part);
    }
}

// Each filesystem takes 131072 sectors: the first ends at 133120, where the second starts, and
// that one ends at 264192 of the disk's 266240. Failures are recorded with EXPECT, as ASSERT
// cannot be used in a function that returns a value.
fs::path ImagingRun::makeFatAndNtfsDisks()
{
    writeFile(path("big.bin"), randomBytes(40 << 20, 11));
    writeFile(path("small.bin"), randomBytes(16 << 20, 12));
    folder_.makeImage("fat.img", 64 << 20);
    folder_.makeImage("ntfs.img", 64 << 20);
    std::string out;
    EXPECT_TRUE(shellOk("cd " + quoted(folder_.path()) +
                            " && mkfs.fat -F 32 fat.img >/dev/null 2>&1 && mcopy -i fat.img big.bin ::/big.bin && "
                            "mkntfs -q -F -Q ntfs.img >/dev/null 2>&1 && ntfscp -q ntfs.img small.bin /small.bin 2>&1",
                        &out))
        << out;
    const fs::path disk = folder_.makeImage("disk0.img", 130 << 20);
    EXPECT_EQ(runTool({"sfdisk", "-q", disk.string()},
                      "label: dos\nstart=2048, size=131072, type=c\nstart=133120, size=131072, type=7\n")
                  .exitCode,
              0);
    copySectors(path("fat.img"), 0, disk, 2048, 131072);
    copySectors(path("ntfs.img"), 0, disk, 133120, 131072);
    for (const char* name : {"fat.img", "ntfs.img", "big.bin", "small.bin"})
        fs::remove(path(name));
    folder_.makeImage("disk1.img", 130 << 20);
    describe({disk.string(), path("disk1.img").string()});
    return disk;
}

// The partition's length comes from the size of part, which should be whole sectors as a remainder
// is dropped: 64 MiB gives 131072. Start plus length must fit in bytes.
void ImagingRun::makeOnePartitionDisk(const std::string& name, std::uint64_t bytes, const fs::path& part,
                                      std::uint64_t start, const std::string& type)
{
    const std::uint64_t sectors = fs::file_size(part) / kSector;
    const fs::path image = folder_.makeImage(name, bytes);
    const std::string table =
        "label: dos\nstart=" + std::to_string(start) + ", size=" + std::to_string(sectors) + ", type=" + type + "\n";
    ASSERT_EQ(runTool({"sfdisk", "-q", image.string()}, table).exitCode, 0);
    copySectors(part, 0, image, start, sectors);
    fs::remove(part);
}

// The caller must have described target.img as the second disk and left x.tov in the folder. A
// failed check is recorded but the restore is still tried; a failed restore ends with an empty
// path, since there is nothing to copy out.
fs::path ImagingRun::checkAndRestoreOntoTarget()
{
    ProgramResult result = program({"-chkimg,C:\\x.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Image file passed integrity check"), std::string::npos) << result.output;
    result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (result.exitCode != 0)
        return {};
    return partitionFile(path("target.img"), 0, "restored.img");
}

// Replaces the earlier description. Numbers here start at 0 while the program's switches count
// from 1, so the second entry is written as disk 1 and addressed as dst=2. The text in more is
// appended as it stands.
void ImagingRun::describe(const std::vector<std::string>& disks, const std::string& more) const
{
    std::string text;
    for (std::size_t i = 0; i < disks.size(); ++i)
        text += "disk " + std::to_string(i) + " \"" + disks[i] + "\"\n";
    text += "volume C: dir=\"" + folder_.path().string() + "\"\n" + more;
    folder_.write("machine.txt", text);
}

namespace {

} // namespace

ProgramResult ImagingRun::program(const std::vector<std::string>& switches, bool batch)
{
    std::vector<std::string> arguments;
    if (batch)
        arguments.push_back("-batch");
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    ProgramResult result = folder_.run(arguments);
    return result;
}

ProgramResult ImagingRun::programThrough(const std::vector<std::string>& command,
                                         const std::vector<std::string>& switches, bool batch)
{
    // The folder arrives as $0 and the rest as $@, so paths and switches need no quoting. exec
    // puts the command in the shell's place, which makes its exit code the result's.
    std::vector<std::string> line{"sh", "-c", "cd \"$0\" && exec \"$@\"", folder_.path().string(), "env",
                                  "TOVRA_MACHINE=" + path("machine.txt").string()};
    line.insert(line.end(), command.begin(), command.end());
    if (batch)
        line.push_back("-batch");
    line.insert(line.end(), switches.begin(), switches.end());
    ProgramResult result = runTool(line);
    return result;
}

// Tries the mount in a mount namespace of its own, so it vanishes when the shell ends. The answer
// is false where the user may not unshare or mount, and also when folder does not exist.
bool ImagingRun::privateVolumeMountable(const fs::path& folder)
{
    return runTool({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\"", folder.string()}).exitCode ==
           0;
}

// The switches that programThrough appends follow the program's path in $@. Exit code 99 marks a
// failed mount or setup; in a setup of several commands joined by semicolons, only the last one's
// status counts. The program's code is saved before the listing and after overwrite it, and both
// run inside the shell because the volume is gone once the namespace ends.
std::vector<std::string> ImagingRun::onPrivateVolume(const fs::path& folder, std::uint64_t bytes,
                                                     const std::string& setup, const std::string& after)
{
    return {"unshare", "-m", "sh", "-c",
            "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs \"$0\" || exit 99; " + setup +
                " || exit 99; \"$@\"; code=$?; echo '--- left:'; ls -A \"$0\"; " + after + "; exit $code",
            folder.string(), TOVRA_PROGRAM_PATH};
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ImagingRun::rows(const fs::path& disk) const
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    const ProgramResult dump = runTool({"sfdisk", "-d", disk.string()});
    std::istringstream in(dump.output);
    for (std::string line; std::getline(in, line);) {
        // Header lines of the dump lack these fields and are passed over. The numbers begin 6 and
        // 5 characters further on; stoull skips the padding blanks and stops at the comma.
        const std::size_t s = line.find("start=");
        const std::size_t z = line.find("size=");
        if (s == std::string::npos || z == std::string::npos)
            continue;
        std::string type = line.substr(line.find("type=") + 5);
        type = type.substr(0, type.find(','));
        // These are the MBR types of extended containers. Without this, mbrDisk would give five
        // rows against the four partitions it lists.
        if (type == "5" || type == "f" || type == "85")
            continue;
        found.emplace_back(std::stoull(line.substr(s + 6)), std::stoull(line.substr(z + 5)));
    }
    return found;
}

fs::path ImagingRun::partitionFile(const fs::path& disk, std::size_t index, const std::string& name) const
{
    const auto found = rows(disk);
    EXPECT_GT(found.size(), index);
    if (found.size() <= index)
        return {};
    // An older, longer file of this name would keep its tail, as the copy does not truncate.
    fs::remove(path(name));
    copySectors(disk, found[index].first, path(name), 0, found[index].second);
    return path(name);
}

void ImagingRun::expectTableValid(const fs::path& disk, bool gpt) const
{
    if (gpt) {
        const ProgramResult v = runTool({"sgdisk", "-v", disk.string()});
        EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
    } else {
        const ProgramResult v = runTool({"sfdisk", "--verify", disk.string()});
        EXPECT_EQ(v.exitCode, 0) << v.output;
    }
}

// The start and length are those found on disk, which may differ from the source's. Filesystems
// are therefore judged by a consistency check and the content of their files, not by comparing
// sectors.
void ImagingRun::expectPartition(const fs::path& disk, std::uint64_t start, std::uint64_t sectors, const Partition& p,
                                 const fs::path& source)
{
    const fs::path got = path("got.img");
    fs::remove(got);
    copySectors(disk, start, got, 0, sectors);
    std::string out;
    if (p.kind == Kind::Unknown) {
        const fs::path want = path("want.img");
        fs::remove(want);
        copySectors(source, p.start, want, 0, p.sectors);
        // A larger destination partition is cut to the source's length before comparing. A smaller
        // one is padded with zeros, which do not match the source's random bytes, so lost data
        // still shows.
        fs::resize_file(got, p.sectors * kSector);
        EXPECT_EQ(sha256(got), sha256(want)) << "partition at " << start;
        return;
    }
    if (p.kind == Kind::Ntfs)
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got), &out)) << out;
    else
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got), &out)) << out;
    for (const File& f : p.files) {
        const fs::path back = path("back.bin");
        // Without this a failed extraction could leave the previous file's content to be compared.
        fs::remove(back);
        const std::string command = p.kind == Kind::Ntfs
                                        ? "ntfscat " + quoted(got) + " /" + f.name + " >" + quoted(back)
                                        : "mcopy -n -i " + quoted(got) + " ::/" + f.name + " " + quoted(back);
        EXPECT_TRUE(shellOk(command, &out)) << command << '\n' << out;
        writeFile(path("want.bin"), f.data);
        EXPECT_EQ(sha256(back), sha256(path("want.bin"))) << f.name << " at " << start;
    }
}

// Partitions are paired by position, not by start sector, so they may have moved or changed size.
// The count is asserted first because the loop indexes both lists.
void ImagingRun::expectDisk(const fs::path& destination, const Disk& disk, const fs::path& source)
{
    expectTableValid(destination, disk.gpt);
    const auto found = rows(destination);
    ASSERT_EQ(found.size(), disk.partitions.size()) << runTool({"sfdisk", "-d", destination.string()}).output;
    for (std::size_t i = 0; i < found.size(); ++i)
        expectPartition(destination, found[i].first, found[i].second, disk.partitions[i], source);
}

void ImagingRun::expectSectorsAsSource(const fs::path& destination, const fs::path& source)
{
    const auto found = rows(destination);
    // Equal rows let one start and length serve both disks below.
    ASSERT_EQ(found, rows(source)) << runTool({"sfdisk", "-d", destination.string()}).output;
    for (const auto& [start, sectors] : found) {
        // In mbrDisk a partition of 2048 sectors follows one of 6144; a kept file would still
        // carry 4096 sectors of the earlier one into the digest.
        for (const char* name : {"got.img", "want.img"})
            fs::remove(path(name));
        copySectors(destination, start, path("got.img"), 0, sectors);
        copySectors(source, start, path("want.img"), 0, sectors);
        EXPECT_EQ(sha256(path("got.img")), sha256(path("want.img"))) << "partition at " << start;
    }
}

// The match is on the prefix alone, so base must be distinctive: "m" would also return
// machine.txt. The names are sorted because a directory is iterated in no set order.
std::vector<std::string> ImagingRun::spans(const std::string& base) const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(base, 0) == 0 && name != base + ".tov")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The disk is checked by a second run with -FINGER, so the machine description and the images must
// still be as the failed run left them. A destinationDisk of 0 leaves that part out.
void ImagingRun::expectFailed(const ProgramResult& result, const std::string& what, int destinationDisk)
{
    EXPECT_NE(result.exitCode, 0) << what << '\n' << result.output;
    EXPECT_NE(result.output.find("ABORT:"), std::string::npos) << what << ": no error shown\n" << result.output;
    if (destinationDisk <= 0)
        return;
    const ProgramResult finger = folder_.run({"-batch", "-FINGER"});
    const std::string row = "  " + std::to_string(destinationDisk) + "   ";
    const std::size_t at = finger.output.find(row);
    ASSERT_NE(at, std::string::npos) << finger.output;
    // Cut to the one row, so that another disk's "Not finger-printed" cannot satisfy the check. If
    // the row is the last without a line end, substr stops at the end of the text.
    const std::string line = finger.output.substr(at, finger.output.find('\n', at) - at);
    EXPECT_NE(line.find("Not finger-printed"), std::string::npos)
        << what << ": the destination is marked as done\n" << finger.output;
}

void MbrSourceRun::SetUp()
{
    ImagingRun::SetUp();
    // A skip in the base method does not end this one, and makeDisk would fail without its tools.
    if (IsSkipped())
        return;
    makeDisk("source.img", disk_);
}

// A partitioned destination gets its table from the source's own script, so starts, sizes and
// label-id agree. If sfdisk fails, the method returns before the disks are described.
void MbrSourceRun::makeDestination(bool partitioned, const std::string& more)
{
    folder_.makeImage("destination.img", disk_.bytes);
    if (partitioned) {
        ASSERT_EQ(runTool({"sfdisk", "-q", path("destination.img").string()}, disk_.table).exitCode, 0);
    }
    describe({path("source.img").string(), path("destination.img").string()}, more);
}

} // namespace Tovra::Testing
