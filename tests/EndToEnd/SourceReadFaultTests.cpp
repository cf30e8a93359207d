// A capture from a disk whose sectors cannot be read: found when the disks
// are scanned, when the copy drivers look at the partition or while the
// image is made, the run ends with exit code 1, the console names the
// sector and the system's text of the failed read, and no image is left.
// The same holds for a volume an image path names.
#include "ImagingRun.h"

#include <algorithm>
#include <cctype>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPartitionStart = 2048;
constexpr std::uint64_t kPartitionBytes = 64ull << 20;
constexpr std::size_t kFileBytes = 8u << 20;
constexpr const char* kSystemText = "The request could not be performed because of an I/O device error.";

class SourceReadFault : public ImagingRun {
protected:
    // A failed run whose console names the disk's sector and the system's
    // text, with no image left at image.
    void expectFailedAt(const ProgramResult& r, std::uint64_t sector, const fs::path& image)
    {
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("ABORT:"), std::string::npos) << r.output;
        EXPECT_NE(lowered(r.output).find("sector " + std::to_string(sector)), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(kSystemText), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("not recognized"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(image)) << "an image is left";
    }

    ProgramResult failingReads(const std::string& disk, std::uint64_t sector, const std::string& command)
    {
        return programThrough({TOVRA_FAILING_WRITES_PATH, path(disk).string(), "reads",
                               std::to_string(sector * kSector), std::to_string(kSector)},
                              {command});
    }

    static std::string lowered(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
};

// The partition's sector where bytes first occur, npos when nowhere.
std::uint64_t sectorOf(const std::string& partition, const std::string& bytes)
{
    const std::size_t at = partition.find(bytes);
    return at == std::string::npos ? std::string::npos : at / kSector;
}

TEST_F(SourceReadFault, TheConsoleNamesTheSectorAndTheSystemsText)
{
    struct Where {
        const char* when;
        // The partition's sector: a fixed one, or that many on from the
        // first holding marker.
        std::uint64_t sector;
        std::string marker;
    };
    struct Kind {
        const char* name;
        const char* type;
        const char* tool;
        // Makes the file system in part holding d/big.
        const char* make;
        std::vector<Where> faults;
    };
    const Kind kinds[] = {
        {"fat32",
         "c",
         "mkfs.fat",
         "mkfs.fat -F 32 part >/dev/null && mcopy -i part d/big ::/",
         {
             // Read by the disks' scan (the volume containers' labels) at the start.
             {"the disks are scanned", 0, {}},
             // The backup boot sector, read by the NTFS driver's look at the partition.
             {"the drivers recognise the partition", 6, {}},
             {"the FAT is read", 32, {}},
         }},
        {"ext4",
         "83",
         "mke2fs",
         "mke2fs -q -F -t ext4 -b 4096 -d d part",
         {
             // Inside the sectors the disks' scan reads.
             {"the superblock is read", 2, {}},
             {"the group descriptors are read", 8, {}},
         }},
        {"ntfs",
         "7",
         "mkntfs",
         "mkntfs -q -F -Q part >/dev/null 2>&1 && ntfscp -q part d/big /big",
         {
             {"the boot sector is read", 0, {}},
             {"the MFT is read", 0, "FILE0"},
             {"the root folder's record is read", 10, "FILE0"},
         }},
        {"xfs",
         "83",
         "mkfs.xfs",
         "printf '/dev/null\\n0 0\\nd--755 0 0\\nbig ---644 0 0 d/big\\n$\\n' > proto && "
         "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -d agcount=1 -p proto part",
         {
             {"the superblock is read", 0, {}},
             {"the free space tree is read", 0, "AB3B"},
             {"the inodes are read", 0, std::string("IN\x41\xed", 4)},
         }},
    };
    const std::string big = randomBytes(kFileBytes, 5);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        if (!toolAvailable(k.tool)) {
            ADD_FAILURE() << k.tool << " is not installed";
            continue;
        }
        fs::remove_all(path("d"));
        fs::create_directory(path("d"));
        writeFile(path("d") / "big", big);
        folder_.makeImage("part", kPartitionBytes);
        const std::string cd = "cd " + quoted(folder_.path()) + " && ";
        ASSERT_TRUE(shellOk(cd + k.make)) << k.make;
        const std::string partition = readFile(path("part"));
        std::vector<Where> faults = k.faults;
        faults.push_back({"the file's data is read", sectorOf(partition, big.substr(kFileBytes / 2, 4096)), {}});
        for (Where& w : faults)
            if (!w.marker.empty())
                w.sector += sectorOf(partition, w.marker);
        makeOnePartitionDisk("source.img", kPartitionBytes + (2u << 20), path("part"), kPartitionStart, k.type);
        describe({path("source.img").string()});

        for (const Where& w : faults) {
            SCOPED_TRACE(w.when);
            ASSERT_NE(w.sector, std::string::npos) << "the sector is not in the partition";
            fs::remove(path("x.tov"));
            const std::uint64_t sector = kPartitionStart + w.sector;
            expectFailedAt(failingReads("source.img", sector, "-clone,mode=create,src=1,dst=C:\\x.tov"), sector,
                           path("x.tov"));
        }

        // Without the fault the same capture is made.
        fs::remove(path("x.tov"));
        const ProgramResult plain = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        EXPECT_EQ(plain.exitCode, 0) << plain.output;
        EXPECT_TRUE(fs::exists(path("x.tov")));
        fs::remove(path("x.tov"));
    }
}

// An image on an NTFS volume that cannot be read, named by a path: whether
// the disks' scan or the volume's recognition meets the failed read, the
// run ends naming the sector, not with a volume of no known kind.
TEST_F(SourceReadFault, AnImagePathOnAnUnreadableVolumeNamesTheSector)
{
    for (const char* tool : {"mkntfs", "ntfsls", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string cd = "cd " + quoted(folder_.path()) + " && ";
    folder_.makeImage("part", kPartitionBytes);
    ASSERT_TRUE(shellOk(cd + "mkntfs -q -F -Q part >/dev/null 2>&1"));
    // The $MFT's first record, and $Volume three records of 1024 bytes on.
    const std::uint64_t mft = sectorOf(readFile(path("part")), "FILE0");
    ASSERT_NE(mft, std::string::npos);
    makeOnePartitionDisk("volume.img", kPartitionBytes + (2u << 20), path("part"), kPartitionStart, "7");
    fs::create_directory(path("d"));
    writeFile(path("d") / "small", randomBytes(100000, 6));
    folder_.makeImage("part", kPartitionBytes);
    ASSERT_TRUE(shellOk(cd + "mkfs.fat -F 32 part >/dev/null && mcopy -i part d/small ::/"));
    makeOnePartitionDisk("source.img", kPartitionBytes + (2u << 20), path("part"), kPartitionStart, "c");
    describe({path("volume.img").string(), path("source.img").string()});
    const std::uint64_t sectors[] = {kPartitionStart, kPartitionStart + mft + 6};

    auto volumeListing = [&] {
        const fs::path copied = partitionFile(path("volume.img"), 0, "volume.part");
        std::string listing;
        EXPECT_TRUE(shellOk(cd + "ntfsls -f volume.part", &listing));
        fs::remove(copied);
        return listing;
    };
    for (const std::uint64_t sector : sectors) {
        SCOPED_TRACE("written, sector " + std::to_string(sector));
        expectFailedAt(failingReads("volume.img", sector, "-clone,mode=create,src=2,dst=1:1:\\x.tov"), sector,
                       path("x.tov"));
        EXPECT_EQ(volumeListing().find("x.tov"), std::string::npos) << "an image is left on the volume";
    }

    // Made there without the fault, then read from there.
    const ProgramResult made = program({"-clone,mode=create,src=2,dst=1:1:\\x.tov"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_NE(volumeListing().find("x.tov"), std::string::npos);
    const std::string before = sha256(path("source.img"));
    for (const std::uint64_t sector : sectors) {
        SCOPED_TRACE("read, sector " + std::to_string(sector));
        expectFailedAt(failingReads("volume.img", sector, "-clone,mode=restore,src=1:1:\\x.tov,dst=2"), sector,
                       path("x.tov"));
        EXPECT_EQ(sha256(path("source.img")), before) << "the destination was written";
    }
}

} // namespace
} // namespace Tovra::Testing
