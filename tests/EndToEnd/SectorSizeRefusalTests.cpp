// Copies and restores between disks of 512-byte and 4096-byte sectors
// (machine description sector=4096) where a volume's own layout meets the
// destination's sectors: an XFS volume of smaller sectors is refused every
// way before anything is written, one of larger sectors goes and passes
// xfs_repair; sector-copied partitions restore into larger partitions of
// larger sectors; a FAT restore whose files cannot fit is refused before it
// writes, one that fits goes; a BIOS disk whose boot loader sits in the
// sectors before its first partition goes without them, with a warning.
// Disks of 4096-byte sectors are partitioned and read through a loop
// device of that sector size.
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <memory>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8E47DE4";
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kSizes = "cannot be copied from 512-byte to 4096-byte sectors";

// One partition of a GPT table: byte offset and length, GPT type.
struct Slot {
    std::uint64_t offset;
    std::uint64_t bytes;
    const char* type;
};

// A way onto disk 2 and the capture it restores from, if any.
struct Way {
    const char* name;
    const char* capture; // switches before the capture's, or null
    const char* run;
};

class SectorSizeRefusal : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!toolAvailable("losetup") || !toolAvailable("sfdisk"))
            GTEST_SKIP() << "losetup or sfdisk is not installed";
        const fs::path probe = folder_.makeImage("probe.img", kMib);
        if (SectorLoop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        fs::remove(probe);
    }

    // A GPT disk image of that sector size and its partitions, written
    // through a loop device of 4096-byte sectors when it has them.
    void makeGpt(const std::string& name, std::uint64_t bytes, std::uint64_t s, const std::vector<Slot>& slots)
    {
        const fs::path image = folder_.makeImage(name, bytes);
        std::string script = "label: gpt\n";
        for (const Slot& p : slots)
            script += "start=" + std::to_string(p.offset / s) + ", size=" + std::to_string(p.bytes / s) +
                      ", type=" + p.type + "\n";
        const std::unique_ptr<SectorLoop> loop = s == kSector ? nullptr : std::make_unique<SectorLoop>(image, s);
        const ProgramResult table = runTool(
            {"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop ? loop->device() : image.string()}, script);
        ASSERT_EQ(table.exitCode, 0) << table.output;
    }

    // The bytes of file at byte offset of image.
    void place(const fs::path& file, const std::string& image, std::uint64_t offset)
    {
        copySectors(file, 0, path(image), offset / kSector, (fs::file_size(file) + kSector - 1) / kSector);
    }

    // The bytes of image from offset into a new file.
    fs::path extract(const std::string& image, std::uint64_t offset, std::uint64_t bytes, const std::string& name)
    {
        fs::remove(path(name));
        copySectors(path(image), offset / kSector, path(name), 0, bytes / kSector);
        return path(name);
    }

    // source.img and destination.img as disks 1 and 2 of their sector sizes.
    void describeDisks(std::uint64_t source, std::uint64_t destination)
    {
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + std::to_string(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", source) + line(1, "destination.img", destination) +
                                         "volume C: dir=\"" + folder_.path().string() + "\"\n");
    }

    // The capture a way restores from, made once.
    void captureFor(const Way& way)
    {
        if (way.capture == nullptr)
            return;
        const std::string file = std::string(way.capture).empty() ? "a.tov" : "ia.tov";
        if (fs::exists(path(file)))
            return;
        // The machine's disks must be there.
        if (!fs::exists(path("destination.img")))
            folder_.makeImage("destination.img", kMib);
        std::vector<std::string> switches{"-clone,mode=create,src=1,dst=C:\\" + file};
        if (!std::string(way.capture).empty())
            switches.insert(switches.begin(), way.capture);
        const ProgramResult capture = program(switches);
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }

    // The way run onto a blank destination.img of bytes, after its
    // capture; false when the test is to end.
    bool runOntoBlank(const Way& way, std::uint64_t bytes, ProgramResult& run)
    {
        captureFor(way);
        if (HasFatalFailure() || IsSkipped())
            return false;
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", bytes);
        run = program({way.run});
        return true;
    }

    // Start and size in bytes of each partition of a disk of that sector size.
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> slotsOf(const fs::path& disk, std::uint64_t s)
    {
        const std::unique_ptr<SectorLoop> loop = s == kSector ? nullptr : std::make_unique<SectorLoop>(disk, s);
        std::istringstream in(runTool({"sfdisk", "-d", loop ? loop->device() : disk.string()}).output);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.find("start=");
            const std::size_t size = line.find("size=");
            if (start != std::string::npos && size != std::string::npos)
                found.emplace_back(std::stoull(line.substr(start + 6)) * s, std::stoull(line.substr(size + 5)) * s);
        }
        return found;
    }

    // A file system made by mkfs.xfs in a file of that size and sector size.
    void makeXfs(const std::string& name, std::uint64_t bytes, std::uint64_t sectorSize)
    {
        folder_.makeImage(name, bytes);
        std::string out;
        ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -s size=" + std::to_string(sectorSize) +
                                " " + quoted(path(name)) + " 2>&1",
                            &out))
            << out;
    }

    void needTools(std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
};

const Way kDiskCopy{"disk copy", nullptr, "-clone,mode=copy,src=1,dst=2"};
const Way kDiskRestore{"disk restore", "", "-clone,mode=load,src=C:\\a.tov,dst=2"};
const Way kPartitionCopy{"partition copy", nullptr, "-clone,mode=pcopy,src=1:1,dst=2:1"};
const Way kPartitionRestore{"partition restore", "", "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"};
const Way kSectorImageRestore{"restore of an -IA image", "-IA", "-clone,mode=load,src=C:\\ia.tov,dst=2"};

constexpr std::uint64_t kXfsBytes = 64 * kMib;
constexpr std::uint64_t kXfsDisk = 72 * kMib;

// An XFS volume of 512-byte sectors on a disk of 4096-byte sectors: the
// kernel would not mount it. Each way is refused and leaves the
// destination, a partitioned disk of random bytes, as it was.
TEST_F(SectorSizeRefusal, XfsOfSmallerSectorsIsRefusedEveryWay)
{
    needTools({"mkfs.xfs"});
    makeGpt("source.img", kXfsDisk, 512, {{kMib, kXfsBytes, kLinux}});
    ASSERT_FALSE(HasFatalFailure());
    makeXfs("xfs.img", kXfsBytes, 512);
    ASSERT_FALSE(HasFatalFailure());
    place(path("xfs.img"), "source.img", kMib);
    describeDisks(512, 4096);
    for (const Way& way : {kDiskCopy, kDiskRestore, kPartitionCopy, kPartitionRestore, kSectorImageRestore}) {
        SCOPED_TRACE(way.name);
        captureFor(way);
        ASSERT_FALSE(HasFatalFailure());
        if (IsSkipped())
            return;
        fs::remove(path("destination.img"));
        makeGpt("destination.img", kXfsDisk, 4096, {{kMib, kXfsBytes, kLinux}});
        ASSERT_FALSE(HasFatalFailure());
        writeFile(path("noise.bin"), randomBytes(4 * kMib, 3));
        place(path("noise.bin"), "destination.img", kMib);
        const std::string before = contentDigest(path("destination.img"));
        const ProgramResult run = program({way.run});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(kSizes), std::string::npos) << run.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
    }
}

// The same XFS restored from a disc ("@CD-R1"): one burnt by xorriso from
// the image file, whose partitions the restore looks at as a file's, and
// one the capture wrote onto a blank CD-R, whose image gives no partition's
// place. A disk restore and a partition restore from either are refused
// before anything is written.
TEST_F(SectorSizeRefusal, XfsOfSmallerSectorsFromADiscIsRefusedAsFromAFile)
{
    needTools({"mkfs.xfs", "xorriso"});
    makeGpt("source.img", kXfsDisk, 512, {{kMib, kXfsBytes, kLinux}});
    ASSERT_FALSE(HasFatalFailure());
    makeXfs("xfs.img", kXfsBytes, 512);
    ASSERT_FALSE(HasFatalFailure());
    place(path("xfs.img"), "source.img", kMib);
    describeDisks(512, 4096);
    captureFor(kDiskRestore);
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped())
        return;
    const std::string disks = folder_.read("machine.txt");
    for (const bool burnt : {true, false}) {
        SCOPED_TRACE(burnt ? "a disc burnt from the image file" : "a CD-R the capture wrote");
        fs::remove(path("disc.iso"));
        if (burnt) {
            ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-J", "-o", path("disc.iso").string(),
                               path("a.tov").string()})
                          .exitCode,
                      0);
            folder_.write("machine.txt", disks + "cdrom 0 \"" + path("disc.iso").string() + "\"\n");
        } else {
            writeFile(path("disc.iso"), "");
            folder_.write("machine.txt",
                          disks + "cdrom 0 \"" + path("disc.iso").string() + "\" medium=cd-r\n");
            const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=@CD-R1"});
            ASSERT_EQ(capture.exitCode, 0) << capture.output;
        }
        for (const char* run : {"-clone,mode=load,src=@CD-R1,dst=2", "-clone,mode=pload,src=@CD-R1:1,dst=2:1"}) {
            SCOPED_TRACE(run);
            fs::remove(path("destination.img"));
            makeGpt("destination.img", kXfsDisk + 8 * kMib, 4096, {{kMib, kXfsBytes, kLinux}});
            ASSERT_FALSE(HasFatalFailure());
            writeFile(path("noise.bin"), randomBytes(4 * kMib, 3));
            place(path("noise.bin"), "destination.img", kMib);
            const std::string before = contentDigest(path("destination.img"));
            const ProgramResult result = program({run});
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_NE(result.output.find(kSizes), std::string::npos) << result.output;
            EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
        }
    }
}

// A copy of every sector of a disk (-IR) counts the disk's own sectors: an
// image of a disk of 4096-byte sectors passes its check and restores onto
// one of 4096 byte for byte; one of a disk of 512-byte sectors is refused
// onto a disk of 4096-byte sectors four times its size, the sizes named as
// the -IR copy names them, before anything is written.
TEST_F(SectorSizeRefusal, EverySectorImageCountsTheDisksOwnSectors)
{
    constexpr std::uint64_t kDisk = 4 * kMib;
    struct Case {
        const char* name;
        std::uint64_t from;
        std::uint64_t destination;
        bool refused;
    };
    for (const Case& c : {Case{"4096 onto 4096", 4096, kDisk, false}, Case{"512 onto 4096", 512, 4 * kDisk, true}}) {
        SCOPED_TRACE(c.name);
        writeFile(path("source.img"), randomBytes(kDisk, 21));
        describeDisks(c.from, 4096);
        fs::remove(path("ir.tov"));
        fs::remove(path("destination.img"));
        writeFile(path("destination.img"), randomBytes(c.destination, 22));
        const ProgramResult capture = program({"-IR", "-clone,mode=create,src=1,dst=C:\\ir.tov"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const ProgramResult check = program({"-chkimg,C:\\ir.tov"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const std::string before = contentDigest(path("destination.img"));
        for (const std::vector<std::string>& run :
             {std::vector<std::string>{"-clone,mode=load,src=C:\\ir.tov,dst=2"},
              std::vector<std::string>{"-IR", "-clone,mode=copy,src=1,dst=2"}}) {
            SCOPED_TRACE(run.back());
            const ProgramResult result = program(run);
            if (c.refused) {
                EXPECT_EQ(result.exitCode, 1) << result.output;
                EXPECT_NE(result.output.find("cannot go from 512-byte to 4096-byte sectors"), std::string::npos)
                    << result.output;
                EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
            } else {
                ASSERT_EQ(result.exitCode, 0) << result.output;
                EXPECT_EQ(sha256(path("destination.img")), sha256(path("source.img")));
            }
        }
    }
}

// An ext volume of 1024-byte blocks copied by sectors (-IA, and its image,
// or one with a feature the file copy does not take) onto a disk of
// 4096-byte sectors: its blocks would not be whole sectors. Each is refused,
// naming the partition, before anything is written. (The ext driver makes a
// volume it copies by files anew of larger blocks.)
TEST_F(SectorSizeRefusal, ExtOfSmallerBlocksIsRefused)
{
    needTools({"mkfs.ext2", "mkfs.ext4"});
    folder_.makeImage("ext.img", 16 * kMib);
    folder_.makeImage("quota.img", 16 * kMib);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.ext2 -q -F -b 1024 " + quoted(path("ext.img")) + " 2>&1", &out)) << out;
    ASSERT_TRUE(shellOk("mkfs.ext4 -q -F -b 1024 -O quota " + quoted(path("quota.img")) + " 2>&1", &out)) << out;
    struct Case {
        const char* name;
        const char* volume;
        bool restore;
        bool sectorCopy;
    };
    for (const Case& c : {Case{"-IA disk copy", "ext.img", false, true},
                          Case{"restore of an -IA image", "ext.img", true, true},
                          Case{"disk copy of a volume with quota", "quota.img", false, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(path("source.img"));
        makeGpt("source.img", 24 * kMib, 512, {{kMib, 16 * kMib, kLinux}});
        ASSERT_FALSE(HasFatalFailure());
        place(path(c.volume), "source.img", kMib);
        describeDisks(512, 4096);
        if (c.restore) {
            captureFor(kSectorImageRestore);
            ASSERT_FALSE(HasFatalFailure());
            if (IsSkipped())
                return;
        }
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", 24 * kMib);
        writeFile(path("noise.bin"), randomBytes(kMib, 3));
        place(path("noise.bin"), "destination.img", 0);
        const std::string before = contentDigest(path("destination.img"));
        const ProgramResult run = c.restore ? program({kSectorImageRestore.run})
                                            : program(c.sectorCopy ? std::vector<std::string>{"-IA", kDiskCopy.run}
                                                                   : std::vector<std::string>{kDiskCopy.run});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("Partition 1 ") + kSizes), std::string::npos) << run.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
    }
}

// An XFS volume of 4096-byte sectors keeps its layout on either disk: from
// a disk of 4096-byte sectors onto one of 512, and from one of 512 (as
// mkfs.xfs makes it on a disk of 4096-byte physical sectors) onto one of
// 4096. The disk copy and the restore go and xfs_repair passes.
TEST_F(SectorSizeRefusal, XfsOfLargerSectorsGoesEitherWay)
{
    needTools({"mkfs.xfs", "xfs_repair"});
    makeXfs("xfs.img", kXfsBytes, 4096);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{4096, 512}, {512, 4096}}) {
        SCOPED_TRACE("from " + std::to_string(from) + "-byte to " + std::to_string(to) + "-byte sectors");
        fs::remove(path("source.img"));
        fs::remove(path("a.tov"));
        makeGpt("source.img", kXfsDisk, from, {{kMib, kXfsBytes, kLinux}});
        ASSERT_FALSE(HasFatalFailure());
        place(path("xfs.img"), "source.img", kMib);
        describeDisks(from, to);
        for (const Way& way : {kDiskCopy, kDiskRestore}) {
            SCOPED_TRACE(way.name);
            ProgramResult run;
            // Room for the table of larger sectors too.
            if (!runOntoBlank(way, kXfsDisk + 8 * kMib, run))
                return;
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const auto found = slotsOf(path("destination.img"), to);
            ASSERT_EQ(found.size(), 1u);
            ASSERT_GE(found[0].second, kXfsBytes);
            const fs::path copy = extract("destination.img", found[0].first, kXfsBytes, "copy.img");
            std::string out;
            EXPECT_TRUE(shellOk("xfs_repair -n -f " + quoted(copy) + " 2>&1", &out)) << out;
            EXPECT_EQ(sha256(copy), sha256(path("xfs.img")));
        }
    }
}

// Partitions the sector copy takes, restored from a disk image of 512-byte
// sectors into larger partitions of a disk of 4096-byte sectors: random
// bytes of a length no whole number of 4096-byte sectors, and a swap area,
// also from an image of every sector (-IA). The sector copies keep their
// bytes; the swap area its label and UUID.
TEST_F(SectorSizeRefusal, SectorCopiedPartitionsRestoreIntoLargerPartitionsOfLargerSectors)
{
    needTools({"mkswap", "blkid"});
    constexpr std::uint64_t kRaw = 8 * kMib + 3 * 512;
    constexpr std::uint64_t kSwap = 8 * kMib;
    constexpr const char* kUuid = "6f4f1c1e-2b5a-4c39-9d7e-0e8a3b1f5c21";
    makeGpt("source.img", 24 * kMib, 512,
            {{kMib, kRaw, kLinux}, {12 * kMib, kSwap, "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"}});
    ASSERT_FALSE(HasFatalFailure());
    writeFile(path("raw.bin"), randomBytes(kRaw, 11));
    place(path("raw.bin"), "source.img", kMib);
    folder_.makeImage("swap.bin", kSwap);
    std::string out;
    ASSERT_TRUE(shellOk("mkswap -L tswap -U " + std::string(kUuid) + " " + quoted(path("swap.bin")) + " 2>&1", &out))
        << out;
    place(path("swap.bin"), "source.img", 12 * kMib);
    describeDisks(512, 4096);

    struct Case {
        const char* name;
        const char* capture;
        int partition;
        const fs::path want;
        bool sectorCopy; // else the swap area is written anew
    };
    const Case cases[] = {{"raw bytes", "", 1, path("raw.bin"), true},
                          {"swap area", "", 2, path("swap.bin"), false},
                          {"swap area of an -IA image", "-IA", 2, path("swap.bin"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = std::string(c.capture).empty() ? "a.tov" : "ia.tov";
        captureFor({c.name, c.capture, ""});
        ASSERT_FALSE(HasFatalFailure());
        if (IsSkipped())
            return;
        fs::remove(path("destination.img"));
        makeGpt("destination.img", 48 * kMib, 4096, {{kMib, 16 * kMib, kLinux}, {20 * kMib, 16 * kMib, kLinux}});
        ASSERT_FALSE(HasFatalFailure());
        const std::string part = std::to_string(c.partition);
        const ProgramResult run =
            program({"-clone,mode=pload,src=C:\\" + image + ":" + part + ",dst=2:" + std::to_string(c.partition)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto found = slotsOf(path("destination.img"), 4096);
        ASSERT_EQ(found.size(), 2u);
        const std::uint64_t bytes = fs::file_size(c.want);
        const std::string got =
            readFile(extract("destination.img", found[c.partition - 1].first, found[c.partition - 1].second, "got.img"));
        if (c.sectorCopy) {
            EXPECT_TRUE(got.compare(0, bytes, readFile(c.want)) == 0) << "bytes differ";
        }
        if (c.partition == 2) {
            const ProgramResult id = runTool({"blkid", "-p", "-o", "export", path("got.img").string()});
            EXPECT_NE(id.output.find("TYPE=swap"), std::string::npos) << id.output;
            EXPECT_NE(id.output.find("LABEL=tswap"), std::string::npos) << id.output;
            EXPECT_NE(id.output.find(std::string("UUID=") + kUuid), std::string::npos) << id.output;
        }
    }
}

// A FAT16 volume of 512-byte clusters holding 2000 small files, restored
// from its image into a 6 MiB partition: on a disk of 512-byte sectors
// they fit and the volume passes fsck.fat; on one of 4096-byte sectors
// every file takes a cluster of at least 4096 bytes, more than the
// partition holds, and the restore is refused with the FAT driver's
// message before anything is written.
TEST_F(SectorSizeRefusal, FatRestoreIsJudgedByItsFilesBeforeItWrites)
{
    needTools({"mkfs.fat", "mcopy", "mtype", "fsck.fat"});
    constexpr std::uint64_t kFat = 24 * kMib;
    constexpr std::uint64_t kDestination = 6 * kMib;
    makeGpt("source.img", 32 * kMib, 512, {{kMib, kFat, kBasicData}});
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("fat.img", kFat);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 1 -h 2048 " + quoted(path("fat.img")) + " >/dev/null 2>&1", &out)) << out;
    std::vector<File> files;
    fs::create_directories(path("many"));
    for (unsigned i = 0; i < 2000; ++i) {
        files.push_back({"f" + std::to_string(i) + ".txt", randomBytes(100, 100 + i)});
        writeFile(path("many") / files.back().name, files.back().data);
    }
    ASSERT_TRUE(shellOk("mcopy -s -i " + quoted(path("fat.img")) + " " + quoted(path("many")) + " ::/ 2>&1", &out))
        << out;
    place(path("fat.img"), "source.img", kMib);
    for (const std::uint64_t s : {512u, 4096u}) {
        SCOPED_TRACE(std::to_string(s) + "-byte sectors");
        describeDisks(512, s);
        captureFor(kPartitionRestore);
        ASSERT_FALSE(HasFatalFailure());
        if (IsSkipped())
            return;
        fs::remove(path("destination.img"));
        makeGpt("destination.img", 16 * kMib, s, {{kMib, kDestination, kBasicData}});
        ASSERT_FALSE(HasFatalFailure());
        writeFile(path("noise.bin"), randomBytes(kDestination, 7));
        place(path("noise.bin"), "destination.img", kMib);
        const std::string before = contentDigest(path("destination.img"));
        const ProgramResult run = program({kPartitionRestore.run});
        if (s == 4096) {
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find("Target partition is too small to contain the source partition"),
                      std::string::npos)
                << run.output;
            EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const fs::path got = extract("destination.img", kMib, kDestination, "got.img");
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
        for (const File& f : {files.front(), files.back()}) {
            std::string data;
            EXPECT_TRUE(shellOk("mtype -i " + quoted(got) + " ::/many/" + f.name, &data)) << data;
            EXPECT_TRUE(data == f.data) << f.name;
        }
    }
}

// A BIOS disk whose MBR holds a GRUB 2 boot sector with its core image in
// the sectors before the first partition: the capture takes those sectors
// without -IB. Onto a disk of 4096-byte sectors the disk copy and the
// restore leave them out with a warning that names no switch, and the
// partition arrives; with -IB asked for, the copy is refused.
TEST_F(SectorSizeRefusal, BootTrackTakenUnaskedIsLeftOutBetweenSectorSizes)
{
    needTools({"mkfs.fat", "mcopy", "mtype", "fsck.fat"});
    folder_.makeImage("source.img", 40 * kMib);
    ASSERT_EQ(runTool({"sfdisk", "-q", path("source.img").string()}, "label: dos\nstart=2048, size=65536, type=6\n")
                  .exitCode,
              0);
    std::string mbr = readFile(path("source.img")).substr(0, 512);
    std::string code(440, '\0');
    code[0] = '\xEB';
    code[1] = '\x63';
    code[2] = '\x90';
    putLittleEndian(code, 90, 0x8000, 2);
    putLittleEndian(code, 92, 1, 8);
    code.replace(0x180, 6, std::string("GRUB \0", 6));
    mbr.replace(0, 440, code);
    const std::string marker = "CORE IMAGE IN THE BOOT TRACK";
    std::string track = mbr;
    for (int i = 1; i < 2048; ++i)
        track += (marker + randomBytes(512, static_cast<unsigned>(i))).substr(0, 512);
    writeFile(path("track.bin"), track);
    place(path("track.bin"), "source.img", 0);
    folder_.makeImage("fat.img", 32 * kMib);
    std::string out;
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 -h 2048 " + quoted(path("fat.img")) + " >/dev/null 2>&1", &out)) << out;
    const File file{"hello.txt", randomBytes(5000, 4)};
    writeFile(path("hello.txt"), file.data);
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(path("fat.img")) + " " + quoted(path("hello.txt")) + " ::/ 2>&1", &out))
        << out;
    place(path("fat.img"), "source.img", kMib);
    describeDisks(512, 4096);

    for (const Way& way : {kDiskCopy, kDiskRestore}) {
        SCOPED_TRACE(way.name);
        ProgramResult run;
        if (!runOntoBlank(way, 40 * kMib, run))
            return;
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("The boot track (the sectors before the first partition) cannot go from 512-byte "
                                  "to 4096-byte sectors"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("-IB"), std::string::npos) << run.output;
        EXPECT_EQ(readFile(path("destination.img")).substr(0, kMib).find(marker), std::string::npos)
            << "the boot track was written";
        const auto found = slotsOf(path("destination.img"), 4096);
        ASSERT_EQ(found.size(), 1u);
        const fs::path got = extract("destination.img", found[0].first, found[0].second, "got.img");
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
        std::string data;
        EXPECT_TRUE(shellOk("mtype -i " + quoted(got) + " ::/" + file.name, &data)) << data;
        EXPECT_TRUE(data == file.data);
    }

    SCOPED_TRACE("-IB asked for");
    fs::remove(path("destination.img"));
    folder_.makeImage("destination.img", 40 * kMib);
    const std::string before = contentDigest(path("destination.img"));
    const ProgramResult run = program({"-IB", kDiskCopy.run});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("from 512-byte to 4096-byte sectors"), std::string::npos) << run.output;
    EXPECT_EQ(contentDigest(path("destination.img")), before);
}

// A GPT image captured with its boot track (-IB) restores onto a disk of
// 4096-byte sectors: a GPT image's track is never written over the
// destination's own table.
TEST_F(SectorSizeRefusal, GptImageWithItsBootTrackRestoresOntoLargerSectors)
{
    needTools({"sgdisk"});
    makeGpt("source.img", 24 * kMib, 512, {{kMib, 8 * kMib, kLinux}});
    ASSERT_FALSE(HasFatalFailure());
    writeFile(path("raw.bin"), randomBytes(8 * kMib, 5));
    place(path("raw.bin"), "source.img", kMib);
    describeDisks(512, 4096);
    captureFor({"-IB capture", "-IB", ""});
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped())
        return;
    folder_.makeImage("destination.img", 32 * kMib);
    const ProgramResult run = program({"-clone,mode=load,src=C:\\ia.tov,dst=2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const SectorLoop loop(path("destination.img"), 4096);
    const ProgramResult v = runTool({"sgdisk", "-v", loop.device()});
    EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
    const auto found = slotsOf(path("destination.img"), 4096);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(sha256(extract("destination.img", found[0].first, 8 * kMib, "got.img")), sha256(path("raw.bin")));
}

} // namespace
} // namespace Tovra::Testing
