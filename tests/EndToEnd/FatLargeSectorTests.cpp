// FAT partitions on disks of 4096-byte sectors: captured, restored and
// copied file by file at the disk's own sector size, proved with fsck.fat
// and mtype.
#include "ImagingRun.h"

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

    // The destination's partition holds a clean volume of 4096-byte sectors with the files.
    void expectDestinationFiles()
    {
        const fs::path out = path("out.img");
        fs::remove(out);
        copySectors(path("destination.img"), kStart * kUnits, out, 0, kSectors * kUnits);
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

} // namespace
} // namespace Tovra::Testing
