// NTFS partitions captured and restored as a user runs the program: only
// the volume's used clusters go into the image, and the restored volume,
// on a partition of the same, a larger or a smaller size, is accepted by
// ntfsfix and ntfsresize with every file as ntfscat reads it.
#include "ProgramRun.h"
#include "TestSupport/NtfsImageFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kMib = 1 << 20;

std::string shell(const std::string& script)
{
    return runTool({"sh", "-c", "PATH=/usr/sbin:/sbin:$PATH; " + script}).output;
}

int shellCode(const std::string& script)
{
    return runTool({"sh", "-c", "PATH=/usr/sbin:/sbin:$PATH; " + script}).exitCode;
}

std::vector<char> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<char> bytes(size);
    for (auto& b : bytes)
        b = static_cast<char>(generator());
    return bytes;
}

class NtfsCopyRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sfdisk", "mkntfs", "ntfscp", "ntfscat", "ntfsfix", "ntfsresize"}) {
            if (shellCode(std::string("command -v ") + tool) != 0)
                GTEST_SKIP() << tool << " is not installed";
        }
        std::filesystem::create_directory(folder_.file("c"));
    }

    // A disk with one NTFS partition of the size at sector 2048 (MiB), filled.
    std::filesystem::path ntfsDisk(const std::string& name, std::uint64_t partitionMib, bool fill)
    {
        const std::filesystem::path image = folder_.makeImage(name, (partitionMib + 2) * kMib);
        const std::string layout =
            "label: dos\n2048," + std::to_string(partitionMib * 2048) + ",7\n";
        EXPECT_EQ(runTool({"sfdisk", "-q", image.string()}, layout).exitCode, 0);
        if (!fill)
            return image;
        const std::filesystem::path volume = folder_.file(name + ".part");
        folder_.makeImage(volume.filename().string(), partitionMib * kMib);
        EXPECT_EQ(shellCode("mkntfs -q -f -F -c 4096 -L DATA '" + volume.string() + "'"), 0);
        std::string script = "set -e; cd '" + folder_.path().string() + "';";
        for (int i = 1; i <= 30; ++i) {
            const std::string file = "f" + std::to_string(i) + ".bin";
            const std::vector<char> bytes = randomBytes(500 + 5000 * (i % 5), static_cast<unsigned>(i));
            std::ofstream(folder_.file(file), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            files_[file] = std::string(bytes.begin(), bytes.end());
            script += "ntfscp -q '" + volume.string() + "' " + file + " " + file + ";";
        }
        const std::vector<char> big = randomBytes(6 * kMib, 99);
        std::ofstream(folder_.file("big.bin"), std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
        files_["big.bin"] = std::string(big.begin(), big.end());
        script += "ntfscp -q '" + volume.string() + "' big.bin big.bin;";
        EXPECT_EQ(shellCode(script), 0);
        EXPECT_EQ(shellCode("dd if='" + volume.string() + "' of='" + image.string() +
                            "' bs=1M seek=1 conv=notrunc status=none"),
                  0);
        return image;
    }

    // The partition at sector 2048 into a file of its own.
    std::filesystem::path partitionOf(const std::filesystem::path& disk, std::uint64_t partitionMib)
    {
        const std::filesystem::path out = folder_.file(disk.filename().string() + ".out");
        shell("dd if='" + disk.string() + "' of='" + out.string() + "' bs=1M skip=1 count=" +
              std::to_string(partitionMib) + " status=none");
        return out;
    }

    void expectSound(const std::filesystem::path& volume)
    {
        const std::string v = "'" + volume.string() + "'";
        EXPECT_EQ(shellCode("ntfsfix -n " + v), 0) << shell("ntfsfix -n " + v + " 2>&1");
        const std::string check = shell("ntfsresize -i -f " + v + " 2>&1");
        EXPECT_NE(check.find("Space in use"), std::string::npos) << check;
        EXPECT_EQ(check.find("inconsistent"), std::string::npos) << check;
        for (const auto& [name, bytes] : files_) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(shell("ntfscat " + v + " " + name) == bytes);
        }
    }

    void describe(const std::vector<std::string>& disks)
    {
        std::string text = "volume C: dir=c\n";
        for (std::size_t i = 0; i < disks.size(); ++i)
            text += "disk " + std::to_string(i) + " " + disks[i] + "\n";
        folder_.write("machine.txt", text);
    }

    ProgramResult run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{"-batch"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return folder_.run(all);
    }

    ProgramFolder folder_;
    std::map<std::string, std::string> files_;
};

TEST_F(NtfsCopyRun, PartitionCapturedWithItsUsedClustersAndRestoredOntoEverySize)
{
    ntfsDisk("src.img", 40, true);
    ntfsDisk("same.img", 40, false);
    ntfsDisk("large.img", 64, false);
    ntfsDisk("small.img", 24, false);
    describe({"src.img", "same.img", "large.img", "small.img"});
    for (const std::string level : {"", "-z3"}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(folder_.file("c/ntfs.tov"));
        std::vector<std::string> arguments{"-clone,mode=pcreate,src=1:1,dst=C:\\ntfs.tov"};
        if (!level.empty())
            arguments.insert(arguments.begin(), level);
        const ProgramResult capture = run(arguments);
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        // Used clusters only: about 7 MiB of files in a 40 MiB volume.
        EXPECT_LT(std::filesystem::file_size(folder_.file("c/ntfs.tov")), 14 * kMib);
        const ProgramResult check = run({"-chkimg,C:\\ntfs.tov"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const std::map<int, std::uint64_t> sizes{{2, 40}, {3, 64}, {4, 24}};
        for (const auto& [disk, mib] : sizes) {
            SCOPED_TRACE(mib);
            const ProgramResult restore =
                run({"-clone,mode=prestore,src=C:\\ntfs.tov:1,dst=" + std::to_string(disk) + ":1"});
            ASSERT_EQ(restore.exitCode, 0) << restore.output;
            const std::vector<std::string> names{"", "", "same.img", "large.img", "small.img"};
            expectSound(partitionOf(folder_.file(names[static_cast<std::size_t>(disk)]), mib));
        }
    }
}

// With -NTD the engine's internal checks run through every step; a sound
// volume passes them all.
TEST_F(NtfsCopyRun, PartitionCopiedDiskToDiskAndThroughAnImageWithAndWithoutDiagnosticChecking)
{
    ntfsDisk("src.img", 40, true);
    ntfsDisk("dst.img", 32, false);
    describe({"src.img", "dst.img"});
    for (const std::string diagnostics : {"", "-NTD"}) {
        SCOPED_TRACE(diagnostics);
        auto with = [&](std::vector<std::string> arguments) {
            if (!diagnostics.empty())
                arguments.insert(arguments.begin(), diagnostics);
            return run(arguments);
        };
        const ProgramResult copy = with({"-clone,mode=pcopy,src=1:1,dst=2:1"});
        ASSERT_EQ(copy.exitCode, 0) << copy.output;
        expectSound(partitionOf(folder_.file("dst.img"), 32));
        if (diagnostics.empty())
            continue;
        ASSERT_EQ(with({"-clone,mode=pcreate,src=1:1,dst=C:\\checked.tov"}).exitCode, 0);
        const ProgramResult check = with({"-chkimg,C:\\checked.tov"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const ProgramResult restore = with({"-clone,mode=prestore,src=C:\\checked.tov:1,dst=2:1"});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        expectSound(partitionOf(folder_.file("dst.img"), 32));
    }
}

std::uint32_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

// The volume at sector 2048 of a disk image.
void markDirty(const std::filesystem::path& disk)
{
    NtfsTest::markDirty(disk, kMib);
}

// Breaks the update sequence of the first file record in use after the
// system files, so that the record can no longer be read.
void breakFirstFileRecord(const std::filesystem::path& disk)
{
    std::fstream io(disk, std::ios::in | std::ios::out | std::ios::binary);
    const NtfsTest::MftPlace place = NtfsTest::mftPlace(io, kMib);
    std::vector<std::uint8_t> record(place.record);
    for (std::uint64_t n = 24; n < 256; ++n) {
        const std::uint64_t at = place.mft + n * place.record;
        io.seekg(static_cast<std::streamoff>(at));
        io.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
        const std::uint32_t flags = u16(&record[0x16]);
        if (std::memcmp(record.data(), "FILE", 4) != 0 || (flags & 1) == 0 || (flags & 2) != 0)
            continue;
        // The last two bytes of the record's second sector no longer match
        // the update sequence number.
        record[1022] ^= 0xFF;
        io.seekp(static_cast<std::streamoff>(at));
        io.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        return;
    }
    ADD_FAILURE() << "no file record in use";
}

TEST_F(NtfsCopyRun, DirtyVolumeIsRefusedUnlessTheUserSaysSo)
{
    const auto source = ntfsDisk("src.img", 40, true);
    ntfsDisk("dst.img", 40, false);
    describe({"src.img", "dst.img"});
    markDirty(source);
    const std::string part = partitionOf(source, 40).string();
    ASSERT_NE(shell("ntfsinfo -f -m '" + part + "'").find("Volume Flags: 0x0001"), std::string::npos);

    const ProgramResult refused = run({"-clone,mode=pcreate,src=1:1,dst=C:\\dirty.tov"});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("inconsistent NTFS partition"), std::string::npos) << refused.output;
    // Nothing of the volume reaches an image (the copy routines may leave an empty file).
    EXPECT_TRUE(!folder_.exists("c/dirty.tov") || std::filesystem::file_size(folder_.file("c/dirty.tov")) == 0);
    const std::string before = shell("sha256sum '" + folder_.file("dst.img").string() + "'");
    const ProgramResult copy = run({"-clone,mode=pcopy,src=1:1,dst=2:1"});
    EXPECT_EQ(copy.exitCode, 1) << copy.output;
    EXPECT_EQ(shell("sha256sum '" + folder_.file("dst.img").string() + "'"), before);

    // -FRO is for records that cannot be read, not for a flawed volume.
    const ProgramResult forced = run({"-FRO", "-clone,mode=pcopy,src=1:1,dst=2:1"});
    EXPECT_EQ(forced.exitCode, 1) << forced.output;
    EXPECT_NE(forced.output.find("inconsistent NTFS partition"), std::string::npos) << forced.output;
    EXPECT_EQ(shell("sha256sum '" + folder_.file("dst.img").string() + "'"), before);

    const ProgramResult allowed = run({"-NTIC", "-clone,mode=pcreate,src=1:1,dst=C:\\dirty.tov"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_TRUE(folder_.exists("c/dirty.tov"));
}

// A file record in use that cannot be read is a flawed volume: a batch
// capture stops with the CHKDSK error unless -FRO asks to go on past bad
// blocks of the source.
TEST_F(NtfsCopyRun, UnreadableRecordInUseStopsACaptureUnlessForced)
{
    const auto source = ntfsDisk("src.img", 40, true);
    describe({"src.img"});
    breakFirstFileRecord(source);
    if (HasFatalFailure())
        return;

    const ProgramResult refused = run({"-clone,mode=pcreate,src=1:1,dst=C:\\flawed.tov"});
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("Encountered BAD used MFT Record - run CHKDSK"), std::string::npos) << refused.output;
    const ProgramResult forced = run({"-FRO", "-clone,mode=pcreate,src=1:1,dst=C:\\flawed.tov"});
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_TRUE(folder_.exists("c/flawed.tov"));
}

} // namespace
} // namespace Tovra::Testing
