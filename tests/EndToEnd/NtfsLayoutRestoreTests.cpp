// The NTFS partition of a GPT disk as a Windows installation leaves it
// (ESP, MSR, NTFS with a compressed folder, recovery NTFS, ext4, swap)
// restored and copied onto partitions of the same size, a tenth smaller
// and 4% larger: the volume is accepted by ntfsfix and ntfsresize and the
// compressed file reads back unchanged.
#include "ImagingRun.h"

#include <fstream>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

// first and sectors count 512-byte sectors, not bytes. The tests use them to cut a partition out
// of a disk image with copySectors().
struct Slot {
    std::string code; // sgdisk type code
    std::uint64_t first;
    std::uint64_t sectors;
};

// The partitions of a GPT disk as sgdisk -p lists them.
std::vector<Slot> slots(const fs::path& disk)
{
    std::vector<Slot> found;
    std::istringstream in(runTool({"sgdisk", "-p", disk.string()}).output);
    // sgdisk prints details of the disk ahead of the table, so rows count only once the column
    // header has been seen.
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Number  Start") != std::string::npos) {
            table = true;
            continue;
        }
        if (!table)
            continue;
        // The size takes two fields, a number and a unit, and the end sector is inclusive. The row
        // "1 2048 83967 40.0 MiB EF00" gives first 2048 and 83967 - 2048 + 1 = 81920 sectors. A
        // line that does not parse as a row, such as an empty one, is skipped.
        std::istringstream row(line);
        std::uint64_t number = 0, first = 0, last = 0;
        std::string size, unit, code;
        if (row >> number >> first >> last >> size >> unit >> code)
            found.push_back({code, first, last - first + 1});
    }
    return found;
}

// Sets or clears the compressed attribute of the root directory in its
// $STANDARD_INFORMATION, so that ntfscp makes the files it creates there
// compressed, as in a folder Windows compresses.
void setRootCompressed(const fs::path& volume, bool on)
{
    // Opening for both reading and writing, without trunc, keeps the volume's contents; the
    // function changes one byte in place.
    std::fstream io(volume, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> boot(512);
    io.read(reinterpret_cast<char*>(boot.data()), 512);
    auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); };
    // The boot sector holds the cluster number of $MFT at 0x30 as eight little-endian bytes, so
    // the loop starts at the highest.
    std::uint64_t mft = 0;
    for (int i = 7; i >= 0; --i)
        mft = (mft << 8) | boot[0x30 + i];
    const std::uint64_t cluster = u16(&boot[0x0B]) * boot[0x0D];
    // The record size byte is signed: a positive value counts clusters, a negative one is a power
    // of two in bytes. 0xF6 is -10, which gives 1 << 10 = 1024 bytes.
    const auto count = static_cast<std::int8_t>(boot[0x40]);
    const std::uint64_t size = count > 0 ? count * cluster : std::uint64_t(1) << -count;
    // The root directory is MFT record 5. The sum takes the first six records to lie in one run
    // from the start of $MFT.
    const std::uint64_t at = mft * cluster + 5 * size;
    std::vector<std::uint8_t> record(size);
    io.seekg(static_cast<std::streamoff>(at));
    io.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(size));
    // Offset 0x14 of a record holds the offset of its first attribute, which must be
    // $STANDARD_INFORMATION, type 0x10. If it is not, the assertion leaves before the write and
    // the volume stays as it was.
    const std::uint32_t attribute = u16(&record[0x14]);
    ASSERT_EQ(record[attribute], 0x10);
    // The attribute's own field at 0x14 gives the offset of its value, where the file attributes
    // are a 32-bit field at 0x20. Compressed is 0x0800, so it is bit 0x08 of the second byte,
    // hence the + 1.
    std::uint8_t* flags = &record[attribute + u16(&record[attribute + 0x14]) + 0x20 + 1];
    *flags = static_cast<std::uint8_t>(on ? *flags | 0x08 : *flags & ~0x08);
    io.seekp(static_cast<std::streamoff>(at));
    io.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(size));
    ASSERT_TRUE(io.good());
}

// Text that compresses well: 1500000 words come to about 9 MB drawn from eight words. The same
// seed gives the same text on every run.
std::string words(std::size_t count, unsigned seed)
{
    static const char* const list[] = {"alpha", "beta", "gamma", "delta", "disk", "image", "cluster", "record"};
    std::ostringstream out;
    unsigned state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        // The multiplication wraps in unsigned arithmetic. The word comes from bits 16 to 18, as
        // the low bits of such a generator repeat after short periods. From seed 7 the first state
        // is 3429651764; shifted by 16 that is 52332, and 52332 % 8 = 4 picks "disk".
        state = state * 1103515245u + 12345u;
        out << list[(state >> 16) % 8] << ' ';
    }
    return out.str();
}

// makeSource() builds the disk that both tests capture and copy from; expectNtfs() and
// expectFile() then judge a volume cut out of a destination disk into a file of its own.
class NtfsLayoutRestore : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        // A skip in the base SetUp() returns from that function alone, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        for (const char* tool : {"ntfsresize", "mkfs.ext4", "mkswap", "e2fsck"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
    }

    // The first partition starts at 1 MiB and the five of fixed size take 388 MiB, which leaves
    // swap just under 31 MiB before the backup GPT.
    static constexpr std::uint64_t kDiskMib = 420;

    // The partitions in order: ESP 40 MiB, MSR 8, NTFS 200, recovery 100,
    // ext4 40, swap the rest. The NTFS volume's record 64 is big.bin, which
    // ntfscp rewrites last with 136 MB, after the compressed folder's file
    // words.txt: its clusters lie behind those of words.txt, whose run list
    // fills its FILE record.
    void makeSource()
    {
        const fs::path disk = folder_.makeImage("src.img", kDiskMib * kMib);
        std::string out;
        ASSERT_TRUE(shellOk("sgdisk -n1:2048:+40M -t1:EF00 -n2:0:+8M -t2:0C01 -n3:0:+200M -t3:0700 "
                            "-n4:0:+100M -t4:2700 -n5:0:+40M -t5:8300 -n6:0:0 -t6:8200 " +
                                quoted(disk) + " >/dev/null",
                            &out))
            << out;
        // The sectors come from the table as sgdisk wrote it, so its alignment need not be worked
        // out here.
        const std::vector<Slot> parts = slots(disk);
        ASSERT_EQ(parts.size(), 6u);
        // The files keep these names on the volumes, and expectFile() compares against them here,
        // so they must stay until the test ends.
        writeFile(path("words.txt"), words(1500000, 7));
        writeFile(path("big.bin"), randomBytes(136000000, 8));
        writeFile(path("recovery.wim"), randomBytes(60000000, 9));
        writeFile(path("tiny.txt"), "placeholder\n");
        // Each file system is made in an image of its own, since the tools expect it to begin at
        // offset 0, and is then copied to its place on the disk. The MSR has no case and is copied
        // as made.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Slot& s = parts[i];
            const fs::path part = folder_.makeImage("part.img", s.sectors * kSector);
            const std::string p = quoted(part);
            // mkntfs cannot ask a plain file for its start sector and geometry, so they are passed
            // for the boot sector.
            const std::string ntfs = "mkntfs -q -F -Q -c 4096 -p " + std::to_string(s.first) + " -H 255 -S 63 ";
            const std::string in = "cd " + quoted(folder_.path()) + " && ";
            switch (i) {
            case 0:
                // One sector per cluster gives the 40 MiB partition close to 81920 clusters. FAT32
                // needs at least 65525, which two sectors per cluster would miss.
                ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 -h " + std::to_string(s.first) + " " + p +
                                        " >/dev/null && " + in + "mcopy -i " + p + " tiny.txt ::/BOOT.TXT",
                                    &out))
                    << out;
                break;
            case 2:
                // big.bin is first made from the small placeholder, so that it has its record
                // before words.txt exists. The order of the steps below sets where the clusters
                // lie.
                ASSERT_TRUE(shellOk(ntfs + p + " >/dev/null 2>&1 && " + in + "ntfscp -q " + p + " tiny.txt big.bin", &out))
                    << out;
                setRootCompressed(part, true);
                // The new file takes the compressed attribute from the root, so this copy must
                // come between the two setRootCompressed() calls.
                ASSERT_TRUE(shellOk(in + "ntfscp -q " + p + " words.txt words.txt", &out)) << out;
                setRootCompressed(part, false);
                ASSERT_TRUE(shellOk(in + "ntfscp -q " + p + " big.bin big.bin", &out)) << out;
                // Without this check a words.txt stored uncompressed would still pass the tests,
                // and compressed runs would go untried.
                ASSERT_NE(runTool({"ntfsinfo", "-F", "/words.txt", part.string()}).output.find("COMPRESSED"),
                          std::string::npos);
                break;
            case 3:
                ASSERT_TRUE(shellOk(ntfs + "-L Recovery " + p + " >/dev/null 2>&1 && " + in + "ntfscp -q " + p +
                                        " recovery.wim recovery.wim",
                                    &out))
                    << out;
                break;
            case 4:
                ASSERT_TRUE(shellOk("mkfs.ext4 -q -F " + p, &out)) << out;
                break;
            case 5:
                ASSERT_TRUE(shellOk("mkswap " + p + " >/dev/null", &out)) << out;
                break;
            default:
                break;
            }
            copySectors(part, 0, disk, s.first, s.sectors);
            fs::remove(part);
        }
    }

    // name is both the file in the volume's root and the original in the test folder. Comparing
    // digests keeps a failure message short even for the 136 MB file.
    void expectFile(const fs::path& volume, const std::string& name)
    {
        const fs::path back = path("back.bin");
        std::string out;
        EXPECT_TRUE(shellOk("ntfscat " + quoted(volume) + " " + name + " >" + quoted(back), &out)) << out;
        EXPECT_EQ(sha256(back), sha256(path(name))) << name;
        fs::remove(back);
    }

    void expectNtfs(const fs::path& volume)
    {
        std::string out;
        // With -n ntfsfix writes nothing, so the volume is judged as the run left it.
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(volume), &out)) << out;
        // The verdict on ntfsresize is read from its output: the space figure must appear and no
        // word of an inconsistency.
        shellOk("ntfsresize -i -f " + quoted(volume) + " 2>&1", &out);
        EXPECT_NE(out.find("Space in use"), std::string::npos) << out;
        EXPECT_EQ(out.find("inconsistent"), std::string::npos) << out;
    }
};

TEST_F(NtfsLayoutRestore, RestoredAndCopiedOntoTheSameASmallerAndALargerPartition)
{
    makeSource();
    // A failed assertion in makeSource() ends only that function, so the test has to stop itself.
    if (HasFatalFailure())
        return;
    const std::vector<std::pair<std::string, std::uint64_t>> sizes{{"same", 200}, {"smaller", 180}, {"larger", 208}};
    std::vector<std::string> disks{path("src.img").string()};
    // The extra 2 MiB hold the 1 MiB before sector 2048 and room for the backup GPT after the
    // partition.
    for (const auto& [name, mib] : sizes)
        disks.push_back(folder_.makeImage(name + ".img", (mib + 2) * kMib).string());
    describe(disks);
    const ProgramResult capture = program({"-clone,mode=pcreate,src=1:3,dst=C:\\ntfs.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The source is drive 1 in the list given to describe(), so sizes[0] is drive 2.
        const std::string number = std::to_string(i + 2);
        for (const bool restore : {true, false}) {
            SCOPED_TRACE(sizes[i].first + (restore ? " restore" : " copy"));
            const fs::path disk = folder_.makeImage(sizes[i].first + ".img", (sizes[i].second + 2) * kMib);
            std::string out;
            ASSERT_TRUE(shellOk("sgdisk -n1:2048:+" + std::to_string(sizes[i].second) + "M -t1:0700 " +
                                    quoted(disk) + " >/dev/null",
                                &out))
                << out;
            // The image holds the one captured partition, so it is number 1 there, though it is
            // number 3 on the source disk.
            const ProgramResult run = program({restore ? "-clone,mode=pload,src=C:\\ntfs.tov:1,dst=" + number + ":1"
                                                       : "-clone,mode=pcopy,src=1:3,dst=" + number + ":1"});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            expectTableValid(disk, true);
            // The partition is cut out by the table as it stands after the run, not by the sizes
            // asked for.
            const std::vector<Slot> parts = slots(disk);
            ASSERT_EQ(parts.size(), 1u);
            const fs::path got = path("got.img");
            fs::remove(got);
            copySectors(disk, parts[0].first, got, 0, parts[0].sectors);
            expectNtfs(got);
            expectFile(got, "words.txt");
            expectFile(got, "big.bin");
            fs::remove(got);
        }
    }
}

// A disk whose recovery partition, shrunk to its used sectors and a ninth,
// ends before the run of data of recovery.wim: the load splits the run and
// the disk takes the restore and the copy, every NTFS volume clean with its
// files; a disk too small for the used sectors is refused before anything
// is written.
TEST_F(NtfsLayoutRestore, RunOfDataSplitOnASmallDiskAndTooSmallDiskRefusedUntouched)
{
    makeSource();
    if (HasFatalFailure())
        return;
    const fs::path small = folder_.makeImage("small.img", 290 * kMib);
    // big.bin and recovery.wim alone take about 187 MiB, before words.txt, the metadata and the
    // other partitions.
    const fs::path tiny = folder_.makeImage("tiny.img", 240 * kMib);
    // On random contents even a write of zeros changes the digest; on a blank image it would go
    // unnoticed.
    ASSERT_EQ(runTool({"dd", "if=/dev/urandom", "of=" + tiny.string(), "bs=1M", "count=240", "status=none"}).exitCode, 0);
    const std::string before = sha256(tiny);
    describe({path("src.img").string(), small.string(), tiny.string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\disk.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    // small.img is not made anew between the rounds, so the copy runs onto the disk the load has
    // filled.
    for (const std::string from : {"src=C:\\disk.tov", "src=1"}) {
        const std::string mode = from == "src=1" ? "copy" : "load";
        SCOPED_TRACE(mode);
        const ProgramResult refused = program({"-clone,mode=" + mode + "," + from + ",dst=3"});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("Destination drive too small"), std::string::npos) << refused.output;
        EXPECT_EQ(sha256(tiny), before) << refused.output;
        const ProgramResult run = program({"-clone,mode=" + mode + "," + from + ",dst=2"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        expectTableValid(small, true);
        const std::vector<Slot> parts = slots(small);
        ASSERT_EQ(parts.size(), 6u);
        // The indexes count from 0: 2 is the 200 MiB NTFS partition and 3 the recovery partition.
        for (const auto& [index, name] : std::vector<std::pair<std::size_t, std::string>>{{2, "big.bin"},
                                                                                            {3, "recovery.wim"}}) {
            const fs::path got = path("got.img");
            fs::remove(got);
            copySectors(small, parts[index].first, got, 0, parts[index].sectors);
            expectNtfs(got);
            expectFile(got, name);
            fs::remove(got);
        }
    }
}

} // namespace
} // namespace Tovra::Testing
