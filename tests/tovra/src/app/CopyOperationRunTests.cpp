// Captures, restores and copies as a user runs them: the program over a
// machine description of disk image files that sfdisk and sgdisk lay out,
// each partition filled with its own data and compared by sha256 after.
#include "ProgramRun.h"
#include "TestSupport/FileContent.h"
#include "TestSupport/FileDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kMib = 1 << 20;

struct Partition {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string type;
};

// The data partitions as sfdisk reads the table (extended containers left out).
std::vector<Partition> partitionsOf(const std::filesystem::path& image)
{
    const ProgramResult dump = runTool({"sfdisk", "-d", image.string()});
    std::vector<Partition> rows;
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("start=");
        if (start == std::string::npos)
            continue;
        Partition row;
        row.start = std::stoull(line.substr(start + 6));
        row.size = std::stoull(line.substr(line.find("size=") + 5));
        std::string type = line.substr(line.find("type=") + 5);
        row.type = type.substr(0, type.find_first_of(", "));
        if (row.type != "5" && row.type != "f" && row.type != "85")
            rows.push_back(row);
    }
    return rows;
}

std::vector<Partition> inDiskOrder(std::vector<Partition> rows)
{
    std::sort(rows.begin(), rows.end(), [](const Partition& a, const Partition& b) { return a.start < b.start; });
    return rows;
}

std::string sha256(const std::filesystem::path& image, std::uint64_t start, std::uint64_t count,
                   std::uint64_t sectorSize = 512)
{
    return TestSupport::sha256Of(image, start * sectorSize, count * sectorSize);
}

std::string fileSha256(const std::filesystem::path& file)
{
    return TestSupport::sha256Of(file);
}

// Fills every partition with bytes of its own, ends included.
void fillPartitions(const std::filesystem::path& image, std::uint64_t sectorSize = 512)
{
    std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
    std::uint32_t x = 12345;
    for (const Partition& p : partitionsOf(image)) {
        std::vector<char> data(p.size * sectorSize);
        for (std::size_t i = 0; i < data.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // Half runs of text, half noise: compression has work either way.
            data[i] = (i / 4096) % 2 ? static_cast<char>(x >> 16) : "tovra partition "[(i + p.start) % 16];
        }
        out.seekp(static_cast<std::streamoff>(p.start * sectorSize));
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
}

void flipByte(const std::filesystem::path& file, std::uint64_t offset)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    io.get(c);
    io.seekp(static_cast<std::streamoff>(offset));
    io.put(static_cast<char>(c ^ 0x5A));
}

// Primary, extended with two logical partitions, a primary behind.
constexpr const char* kMbrLayout = "label: dos\n2048,8192,83,*\n10240,6144,c\n16384,20480,5\n18432,8192,83\n"
                                   "28672,6144,7\n36864,,83\n";
constexpr const char* kGptLayout = "label: gpt\n2048,8192,L\n10240,6144,U\n16384,10240,L\n";
// A type the disk layer has no role for: the partition is no volume node.
constexpr const char* kGptUnknownTypeLayout =
    "label: gpt\n2048,8192,L\n10240,6144,5B1F3C2E-7D4A-4E19-9A0C-3E6F1B2D4C58\n16384,10240,L\n";

class CopyOperationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolAvailable("sfdisk"))
            GTEST_SKIP() << "sfdisk is not installed";
        std::filesystem::create_directory(folder_.file("c"));
    }

    std::filesystem::path disk(const std::string& name, const char* layout, std::uint64_t size = 24 * kMib)
    {
        const std::filesystem::path image = folder_.makeImage(name, size);
        if (layout != nullptr) {
            EXPECT_EQ(runTool({"sfdisk", "-q", image.string()}, layout).exitCode, 0);
        }
        return image;
    }

    void describe(const std::vector<std::string>& disks)
    {
        std::string text = "volume C: dir=c\n";
        for (std::size_t i = 0; i < disks.size(); ++i)
            text += "disk " + std::to_string(i) + " " + disks[i] + "\n";
        folder_.write("machine.txt", text);
    }

    ProgramResult run(const std::string& clone, bool batch = true)
    {
        std::vector<std::string> arguments;
        if (batch)
            arguments.push_back("-batch");
        arguments.push_back(clone);
        return folder_.run(arguments);
    }

    // Each data partition of the destination holds what the source's holds.
    void expectSamePartitions(const std::filesystem::path& source, const std::filesystem::path& destination)
    {
        const std::vector<Partition> from = partitionsOf(source);
        const std::vector<Partition> to = partitionsOf(destination);
        ASSERT_EQ(from.size(), to.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            SCOPED_TRACE("partition " + std::to_string(i + 1));
            EXPECT_EQ(to[i].type, from[i].type);
            ASSERT_EQ(to[i].size, from[i].size);
            EXPECT_EQ(sha256(destination, to[i].start, to[i].size), sha256(source, from[i].start, from[i].size));
        }
    }

    ProgramFolder folder_;
};

TEST_F(CopyOperationRun, DiskCapturedAndRestoredOntoAFreshDiskOfTheSameSize)
{
    for (const char* layout : {kMbrLayout, kGptLayout, kGptUnknownTypeLayout}) {
        SCOPED_TRACE(layout);
        const auto source = disk("src.img", layout);
        fillPartitions(source);
        const auto destination = disk("dst.img", nullptr);
        describe({"src.img", "dst.img"});
        std::filesystem::remove(folder_.file("c/disk.tov"));

        const ProgramResult capture = run("-clone,mode=create,src=1,dst=C:\\disk.tov");
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        ASSERT_TRUE(folder_.exists("c/disk.tov")) << capture.output;
        // -RB asks for a restart once the GPT disk is restored: the run
        // still ends with exit code 0, and says in the system's words that
        // this machine could not be restarted.
        const bool restart = layout == kGptLayout;
        std::vector<std::string> arguments{"-batch", "-clone,mode=restore,src=C:\\disk.tov,dst=2"};
        if (restart)
            arguments.insert(arguments.begin(), "-RB");
        const ProgramResult restore = folder_.run(arguments);
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        EXPECT_EQ(restore.output.find("The computer could not be restarted: ") != std::string::npos, restart)
            << restore.output;
        if (restart) {
            EXPECT_NE(restore.output.find("not supported"), std::string::npos) << restore.output;
        }
        EXPECT_EQ(runTool({"sfdisk", "--verify", destination.string()}).exitCode, 0);
        expectSamePartitions(source, destination);
    }
}

TEST_F(CopyOperationRun, CompressedAndPasswordProtectedImageRestoresOnlyWithThePassword)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", nullptr);
    describe({"src.img", "dst.img"});
    for (const char* level : {"-z1", "-z5"}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(folder_.file("c/disk.tov"));
        const ProgramResult capture =
            folder_.run({"-batch", level, "-PWD=SECRET1", "-clone,mode=create,src=1,dst=C:\\disk.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        EXPECT_LT(std::filesystem::file_size(folder_.file("c/disk.tov")), 20 * kMib);
        const std::string before = fileSha256(destination);
        const ProgramResult refused = run("-clone,mode=restore,src=C:\\disk.tov,dst=2");
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_EQ(fileSha256(destination), before);
        const ProgramResult restore =
            folder_.run({"-batch", "-PWD=SECRET1", "-clone,mode=restore,src=C:\\disk.tov,dst=2"});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        expectSamePartitions(source, destination);
    }
}

TEST_F(CopyOperationRun, DiskToDiskCopyOfImageFiles)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", nullptr);
    describe({"src.img", "dst.img"});
    const ProgramResult copy = run("-clone,mode=copy,src=1,dst=2");
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    expectSamePartitions(source, destination);
}

TEST_F(CopyOperationRun, PartitionCaptureRestoreAndCopy)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", kMbrLayout);
    describe({"src.img", "dst.img"});
    // Partitions are numbered in disk order.
    const std::vector<Partition> from = inDiskOrder(partitionsOf(source));
    const std::vector<Partition> to = inDiskOrder(partitionsOf(destination));

    // The second and the fourth partition (a logical one) into one image.
    const ProgramResult capture = run("-clone,mode=pcreate,src=1:2:4,dst=C:\\parts.tov");
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult second = run("-clone,mode=prestore,src=C:\\parts.tov:2,dst=2:4");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(sha256(destination, to[3].start, to[3].size), sha256(source, from[3].start, from[3].size));
    const ProgramResult first = run("-clone,mode=prestore,src=C:\\parts.tov:1,dst=2:2");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(sha256(destination, to[1].start, to[1].size), sha256(source, from[1].start, from[1].size));

    const ProgramResult copy = run("-clone,mode=pcopy,src=1:5,dst=2:5");
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    EXPECT_EQ(sha256(destination, to[4].start, to[4].size), sha256(source, from[4].start, from[4].size));
    // What was not named is untouched.
    EXPECT_NE(sha256(destination, to[0].start, to[0].size), sha256(source, from[0].start, from[0].size));
}

TEST_F(CopyOperationRun, PartitionRestoreOntoASmallerPartitionIsRefusedUnwritten)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", "label: dos\n2048,4096,83\n");
    describe({"src.img", "dst.img"});
    ASSERT_EQ(run("-clone,mode=pcreate,src=1:1,dst=C:\\one.tov").exitCode, 0);
    const std::string before = fileSha256(destination);
    const ProgramResult restore = run("-clone,mode=prestore,src=C:\\one.tov:1,dst=2:1");
    EXPECT_EQ(restore.exitCode, 1) << restore.output;
    EXPECT_EQ(fileSha256(destination), before);
}

TEST_F(CopyOperationRun, IntegrityCheckPassesAndFailsAfterOneFlippedByte)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    describe({"src.img"});
    ASSERT_EQ(run("-clone,mode=create,src=1,dst=C:\\disk.tov").exitCode, 0);
    const ProgramResult good = run("-chkimg,C:\\disk.tov");
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("Image file passed integrity check"), std::string::npos) << good.output;

    // A byte in the middle of the partition data.
    flipByte(folder_.file("c/disk.tov"), std::filesystem::file_size(folder_.file("c/disk.tov")) / 2);
    const ProgramResult bad = run("-chkimg,C:\\disk.tov");
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("Image file FAILED integrity check"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("failed its integrity check"), std::string::npos) << bad.output;
}

// Disks of 4096-byte sectors: the table's numbers count those sectors.
TEST_F(CopyOperationRun, DiskOfLargeSectorsIsCheckedAndRestoredWhole)
{
    const char* layout = "label: dos\n256,1024,83\n1536,512,c\n";
    const auto source = disk("src.img", layout, 16 * kMib);
    fillPartitions(source, 4096);
    disk("dst.img", nullptr, 16 * kMib);
    folder_.write("machine.txt", "volume C: dir=c\ndisk 0 src.img sector=4096\ndisk 1 dst.img sector=4096\n");
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        std::filesystem::remove(folder_.file("c/disk.tov"));
        std::vector<std::string> capture = {"-batch", "-clone,mode=create,src=1,dst=C:\\disk.tov"};
        if (compressed)
            capture.insert(capture.begin(), "-z1");
        ASSERT_EQ(folder_.run(capture).exitCode, 0);
        const ProgramResult check = run("-chkimg,C:\\disk.tov");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const ProgramResult restore = run("-clone,mode=restore,src=C:\\disk.tov,dst=2");
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        const std::vector<Partition> from = inDiskOrder(partitionsOf(source));
        const std::vector<Partition> to = inDiskOrder(partitionsOf(folder_.file("dst.img")));
        ASSERT_EQ(to.size(), from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            ASSERT_EQ(to[i].size, from[i].size);
            EXPECT_EQ(sha256(folder_.file("dst.img"), to[i].start, to[i].size, 4096),
                      sha256(source, from[i].start, from[i].size, 4096))
                << "partition " << i + 1;
        }
    }
    flipByte(folder_.file("c/disk.tov"), std::filesystem::file_size(folder_.file("c/disk.tov")) / 2);
    EXPECT_EQ(run("-chkimg,C:\\disk.tov").exitCode, 1);
}

TEST_F(CopyOperationRun, NothingToReadIsAClearMessageAndNothingIsWritten)
{
    const auto destination = disk("dst.img", kMbrLayout);
    disk("blank.img", nullptr);
    describe({"dst.img", "blank.img"});
    const std::string before = fileSha256(destination);
    const struct {
        const char* clone;
        int exitCode;
        const char* message;
    } cases[] = {
        {"-clone,mode=restore,src=C:\\none.tov,dst=1", 1, "Cannot open image file C:\\none.tov [Win32 error"},
        {"-clone,mode=copy,src=9,dst=1", 1, "Disk 9 does not exist"},
        {"-clone,mode=copy,src=2,dst=1", 1, "Selected drive has no partitions to clone"},
        {"-clone,mode=create,src=2,dst=C:\\blank.tov", 1, "Selected drive has no partitions to clone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clone);
        const ProgramResult result = run(c.clone);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_EQ(fileSha256(destination), before);
    }
    EXPECT_FALSE(folder_.exists("c/blank.tov"));
}

TEST_F(CopyOperationRun, UnconfirmedRestoreLeavesTheDiskAndItsBitLockerVolumeAlone)
{
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", kMbrLayout);
    describe({"src.img", "dst.img"});
    ASSERT_EQ(run("-clone,mode=create,src=1,dst=C:\\disk.tov").exitCode, 0);
    // The destination's second partition looks like a BitLocker volume.
    const Partition second = inDiskOrder(partitionsOf(destination))[1];
    {
        std::fstream io(destination, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(second.start * 512 + 3));
        io.write("-FVE-FS-", 8);
    }
    const std::string before = fileSha256(destination);
    // Without batch nobody confirms the overwrite.
    for (const char* clone : {"-clone,mode=restore,src=C:\\disk.tov,dst=2",
                              "-clone,mode=prestore,src=C:\\disk.tov:2,dst=2:2", "-clone,mode=copy,src=1,dst=2"}) {
        SCOPED_TRACE(clone);
        const ProgramResult declined = run(clone, false);
        // Not done as given: a script must not take it for a restored disk.
        EXPECT_EQ(declined.exitCode, 1) << declined.output;
        EXPECT_NE(declined.output.find("Not confirmed: nothing was written."), std::string::npos) << declined.output;
        EXPECT_NE(declined.output.find("-batch answers the questions"), std::string::npos) << declined.output;
        EXPECT_EQ(fileSha256(destination), before);
    }
    const ProgramResult confirmed = run("-clone,mode=prestore,src=C:\\disk.tov:2,dst=2:2");
    ASSERT_EQ(confirmed.exitCode, 0) << confirmed.output;
    const Partition from = inDiskOrder(partitionsOf(source))[1];
    EXPECT_EQ(sha256(destination, second.start, second.size), sha256(source, from.start, from.size));
}

TEST_F(CopyOperationRun, MbrImageOntoAGptDiskLeavesNoGpt)
{
    if (!toolAvailable("sgdisk"))
        GTEST_SKIP() << "sgdisk is not installed";
    const auto source = disk("src.img", kMbrLayout);
    fillPartitions(source);
    const auto destination = disk("dst.img", kGptLayout);
    describe({"src.img", "dst.img"});
    ASSERT_EQ(run("-clone,mode=create,src=1,dst=C:\\disk.tov").exitCode, 0);
    const ProgramResult restore = run("-clone,mode=restore,src=C:\\disk.tov,dst=2");
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectSamePartitions(source, destination);
    // Neither header is left for a tool to bring back.
    std::string bytes = TestSupport::fileContent(destination);
    EXPECT_EQ(bytes.substr(512, 8).find("EFI PART"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 512, 8).find("EFI PART"), std::string::npos);
    const ProgramResult verify = runTool({"sgdisk", "-v", destination.string()});
    EXPECT_EQ(verify.output.find("GPT: present"), std::string::npos) << verify.output;
    EXPECT_NE(runTool({"sfdisk", "-d", destination.string()}).output.find("label: dos"), std::string::npos);
}

TEST_F(CopyOperationRun, RawCaptureToAVirtualDiskAndBack)
{
    if (!toolAvailable("qemu-img"))
        GTEST_SKIP() << "qemu-img is not installed";
    for (const char* name : {"disk.vhd", "disk.vmdk"}) {
        SCOPED_TRACE(name);
        const auto source = disk("src.img", kMbrLayout);
        fillPartitions(source);
        const auto destination = disk("dst.img", nullptr);
        describe({"src.img", "dst.img"});
        const std::string file = std::string("C:\\") + name;
        const ProgramResult capture = folder_.run({"-batch", "-IR", "-clone,mode=create,src=1,dst=" + file});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const ProgramResult same =
            runTool({"qemu-img", "compare", source.string(), folder_.file(std::string("c/") + name).string()});
        EXPECT_EQ(same.exitCode, 0) << same.output;
        const ProgramResult restore = folder_.run({"-batch", "-IR", "-clone,mode=restore,src=" + file + ",dst=2"});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        EXPECT_EQ(fileSha256(destination), fileSha256(source));
    }
}

} // namespace
} // namespace Tovra::Testing
