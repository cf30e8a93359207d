// GPT disk images of 512- or 4096-byte sectors with FAT, NTFS and raw
// partitions at byte offsets, and the proof of a destination that holds
// them: the table through a loop device of its sector size (sfdisk,
// sgdisk -v), volumes with fsck.fat -n, ntfsfix -n and every file, raw
// partitions byte for byte.
#pragma once

#include "ImagingRun.h"
#include "SectorLoop.h"

#include <memory>
#include <sstream>

namespace Tovra::Testing {

class SectorDiskRun : public ImagingRun {
public:
    static constexpr std::uint64_t kMib = 1 << 20;
    static constexpr std::uint64_t kDiskBytes = 64 * kMib;
    static constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    static constexpr const char* kLinux = "0FC63DAF-8483-4772-8E79-3D69D8E47DE4";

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

protected:
    using Loop = SectorLoop;

    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mtype", "losetup"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        const std::filesystem::path probe = folder_.makeImage("probe.img", kMib);
        if (Loop(probe, 4096).device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        std::filesystem::remove(probe);
    }

    static std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
    static std::string number(std::uint64_t n) { return std::to_string(n); }

    // Copies bytes of one file into another at byte offsets (multiples of 512).
    static void copyBytes(const std::filesystem::path& from, std::uint64_t fromOffset, const std::filesystem::path& to,
                          std::uint64_t toOffset, std::uint64_t bytes)
    {
        copySectors(from, fromOffset / kSector, to, toOffset / kSector, ceilDiv(bytes, kSector));
    }

    // What the disk's table tool sees: the image itself at 512-byte
    // sectors, else a loop device of its sector size.
    static std::unique_ptr<Loop> asDisk(const std::filesystem::path& image, std::uint64_t s)
    {
        return s == kSector ? nullptr : std::make_unique<Loop>(image, s);
    }
    static std::string deviceOf(const std::filesystem::path& image, const std::unique_ptr<Loop>& loop)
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
        const std::filesystem::path image = folder_.makeImage(name, kDiskBytes);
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
            const std::filesystem::path part = folder_.makeImage("part.img", ceilDiv(p.bytes, s) * s);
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
                ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + (p.kind == Kind::Fat32 ? "32" : "16") + " -s 1 -S " +
                                        number(s) + " -h " + hidden + " " + quoted(part) + " >/dev/null 2>&1",
                                    &out))
                    << out;
            }
            if (p.kind != Kind::Unknown && p.files) {
                for (const File& f : files(seed)) {
                    const std::filesystem::path from = path("file.tmp");
                    writeFile(from, f.data);
                    const std::string command = p.kind == Kind::Ntfs
                                                    ? "ntfscp -q " + quoted(part) + " " + quoted(from) + " /" + f.name
                                                    : "mcopy -i " + quoted(part) + " " + quoted(from) + " ::/" + f.name;
                    ASSERT_TRUE(shellOk(command, &out)) << out;
                }
            }
            copyBytes(part, 0, image, p.offset, ceilDiv(p.bytes, s) * s);
            std::filesystem::remove(part);
        }
    }

    // sgdisk -v of a disk of that sector size.
    static void expectGptValid(const std::filesystem::path& disk, std::uint64_t s)
    {
        const std::unique_ptr<Loop> loop = asDisk(disk, s);
        const ProgramResult v = runTool({"sgdisk", "-v", deviceOf(disk, loop)});
        EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
    }

    // sfdisk -d of a disk of that sector size.
    static std::string dump(const std::filesystem::path& disk, std::uint64_t s)
    {
        const std::unique_ptr<Loop> loop = asDisk(disk, s);
        return runTool({"sfdisk", "-d", deviceOf(disk, loop)}).output;
    }

    // Start and size of each partition of a disk of that sector size, in its sectors.
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> rowsAt(const std::filesystem::path& disk,
                                                                       std::uint64_t s)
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

    // The disk of sector size d holds the source's partitions in order:
    // volumes of d-byte sectors that their tools pass, with the files;
    // other partitions with the source's bytes, then zeros.
    void expectDestination(const std::filesystem::path& disk, const Layout& layout, const std::filesystem::path& source,
                           std::uint64_t d)
    {
        expectGptValid(disk, d);
        const auto found = rowsAt(disk, d);
        ASSERT_EQ(found.size(), layout.parts.size()) << dump(disk, d);
        unsigned seed = 40;
        for (std::size_t i = 0; i < found.size(); ++i) {
            seed += 2;
            const Part& p = layout.parts[i];
            SCOPED_TRACE("partition " + std::to_string(i + 1));
            const std::uint64_t offset = found[i].first * d;
            const std::uint64_t bytes = found[i].second * d;
            EXPECT_EQ(offset % kMib, 0u) << "not aligned to 1 MiB";
            const std::filesystem::path got = path("got.img");
            std::filesystem::remove(got);
            copyBytes(disk, offset, got, 0, bytes);
            std::string out;
            if (p.kind == Kind::Unknown) {
                // It keeps at least its length.
                EXPECT_GE(bytes, ceilDiv(p.bytes, d) * d);
                std::filesystem::remove(path("want.img"));
                copyBytes(source, p.offset, path("want.img"), 0, p.bytes);
                std::filesystem::resize_file(path("want.img"), p.bytes);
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

    // A machine description line: disk n on the image, of sector size s.
    std::string diskLine(int n, const std::string& image, std::uint64_t s) const
    {
        return "disk " + std::to_string(n) + " \"" + path(image).string() + "\"" +
               (s == kSector ? std::string() : " sector=" + number(s)) + "\n";
    }
};

// 4096-byte sectors: FAT16, NTFS, a raw partition.
inline const SectorDiskRun::Layout kFat16NtfsRawOf4096{
    4096,
    {{Kind::Fat16, 1 * SectorDiskRun::kMib, 24 * SectorDiskRun::kMib},
     {Kind::Ntfs, 26 * SectorDiskRun::kMib, 24 * SectorDiskRun::kMib},
     {Kind::Unknown, 51 * SectorDiskRun::kMib, SectorDiskRun::kMib}}};

} // namespace Tovra::Testing
