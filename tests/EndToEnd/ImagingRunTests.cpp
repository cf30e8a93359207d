// Capture, check, restore and copy as a user runs them: the built program
// over MBR (with logical partitions) and GPT disk images made with sfdisk,
// sgdisk, mkfs.fat, mtools and the ntfs-3g tools, proved with fsck.fat,
// ntfsfix, sfdisk --verify, sgdisk -v and sha256 per file and partition.
// An operation the program says is not part of this build is skipped with
// its message.
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char kNotInBuild[] = "is not part of this build";
constexpr std::uint64_t kSector = 512;

enum class Kind { Fat12, Fat16, Fat32, Ntfs, Unknown };

struct File {
    std::string name;
    std::string data;
};

struct Partition {
    Kind kind;
    std::uint64_t start;   // sectors
    std::uint64_t sectors;
    std::vector<File> files; // none for Unknown: its bytes are random
};

struct Disk {
    bool gpt;
    std::uint64_t bytes;
    std::string table; // sfdisk script
    std::vector<Partition> partitions; // in sfdisk -d order, containers left out
};

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(generator() & 0xFF);
    return data;
}

std::string text(unsigned seed)
{
    std::ostringstream out;
    for (unsigned i = 0; i < 3000; ++i)
        out << "line " << seed << ' ' << i << '\n';
    return out.str();
}

std::vector<File> filesFor(unsigned seed)
{
    return {{"TEXT.TXT", text(seed)}, {"RANDOM.BIN", randomBytes(150000 + seed, seed)}};
}

// MBR: a FAT16 primary, then an extended container with FAT12, NTFS and an
// unknown type as logical partitions.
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

// GPT: FAT32 and an unknown type.
Disk gptDisk()
{
    return {true, 40u << 20,
            "label: gpt\n"
            "start=2048, size=69632, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
            "start=71680, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8E47DE4\n",
            {{Kind::Fat32, 2048, 69632, filesFor(4)}, {Kind::Unknown, 71680, 4096, {}}}};
}

void writeFile(const fs::path& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256(const fs::path& path)
{
    const ProgramResult result = runTool({"sha256sum", path.string()});
    return result.exitCode == 0 ? result.output.substr(0, 64) : "failed: " + result.output;
}

// Copies sectors of one image file into another (or a new file).
void copySectors(const fs::path& from, std::uint64_t fromSector, const fs::path& to, std::uint64_t toSector,
                 std::uint64_t sectors)
{
    const ProgramResult result =
        runTool({"dd", "if=" + from.string(), "of=" + to.string(), "bs=512", "skip=" + std::to_string(fromSector),
                 "seek=" + std::to_string(toSector), "count=" + std::to_string(sectors), "conv=notrunc",
                 "status=none"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

bool shellOk(const std::string& command, std::string* output = nullptr)
{
    const ProgramResult result = runTool({"sh", "-c", command});
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

class ImagingRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "sgdisk", "mkfs.fat", "fsck.fat", "mcopy", "mkntfs", "ntfscp", "ntfscat",
                                 "ntfsfix", "sha256sum", "dd"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    fs::path path(const std::string& name) const { return folder_.file(name); }

    // Makes the disk image with its filesystems and files.
    void makeDisk(const std::string& name, const Disk& disk)
    {
        const fs::path image = folder_.makeImage(name, disk.bytes);
        const ProgramResult table = runTool({"sfdisk", "-q", image.string()}, disk.table);
        ASSERT_EQ(table.exitCode, 0) << table.output;
        unsigned seed = 100;
        for (const Partition& p : disk.partitions) {
            const fs::path part = folder_.makeImage("part.img", p.sectors * kSector);
            fillPartition(part, p, ++seed);
            copySectors(part, 0, image, p.start, p.sectors);
            fs::remove(part);
        }
    }

    void fillPartition(const fs::path& part, const Partition& p, unsigned seed)
    {
        const std::string start = std::to_string(p.start);
        std::string out;
        switch (p.kind) {
        case Kind::Unknown:
            writeFile(part, randomBytes(p.sectors * kSector, seed));
            return;
        case Kind::Ntfs:
            ASSERT_TRUE(shellOk("mkntfs -q -F -Q -p " + start + " -H 255 -S 63 " + quoted(part) + " >/dev/null 2>&1",
                                &out))
                << out;
            break;
        default: {
            const char* bits = p.kind == Kind::Fat12 ? "12" : p.kind == Kind::Fat16 ? "16" : "32";
            ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + bits + " -s 1 -h " + start + " " + quoted(part) +
                                    " >/dev/null",
                                &out))
                << out;
        }
        }
        for (const File& f : p.files) {
            const fs::path source = path(f.name);
            writeFile(source, f.data);
            const std::string command = p.kind == Kind::Ntfs
                                            ? "ntfscp -q " + quoted(part) + " " + quoted(source) + " /" + f.name
                                            : "mcopy -i " + quoted(part) + " " + quoted(source) + " ::/" + f.name;
            ASSERT_TRUE(shellOk(command, &out)) << out;
            fs::remove(source);
        }
    }

    // disk lines in order, numbered from 0, and drive C: on the folder.
    void describe(const std::vector<std::string>& disks) const
    {
        std::string text;
        for (std::size_t i = 0; i < disks.size(); ++i)
            text += "disk " + std::to_string(i) + " \"" + disks[i] + "\"\n";
        text += "volume C: dir=\"" + folder_.path().string() + "\"\n";
        folder_.write("machine.txt", text);
    }

    // Runs the program; false (and the test skipped) when it says the
    // operation is not part of this build.
    ProgramResult program(const std::vector<std::string>& switches)
    {
        std::vector<std::string> arguments{"-batch"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        ProgramResult result = folder_.run(arguments);
        const std::size_t at = result.output.find(kNotInBuild);
        if (at != std::string::npos) {
            const std::size_t begin = result.output.rfind('\n', at);
            notInBuild_ = result.output.substr(begin == std::string::npos ? 0 : begin + 1,
                                               result.output.find('\n', at) - begin - 1);
        }
        return result;
    }

    // sfdisk -d rows of a disk: start and size, containers left out.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows(const fs::path& disk) const
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        const ProgramResult dump = runTool({"sfdisk", "-d", disk.string()});
        std::istringstream in(dump.output);
        for (std::string line; std::getline(in, line);) {
            const std::size_t s = line.find("start=");
            const std::size_t z = line.find("size=");
            if (s == std::string::npos || z == std::string::npos)
                continue;
            std::string type = line.substr(line.find("type=") + 5);
            type = type.substr(0, type.find(','));
            if (type == "5" || type == "f" || type == "85")
                continue;
            found.emplace_back(std::stoull(line.substr(s + 6)), std::stoull(line.substr(z + 5)));
        }
        return found;
    }

    void expectTableValid(const fs::path& disk, bool gpt) const
    {
        if (gpt) {
            const ProgramResult v = runTool({"sgdisk", "-v", disk.string()});
            EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
        } else {
            const ProgramResult v = runTool({"sfdisk", "--verify", disk.string()});
            EXPECT_EQ(v.exitCode, 0) << v.output;
        }
    }

    // The partition at start on disk holds what source's partition held.
    void expectPartition(const fs::path& disk, std::uint64_t start, std::uint64_t sectors, const Partition& p,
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
            fs::remove(back);
            const std::string command = p.kind == Kind::Ntfs
                                            ? "ntfscat " + quoted(got) + " /" + f.name + " >" + quoted(back)
                                            : "mcopy -n -i " + quoted(got) + " ::/" + f.name + " " + quoted(back);
            EXPECT_TRUE(shellOk(command, &out)) << command << '\n' << out;
            writeFile(path("want.bin"), f.data);
            EXPECT_EQ(sha256(back), sha256(path("want.bin"))) << f.name << " at " << start;
        }
    }

    // Every partition of the source disk on the destination, in order.
    void expectDisk(const fs::path& destination, const Disk& disk, const fs::path& source)
    {
        expectTableValid(destination, disk.gpt);
        const auto found = rows(destination);
        ASSERT_EQ(found.size(), disk.partitions.size()) << runTool({"sfdisk", "-d", destination.string()}).output;
        for (std::size_t i = 0; i < found.size(); ++i)
            expectPartition(destination, found[i].first, found[i].second, disk.partitions[i], source);
    }

    std::vector<std::string> spans(const std::string& base) const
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

    ProgramFolder folder_;
    std::string notInBuild_;
};

#define SKIP_WHEN_NOT_IN_BUILD()                                                                                    \
    do {                                                                                                            \
        if (!notInBuild_.empty())                                                                                   \
            GTEST_SKIP() << notInBuild_;                                                                            \
    } while (false)

enum class Route { DiskImageDisk, PartitionImagePartition, DiskToDisk, PartitionToPartition };

struct Case {
    const char* name;
    bool gpt;
    Route route;
    std::int64_t extraBytes; // destination size beside the source's
    std::vector<std::string> switches;
    int partition; // from 1 in disk order, partition routes
    // A route this build cannot run yet, with the fault that stops it.
    const char* notYet = nullptr;
};

const Case kCases[] = {
    {"MbrDiskThroughImageSameSizeFastest", false, Route::DiskImageDisk, 0, {"-z1"}, 0},
    {"MbrDiskThroughImageLargerSpannedPassword", false, Route::DiskImageDisk, 8 << 20,
     {"-z9", "-split=1", "-pwd=secret"}, 0},
    {"GptDiskThroughImageLargerLevel3", true, Route::DiskImageDisk, 6 << 20, {"-z3"}, 0},
    {"GptDiskThroughImageUncompressed", true, Route::DiskImageDisk, 0, {}, 0},
    {"MbrDiskToLargerDisk", false, Route::DiskToDisk, 4 << 20, {}, 0},
    {"GptDiskToSameDisk", true, Route::DiskToDisk, 0, {}, 0},
    {"MbrFat16PartitionThroughImage", false, Route::PartitionImagePartition, 0, {"-z2"}, 1},
    {"MbrLogicalNtfsPartitionThroughImage", false, Route::PartitionImagePartition, 0, {"-z5"}, 3},
    {"MbrLogicalUnknownPartitionToPartition", false, Route::PartitionToPartition, 0, {}, 4},
    {"GptFat32PartitionToPartition", true, Route::PartitionToPartition, 0, {}, 1},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ImagingRoute : public ImagingRun, public ::testing::WithParamInterface<Case> {};

TEST_P(ImagingRoute, ResultPassesTheToolsAndHoldsTheSourceData)
{
    const Case& c = GetParam();
    if (c.notYet != nullptr)
        GTEST_SKIP() << "does not work in this build yet: " << c.notYet;
    const Disk disk = c.gpt ? gptDisk() : mbrDisk();
    makeDisk("source.img", disk);
    const bool partitionRoute = c.route == Route::PartitionImagePartition || c.route == Route::PartitionToPartition;
    const fs::path destination = path("destination.img");
    if (partitionRoute) {
        // The same table, every partition blank.
        folder_.makeImage("destination.img", disk.bytes);
        ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, disk.table).exitCode, 0);
    } else {
        folder_.makeImage("destination.img", static_cast<std::uint64_t>(disk.bytes + c.extraBytes));
    }
    describe({path("source.img").string(), destination.string()});
    const std::string sourceBefore = sha256(path("source.img"));

    // The program numbers a disk's partitions from 1 in disk order, logical
    // ones included (as its volume ids 1:1, 1:2 do).
    const std::string part = ":" + std::to_string(c.partition);
    std::vector<std::vector<std::string>> runs;
    switch (c.route) {
    case Route::DiskImageDisk:
        runs = {{"-clone,mode=create,src=1,dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=load,src=C:\\a.tov,dst=2"}};
        break;
    case Route::PartitionImagePartition:
        runs = {{"-clone,mode=pcreate,src=1" + part + ",dst=C:\\a.tov"}, {"-chkimg,C:\\a.tov"},
                {"-clone,mode=pload,src=C:\\a.tov:1,dst=2" + part}};
        break;
    case Route::DiskToDisk: runs = {{"-clone,mode=copy,src=1,dst=2"}}; break;
    case Route::PartitionToPartition: runs = {{"-clone,mode=pcopy,src=1" + part + ",dst=2" + part}}; break;
    }
    for (std::vector<std::string>& run : runs) {
        if (run.front().rfind("-clone", 0) == 0)
            run.insert(run.begin(), c.switches.begin(), c.switches.end());
        else if (std::find(c.switches.begin(), c.switches.end(), "-pwd=secret") != c.switches.end())
            run.insert(run.begin(), "-pwd=secret");
        const ProgramResult result = program(run);
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(result.exitCode, 0) << run.back() << '\n' << result.output;
    }
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";
    const bool spanned = std::find(c.switches.begin(), c.switches.end(), "-split=1") != c.switches.end();
    if (c.route == Route::DiskImageDisk && spanned) {
        EXPECT_GE(spans("a").size(), 1u) << "no span files beside a.tov";
    }

    if (!partitionRoute) {
        expectDisk(destination, disk, path("source.img"));
        return;
    }
    const auto found = rows(destination);
    const auto index = static_cast<std::size_t>(c.partition - 1);
    ASSERT_LT(index, disk.partitions.size());
    ASSERT_EQ(found.size(), disk.partitions.size());
    expectPartition(destination, found[index].first, found[index].second, disk.partitions[index],
                    path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Routes, ImagingRoute, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Bad input: each fails with a message and a non-zero exit code.
class BadInput : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        makeDisk("source.img", mbrDisk());
    }
};

TEST_F(BadInput, FlippedByteInTheImageFailsTheCheck)
{
    describe({path("source.img").string()});
    ProgramResult result = program({"-z1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-chkimg,C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << "the undamaged image fails its check\n" << result.output;

    std::string image = readFile(path("a.tov"));
    ASSERT_GT(image.size(), 4096u);
    image[image.size() / 2] = static_cast<char>(image[image.size() / 2] ^ 0x40);
    writeFile(path("a.tov"), image);
    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_NE(result.exitCode, 0) << result.output;
    EXPECT_FALSE(result.output.empty());
}

TEST_F(BadInput, MissingSpanIsNamed)
{
    describe({path("source.img").string()});
    ProgramResult result = program({"-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> names = spans("a");
    ASSERT_FALSE(names.empty()) << "the image was not spanned";
    fs::remove(path(names.back()));
    result = program({"-chkimg,C:\\a.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    EXPECT_NE(result.exitCode, 0) << result.output;
    std::string lower = result.output;
    std::string wanted = names.back();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
    EXPECT_NE(lower.find(wanted), std::string::npos) << result.output;
}

TEST_F(BadInput, DestinationTooSmallIsRefusedAndLeftUnchanged)
{
    folder_.makeImage("small.img", 4u << 20);
    writeFile(path("small.img"), randomBytes(4u << 20, 7));
    describe({path("source.img").string(), path("small.img").string()});
    const std::string before = sha256(path("small.img"));
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"-clone,mode=copy,src=1,dst=2"},
          std::vector<std::string>{"-clone,mode=create,src=1,dst=C:\\a.tov"},
          std::vector<std::string>{"-clone,mode=load,src=C:\\a.tov,dst=2"}}) {
        const ProgramResult result = program(run);
        SKIP_WHEN_NOT_IN_BUILD();
        if (run.front().find("mode=create") != std::string::npos) {
            ASSERT_EQ(result.exitCode, 0) << result.output;
            continue;
        }
        EXPECT_NE(result.exitCode, 0) << run.front() << '\n' << result.output;
        EXPECT_NE(result.output.find("too small"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(path("small.img")), before) << run.front();
    }
}

} // namespace
} // namespace Tovra::Testing
