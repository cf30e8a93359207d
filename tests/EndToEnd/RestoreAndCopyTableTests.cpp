// One partition of each kind restored from its image and copied disk to
// disk onto a larger disk, one of the same size and a smaller one, with and
// without files of the destination kept (-PRESERVE): each result is proved
// with the kind's own tool, and a run refused before it could write leaves
// the destination as it was.
#include "ImagingRun.h"
#include "LvmTools.h"

#include <tuple>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

enum class Part { Fat16, Fat32, Ntfs, Ext4, Raw, Swap, Lvm };
enum class Size { Grow, Same, Shrink };
enum class Road { Restore, Copy };

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kSectors = 131072; // 64 MiB
constexpr std::uint64_t kSourceBytes = 100ull << 20;
constexpr std::uint64_t kExtentSectors = 8192;

const char* partName(Part p)
{
    switch (p) {
    case Part::Fat16:
        return "Fat16";
    case Part::Fat32:
        return "Fat32";
    case Part::Ntfs:
        return "Ntfs";
    case Part::Ext4:
        return "Ext4";
    case Part::Raw:
        return "Raw";
    case Part::Swap:
        return "Swap";
    default:
        return "Lvm";
    }
}

const char* typeOf(Part p)
{
    switch (p) {
    case Part::Fat16:
        return "6";
    case Part::Fat32:
        return "c";
    case Part::Ntfs:
        return "7";
    case Part::Swap:
        return "82";
    case Part::Lvm:
        return "8e";
    default:
        return "83";
    }
}

bool keepsFiles(Part p)
{
    return p == Part::Fat16 || p == Part::Fat32 || p == Part::Ntfs;
}

std::uint64_t destinationBytes(Size s)
{
    return s == Size::Grow ? 160ull << 20 : s == Size::Same ? kSourceBytes : 48ull << 20;
}

void PrintTo(Part p, std::ostream* out)
{
    *out << partName(p);
}

using Case = std::tuple<Part, Size, Road, bool>;

class RestoreAndCopyTable : public ImagingRun, public ::testing::WithParamInterface<Part> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.ext4", "e2fsck", "debugfs", "mkswap", "blkid", "mtype", "mmd"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (GetParam() == Part::Lvm && !LvmTest::haveLvmTools())
            GTEST_SKIP() << "lvm2, losetup or partx missing, or not root";
    }

    std::string lvm(const std::string& command, const std::string& device, int* code = nullptr)
    {
        return LvmTest::lvm(folder_.file("."), command, {device}, code);
    }

    // A filesystem of the kind in a partition image of sectors holding the
    // files; LVM and raw partitions come whole from makeDisk.
    void makeFilesystem(const fs::path& part, Part kind, const std::vector<File>& files, const std::string& label)
    {
        std::string out;
        const std::string q = quoted(part);
        switch (kind) {
        case Part::Fat16:
        case Part::Fat32:
            ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + (kind == Part::Fat16 ? "16" : "32 -s 1") +
                                    " -h 2048 " + q + " >/dev/null",
                                &out))
                << out;
            break;
        case Part::Ntfs:
            ASSERT_TRUE(shellOk("mkntfs -q -F -Q -p 2048 -H 255 -S 63 " + q + " >/dev/null 2>&1", &out)) << out;
            break;
        case Part::Ext4:
            ASSERT_TRUE(shellOk("mkfs.ext4 -q -F -L " + label + " " + q + " 2>&1", &out)) << out;
            break;
        case Part::Swap:
            ASSERT_TRUE(shellOk("mkswap -L " + label + " " + q + " >/dev/null 2>&1", &out)) << out;
            return;
        default:
            return;
        }
        for (const File& f : files) {
            const fs::path local = path("put.tmp");
            writeFile(local, f.data);
            const std::size_t slash = f.name.rfind('/');
            std::string command;
            if (kind == Part::Ntfs) {
                command = "ntfscp -q " + q + " " + quoted(local) + " /" + f.name;
            } else if (kind == Part::Ext4) {
                if (slash != std::string::npos)
                    command = "debugfs -w -R 'mkdir /" + f.name.substr(0, slash) + "' " + q + " >/dev/null 2>&1; ";
                command += "debugfs -w -R 'write " + local.string() + " /" + f.name + "' " + q;
            } else {
                if (slash != std::string::npos)
                    command = "mmd -D s -i " + q + " ::/" + f.name.substr(0, slash) + " 2>/dev/null; ";
                command += "mcopy -o -i " + q + " " + quoted(local) + " ::/" + f.name;
            }
            ASSERT_TRUE(shellOk(command + " 2>&1", &out)) << out;
        }
    }

    // A disk of bytes whose first partition at kStart (of kSectors, or all
    // the disk has after it) holds the kind with the files.
    void makeDisk(const std::string& name, std::uint64_t bytes, Part kind, const std::vector<File>& files,
                  const std::string& label, unsigned seed)
    {
        const std::uint64_t sectors = std::min(kSectors, bytes / kSector - kStart - 2048);
        const fs::path image = folder_.makeImage(name, bytes);
        const std::string table = "label: dos\nlabel-id: 0x5eed00" + std::to_string(seed) + "\nstart=" +
                                  std::to_string(kStart) + ", size=" + std::to_string(sectors) +
                                  ", type=" + typeOf(kind) + "\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", image.string()}, table).exitCode, 0);
        if (kind == Part::Lvm) {
            makeGroup(image, files);
            return;
        }
        const fs::path part = path("part.img");
        fs::remove(part);
        if (kind == Part::Raw) {
            writeFile(part, randomBytes(sectors * kSector, seed));
        } else {
            folder_.makeImage("part.img", sectors * kSector);
            makeFilesystem(part, kind, files, label);
            if (HasFatalFailure())
                return;
        }
        copySectors(part, 0, image, kStart, sectors);
        fs::remove(part);
    }

    // Group vgtable on the disk's first partition: a 24 MiB volume holding
    // FAT16 with the files.
    void makeGroup(const fs::path& image, const std::vector<File>& files)
    {
        std::uint64_t start = 0;
        {
            LvmTest::LoopDisk loop(image);
            if (!loop.attached())
                GTEST_SKIP() << "no loop device";
            const std::string pv = loop.partition(1);
            int code = 0;
            std::string out = lvm("pvcreate -q " + pv, pv, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("vgcreate -q -s 4M vgtable " + pv, pv, &code);
            ASSERT_EQ(code, 0) << out;
            out = lvm("lvcreate -q --driverloaded n -an -Zn -L 24M -n data vgtable", pv, &code);
            ASSERT_EQ(code, 0) << out;
            start = LvmTest::volumeStarts(folder_.file("."), pv, kStart, "vgtable", kExtentSectors)["data"];
        }
        ASSERT_NE(start, 0u);
        const fs::path part = folder_.makeImage("lv.img", 24ull << 20);
        makeFilesystem(part, Part::Fat16, files, "");
        if (HasFatalFailure())
            return;
        copySectors(part, 0, image, start, (24ull << 20) / kSector);
        fs::remove(part);
    }

    std::string fileOf(const fs::path& volume, Part kind, const std::string& name)
    {
        const fs::path back = path("get.tmp");
        fs::remove(back);
        const std::string q = quoted(volume);
        std::string out;
        if (kind == Part::Ntfs)
            shellOk("ntfscat " + q + " /" + name + " > " + quoted(back) + " 2>/dev/null", &out);
        else if (kind == Part::Ext4)
            shellOk("debugfs -R 'dump /" + name + " " + back.string() + "' " + q + " 2>/dev/null", &out);
        else
            shellOk("mcopy -n -i " + q + " ::/" + name + " " + quoted(back) + " 2>/dev/null", &out);
        return fs::exists(back) ? readFile(back) : "<missing>";
    }

    void expectClean(const fs::path& volume, Part kind)
    {
        std::string out;
        switch (kind) {
        case Part::Ntfs:
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(volume) + " 2>&1", &out)) << out;
            break;
        case Part::Ext4:
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(volume) + " 2>&1", &out)) << out;
            break;
        default: {
            // A badly damaged volume can keep fsck.fat busy for ever.
            EXPECT_TRUE(shellOk("timeout 120 fsck.fat -n " + quoted(volume) + " 2>&1", &out)) << out;
            EXPECT_EQ(out.find("Free cluster summary wrong"), std::string::npos) << out;
        }
        }
    }

    std::string blkid(const fs::path& volume, const std::string& tag)
    {
        const ProgramResult r = runTool({"blkid", "-p", "-s", tag, "-o", "value", volume.string()});
        return r.output.substr(0, r.output.find('\n'));
    }

    // The destination's first partition holds what the source's did, and
    // the kept files beside it.
    void expectResult(Part kind, Size size, const std::vector<File>& files, const std::vector<File>& kept)
    {
        expectTableValid(path("destination.img"), false);
        const auto found = rows(path("destination.img"));
        ASSERT_EQ(found.size(), 1u) << runTool({"sfdisk", "-d", path("destination.img").string()}).output;
        const std::uint64_t room = destinationBytes(size) / kSector - found[0].first;
        EXPECT_LE(found[0].second, room);
        if (kind == Part::Raw || kind == Part::Swap) {
            EXPECT_EQ(found[0].second, kSectors) << "a partition no driver resizes keeps its size";
        }
        if (kind == Part::Raw) {
            const fs::path got = partitionFile(path("destination.img"), 0, "got.img");
            const fs::path want = partitionFile(path("source.img"), 0, "want.img");
            EXPECT_EQ(sha256(got), sha256(want));
            return;
        }
        const fs::path got = partitionFile(path("destination.img"), 0, "got.img");
        if (kind == Part::Swap) {
            const fs::path want = partitionFile(path("source.img"), 0, "want.img");
            EXPECT_EQ(blkid(got, "TYPE"), "swap");
            EXPECT_EQ(blkid(got, "LABEL"), blkid(want, "LABEL"));
            EXPECT_EQ(blkid(got, "UUID"), blkid(want, "UUID"));
            return;
        }
        fs::path volume = got;
        Part fsKind = kind;
        if (kind == Part::Lvm) {
            // The volume grows or shrinks with its group.
            std::uint64_t start = 0;
            std::uint64_t sectors = 0;
            {
                LvmTest::LoopDisk loop(path("destination.img"));
                ASSERT_TRUE(loop.attached());
                const std::string pv = loop.partition(1);
                int code = 0;
                const std::string out = lvm("vgck vgtable", pv, &code);
                EXPECT_EQ(code, 0) << out;
                const std::string extent =
                    lvm("vgs --noheadings --units s --nosuffix -o vg_extent_size vgtable 2>/dev/null", pv);
                const std::string size =
                    lvm("lvs --noheadings --units s --nosuffix -o lv_size vgtable/data 2>/dev/null", pv);
                ASSERT_NE(extent.find_first_of("123456789"), std::string::npos) << extent;
                ASSERT_NE(size.find_first_of("123456789"), std::string::npos) << size;
                sectors = std::stoull(size);
                start = LvmTest::volumeStarts(folder_.file("."), pv, found[0].first, "vgtable",
                                              std::stoull(extent))["data"];
            }
            ASSERT_NE(start, 0u);
            volume = path("lv.img");
            fs::remove(volume);
            copySectors(path("destination.img"), start, volume, 0, sectors);
            fsKind = Part::Fat16;
        }
        expectClean(volume, fsKind);
        for (const File& f : files)
            EXPECT_TRUE(fileOf(volume, fsKind, f.name) == f.data) << f.name << " of the source";
        for (const File& f : kept)
            EXPECT_TRUE(fileOf(volume, fsKind, f.name) == f.data) << f.name << " kept";
    }
};

std::string caseName(const Case& c)
{
    const auto [kind, size, road, preserve] = c;
    const char* sizes[] = {"Grow", "Same", "Shrink"};
    return std::string(partName(kind)) + sizes[static_cast<int>(size)] +
           (road == Road::Restore ? "Restore" : "Copy") + (preserve ? "Keeping" : "");
}

// Every combination, but keeping files of a kind that cannot keep them is
// refused before the layout is sized, so it runs at one size only.
std::vector<Case> casesOf(Part kind)
{
    std::vector<Case> all;
    for (Size size : {Size::Grow, Size::Same, Size::Shrink})
        for (Road road : {Road::Restore, Road::Copy})
            for (bool preserve : {false, true})
                if (!preserve || keepsFiles(kind) || size == Size::Same)
                    all.emplace_back(kind, size, road, preserve);
    return all;
}

// One source disk and one image of it per kind, restored and copied in
// every case onto a destination made anew.
TEST_P(RestoreAndCopyTable, EndsProvedOrRefusedBeforeWriting)
{
    const Part kind = GetParam();
    // ntfscp makes no folders: the NTFS files lie in the root.
    const bool flat = kind == Part::Ntfs;
    const std::vector<File> files{{"big.bin", randomBytes(700000, 11)},
                                  {flat ? "small.txt" : "dir/small.txt", std::string(3000, 's')}};
    makeDisk("source.img", kSourceBytes, kind, files, "src", 1);
    if (IsSkipped() || HasFatalFailure())
        return;
    describe({path("source.img").string(), path("destination.img").string()});
    const std::vector<File> kept{{"keep.bin", randomBytes(300000, 12)},
                                 {flat ? "b.dat" : "docs/b.dat", randomBytes(9000, 13)}};
    bool captured = false;

    const auto run = [&](const Case& c) {
        const Size size = std::get<1>(c);
        const Road road = std::get<2>(c);
        const bool preserve = std::get<3>(c);
        // A destination to keep files of holds the same kind (an ext4
        // beside an LVM source); a blank one otherwise.
        fs::remove(path("destination.img"));
        if (preserve) {
            makeDisk("destination.img", destinationBytes(size), kind == Part::Lvm ? Part::Ext4 : kind,
                     keepsFiles(kind) ? kept : std::vector<File>{}, "dst", 2);
            if (IsSkipped() || HasFatalFailure())
                return;
        } else {
            folder_.makeImage("destination.img", destinationBytes(size));
        }
        const std::string before = contentDigest(path("destination.img"));

        ProgramResult result;
        if (road == Road::Restore && !captured) {
            result = program({"-clone,mode=create,src=1,dst=C:\\source.tov"});
            ASSERT_EQ(result.exitCode, 0) << result.output;
            captured = true;
        }
        std::vector<std::string> switches{"-sure"};
        if (preserve)
            switches.push_back(flat ? "-PRESERVE=2:1:\\keep.bin,2:1:\\b.dat" : "-PRESERVE=2:1:\\keep.bin,2:1:\\docs");
        switches.push_back(road == Road::Restore ? "-clone,mode=load,src=C:\\source.tov,dst=2"
                                                 : "-clone,mode=copy,src=1,dst=2");
        result = program(switches);

        // Raw and swap partitions keep their size: the smaller disk has no room.
        const bool fixed = kind == Part::Raw || kind == Part::Swap;
        const bool refused = (preserve && !keepsFiles(kind)) || (fixed && size == Size::Shrink);
        if (refused) {
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_EQ(contentDigest(path("destination.img")), before) << "a refused run wrote\n" << result.output;
            if (preserve && !keepsFiles(kind))
                EXPECT_NE(result.output.find("preserve"), std::string::npos) << result.output;
            else
                EXPECT_NE(result.output.find("Destination drive too small"), std::string::npos) << result.output;
            return;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectResult(kind, size, files, preserve ? kept : std::vector<File>{});
    };
    for (const Case& c : casesOf(kind)) {
        SCOPED_TRACE(caseName(c));
        run(c);
        if (IsSkipped())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RestoreAndCopyTable,
                         ::testing::Values(Part::Fat16, Part::Fat32, Part::Ntfs, Part::Ext4, Part::Raw, Part::Swap,
                                           Part::Lvm),
                         [](const ::testing::TestParamInfo<Part>& info) { return std::string(partName(info.param)); });

} // namespace
} // namespace Tovra::Testing
