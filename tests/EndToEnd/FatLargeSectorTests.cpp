// FAT partitions on disks of 4096-byte sectors: captured, restored and
// copied file by file at the disk's own sector size, proved with fsck.fat
// and mtype; a FAT12 of a logical partition into the logical partitions of
// such a disk.
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBig = 4096;
constexpr std::uint64_t kStart = 256;    // in 4096-byte sectors
constexpr std::uint64_t kSectors = 8192; // 32 MiB
constexpr std::uint64_t kUnits = kBig / kSector;

class FatLargeSectors : public ImagingRun {
protected:
    // Source and blank destination disks of 48 MiB with one FAT16 partition
    // of 4096-byte sectors: a large file, a small one, a long name in a folder.
    void makeDisks()
    {
        const std::string table = "label: dos\n" + std::to_string(kStart) + "," + std::to_string(kSectors) + ",6\n";
        for (const char* name : {"source.img", "destination.img"}) {
            const fs::path disk = folder_.makeImage(name, 48ull << 20);
            ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        }
        const fs::path part = folder_.makeImage("part.img", kSectors * kBig);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 1 -S 4096 -h " + std::to_string(kStart) + " " + quoted(part) +
                                " >/dev/null",
                            &out))
            << out;
        files_ = {{"big.bin", randomBytes(300000, 7)}, {"small.txt", randomBytes(100, 8)},
                  {"Folder/A long file name.dat", randomBytes(70000, 9)}};
        ASSERT_TRUE(shellOk("mmd -i " + quoted(part) + " ::/Folder", &out)) << out;
        for (const File& f : files_) {
            const fs::path from = path("file.tmp");
            writeFile(from, f.data);
            ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(from) + " '::/" + f.name + "'", &out)) << out;
        }
        copySectors(part, 0, path("source.img"), kStart * kUnits, kSectors * kUnits);
        fs::remove(part);
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\" sector=4096\ndisk 1 \"" +
                                         path("destination.img").string() + "\" sector=4096\nvolume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    // The destination's partition (at start, of sectors, in 4096-byte
    // sectors) holds a clean volume of 4096-byte sectors with the files.
    void expectDestinationFiles(std::uint64_t start = kStart, std::uint64_t sectors = kSectors)
    {
        const fs::path out = path("out.img");
        fs::remove(out);
        copySectors(path("destination.img"), start * kUnits, out, 0, sectors * kUnits);
        std::string report;
        EXPECT_TRUE(shellOk("fsck.fat -v -n " + quoted(out), &report)) << report;
        EXPECT_NE(report.find("4096 bytes per logical sector"), std::string::npos) << report;
        for (const File& f : files_) {
            std::string data;
            EXPECT_TRUE(shellOk("mtype -i " + quoted(out) + " '::/" + f.name + "'", &data)) << f.name;
            EXPECT_EQ(data, f.data) << f.name;
        }
    }

    std::vector<File> files_;
};

TEST_F(FatLargeSectors, PartitionGoesThroughAnImageAndFromDiskToDisk)
{
    makeDisks();
    for (const char* clone : {"-clone,mode=pcreate,src=1:1,dst=C:\\a.tov", "-chkimg,C:\\a.tov",
                              "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"}) {
        const ProgramResult result = program({clone});
        ASSERT_EQ(result.exitCode, 0) << clone << '\n' << result.output;
    }
    // The image holds the files, not the partition's sectors.
    EXPECT_LT(fs::file_size(path("a.tov")), 2u << 20);
    expectDestinationFiles();

    // A damaged copy of the image fails its check and its restore.
    fs::copy_file(path("a.tov"), path("b.tov"));
    {
        std::fstream io(path("b.tov"), std::ios::in | std::ios::out | std::ios::binary);
        const auto middle = static_cast<std::streamoff>(fs::file_size(path("b.tov")) / 2);
        io.seekg(middle);
        char c = 0;
        io.get(c);
        io.seekp(middle);
        io.put(static_cast<char>(c ^ 0x5A));
    }
    for (const char* clone : {"-chkimg,C:\\b.tov", "-clone,mode=pload,src=C:\\b.tov:1,dst=2:1"}) {
        const ProgramResult result = program({clone});
        EXPECT_NE(result.exitCode, 0) << clone << '\n' << result.output;
    }

    // Disk to disk onto a blank partition again.
    const fs::path blank = folder_.makeImage("blank.img", kSectors * kBig);
    copySectors(blank, 0, path("destination.img"), kStart * kUnits, kSectors * kUnits);
    const ProgramResult copy = program({"-clone,mode=pcopy,src=1:1,dst=2:1"});
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    expectDestinationFiles();
}

// A FAT12 of a logical partition, of 512- or 4096-byte sectors, restored and
// copied into the logical partition of 12 or 18 MiB that ends a disk of
// 4096-byte sectors: taken though the limit FAT16 keeps lies beyond the
// disk's end, and filled, its clusters as large as 4084 of them need.
TEST_F(FatLargeSectors, Fat12OfALogicalPartitionFillsTheLogicalPartitionOfADiskOfLargeSectors)
{
    const auto table = [this](const fs::path& disk, std::uint64_t sector, const std::string& script) {
        const SectorLoop loop(disk, sector);
        ASSERT_FALSE(loop.device().empty()) << "no loop device of " << sector << "-byte sectors";
        const ProgramResult made = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()}, script);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    };
    files_ = {{"big.bin", randomBytes(1500000, 7)},
              {"small.txt", randomBytes(100, 8)},
              {"Folder/A long file name.dat", randomBytes(70000, 9)}};
    for (const std::uint64_t from : {kSector, kBig}) {
        const std::uint64_t mib = (1u << 20) / from;
        // The logical partition of 4 MiB at 2 MiB, free space behind it.
        const fs::path source = folder_.makeImage("source.img", 16u << 20);
        table(source, from,
              "label: dos\nstart=" + std::to_string(mib) + ", type=5\nstart=" + std::to_string(2 * mib) +
                  ", size=" + std::to_string(4 * mib) + ", type=1\n");
        ASSERT_FALSE(HasFatalFailure());
        const fs::path part = folder_.makeImage("part.img", 4u << 20);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F 12 -S " + std::to_string(from) + " " + quoted(part) + " >/dev/null", &out))
            << out;
        ASSERT_TRUE(shellOk("mmd -i " + quoted(part) + " ::/Folder", &out)) << out;
        for (const File& f : files_) {
            writeFile(path("file.tmp"), f.data);
            ASSERT_TRUE(
                shellOk("mcopy -i " + quoted(part) + " " + quoted(path("file.tmp")) + " '::/" + f.name + "'", &out))
                << out;
        }
        copySectors(part, 0, source, 2 * (1u << 20) / kSector, (4u << 20) / kSector);
        folder_.write("machine.txt", "disk 0 \"" + source.string() + "\"" + (from == kBig ? " sector=4096" : "") +
                                         "\ndisk 1 \"" + path("destination.img").string() +
                                         "\" sector=4096\nvolume C: dir=\"" + folder_.path().string() + "\"\n");
        folder_.makeImage("destination.img", 1u << 20);
        const ProgramResult captured = program({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
        ASSERT_EQ(captured.exitCode, 0) << captured.output;
        for (const std::uint64_t size : {12u, 18u})
            for (const char* clone :
                 {"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1", "-clone,mode=pcopy,src=1:1,dst=2:1"}) {
                SCOPED_TRACE(testing::Message() << from << "-byte sectors into " << size << " MiB by " << clone);
                // The extended partition from 1 MiB, the logical one from 2 MiB to the end.
                const fs::path destination = folder_.makeImage("destination.img", (size + 2) << 20);
                table(destination, kBig, "label: dos\nstart=256, type=5\nstart=512, type=1\n");
                ASSERT_FALSE(HasFatalFailure());
                const ProgramResult result = program({"-sure", clone});
                ASSERT_EQ(result.exitCode, 0) << result.output;
                const std::uint64_t sectors = size * 256;
                expectDestinationFiles(512, sectors);
                // FAT12, filling all but less than one cluster of the partition.
                const std::string boot = readFile(path("out.img")).substr(0, 512);
                const auto byte = [&boot](std::size_t at) { return static_cast<std::uint8_t>(boot[at]); };
                EXPECT_EQ(boot.substr(54, 8), "FAT12   ");
                const std::uint64_t total = byte(19) | (byte(20) << 8);
                EXPECT_LT(sectors - total, byte(13)) << "of " << sectors << " sectors the volume takes " << total;
            }
    }
}

} // namespace
} // namespace Tovra::Testing
