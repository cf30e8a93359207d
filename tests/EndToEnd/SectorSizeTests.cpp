// GPT disks copied and restored between disks of 512-byte and 4096-byte
// sectors (machine description sector=4096): every partition keeps its
// byte offset and length, FAT and NTFS volumes are rebuilt at the
// destination's sector size, and what cannot be is refused before anything
// is written. A disk of 4096-byte sectors is partitioned and checked
// through a loop device of that sector size (sfdisk, sgdisk -v); volumes
// are proved with fsck.fat -n, ntfsfix -n and a comparison of every file.
#include "ImagingRun.h"
#include "SectorLoop.h"

#include <functional>
#include <memory>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kDiskBytes = 64 * kMib;
constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8E47DE4";

struct Part {
    Kind kind;
    std::uint64_t offset; // bytes
    std::uint64_t bytes;
    bool files = true; // mtools reads no FAT32 of few 4096-byte sectors
};

struct Layout {
    std::uint64_t sector;
    std::vector<Part> parts;
};

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

// Copies bytes of one file into another at byte offsets (multiples of 512).
void copyBytes(const fs::path& from, std::uint64_t fromOffset, const fs::path& to, std::uint64_t toOffset,
               std::uint64_t bytes)
{
    copySectors(from, fromOffset / kSector, to, toOffset / kSector, ceilDiv(bytes, kSector));
}

using Loop = SectorLoop;

class SectorSizes : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mtype", "losetup"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        const fs::path probe = folder_.makeImage("probe.img", kMib);
        if (Loop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        fs::remove(probe);
    }

    // What the disk's table tool sees: the image itself at 512-byte
    // sectors, else a loop device of its sector size.
    static std::unique_ptr<Loop> asDisk(const fs::path& image, std::uint64_t s)
    {
        return s == kSector ? nullptr : std::make_unique<Loop>(image, s);
    }
    static std::string deviceOf(const fs::path& image, const std::unique_ptr<Loop>& loop)
    {
        return loop ? loop->device() : image.string();
    }

    // The files every FAT and NTFS volume holds; seed tells volumes apart.
    static std::vector<File> files(unsigned seed)
    {
        return {{"big.bin", randomBytes(300000, seed)}, {"small.txt", randomBytes(100, seed + 1)}};
    }

    // A GPT disk image of the layout's sector size with its volumes and files.
    void makeGptDisk(const std::string& name, const Layout& layout)
    {
        const std::uint64_t s = layout.sector;
        const fs::path image = folder_.makeImage(name, kDiskBytes);
        std::string script = "label: gpt\n";
        for (const Part& p : layout.parts)
            script += "start=" + number(p.offset / s) + ", size=" + number(ceilDiv(p.bytes, s)) +
                      ", type=" + (p.kind == Kind::Unknown ? kLinux : kBasicData) + "\n";
        {
            const std::unique_ptr<Loop> loop = asDisk(image, s);
            const ProgramResult table =
                runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", deviceOf(image, loop)}, script);
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        unsigned seed = 40;
        for (const Part& p : layout.parts) {
            seed += 2;
            const fs::path part = folder_.makeImage("part.img", ceilDiv(p.bytes, s) * s);
            const std::string hidden = number(p.offset / s);
            std::string out;
            if (p.kind == Kind::Unknown) {
                writeFile(part, randomBytes(p.bytes, seed));
            } else if (p.kind == Kind::Ntfs) {
                ASSERT_TRUE(shellOk("mkntfs -q -F -Q -s " + number(s) + " -p " + hidden + " -H 255 -S 63 " +
                                        quoted(part) + " >/dev/null 2>&1",
                                    &out))
                    << out;
            } else {
                ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + (p.kind == Kind::Fat32 ? "32" : "16") +
                                        " -s 1 -S " + number(s) + " -h " + hidden + " " + quoted(part) +
                                        " >/dev/null 2>&1",
                                    &out))
                    << out;
            }
            if (p.kind != Kind::Unknown && p.files) {
                for (const File& f : files(seed)) {
                    const fs::path from = path("file.tmp");
                    writeFile(from, f.data);
                    const std::string command =
                        p.kind == Kind::Ntfs ? "ntfscp -q " + quoted(part) + " " + quoted(from) + " /" + f.name
                                             : "mcopy -i " + quoted(part) + " " + quoted(from) + " ::/" + f.name;
                    ASSERT_TRUE(shellOk(command, &out)) << out;
                }
            }
            copyBytes(part, 0, image, p.offset, ceilDiv(p.bytes, s) * s);
            fs::remove(part);
        }
    }

    // Machine description: source and destination with their sector sizes.
    void describeDisks(std::uint64_t sourceSector, std::uint64_t destinationSector)
    {
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + number(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", sourceSector) +
                                         line(1, "destination.img", destinationSector) + "volume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    // sgdisk -v of a disk of that sector size.
    static void expectGptValid(const fs::path& disk, std::uint64_t s)
    {
        const std::unique_ptr<Loop> loop = asDisk(disk, s);
        const ProgramResult v = runTool({"sgdisk", "-v", deviceOf(disk, loop)});
        EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
    }

    // sfdisk -d of a disk of that sector size.
    static std::string dump(const fs::path& disk, std::uint64_t s)
    {
        const std::unique_ptr<Loop> loop = asDisk(disk, s);
        return runTool({"sfdisk", "-d", deviceOf(disk, loop)}).output;
    }

    // Start and size of each partition of a disk of that sector size, in its sectors.
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> rowsAt(const fs::path& disk, std::uint64_t s)
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        std::istringstream in(dump(disk, s));
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.find("start=");
            const std::size_t size = line.find("size=");
            if (start != std::string::npos && size != std::string::npos)
                found.emplace_back(std::stoull(line.substr(start + 6)), std::stoull(line.substr(size + 5)));
        }
        return found;
    }

    // The destination of sector size d holds the source's partitions in
    // order: volumes of d-byte sectors that their tools pass, with the
    // files; other partitions with the source's bytes, then zeros.
    void expectDestination(const Layout& source, std::uint64_t d)
    {
        const fs::path disk = path("destination.img");
        expectGptValid(disk, d);
        const auto found = rowsAt(disk, d);
        ASSERT_EQ(found.size(), source.parts.size()) << dump(disk, d);
        unsigned seed = 40;
        for (std::size_t i = 0; i < found.size(); ++i) {
            seed += 2;
            const Part& p = source.parts[i];
            SCOPED_TRACE("partition " + std::to_string(i + 1));
            const std::uint64_t offset = found[i].first * d;
            const std::uint64_t bytes = found[i].second * d;
            EXPECT_EQ(offset % kMib, 0u) << "not aligned to 1 MiB";
            const fs::path got = path("got.img");
            fs::remove(got);
            copyBytes(disk, offset, got, 0, bytes);
            std::string out;
            if (p.kind == Kind::Unknown) {
                // It keeps at least its length.
                EXPECT_GE(bytes, ceilDiv(p.bytes, d) * d);
                fs::remove(path("want.img"));
                copyBytes(path("source.img"), p.offset, path("want.img"), 0, p.bytes);
                fs::resize_file(path("want.img"), p.bytes);
                std::string data = readFile(got);
                ASSERT_GE(data.size(), p.bytes);
                EXPECT_TRUE(data.compare(0, p.bytes, readFile(path("want.img"))) == 0) << "bytes differ";
                EXPECT_EQ(data.find_first_not_of('\0', p.bytes), std::string::npos) << "not padded with zeros";
                continue;
            }
            const std::string boot = readFile(got).substr(0, 512);
            ASSERT_EQ(boot.size(), 512u);
            EXPECT_EQ(static_cast<unsigned char>(boot[11]) | (static_cast<unsigned char>(boot[12]) << 8), d)
                << "bytes per sector of the boot sector";
            if (p.kind == Kind::Ntfs)
                EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got), &out)) << out;
            else
                EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got), &out)) << out;
            for (const File& f : files(seed)) {
                const std::string command = p.kind == Kind::Ntfs ? "ntfscat " + quoted(got) + " /" + f.name
                                                                 : "mtype -i " + quoted(got) + " ::/" + f.name;
                std::string data;
                EXPECT_TRUE(shellOk(command, &data)) << command << '\n' << data;
                EXPECT_TRUE(data == f.data) << f.name;
            }
        }
    }

    // Each way onto a destination of sector size d: the disk copy and the
    // image restore (through a capture), each onto a fresh destination,
    // blank or of random bytes that must stay as they are; check judges the
    // run. The source is never written.
    void eachWay(const Layout& source, std::uint64_t d, bool random,
                 const std::function<void(const ProgramResult&)>& check, const std::string& mode = {},
                 bool restores = true)
    {
        makeGptDisk("source.img", source);
        ASSERT_FALSE(HasFatalFailure());
        const std::string sourceBefore = contentDigest(path("source.img"));
        for (const bool restore : {false, true}) {
            if (restore && !restores)
                continue;
            SCOPED_TRACE(restore ? "image restore" : "disk copy");
            fs::remove(path("destination.img"));
            fs::remove(path("a.tov"));
            const fs::path destination = folder_.makeImage("destination.img", kDiskBytes);
            if (random)
                writeFile(destination, randomBytes(kDiskBytes, 77));
            describeDisks(source.sector, d);
            if (restore) {
                std::vector<std::string> switches{"-clone,mode=create,src=1,dst=C:\\a.tov"};
                if (!mode.empty())
                    switches.insert(switches.begin(), mode);
                const ProgramResult capture = program(switches);
                SKIP_WHEN_NOT_IN_BUILD();
                ASSERT_EQ(capture.exitCode, 0) << capture.output;
            }
            const std::string before = contentDigest(destination);
            std::vector<std::string> switches{restore ? "-clone,mode=load,src=C:\\a.tov,dst=2"
                                                      : "-clone,mode=copy,src=1,dst=2"};
            if (!mode.empty() && !restore)
                switches.insert(switches.begin(), mode);
            const ProgramResult run = program(switches);
            SKIP_WHEN_NOT_IN_BUILD();
            check(run);
            if (random) {
                EXPECT_EQ(contentDigest(destination), before) << "the destination was written to";
            }
        }
        EXPECT_EQ(contentDigest(path("source.img")), sourceBefore) << "the source disk was written to";
    }

    // A disk copy and an image restore onto a blank destination of sector size d.
    void copyAndRestore(const Layout& source, std::uint64_t d)
    {
        eachWay(source, d, false, [&](const ProgramResult& run) {
            ASSERT_EQ(run.exitCode, 0) << run.output;
            expectDestination(source, d);
        });
    }

    // The disk copy and the image restore are refused with both sector
    // sizes named, and the destination is left as it was.
    // With mode, a switch of the copy and of the capture.
    void expectRefused(const Layout& source, std::uint64_t d, const std::string& mode = {}, bool restores = true)
    {
        const std::string sizes = "from " + number(source.sector) + "-byte to " + number(d) + "-byte sectors";
        eachWay(
            source, d, true,
            [&](const ProgramResult& run) {
                EXPECT_EQ(run.exitCode, 1) << run.output;
                EXPECT_NE(run.output.find(sizes), std::string::npos) << run.output;
            },
            mode, restores);
    }
};

// 512-byte sectors: FAT32, a raw partition whose length is no whole number
// of 4096-byte sectors, FAT16.
const Layout kFrom512{512,
                      {{Kind::Fat32, 1 * kMib, 34 * kMib},
                       {Kind::Unknown, 36 * kMib, 2051 * 512},
                       {Kind::Fat16, 38 * kMib, 24 * kMib}}};

// 4096-byte sectors: FAT16, NTFS, a raw partition.
const Layout kFrom4096{4096,
                       {{Kind::Fat16, 1 * kMib, 24 * kMib},
                        {Kind::Ntfs, 26 * kMib, 24 * kMib},
                        {Kind::Unknown, 51 * kMib, 1 * kMib}}};

TEST_F(SectorSizes, From512To4096)
{
    copyAndRestore(kFrom512, 4096);
}

TEST_F(SectorSizes, From4096To512)
{
    copyAndRestore(kFrom4096, 512);
}

TEST_F(SectorSizes, From4096To4096)
{
    copyAndRestore(kFrom4096, 4096);
}

// What no driver rebuilds at the other sector size: an NTFS volume of
// 512-byte sectors on a disk of 4096-byte sectors, a FAT32 volume of
// 4096-byte sectors (copied sector by sector) on a disk of 512-byte sectors.
TEST_F(SectorSizes, VolumesThatKeepTheirSectorSizeAreRefused)
{
    {
        SCOPED_TRACE("NTFS 512 to 4096");
        expectRefused({512, {{Kind::Fat16, 1 * kMib, 16 * kMib}, {Kind::Ntfs, 18 * kMib, 16 * kMib}}}, 4096);
    }
    {
        SCOPED_TRACE("FAT32 4096 to 512");
        expectRefused({4096, {{Kind::Fat32, 1 * kMib, 40 * kMib, false}}}, 512);
    }
}

// Sectors of the disk copied as they lie, asked for: a raw disk copy and
// a boot track (a raw image keeps no sector size, and an image's boot
// track is left out of its restore: neither restore is part of this).
TEST_F(SectorSizes, RawDiskAndBootTrackAreRefused)
{
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "-IR" : "-IB");
        expectRefused({512, {{Kind::Fat16, 1 * kMib, 16 * kMib}}}, 4096, raw ? "-IR" : "-IB", false);
    }
}

} // namespace
} // namespace Tovra::Testing
