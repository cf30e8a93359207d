// A FAT restore writes its destination without reading it: every read of
// the destination partition fails (EndToEndFailingWrites' reads mode) and
// the restore still ends 0 with a clean volume holding every file, on a
// disk of 512-byte sectors (FAT32 of 512-byte clusters) and of 4096-byte
// sectors (FAT16); proved with fsck.fat and mtools.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class FatRestoreWithoutReading : public ImagingRun {
protected:
    // Small files one after the other and directories of several clusters.
    void makeTree()
    {
        const fs::path tree = path("tree");
        fs::create_directories(tree / "Many" / "Deep");
        fs::create_directories(tree / "Other");
        for (int i = 0; i < 24; ++i)
            writeFile(tree / ("f" + std::to_string(i) + ".bin"),
                      randomBytes(static_cast<std::size_t>(i * 977 % 6000 + 1), static_cast<unsigned>(i)));
        for (int i = 0; i < 60; ++i)
            writeFile(tree / "Many" / ("A long file name number " + std::to_string(i) + ".txt"),
                      randomBytes(static_cast<std::size_t>(i * 331 % 3000 + 1), static_cast<unsigned>(100 + i)));
        for (int i = 0; i < 8; ++i) {
            writeFile(tree / "Many" / "Deep" / ("d" + std::to_string(i)),
                      randomBytes(static_cast<std::size_t>(i * 1500 + 700), static_cast<unsigned>(200 + i)));
            writeFile(tree / "Other" / ("o" + std::to_string(i)),
                      randomBytes(static_cast<std::size_t>(i * 211 + 5), static_cast<unsigned>(300 + i)));
        }
        writeFile(tree / "large.bin", randomBytes(300000, 400));
    }
};

TEST_F(FatRestoreWithoutReading, EveryReadOfTheDestinationFailsAndTheRestoreStillEndsClean)
{
    struct Case {
        std::uint64_t sectorBytes;
        const char* format; // mkfs.fat switches
    };
    makeTree();
    for (const Case c : {Case{512, "-F 32 -s 1"}, Case{4096, "-F 16 -s 1 -S 4096"}}) {
        SCOPED_TRACE(c.sectorBytes);
        const std::uint64_t start = 1048576 / c.sectorBytes;
        const std::uint64_t sectors = (64ull << 20) / c.sectorBytes;
        const std::uint64_t units = c.sectorBytes / kSector;
        const std::string table = "label: dos\n" + std::to_string(start) + "," + std::to_string(sectors) +
                                  (c.sectorBytes == 512 ? ",c\n" : ",6\n");
        for (const char* name : {"source.img", "destination.img"}) {
            fs::remove(path(name));
            const fs::path disk = folder_.makeImage(name, 80ull << 20);
            // The table's numbers count the disk's own sectors.
            ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        }
        const fs::path part = path("part.img");
        fs::remove(part);
        folder_.makeImage("part.img", sectors * c.sectorBytes);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat " + std::string(c.format) + " -h " + std::to_string(start) + " " +
                                quoted(part) + " >/dev/null 2>&1 && mcopy -s -i " + quoted(part) + " " +
                                quoted(path("tree")) + "/* ::/",
                            &out))
            << out;
        copySectors(part, 0, path("source.img"), start * units, sectors * units);
        const std::string size = c.sectorBytes == 512 ? "" : " sector=4096";
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"" + size + "\ndisk 1 \"" +
                                         path("destination.img").string() + "\"" + size + "\nvolume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
        fs::remove(path("a.tov"));
        const ProgramResult capture = program({"-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;

        // The start-up's probes of every partition read its first 68 KiB
        // and its last MiB; the FATs and the data area lie in between.
        const std::uint64_t first = start * c.sectorBytes + (68 << 10);
        const std::uint64_t length = sectors * c.sectorBytes - (68 << 10) - (1 << 20);
        const ProgramResult restore =
            programThrough({TOVRA_FAILING_WRITES_PATH, path("destination.img").string(), "reads",
                            std::to_string(first), std::to_string(length)},
                           {"-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"});
        // The abort report names the read that failed.
        ASSERT_EQ(restore.exitCode, 0) << restore.output
                                       << (fs::exists(path("TOVRAERR.TXT")) ? readFile(path("TOVRAERR.TXT")) : "");

        const fs::path back = path("back.img");
        fs::remove(back);
        copySectors(path("destination.img"), start * units, back, 0, sectors * units);
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(back), &out)) << out;
        const fs::path files = path("back");
        fs::remove_all(files);
        fs::create_directories(files);
        EXPECT_TRUE(shellOk("mcopy -s -i " + quoted(back) + " '::/*' " + quoted(files), &out)) << out;
        EXPECT_TRUE(shellOk("diff -r " + quoted(path("tree")) + " " + quoted(files), &out)) << out;
    }
}

} // namespace
} // namespace Tovra::Testing
