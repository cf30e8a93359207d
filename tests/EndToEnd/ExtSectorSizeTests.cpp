// ext2, ext3 and ext4 volumes of 1 KiB and 4 KiB blocks copied and
// restored between disks of 512-byte and 4096-byte sectors (machine
// description sector=4096), by disk and by partition. The new filesystem's
// blocks are never smaller than the destination's sectors; each result is
// proved with e2fsck -fn and a comparison of every file (debugfs rdump).
// A volume of 4096-byte sectors is made on a loop device of that size.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <memory>

namespace Tovra::Testing {
namespace ExtSectorSizeRuns {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kDiskBytes = 48 * kMib;
constexpr std::uint64_t kPartOffset = 1 * kMib;
constexpr std::uint64_t kPartBytes = 40 * kMib;
constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

struct Volume {
    const char* type; // mkfs.<type>
    std::uint32_t block;
};

enum class Way { DiskCopy, DiskRestore, PartitionCopy, PartitionRestore };

const char* nameOf(Way way)
{
    switch (way) {
    case Way::DiskCopy:
        return "disk copy";
    case Way::DiskRestore:
        return "disk restore";
    case Way::PartitionCopy:
        return "partition copy";
    case Way::PartitionRestore:
        return "partition restore";
    }
    return "";
}

class ExtSectorSizes : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.ext4", "e2fsck", "debugfs", "dumpe2fs", "losetup", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!largeSectorLoopAvailable(folder_))
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        makeTree();
    }

    // The files every volume holds, also kept in tree/ for the comparison.
    void makeTree()
    {
        fs::create_directories(path("tree/dir/deeper"));
        writeFile(path("tree/big.bin"), randomBytes(1234567, 3));
        writeFile(path("tree/small.txt"), randomBytes(100, 4));
        writeFile(path("tree/block.bin"), randomBytes(4096, 5));
        writeFile(path("tree/dir/odd.bin"), randomBytes(5000, 6));
        writeFile(path("tree/dir/deeper/empty"), "");
        writeFile(path("tree/dir/deeper/k.bin"), randomBytes(70000, 7));
        // Data and holes of 1 KiB blocks that share 4 KiB blocks, and data
        // that 4 KiB blocks map through a double-indirect block.
        std::string sparse(5001000, '\0');
        for (const std::size_t at : {1024u, 9216u, 30000u, 5000000u})
            sparse.replace(at, 1000, randomBytes(1000, static_cast<unsigned>(at)));
        writeFile(path("tree/sparse.bin"), sparse);
        fs::create_symlink("small.txt", path("tree/short-link"));
        fs::create_symlink(std::string(100, 'x') + "/target", path("tree/dir/long-link"));
    }

    // debugfs -w requests that put the tree on a volume.
    std::string treeScript() const
    {
        std::string script = "mkdir dir\nmkdir dir/deeper\n";
        for (const char* name :
             {"big.bin", "small.txt", "block.bin", "dir/odd.bin", "dir/deeper/empty", "dir/deeper/k.bin", "sparse.bin"})
            script += "write " + path("tree").string() + "/" + name + " " + name + "\n";
        return script + "symlink short-link small.txt\nsymlink dir/long-link " + std::string(100, 'x') +
               "/target\nea_set small.txt user.note kept\n";
    }

    // A GPT of one Linux partition on a disk image of sector size s; the
    // disk's table tools see a disk of 4096-byte sectors through a loop.
    void makeTable(const fs::path& image, std::uint64_t s)
    {
        const std::string script = "label: gpt\nstart=" + std::to_string(kPartOffset / s) +
                                   ", size=" + std::to_string(kPartBytes / s) + ", type=" + kLinux + "\n";
        std::unique_ptr<SectorLoop> loop = s == kSector ? nullptr : std::make_unique<SectorLoop>(image, s);
        const ProgramResult table = runTool(
            {"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop ? loop->device() : image.string()}, script);
        ASSERT_EQ(table.exitCode, 0) << table.output;
    }

    // source.img of sector size s with the volume in its partition.
    void makeSource(const Volume& v, std::uint64_t s)
    {
        fs::remove(path("source.img"));
        const fs::path image = folder_.makeImage("source.img", kDiskBytes);
        makeTable(image, s);
        ASSERT_FALSE(HasFatalFailure());
        const fs::path part = folder_.makeImage("part.img", kPartBytes);
        std::string out;
        {
            std::unique_ptr<SectorLoop> loop = s == kSector ? nullptr : std::make_unique<SectorLoop>(part, s);
            const std::string device = loop ? loop->device() : part.string();
            ASSERT_FALSE(device.empty());
            ASSERT_TRUE(shellOk(std::string("mkfs.") + v.type + " -q -F -b " + std::to_string(v.block) + " " +
                                    quoted(fs::path(device)) + " 2>&1",
                                &out))
                << out;
        }
        folder_.write("tree.txt", treeScript());
        ASSERT_TRUE(shellOk("debugfs -w -f " + quoted(path("tree.txt")) + " " + quoted(part) + " 2>&1", &out)) << out;
        ASSERT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &out)) << out;
        copySectors(part, 0, image, kPartOffset / kSector, kPartBytes / kSector);
        fs::remove(part);
    }

    void describeDisks(std::uint64_t sourceSector, std::uint64_t destinationSector)
    {
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + std::to_string(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", sourceSector) +
                                         line(1, "destination.img", destinationSector) + "volume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    // The destination's partition holds a volume that e2fsck passes, of
    // blocks no smaller than d, with every file of the tree.
    void expectVolume(std::uint64_t d)
    {
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(path("destination.img"), kPartOffset / kSector, got, 0, kPartBytes / kSector);
        std::string out;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(got) + " 2>&1", &out)) << out;
        const long long block = fieldOf(output("dumpe2fs -h " + quoted(got) + " 2>/dev/null"), "Block size:");
        EXPECT_GE(block, static_cast<long long>(d)) << "blocks smaller than the destination's sectors";
        fs::remove_all(path("back"));
        fs::create_directories(path("back"));
        EXPECT_TRUE(shellOk("debugfs -R 'rdump / " + path("back").string() + "' " + quoted(got) + " 2>&1", &out))
            << out;
        fs::remove_all(path("back/lost+found"));
        EXPECT_TRUE(
            shellOk("diff -r --no-dereference " + quoted(path("tree")) + " " + quoted(path("back")) + " 2>&1", &out))
            << out;
        EXPECT_NE(output("debugfs -R 'ea_get /small.txt user.note' " + quoted(got) + " 2>&1").find("kept"),
                  std::string::npos)
            << "the extended attribute";
    }

    // The volume of sector size s copied or restored each way onto a
    // destination of sector size d.
    void eachWay(const Volume& v, std::uint64_t s, std::uint64_t d)
    {
        makeSource(v, s);
        ASSERT_FALSE(HasFatalFailure());
        describeDisks(s, d);
        for (const Way way : {Way::DiskCopy, Way::DiskRestore, Way::PartitionCopy, Way::PartitionRestore}) {
            SCOPED_TRACE(nameOf(way));
            fs::remove(path("destination.img"));
            fs::remove(path("a.tov"));
            const fs::path destination = folder_.makeImage("destination.img", kDiskBytes);
            const bool partition = way == Way::PartitionCopy || way == Way::PartitionRestore;
            if (partition) {
                makeTable(destination, d);
                ASSERT_FALSE(HasFatalFailure());
            }
            if (way == Way::DiskRestore || way == Way::PartitionRestore) {
                const ProgramResult capture =
                    program({way == Way::DiskRestore ? "-clone,mode=create,src=1,dst=C:\\a.tov"
                                                     : "-clone,mode=pcreate,src=1:1,dst=C:\\a.tov"});
                EXPECT_EQ(capture.exitCode, 0) << capture.output;
                if (capture.exitCode != 0)
                    continue;
            }
            const char* run = way == Way::DiskCopy        ? "-clone,mode=copy,src=1,dst=2"
                              : way == Way::DiskRestore   ? "-clone,mode=load,src=C:\\a.tov,dst=2"
                              : way == Way::PartitionCopy ? "-clone,mode=pcopy,src=1:1,dst=2:1"
                                                          : "-clone,mode=prestore,src=C:\\a.tov:1,dst=2:1";
            const ProgramResult result = program({run});
            EXPECT_EQ(result.exitCode, 0) << result.output;
            // Made anew by the ext driver, never copied sector by sector.
            EXPECT_NE(result.output.find(std::string("Creating ") + v.type + " filesystem"), std::string::npos)
                << result.output;
            if (result.exitCode == 0)
                expectVolume(d);
        }
    }
};

struct Case {
    Volume volume;
    std::uint64_t source; // sector sizes
    std::uint64_t destination;
};

class ExtSectorSizeTable : public ExtSectorSizes, public ::testing::WithParamInterface<Case> {};

TEST_P(ExtSectorSizeTable, EachWay)
{
    eachWay(GetParam().volume, GetParam().source, GetParam().destination);
}

// A loop device of 4096-byte sectors takes no smaller blocks than 4 KiB.
INSTANTIATE_TEST_SUITE_P(Volumes, ExtSectorSizeTable,
                         ::testing::Values(Case{{"ext2", 1024}, 512, 4096}, Case{{"ext3", 1024}, 512, 4096},
                                           Case{{"ext4", 1024}, 512, 4096}, Case{{"ext2", 4096}, 512, 4096},
                                           Case{{"ext3", 4096}, 512, 4096}, Case{{"ext4", 4096}, 512, 4096},
                                           Case{{"ext2", 4096}, 4096, 512}, Case{{"ext3", 4096}, 4096, 512},
                                           Case{{"ext4", 4096}, 4096, 512}, Case{{"ext2", 4096}, 4096, 4096},
                                           Case{{"ext3", 4096}, 4096, 4096}, Case{{"ext4", 4096}, 4096, 4096}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::string(c.volume.type) + "Blocks" + std::to_string(c.volume.block) + "From" +
                                    std::to_string(c.source) + "To" + std::to_string(c.destination);
                         });

} // namespace
} // namespace ExtSectorSizeRuns
} // namespace Tovra::Testing
