// Every kind of volume moved between disks of 512-byte and 4096-byte
// sectors (machine description sector=4096) by each road a user takes: disk
// copy, disk restore, partition copy and partition restore into a larger
// partition. The source is an MBR disk with the volume at 1 MiB. A result is
// judged by the volume's own tool, on a loop device of the destination's
// sector size where the tool asks the device (xfs_repair), and by its files
// or its bytes; what cannot move is refused with both sector sizes named,
// the destination's bytes unchanged.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <memory>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

enum class Volume { Fat12, Fat16, Fat32, Ntfs, Ext2, Ext3, Ext4, Xfs, Swap, Raw };

struct Move {
    Volume volume;
    const char* name;
    std::uint64_t from; // sector sizes
    std::uint64_t to;
};

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

void PrintTo(const Move& m, std::ostream* out)
{
    *out << m.name << ' ' << m.from << " to " << m.to;
}

bool isFat(Volume v)
{
    return v == Volume::Fat12 || v == Volume::Fat16 || v == Volume::Fat32;
}

bool isExt(Volume v)
{
    return v == Volume::Ext2 || v == Volume::Ext3 || v == Volume::Ext4;
}

// What no driver rebuilds at the destination's sector size: an NTFS volume
// going to larger sectors, a FAT32 volume of 4096-byte sectors (copied
// sector by sector) going to smaller ones, an XFS volume whose own sectors
// are smaller than the destination's.
bool refused(const Move& m)
{
    if (m.from < m.to)
        return m.volume == Volume::Ntfs || m.volume == Volume::Xfs;
    return m.from > m.to && m.volume == Volume::Fat32;
}

std::uint64_t volumeBytes(Volume v)
{
    switch (v) {
    case Volume::Fat12:
        return 8 * kMib;
    case Volume::Fat32:
        return 40 * kMib;
    case Volume::Xfs:
        return 32 * kMib;
    case Volume::Swap:
    case Volume::Raw:
        return 4 * kMib;
    default:
        return 24 * kMib;
    }
}

const char* mbrType(Volume v)
{
    switch (v) {
    case Volume::Fat12:
        return "1";
    case Volume::Fat16:
        return "6";
    case Volume::Fat32:
        return "c";
    case Volume::Ntfs:
        return "7";
    case Volume::Swap:
        return "82";
    case Volume::Raw:
        return "da";
    default:
        return "83";
    }
}

class SectorSizeTable : public ImagingRun, public ::testing::WithParamInterface<Move> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"losetup", "sfdisk", "mkfs.fat", "fsck.fat", "mtype", "mkntfs", "ntfsfix", "ntfscat",
                                 "mke2fs", "e2fsck", "debugfs", "dumpe2fs", "mkfs.xfs", "xfs_repair", "mkswap", "blkid",
                                 "diff"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        const fs::path probe = folder_.makeImage("probe.img", kMib);
        if (SectorLoop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        fs::remove(probe);
    }

    const Move& move() const { return GetParam(); }
    std::uint64_t partBytes() const { return volumeBytes(move().volume); }
    std::uint64_t diskBytes() const { return partBytes() + 16 * kMib; }

    // MBR table of one partition of the volume's type at 1 MiB, of bytes,
    // on a disk of sector size s.
    void partition(const fs::path& image, std::uint64_t s, std::uint64_t bytes)
    {
        const std::string script = "label: dos\nstart=" + number(kMib / s) + ", size=" + number(bytes / s) +
                                   ", type=" + mbrType(move().volume) + "\n";
        std::unique_ptr<SectorLoop> loop;
        std::string device = image.string();
        if (s != kSector) {
            loop = std::make_unique<SectorLoop>(image, s);
            device = loop->device();
        }
        const ProgramResult table = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", device}, script);
        ASSERT_EQ(table.exitCode, 0) << table.output;
    }

    // The tree every volume with files holds.
    void makeTree()
    {
        fs::create_directories(path("tree/sub dir"));
        writeFile(path("tree/big.bin"), randomBytes(300000, 7));
        writeFile(path("tree/small.txt"), randomBytes(100, 8));
        writeFile(path("tree/sub dir/inner.bin"), randomBytes(50000, 9));
    }

    // mtools reads no FAT32 of few 4096-byte sectors.
    bool filesReadable(std::uint64_t s) const { return !(move().volume == Volume::Fat32 && s == 4096); }

    // The source disk: the volume, made for sectors of the source's size, with the tree.
    void makeSource()
    {
        const Move& m = move();
        const std::uint64_t s = m.from;
        const fs::path part = folder_.makeImage("part.img", partBytes());
        const std::string p = quoted(part);
        std::string out;
        makeTree();
        const std::string tree = quoted(path("tree"));
        switch (m.volume) {
        case Volume::Fat12:
        case Volume::Fat16:
        case Volume::Fat32: {
            const char* bits = m.volume == Volume::Fat12 ? "12" : m.volume == Volume::Fat16 ? "16" : "32";
            // FAT12 with the cluster size mkfs.fat picks.
            const std::string cluster = m.volume == Volume::Fat12 ? "" : " -s 1";
            ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + bits + cluster + " -S " + number(s) + " -h " +
                                    number(kMib / s) + " " + p + " 2>&1",
                                &out))
                << out;
            if (filesReadable(s)) {
                ASSERT_TRUE(shellOk("mcopy -s -i " + p + " " + quoted(path("tree")) + "/* ::/ 2>&1", &out)) << out;
            }
            break;
        }
        case Volume::Ntfs:
            ASSERT_TRUE(shellOk("mkntfs -q -F -Q -s " + number(s) + " -p " + number(kMib / s) + " -H 255 -S 63 " + p +
                                    " >/dev/null 2>&1",
                                &out))
                << out;
            for (const char* name : {"big.bin", "small.txt"})
                ASSERT_TRUE(shellOk("ntfscp -q " + p + " " + quoted(path(std::string("tree/") + name)) + " /" + name,
                                    &out))
                    << out;
            break;
        case Volume::Ext2:
        case Volume::Ext3:
        case Volume::Ext4: {
            const char* type = m.volume == Volume::Ext2 ? "ext2" : m.volume == Volume::Ext3 ? "ext3" : "ext4";
            // Blocks of 1 KiB where the source's sectors allow them.
            const std::string block = s == kSector && m.volume != Volume::Ext4 ? "1024" : "4096";
            ASSERT_TRUE(shellOk(std::string("mke2fs -q -F -t ") + type + " -b " + block +
                                    " -E root_owner=0:0 -d " + tree + " " + p + " 2>&1",
                                &out))
                << out;
            break;
        }
        case Volume::Xfs:
            ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -s size=" + number(s) + " " + p +
                                    " 2>&1",
                                &out))
                << out;
            break;
        case Volume::Swap:
            ASSERT_TRUE(shellOk("mkswap -L tableswap -U 6c2b3a5e-1f0d-4e8b-9b7a-2d3c4e5f6a7b " + p + " 2>&1", &out))
                << out;
            break;
        case Volume::Raw:
            writeFile(part, randomBytes(partBytes(), 11));
            break;
        }
        const fs::path image = folder_.makeImage("source.img", diskBytes());
        partition(image, s, partBytes());
        ASSERT_FALSE(HasFatalFailure());
        copySectors(part, 0, image, kMib / kSector, partBytes() / kSector);
    }

    void describeDisks()
    {
        const Move& m = move();
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + number(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", m.from) + line(1, "destination.img", m.to) +
                                         "volume C: dir=\"" + folder_.path().string() + "\"\n");
    }

    // Start and size in bytes of the destination's first partition and its type.
    struct Row {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::string type;
    };
    Row destinationRow()
    {
        const std::uint64_t d = move().to;
        const fs::path disk = path("destination.img");
        std::unique_ptr<SectorLoop> loop;
        std::string device = disk.string();
        if (d != kSector) {
            loop = std::make_unique<SectorLoop>(disk, d);
            device = loop->device();
        }
        const std::string dump = runTool({"sfdisk", "-d", device}).output;
        Row row;
        const std::size_t start = dump.find("start=");
        if (start == std::string::npos) {
            ADD_FAILURE() << "no partition on the destination\n" << dump;
            return row;
        }
        row.offset = std::stoull(dump.substr(start + 6)) * d;
        row.bytes = std::stoull(dump.substr(dump.find("size=", start) + 5)) * d;
        const std::size_t type = dump.find("type=", start);
        row.type = dump.substr(type + 5, dump.find_first_of(",\n", type) - type - 5);
        return row;
    }

    static std::string bytesOf(const fs::path& file, std::uint64_t offset, std::uint64_t bytes)
    {
        std::string data = readFile(file);
        return offset < data.size() ? data.substr(offset, bytes) : std::string();
    }

    // The destination's partition holds the source's volume, sound at the
    // destination's sector size; typed when the run wrote the table (a
    // partition road keeps the type its destination partition had).
    void expectMoved(bool typed)
    {
        const Move& m = move();
        const std::uint64_t d = m.to;
        const Row row = destinationRow();
        if (HasFailure())
            return;
        EXPECT_GE(row.bytes, partBytes() / d * d);
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(path("destination.img"), row.offset / kSector, got, 0, row.bytes / kSector);
        const std::string sourceBytes = bytesOf(path("source.img"), kMib, partBytes());
        std::string out;
        if (isFat(m.volume) || m.volume == Volume::Ntfs) {
            const std::string boot = bytesOf(got, 0, 512);
            ASSERT_EQ(boot.size(), 512u);
            const unsigned bps = static_cast<unsigned char>(boot[11]) | (static_cast<unsigned char>(boot[12]) << 8);
            EXPECT_EQ(bps, d) << "bytes per sector of the boot sector";
        }
        if (isFat(m.volume)) {
            EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
            // A FAT32 volume (no 16-bit FAT size) in a FAT32 partition type, and only there.
            const std::string boot = bytesOf(got, 0, 512);
            const bool fat32 = boot[22] == 0 && boot[23] == 0;
            if (typed) {
                EXPECT_EQ(fat32, row.type == "b" || row.type == "c") << "partition type " << row.type;
            }
            if (filesReadable(d) && filesReadable(m.from))
                for (const char* name : {"big.bin", "small.txt", "sub dir/inner.bin"}) {
                    std::string data;
                    EXPECT_TRUE(shellOk("mtype -i " + quoted(got) + " \"::/" + name + "\"", &data)) << name;
                    EXPECT_TRUE(data == readFile(path(std::string("tree/") + name))) << name;
                }
        } else if (m.volume == Volume::Ntfs) {
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got) + " 2>&1", &out)) << out;
            for (const char* name : {"big.bin", "small.txt"}) {
                std::string data;
                EXPECT_TRUE(shellOk("ntfscat " + quoted(got) + " /" + name, &data)) << name;
                EXPECT_TRUE(data == readFile(path(std::string("tree/") + name))) << name;
            }
        } else if (isExt(m.volume)) {
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(got) + " 2>&1", &out)) << out;
            const long long block = fieldOf(output("dumpe2fs -h " + quoted(got) + " 2>/dev/null"), "Block size:");
            EXPECT_GE(block, static_cast<long long>(d)) << "ext blocks smaller than the disk's sectors";
            fs::remove_all(path("out"));
            fs::create_directories(path("out"));
            EXPECT_TRUE(shellOk("debugfs -R 'rdump / " + path("out").string() + "' " + quoted(got) + " 2>&1", &out))
                << out;
            EXPECT_TRUE(shellOk("diff -r -x lost+found " + quoted(path("tree")) + " " + quoted(path("out")) + " 2>&1", &out)) << out;
        } else if (m.volume == Volume::Swap) {
            // Its header; the pages hold nothing to keep.
            const std::string probe = output("blkid -p " + quoted(got));
            EXPECT_NE(probe.find("TYPE=\"swap\""), std::string::npos) << probe;
            EXPECT_NE(probe.find("LABEL=\"tableswap\""), std::string::npos) << probe;
            EXPECT_NE(probe.find("UUID=\"6c2b3a5e-1f0d-4e8b-9b7a-2d3c4e5f6a7b\""), std::string::npos) << probe;
        } else {
            // Copied sector by sector: the source's bytes.
            EXPECT_TRUE(bytesOf(got, 0, partBytes()) == sourceBytes) << "bytes differ";
            if (m.volume == Volume::Xfs) {
                const SectorLoop loop(path("destination.img"), d, row.offset, row.bytes);
                ASSERT_FALSE(loop.device().empty());
                EXPECT_TRUE(shellOk("xfs_repair -n " + loop.device() + " 2>&1", &out)) << out;
            }
        }
    }
};

// Each road onto a fresh destination: blank, of random bytes where the move
// is refused; partition roads onto a disk whose partition is a quarter larger
// than the source's.
TEST_P(SectorSizeTable, EveryRoad)
{
    const Move& m = move();
    makeSource();
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("destination.img", diskBytes());
    describeDisks();
    const std::string sourceBefore = contentDigest(path("source.img"));
    {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\disk.tov"});
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const ProgramResult partCapture = program({"-clone,mode=pcreate,src=1:1,dst=C:\\part.tov"});
        ASSERT_EQ(partCapture.exitCode, 0) << partCapture.output;
    }
    const std::string sizes = "from " + number(m.from) + "-byte to " + number(m.to) + "-byte sectors";
    struct Road {
        const char* name;
        const char* run;
        bool partitioned;
    };
    for (const Road& road : {Road{"disk copy", "-clone,mode=copy,src=1,dst=2", false},
                             Road{"disk restore", "-clone,mode=load,src=C:\\disk.tov,dst=2", false},
                             Road{"partition copy", "-clone,mode=pcopy,src=1:1,dst=2:1", true},
                             Road{"partition restore", "-clone,mode=pload,src=C:\\part.tov:1,dst=2:1", true}}) {
        SCOPED_TRACE(road.name);
        fs::remove(path("destination.img"));
        const fs::path destination = folder_.makeImage("destination.img", diskBytes());
        if (refused(m))
            writeFile(destination, randomBytes(diskBytes(), 77));
        if (road.partitioned) {
            partition(destination, m.to, partBytes() + partBytes() / 4);
            ASSERT_FALSE(HasFatalFailure());
        }
        const std::string before = contentDigest(destination);
        const ProgramResult run = program({road.run});
        if (refused(m)) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(sizes), std::string::npos) << run.output;
            EXPECT_EQ(contentDigest(destination), before) << "the destination was written to";
        } else {
            ASSERT_EQ(run.exitCode, 0) << run.output;
            expectMoved(!road.partitioned);
        }
    }
    EXPECT_EQ(contentDigest(path("source.img")), sourceBefore) << "the source disk was written to";
}

std::vector<Move> moves()
{
    const std::pair<Volume, const char*> volumes[] = {
        {Volume::Fat12, "Fat12"}, {Volume::Fat16, "Fat16"}, {Volume::Fat32, "Fat32"}, {Volume::Ntfs, "Ntfs"},
        {Volume::Ext2, "Ext2"},   {Volume::Ext3, "Ext3"},   {Volume::Ext4, "Ext4"},   {Volume::Xfs, "Xfs"},
        {Volume::Swap, "Swap"},   {Volume::Raw, "Raw"}};
    std::vector<Move> all;
    for (const auto& [volume, name] : volumes)
        for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{512, 4096}, {4096, 512}, {4096, 4096}})
            all.push_back({volume, name, from, to});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SectorSizeTable, ::testing::ValuesIn(moves()),
                         [](const ::testing::TestParamInfo<Move>& info) {
                             return std::string(info.param.name) + "_" + number(info.param.from) + "_to_" +
                                    number(info.param.to);
                         });

} // namespace
} // namespace Tovra::Testing
