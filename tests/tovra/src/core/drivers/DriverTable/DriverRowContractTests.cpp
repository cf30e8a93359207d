// Every copy-driver row against a volume of its kind that the real mkfs
// made: every row asked about it, exactly the row of its kind takes it;
// then the program captures it into an image, checks the image and
// restores it onto a blank disk, and the kind's own checker passes the
// restored volume, which still holds the file put on the source.
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"

#include "ErrorCodeOf.h"
#include "destination/DestinationLayout/MachineDiskFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

constexpr std::int64_t kStart = 2048;
constexpr const char* kFileText = "the contract's file";

struct KindVolume {
    CopyDriverKind kind;
    const char* name;
    std::int64_t sectors;
    std::uint8_t systemId;
    std::vector<const char*> tools;
    // Shell commands: {v} the volume file, {f} the file put on it.
    const char* make;
    const char* put;  // empty: the volume holds no file
    const char* get;  // prints the file
    const char* check;
};

const KindVolume kKinds[] = {
    {CopyDriverKind::Fat, "Fat", 32768, 0x06, {"mkfs.fat", "fsck.fat", "mcopy", "mtype"},
     "mkfs.fat -F 16 -s 2 -n ROWVOL {v}", "mcopy -i {v} {f} ::/note.txt", "mtype -i {v} ::/note.txt",
     "fsck.fat -n {v}"},
    {CopyDriverKind::Ntfs, "Ntfs", 32768, 0x07, {"mkntfs", "ntfsfix", "ntfscp", "ntfscat"},
     "mkntfs -f -Q -F -q -L ROWVOL {v}", "ntfscp -f {v} {f} note.txt", "ntfscat {v} note.txt", "ntfsfix -n {v}"},
    {CopyDriverKind::Ext, "Ext", 32768, 0x83, {"mkfs.ext4", "e2fsck", "debugfs"},
     "mkfs.ext4 -q -F {v} && debugfs -w -R 'write {f} note.txt' {v}", "", "debugfs -R 'cat note.txt' {v}",
     "e2fsck -fn {v}"},
    // Below the tool's usual least size, as its own tests make it.
    {CopyDriverKind::Xfs, "Xfs", 65536, 0x83, {"mkfs.xfs", "xfs_repair"},
     "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f {v}", "", "", "xfs_repair -n -f {v}"},
};

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

std::string filled(std::string command, const std::filesystem::path& volume, const std::filesystem::path& file)
{
    for (std::size_t at; (at = command.find("{v}")) != std::string::npos;)
        command.replace(at, 3, quoted(volume));
    for (std::size_t at; (at = command.find("{f}")) != std::string::npos;)
        command.replace(at, 3, quoted(file));
    return command;
}

// The disk's helpers: its sectors, the program over it, its partitions.
class ContractDisk : public MachineDiskFixture {
protected:
    // The first of the tools that is not installed; empty when all are.
    static std::string missingTool(const std::vector<const char*>& tools)
    {
        for (const char* tool : tools) {
            int code = 0;
            runTool(std::string("command -v ") + tool, &code);
            if (code != 0)
                return tool;
        }
        return {};
    }

    // A volume file of sectors made by the shell command make ({v} the volume
    // file, {f} note.txt).
    std::filesystem::path makeVolume(const std::string& name, std::int64_t sectors, const std::string& make)
    {
        const std::filesystem::path volume = folder_ / name;
        std::ofstream(folder_ / "note.txt") << kFileText;
        runTool("truncate -s " + std::to_string(sectors * 512) + " " + quoted(volume));
        int code = 0;
        const std::string out = runTool(filled(make, volume, folder_ / "note.txt"), &code);
        EXPECT_EQ(code, 0) << make << "\n" << out;
        return volume;
    }

    // The disk's one partition at kStart, of id, holding volume.
    void placeVolume(const std::filesystem::path& volume, std::int64_t sectors, std::uint8_t id)
    {
        runTool("printf 'label: dos\\n" + std::to_string(kStart) + "," + std::to_string(sectors) + "," + hex(id) +
                "\\n' | sfdisk -q " + quoted(image_));
        copySectors(volume, 0, image_, kStart, sectors);
    }

    static std::string hex(std::uint8_t id)
    {
        char text[4];
        std::snprintf(text, sizeof text, "%x", id);
        return text;
    }

    static void copySectors(const std::filesystem::path& from, std::int64_t at, const std::filesystem::path& to,
                            std::int64_t into, std::int64_t count)
    {
        int code = 0;
        const std::string out = runTool("dd if=" + quoted(from) + " of=" + quoted(to) + " bs=512 skip=" +
                                            std::to_string(at) + " seek=" + std::to_string(into) +
                                            " count=" + std::to_string(count) + " conv=notrunc status=none",
                                        &code);
        ASSERT_EQ(code, 0) << out;
    }

    // The program over the source disk and a blank one as disks 1 and 2.
    std::string program(const std::string& switches, int& code)
    {
        if (!std::filesystem::exists(folder_ / "restored.img"))
            runTool("truncate -s 64M " + quoted(folder_ / "restored.img"));
        std::ofstream(folder_ / "program.txt") << "disk 0 \"" << image_.string() << "\"\ndisk 1 \""
                                               << (folder_ / "restored.img").string() << "\"\nvolume C: dir=\""
                                               << folder_.string() << "\"\n";
        return runTool("cd " + quoted(folder_) + " && TOVRA_MACHINE=program.txt " TOVRA_PROGRAM_PATH " -batch '" +
                           switches + "'",
                       &code);
    }

    // The first partition of disk: its start and size.
    static std::pair<std::int64_t, std::int64_t> firstPartition(const std::filesystem::path& disk)
    {
        std::istringstream lines(runTool("sfdisk -d " + quoted(disk)));
        for (std::string line; std::getline(lines, line);) {
            long long start = 0, size = 0;
            const std::size_t at = line.find("start=");
            if (at != std::string::npos && std::sscanf(line.c_str() + at, "start= %lld, size= %lld", &start, &size) == 2)
                return {start, size};
        }
        return {0, 0};
    }
};

class DriverRowContract : public ContractDisk, public ::testing::WithParamInterface<KindVolume> {
protected:
    void prepareImage() override
    {
        const KindVolume& kind = GetParam();
        if (const std::string tool = missingTool(kind.tools); !tool.empty())
            GTEST_SKIP() << tool << " is not installed";
        const std::filesystem::path volume = makeVolume("volume.img", kind.sectors, kind.make);
        if (*kind.put != '\0') {
            int code = 0;
            const std::string out = runTool(filled(kind.put, volume, folder_ / "note.txt"), &code);
            ASSERT_EQ(code, 0) << out;
        }
        placeVolume(volume, kind.sectors, kind.systemId);
    }
};

TEST_P(DriverRowContract, OnlyItsRowTakesTheVolume)
{
    const KindVolume& kind = GetParam();
    ImageDriveRecord& record = source_->getDriveRecord();
    record = destination_->getDriveRecord();
    GetAllPartInfo(*source_, *destination_, record, 0, true, false);
    ASSERT_EQ(record.partitions.size(), 1u);
    ImagePartitionRecord& entry = record.partitions[0];
    EXPECT_NE(entry.gflags & copyDriverRow(kind.kind).flag, 0u) << "the partition check marks the row's kind";
    // Unmarked, so that each row's driver reads the volume.
    entry.gflags = 0;
    std::vector<std::string> takers;
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.probe(*source_, *destination_, record, entry, 0).takes)
            takers.emplace_back(row.name);
    EXPECT_EQ(takers, std::vector<std::string>{copyDriverRow(kind.kind).name});
}

TEST_P(DriverRowContract, CapturedCheckedRestoredAndPassedByItsChecker)
{
    const KindVolume& kind = GetParam();
    int code = -1;
    std::string out = program("-clone,mode=create,src=1,dst=C:\\x.tov", code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_LT(std::filesystem::file_size(folder_ / "x.tov"), static_cast<std::uintmax_t>(kind.sectors) * 512 / 2)
        << "the driver captured the volume, not the sector copy";
    out = program("-chkimg,C:\\x.tov", code);
    EXPECT_EQ(code, 0) << out;
    out = program("-clone,mode=load,src=C:\\x.tov,dst=2", code);
    ASSERT_EQ(code, 0) << out;

    const auto [start, sectors] = firstPartition(folder_ / "restored.img");
    ASSERT_GT(sectors, 0) << runTool("sfdisk -d " + quoted(folder_ / "restored.img"));
    const std::filesystem::path volume = folder_ / "restored-volume.img";
    copySectors(folder_ / "restored.img", start, volume, 0, sectors);
    out = runTool(filled(kind.check, volume, {}), &code);
    EXPECT_EQ(code, 0) << kind.check << "\n" << out;
    if (*kind.get != '\0') {
        EXPECT_NE(runTool(filled(kind.get, volume, {})).find(kFileText), std::string::npos) << "the file came back";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRow, DriverRowContract, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindVolume>& info) { return info.param.name; });

// A row that joins the table joins the contract.
TEST(DriverRowContractTable, EveryRowHasAVolume)
{
    for (const CopyDriverRow& row : copyDriverRows())
        EXPECT_TRUE(std::any_of(std::begin(kKinds), std::end(kKinds),
                                [&](const KindVolume& kind) { return kind.kind == row.kind; }))
            << row.name;
}

} // namespace
} // namespace Tovra::Testing

namespace Tovra::Testing {
namespace {

constexpr std::int64_t kBothSectors = 65536;

// An ext volume whose first sector, which ext leaves alone, holds the
// superblock of an XFS volume of its size: both drivers take it.
class TwoKindsOnOneVolume : public ContractDisk {
protected:
    void prepareImage() override
    {
        if (const std::string tool = missingTool({"mkfs.ext4", "mkfs.xfs", "e2fsck"}); !tool.empty())
            GTEST_SKIP() << tool << " is not installed";
        const std::filesystem::path ext = makeVolume("ext.img", kBothSectors, "mkfs.ext4 -q -F {v}");
        const std::filesystem::path xfs =
            makeVolume("xfs.img", kBothSectors, "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f {v}");
        copySectors(xfs, 0, ext, 0, 1);
        int code = 0;
        const std::string out = runTool("e2fsck -fn " + quoted(ext), &code);
        ASSERT_EQ(code, 0) << "still a sound ext volume\n" << out;
        placeVolume(ext, kBothSectors, 0x83);
    }
};

TEST_F(TwoKindsOnOneVolume, IsRefusedNamingBothBeforeAnImageIsWritten)
{
    ImageDriveRecord& record = source_->getDriveRecord();
    record = destination_->getDriveRecord();
    const GError error = errorOf([&] { GetAllPartInfo(*source_, *destination_, record, 0, true, false); });
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_PARTITION_TAKEN_TWICE));
    EXPECT_EQ(error.getText(), "Partition 1 is claimed by both the ext and the XFS driver; it is not copied");
    ASSERT_EQ(record.partitions.size(), 1u);
    EXPECT_EQ(record.partitions[0].gflags, 0u) << "left as it came";
    EXPECT_EQ(record.estimatedUsed, 0u);

    int code = 0;
    const std::string out = program("-clone,mode=create,src=1,dst=C:\\x.tov", code);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("Partition 1 is claimed by both the ext and the XFS driver"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.tov")) << "no image is written";
}

} // namespace
} // namespace Tovra::Testing
