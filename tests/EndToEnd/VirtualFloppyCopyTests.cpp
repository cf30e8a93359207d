// A disk that boots a vendor's virtual floppy: its MBR names two map
// sectors of the first track, the first listing the sectors of INIT.BIN,
// whose first sector lists those of FLOPPY.IMG, both files of a FAT16 or
// NTFS partition. A disk copy and a capture restored put the files
// elsewhere (on FAT a deleted file before them leaves room the rebuild
// fills; the NTFS partition is restored further into the disk); the lists
// on the destination name the sectors where mtools and ntfsinfo find the
// files there, and the MBR's checksum covers the rewritten map. A boot
// stub in the MBR follows the map under QEMU's BIOS to the image's first and
// last sectors and prints the texts they begin with.
#include "ImagingRun.h"
#include "TestSupport/SerialLine.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kDiskBytes = 32ull << 20;
// Map sectors A and B, 1-based.
constexpr unsigned kMapA = 2;
constexpr unsigned kMapB = 3;
constexpr std::size_t kImageBytes = 150 * 1024;

std::string readSectors(const fs::path& file, std::uint64_t sector, std::uint64_t count)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(count * kSector, '\0');
    in.seekg(static_cast<std::streamoff>(sector * kSector));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeSectors(const fs::path& file, std::uint64_t sector, const std::string& bytes)
{
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(sector * kSector));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

constexpr const char* kFirstText = "FLOPPY-FIRST\r\n";
constexpr const char* kLastText = "FLOPPY-LAST\r\n";
// The image's sector whose text the stub prints last.
constexpr std::size_t kLastEntry = kImageBytes / 512 - 1;

// Real-mode MBR code: reads map sector A (its number at byte 0x1B2), the
// INIT sector it lists first, the image sector that lists first, prints
// that sector's text on COM1; then INIT sector 2 from the map and image
// entry 299 in it (byte 184: 125 entries in the first INIT sector, 128 in
// the second), and prints that sector's text; halts. Extended BIOS reads.
const unsigned char kMapStub[] = {
    0xfa, 0x31, 0xc0, 0x8e, 0xd8, 0x8e, 0xc0, 0x8e, 0xd0, 0xbc, 0x00, 0x7c, 0xfb, 0x88, 0x16, 0x96, 0x7c, 0x66, 0x0f,
    0xb6, 0x06, 0xb2, 0x7d, 0x66, 0x48, 0xbb, 0x00, 0x80, 0xe8, 0x38, 0x00, 0x66, 0xa1, 0x0d, 0x80, 0xbb, 0x00, 0x82,
    0xe8, 0x2e, 0x00, 0x66, 0xa1, 0x0c, 0x82, 0xbb, 0x00, 0x84, 0xe8, 0x24, 0x00, 0xbe, 0x00, 0x84, 0xe8, 0x41, 0x00,
    0x66, 0xa1, 0x15, 0x80, 0xbb, 0x00, 0x86, 0xe8, 0x14, 0x00, 0x66, 0xa1, 0xb8, 0x86, 0xbb, 0x00, 0x88, 0xe8, 0x0a,
    0x00, 0xbe, 0x00, 0x88, 0xe8, 0x27, 0x00, 0xfa, 0xf4, 0xeb, 0xfc, 0x66, 0xa3, 0x8e, 0x7c, 0x66, 0xc7, 0x06, 0x92,
    0x7c, 0x00, 0x00, 0x00, 0x00, 0x89, 0x1e, 0x8a, 0x7c, 0xc7, 0x06, 0x8c, 0x7c, 0x00, 0x00, 0xbe, 0x86, 0x7c, 0x8a,
    0x16, 0x96, 0x7c, 0xb4, 0x42, 0xcd, 0x13, 0xc3, 0xac, 0x84, 0xc0, 0x74, 0x06, 0xba, 0xf8, 0x03, 0xee, 0xeb, 0xf5,
    0xc3, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00,
};

bool qemuRuns()
{
    return toolAvailable("qemu-system-x86_64") &&
           runTool({"qemu-system-x86_64", "-accel", "tcg", "-machine", "help"}).exitCode == 0;
}

std::uint32_t u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

std::uint16_t wordSum(const std::string& sector)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 512; i += 2)
        sum = static_cast<std::uint16_t>(sum + (static_cast<unsigned char>(sector[i]) |
                                                (static_cast<unsigned char>(sector[i + 1]) << 8)));
    return sum;
}

// The zero-terminated list of 32-bit numbers at offset, read across the
// given sectors' bytes.
std::vector<std::uint64_t> listAt(const std::string& bytes, std::size_t at)
{
    std::vector<std::uint64_t> list;
    for (; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t v = u32(bytes, at);
        if (v == 0)
            break;
        list.push_back(v);
    }
    return list;
}

class VirtualFloppyCopy : public ImagingRun, public ::testing::WithParamInterface<Kind> {
protected:
    bool ntfs() const { return GetParam() == Kind::Ntfs; }

    // The disk sectors of a file of the partition at start of disk, in
    // order, as mshowfat or ntfsinfo give its clusters: those its data
    // take on FAT, the whole clusters on NTFS (whose writes are of clusters).
    std::vector<std::uint64_t> fileSectors(const fs::path& disk, std::uint64_t start, const std::string& name)
    {
        const fs::path part = partitionFile(disk, 0, "part-" + name + ".img");
        std::string out;
        const std::string boot = readSectors(part, 0, 1);
        const auto u16 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(boot[at]) |
                                         (static_cast<unsigned char>(boot[at + 1]) << 8));
        };
        const unsigned spc = static_cast<unsigned char>(boot[13]);
        std::uint64_t count = (fs::file_size(path(name.substr(0, name.find('.')) + ".src")) + 511) / 512;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs; // first sector, clusters
        if (ntfs()) {
            EXPECT_TRUE(shellOk("ntfsinfo -v -F /" + name + " " + quoted(part), &out)) << out;
            static const std::regex run("\\s0x([0-9a-fA-F]+)\\s+0x([0-9a-fA-F]+)\\s+0x([0-9a-fA-F]+)");
            for (auto it = std::sregex_iterator(out.begin(), out.end(), run); it != std::sregex_iterator(); ++it)
                runs.emplace_back(std::stoull((*it)[2], nullptr, 16) * spc, std::stoull((*it)[3], nullptr, 16));
            count = (count + spc - 1) / spc * spc;
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part), &out)) << out;
        } else {
            EXPECT_TRUE(shellOk("mshowfat -i " + quoted(part) + " ::/" + name, &out)) << out;
            const unsigned data = u16(14) + static_cast<unsigned char>(boot[16]) * u16(22) + (u16(17) * 32 + 511) / 512;
            static const std::regex range("<(\\d+)(-(\\d+))?>");
            for (auto it = std::sregex_iterator(out.begin(), out.end(), range); it != std::sregex_iterator(); ++it) {
                const std::uint64_t first = std::stoull((*it)[1]);
                const std::uint64_t last = (*it)[3].matched ? std::stoull((*it)[3]) : first;
                runs.emplace_back(data + (first - 2) * spc, last - first + 1);
            }
            EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part), &out)) << out;
        }
        std::vector<std::uint64_t> sectors;
        for (const auto& [first, clusters] : runs)
            for (std::uint64_t s = 0; s < clusters * spc && sectors.size() < count; ++s)
                sectors.push_back(start + first + s);
        fs::remove(part);
        return sectors;
    }

    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const fs::path part = folder_.makeImage("part.img", 16ull << 20);
        std::string out;
        writeFile(path("big.src"), randomBytes(96 * 1024, 3));
        writeFile(path("INIT.src"), std::string(4 * 512, '\0'));
        std::string floppy = randomBytes(kImageBytes, 7);
        floppy.replace(0, std::strlen(kFirstText) + 1, std::string(kFirstText) + '\0');
        floppy.replace(kLastEntry * 512, std::strlen(kLastText) + 1, std::string(kLastText) + '\0');
        writeFile(path("FLOPPY.src"), floppy);
        if (ntfs()) {
            ASSERT_TRUE(shellOk("mkntfs -q -F -Q -c 4096 " + quoted(part), &out)) << out;
            for (const auto& [from, to] : {std::pair{"INIT.src", "INIT.BIN"}, {"FLOPPY.src", "FLOPPY.IMG"}})
                ASSERT_TRUE(shellOk("ntfscp -q " + quoted(part) + " " + quoted(path(from)) + " " + to, &out)) << out;
        } else {
            ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 2 -n VFLOPPY " + quoted(part), &out)) << out;
            for (const auto& [from, to] : {std::pair{"big.src", "BIG.TMP"}, {"INIT.src", "INIT.BIN"},
                                           {"FLOPPY.src", "FLOPPY.IMG"}})
                ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path(from)) + " ::/" + to, &out)) << out;
            ASSERT_TRUE(shellOk("mdel -i " + quoted(part) + " ::/BIG.TMP", &out)) << out;
        }
        makeOnePartitionDisk("source.img", kDiskBytes, part, kStart, ntfs() ? "7" : "6");
        if (HasFatalFailure())
            return;
        folder_.makeImage("destination.img", kDiskBytes);
        describe({path("source.img").string(), path("destination.img").string()});

        const fs::path source = path("source.img");
        initSectors_ = fileSectors(source, kStart, "INIT.BIN");
        imageSectors_ = fileSectors(source, kStart, "FLOPPY.IMG");
        ASSERT_GE(initSectors_.size(), 4u);
        ASSERT_GE(imageSectors_.size(), kImageBytes / 512);
        // INIT.BIN lists the image's sectors from byte 12, on into its next
        // sectors. The NTFS restore leaves the files where they were: past
        // the first entry, which finds the file, the source's lists there
        // name other sectors, so that only lists recorded by the restore
        // can match.
        const auto listed = [&](std::size_t i, std::uint64_t s) { return ntfs() && i > 0 ? 900000 + i : s; };
        std::string init = "INITVLVF" + std::string(4, '\0');
        for (std::size_t i = 0; i < imageSectors_.size(); ++i) {
            init.append(4, '\0');
            putLittleEndian(init, init.size() - 4, listed(i, imageSectors_[i]), 4);
        }
        init.resize(4 * 512, '\0');
        for (std::size_t i = 0; i < init.size() / 512; ++i)
            writeSectors(source, initSectors_[i], init.substr(i * 512, 512));
        // Map A lists INIT.BIN's sectors from byte 13; map B is only summed.
        std::string mapA = "VLVF" + std::string(508, '\0');
        for (std::size_t i = 0; i < initSectors_.size(); ++i)
            putLittleEndian(mapA, 13 + 4 * i, listed(i, initSectors_[i]), 4);
        const std::string mapB = randomBytes(512, 11);
        writeSectors(source, kMapA - 1, mapA);
        writeSectors(source, kMapB - 1, mapB);
        std::string mbr = readSectors(source, 0, 1);
        mbr.replace(0, sizeof kMapStub, std::string(reinterpret_cast<const char*>(kMapStub), sizeof kMapStub));
        mbr.replace(384, 8, std::string("VFLOPPY\0", 8));
        mbr[0x1B2] = static_cast<char>(kMapA);
        mbr[0x1B3] = static_cast<char>(kMapB);
        mbr[0x1B4] = 0;
        putLittleEndian(mbr, 0x1B0, static_cast<std::uint16_t>(wordSum(mapA) + wordSum(mapB)), 2);
        writeSectors(source, 0, mbr);
    }

    // The destination's map, MBR checksum and INIT.BIN name the sectors
    // where the files now lie.
    void expectMapsFollowTheFiles()
    {
        const fs::path destination = path("destination.img");
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> slots = rows(destination);
        ASSERT_FALSE(slots.empty());
        const std::vector<std::uint64_t> init = fileSectors(destination, slots[0].first, "INIT.BIN");
        const std::vector<std::uint64_t> image = fileSectors(destination, slots[0].first, "FLOPPY.IMG");
        // The FAT copy moved them: the test means something only then.
        if (!ntfs()) {
            ASSERT_NE(init, initSectors_);
            ASSERT_NE(image, imageSectors_);
        }

        const std::string mapA = readSectors(destination, kMapA - 1, 1);
        EXPECT_EQ(mapA.substr(0, 4), "VLVF");
        EXPECT_EQ(listAt(mapA, 13), init);
        const std::string mbr = readSectors(destination, 0, 1);
        const std::uint16_t sum = static_cast<std::uint16_t>(wordSum(mapA) + wordSum(readSectors(destination, kMapB - 1, 1)));
        EXPECT_EQ(static_cast<unsigned>(static_cast<unsigned char>(mbr[0x1B0]) |
                                        (static_cast<unsigned char>(mbr[0x1B1]) << 8)),
                  sum);
        std::string initBytes;
        for (const std::uint64_t s : init)
            initBytes += readSectors(destination, s, 1);
        EXPECT_EQ(initBytes.substr(0, 8), "INITVLVF");
        EXPECT_EQ(listAt(initBytes, 12), image);
        // The image itself came over unchanged.
        std::string out;
        const fs::path part = partitionFile(destination, 0, "check.img");
        ASSERT_TRUE(shellOk((ntfs() ? "ntfscat " + quoted(part) + " /FLOPPY.IMG"
                                    : "mtype -i " + quoted(part) + " ::/FLOPPY.IMG") +
                                " > " + quoted(path("floppy.out")),
                            &out))
            << out;
        EXPECT_EQ(readFile(path("floppy.out")), readFile(path("FLOPPY.src")));

        if (!qemuRuns())
            return;
        const fs::path serial = path("serial.txt");
        const TestSupport::SerialRun run = TestSupport::runUntilSerialShows(
            {"qemu-system-x86_64", "-accel", "tcg", "-display", "none", "-monitor", "none", "-no-reboot", "-serial",
             "file:" + serial.string(), "-drive", "file=" + destination.string() + ",format=raw"},
            serial, "FLOPPY-LAST", std::chrono::seconds(120));
        EXPECT_TRUE(run.shown) << run.serial << run.messages;
        // The line's text comes without its carriage returns.
        EXPECT_NE(run.serial.find("FLOPPY-FIRST\nFLOPPY-LAST\n"), std::string::npos) << run.serial;
    }

    std::vector<std::uint64_t> initSectors_;
    std::vector<std::uint64_t> imageSectors_;
};

TEST_P(VirtualFloppyCopy, ARestoredCaptureRewritesTheMapsForTheFilesNewSectors)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectMapsFollowTheFiles();
}

// The disk copy, which finds the special files by the source sectors of their first clusters.
class VirtualFloppyDiskCopy : public VirtualFloppyCopy {};

TEST_P(VirtualFloppyDiskCopy, ADiskCopyRewritesTheMapsForTheFilesNewSectors)
{
    const ProgramResult result = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectMapsFollowTheFiles();
}

std::string volumeName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Ntfs ? "Ntfs" : "Fat16";
}

INSTANTIATE_TEST_SUITE_P(Volumes, VirtualFloppyCopy, ::testing::Values(Kind::Fat16, Kind::Ntfs), volumeName);
INSTANTIATE_TEST_SUITE_P(Volumes, VirtualFloppyDiskCopy, ::testing::Values(Kind::Fat16, Kind::Ntfs), volumeName);

} // namespace
} // namespace Tovra::Testing
