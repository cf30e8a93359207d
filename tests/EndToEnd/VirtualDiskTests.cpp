// A disk captured to a VHD or VMDK file and restored from it: qemu-img
// checks the file and compares the partitions copied sector by sector with
// the source's; the file read back as a raw disk and the restored disk pass
// the tools' checks and hold the source's files. A VHD or VMDK holding a
// bare volume (no partition table) restores as that volume, as a capture of
// a disk holding it does; one holding no volume is refused before the
// destination is written, and so is a damaged file, saying what is wrong
// with which file.
#include "ImagingRun.h"

#include <algorithm>
#include <regex>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct VirtualCase {
    const char* name;
    bool gpt;
    const char* file;
    const char* format;                // qemu-img's name
    std::vector<std::string> switches; // "-ir": the whole disk as the source's
    const char* notYet = nullptr;
};

const VirtualCase kVirtualCases[] = {
    {"MbrToDynamicVhd", false, "a.vhd", "vpc", {}},
    {"MbrToFixedVhd", false, "a.vhd", "vpc", {"-VHDTYPE=fixed"}},
    {"MbrToSparseVmdk", false, "a.vmdk", "vmdk", {}},
    {"MbrToFlatVmdk", false, "a.vmdk", "vmdk", {"-VMDKTYPE=flat"}},
    {"GptToSparseVmdk", true, "a.vmdk", "vmdk", {}},
    {"MbrSectorBySectorToDynamicVhd", false, "a.vhd", "vpc", {"-ir"}},
    {"GptSectorBySectorToFlatVmdk", true, "a.vmdk", "vmdk", {"-ir", "-VMDKTYPE=flat"}},
};

void PrintTo(const VirtualCase& c, std::ostream* out)
{
    *out << c.name;
}

// A qemu-img block device of bytes [offset, offset + size) of a file.
std::string range(const fs::path& file, const char* format, std::uint64_t offset, std::uint64_t size)
{
    const std::string inner = std::string(format) == "raw"
                                  ? "{\"driver\":\"file\",\"filename\":\"" + file.string() + "\"}"
                                  : "{\"driver\":\"" + std::string(format) +
                                        "\",\"file\":{\"driver\":\"file\",\"filename\":\"" + file.string() + "\"}}";
    return "json:{\"driver\":\"raw\",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(size) +
           ",\"file\":" + inner + "}";
}

class VirtualDisk : public ImagingRun, public ::testing::WithParamInterface<VirtualCase> {};

TEST_P(VirtualDisk, CapturedFilePassesQemuImgAndRestores)
{
    const VirtualCase& c = GetParam();
    if (c.notYet != nullptr)
        GTEST_SKIP() << "a known fault stops it: " << c.notYet;
    if (!toolAvailable("qemu-img"))
        GTEST_SKIP() << "qemu-img is not installed";
    const Disk disk = c.gpt ? gptDisk() : mbrDisk();
    makeDisk("source.img", disk);
    folder_.makeImage("destination.img", disk.bytes);
    describe({path("source.img").string(), path("destination.img").string()});
    const std::string sourceBefore = sha256(path("source.img"));
    const std::string name = std::string("C:\\") + c.file;

    std::vector<std::string> capture = c.switches;
    capture.push_back("-clone,mode=create,src=1,dst=" + name);
    ProgramResult result = program(capture);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";

    const fs::path file = path(c.file);
    const ProgramResult info = runTool({"qemu-img", "info", "--output=json", "-f", c.format, file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("\"virtual-size\": " + std::to_string(disk.bytes)), std::string::npos) << info.output;
    if (std::string(c.format) != "vpc") { // qemu-img checks no VHD files
        const ProgramResult check = runTool({"qemu-img", "check", "-f", c.format, file.string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
    if (std::find(c.switches.begin(), c.switches.end(), "-ir") != c.switches.end()) {
        const ProgramResult compare =
            runTool({"qemu-img", "compare", "-f", "raw", "-F", c.format, path("source.img").string(), file.string()});
        EXPECT_EQ(compare.exitCode, 0) << compare.output;
    }
    const ProgramResult convert =
        runTool({"qemu-img", "convert", "-f", c.format, "-O", "raw", file.string(), path("raw.img").string()});
    ASSERT_EQ(convert.exitCode, 0) << convert.output;
    const auto found = rows(path("raw.img"));
    ASSERT_EQ(found.size(), disk.partitions.size()) << runTool({"sfdisk", "-d", path("raw.img").string()}).output;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Partition& p = disk.partitions[i];
        if (p.kind != Kind::Unknown)
            continue; // a file system may be rebuilt: its files are compared below
        const ProgramResult compare =
            runTool({"qemu-img", "compare", range(path("source.img"), "raw", p.start * kSector, p.sectors * kSector),
                     range(file, c.format, found[i].first * kSector, p.sectors * kSector)});
        EXPECT_EQ(compare.exitCode, 0) << "partition at " << found[i].first << '\n' << compare.output;
    }
    expectDisk(path("raw.img"), disk, path("source.img"));

    result = program({"-clone,mode=load,src=" + name + ",dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk, path("source.img"));
}

INSTANTIATE_TEST_SUITE_P(Files, VirtualDisk, ::testing::ValuesIn(kVirtualCases),
                         [](const ::testing::TestParamInfo<VirtualCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Bare volumes

const std::vector<File> kBareFiles = {{"hello.txt", "a volume without a partition table\n"},
                                      {"data.bin", randomBytes(300000, 11)}};

enum class Bare { Ext2, Fat16, Nothing };

struct BareCase {
    const char* name;
    Bare volume;
    const char* file;   // the virtual disk, or a.tov for an image of the disk holding the volume
    const char* format; // qemu-img's name
};

const BareCase kBareCases[] = {
    {"Ext2InDynamicVhd", Bare::Ext2, "bare.vhd", "vpc"},
    {"Ext2InSparseVmdk", Bare::Ext2, "bare.vmdk", "vmdk"},
    {"Ext2CapturedFromADisk", Bare::Ext2, "a.tov", nullptr},
    {"Fat16InDynamicVhd", Bare::Fat16, "bare.vhd", "vpc"},
    {"Fat16InSparseVmdk", Bare::Fat16, "bare.vmdk", "vmdk"},
    {"Fat16CapturedFromADisk", Bare::Fat16, "a.tov", nullptr},
    {"NothingInDynamicVhd", Bare::Nothing, "bare.vhd", "vpc"},
    {"NothingInSparseVmdk", Bare::Nothing, "bare.vmdk", "vmdk"},
};

void PrintTo(const BareCase& c, std::ostream* out)
{
    *out << c.name;
}

class BareVolume : public ImagingRun, public ::testing::WithParamInterface<BareCase> {
protected:
    // A 32 MiB volume from sector 0 with the files, made by the tools.
    void makeVolume(const std::filesystem::path& volume, Bare kind)
    {
        folder_.makeImage(volume.filename().string(), 32u << 20);
        std::string out;
        for (const File& f : kBareFiles)
            writeFile(path(f.name), f.data);
        if (kind == Bare::Ext2) {
            ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 " + quoted(volume) + " 2>&1", &out)) << out;
            for (const File& f : kBareFiles)
                ASSERT_TRUE(shellOk("debugfs -w -R 'write " + path(f.name).string() + " " + f.name + "' " +
                                        quoted(volume) + " 2>&1",
                                    &out))
                    << out;
        } else if (kind == Bare::Fat16) {
            ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(volume) + " >/dev/null 2>&1", &out)) << out;
            for (const File& f : kBareFiles)
                ASSERT_TRUE(shellOk("mcopy -i " + quoted(volume) + " " + quoted(path(f.name)) + " ::/" + f.name, &out))
                    << out;
        }
    }

    // The volume at sector 0 of the disk passes its tool's check and holds
    // the files.
    void expectVolume(const std::filesystem::path& disk, Bare kind)
    {
        std::string out;
        if (kind == Bare::Ext2) {
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(disk) + " 2>&1", &out)) << out;
        } else {
            EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(disk) + " 2>&1", &out)) << out;
            EXPECT_EQ(out.find("differ"), std::string::npos) << out;
        }
        for (const File& f : kBareFiles) {
            const std::filesystem::path back = path("back-" + f.name);
            std::filesystem::remove(back);
            const std::string read =
                kind == Bare::Ext2 ? "debugfs -R 'dump /" + f.name + " " + back.string() + "' " + quoted(disk) + " 2>&1"
                                   : "mcopy -i " + quoted(disk) + " ::/" + f.name + " " + quoted(back) + " 2>&1";
            EXPECT_TRUE(shellOk(read, &out)) << out;
            EXPECT_EQ(readFile(back), f.data) << f.name;
        }
    }
};

TEST_P(BareVolume, RestoresAsTheVolumeItHolds)
{
    const BareCase& c = GetParam();
    for (const char* tool : {"qemu-img", "mke2fs", "debugfs", "e2fsck", "mkfs.fat", "mcopy", "fsck.fat"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::filesystem::path volume = path("volume.img");
    makeVolume(volume, c.volume);
    if (HasFatalFailure())
        return;
    const std::filesystem::path destination = folder_.makeImage("destination.img", 64u << 20);
    const std::string name = std::string("C:\\") + c.file;
    if (c.format != nullptr) {
        const ProgramResult convert =
            runTool({"qemu-img", "convert", "-f", "raw", "-O", c.format, volume.string(), path(c.file).string()});
        ASSERT_EQ(convert.exitCode, 0) << convert.output;
        describe({destination.string()});
    } else {
        // The disk that holds the volume captured as a disk.
        describe({volume.string(), destination.string()});
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=" + name});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }
    const std::string before = sha256(destination);
    const ProgramResult result =
        program({"-clone,mode=load,src=" + name + ",dst=" + (c.format != nullptr ? "1" : "2")});
    if (c.volume == Bare::Nothing) {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Selected drive has no partitions to clone"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(destination), before) << "the destination was written";
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // As a bare volume is captured and restored: the destination holds it
    // from sector 0, without a partition table.
    EXPECT_TRUE(rows(destination).empty()) << runTool({"sfdisk", "-d", destination.string()}).output;
    expectVolume(destination, c.volume);
}

INSTANTIATE_TEST_SUITE_P(Volumes, BareVolume, ::testing::ValuesIn(kBareCases),
                         [](const ::testing::TestParamInfo<BareCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged files

struct Patch {
    // Negative: from the end.
    std::int64_t offset;
    std::string bytes;
};

// The checksums set right after the patches, so that the field patched is
// what the reader finds wrong.
enum Fix : unsigned { kFixNone = 0, kFixFooter = 1, kFixHeader = 2 };

struct DamagedCase {
    const char* name;
    const char* file;
    // qemu-img's format and options, or none for a file written here.
    std::vector<std::string> made;
    std::vector<Patch> patches;
    // Each patched byte turned over by the patch's instead (a checksum holds
    // a time and an id).
    bool flip;
    unsigned fix;
    // The line after the error's own: %s the file's name, %n a number, %x a
    // checksum in hex.
    const char* said;
};

std::string be32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string be64(std::uint64_t value)
{
    return be32(static_cast<std::uint32_t>(value >> 32)) + be32(static_cast<std::uint32_t>(value));
}

const std::vector<std::string> kDynamic{"vpc"};
const std::vector<std::string> kFixed{"vpc", "-o", "subformat=fixed"};

// qemu-img's dynamic disk of 16M: the footer's copy at 0, the dynamic header
// at 512, the block table at 1536, blocks of 2 MiB.
const DamagedCase kDamagedCases[] = {
    {"DynamicVhdFooterChecksum",
     "bad.vhd",
     kDynamic,
     {{-512 + 64, "\x01"}},
     true,
     kFixNone,
     "Invalid virtual disk file: %s (footer checksum %x does not match its bytes' %x)"},
    {"FixedVhdFooterChecksum",
     "bad.vhd",
     kFixed,
     {{-512 + 67, "\x80"}},
     true,
     kFixNone,
     "Invalid virtual disk file: %s (footer checksum %x does not match its bytes' %x)"},
    {"DynamicVhdHeaderChecksum",
     "bad.vhd",
     kDynamic,
     {{512 + 36, "\x01"}},
     true,
     kFixNone,
     "Invalid virtual disk file: %s (dynamic header checksum %x does not match its bytes' %x)"},
    {"VhdWithoutFooter",
     "bad.vhd",
     kDynamic,
     {{-512, "XXXXXXXX"}},
     false,
     kFixNone,
     "Invalid virtual disk file: %s (no footer: the cookie at byte %n is \"XXXXXXXX\", not \"conectix\")"},
    {"VhdFooterCookieOfZeros",
     "bad.vhd",
     kFixed,
     {{-512, std::string(8, '\0')}},
     false,
     kFixNone,
     "Invalid virtual disk file: %s (no footer: the cookie at byte %n is 0x0000000000000000, not \"conectix\")"},
    {"EmptyVhd", "bad.vhd", {}, {}, false, kFixNone, "Invalid virtual disk file: %s (too short for a footer: 0 bytes)"},
    {"VhdDiskType",
     "bad.vhd",
     kDynamic,
     {{-512 + 60, be32(5)}},
     false,
     kFixFooter,
     "Invalid virtual disk type: %s (disk type 5, not 2 fixed or 3 dynamic)"},
    {"DifferencingVhd",
     "bad.vhd",
     kDynamic,
     {{-512 + 60, be32(4)}},
     false,
     kFixFooter,
     "Invalid virtual disk type: %s (differencing disks are not supported)"},
    {"DifferencingVhdNamesItsParent",
     "bad.vhd",
     kDynamic,
     {{-512 + 60, be32(4)}, {512 + 64, std::string("\0b\0a\0s\0e\0.\0v\0h\0d", 16)}},
     false,
     kFixFooter | kFixHeader,
     "Invalid virtual disk type: %s (differencing disks are not supported; its parent is base.vhd)"},
    {"FixedVhdLargerThanItsFile",
     "bad.vhd",
     kFixed,
     {{-512 + 48, be64(32u << 20)}},
     false,
     kFixFooter,
     "Invalid virtual disk file: %s (file shorter than its disk: the footer gives the disk 33554432 bytes, the file "
     "holds %n before the footer)"},
    {"VhdSizeOfNoWholeSectors",
     "bad.vhd",
     kDynamic,
     {{-512 + 48, be64((16u << 20) + 100)}},
     false,
     kFixFooter,
     "Invalid virtual disk file: %s (size 16777316 is no whole number of sectors)"},
    {"VhdDataOffset",
     "bad.vhd",
     kDynamic,
     {{-512 + 16, be64(~0ull)}},
     false,
     kFixFooter,
     "Invalid virtual disk file: %s (dynamic header outside the file: the footer's data offset is "
     "18446744073709551615, the footer starts at byte %n)"},
    {"VhdDynamicHeaderCookie",
     "bad.vhd",
     kDynamic,
     {{512, "cxsparsf"}},
     false,
     kFixNone,
     "Invalid virtual disk file: %s (no dynamic header: the cookie at byte 512 is \"cxsparsf\", not \"cxsparse\")"},
    {"VhdBlockTableOffset",
     "bad.vhd",
     kDynamic,
     {{512 + 16, be64(1ull << 40)}},
     false,
     kFixHeader,
     "Invalid virtual disk file: %s (block table outside the file: its %n bytes at offset 1099511627776, the footer "
     "starts at byte %n)"},
    {"VhdBlockTableSize",
     "bad.vhd",
     kDynamic,
     {{512 + 28, be32(1)}},
     false,
     kFixHeader,
     "Invalid virtual disk file: %s (block table does not cover the disk: it has 1 entries, the disk of %n bytes "
     "needs %n)"},
    {"VhdBlockSize",
     "bad.vhd",
     kDynamic,
     {{512 + 32, be32(3000)}},
     false,
     kFixHeader,
     "Invalid virtual disk file: %s (block size 3000, not a power of two from 512 to 256 MiB)"},
    {"VhdBlockPastTheEnd",
     "bad.vhd",
     kDynamic,
     {{1536, be32(0x100000)}},
     false,
     kFixNone,
     "Invalid virtual disk file: %s (block 0 lies past the end of the file: it starts at sector 1048576, its "
     "2097664 bytes end past the footer at byte %n)"},
    {"SparseVmdkVersion",
     "bad.vmdk",
     {"vmdk"},
     {{4, std::string("\x09\0\0\0", 4)}},
     false,
     kFixNone,
     "Failed to open vmdk extent - invalid format or unsupported version: %s (version 9)"},
    {"EmptyVmdk", "bad.vmdk", {}, {}, false, kFixNone, "Invalid vmdk descriptor found: %s (no version or createType)"},
    // No Rvm library on this machine.
    {"RvmImage", "bad.rvm", {}, {{0, "not an image"}}, false, kFixNone, "Could not find rvmDiskLib.dll: %s"},
};

// Sets the VHD checksum of size bytes at at, its field at checksumAt.
void setVhdChecksum(std::string& bytes, std::size_t at, std::size_t size, std::size_t checksumAt)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        if (i < checksumAt || i >= checksumAt + 4)
            sum += static_cast<std::uint8_t>(bytes[at + i]);
    bytes.replace(at + checksumAt, 4, be32(~sum));
}

// The text as a pattern: %s the name, %n a number, %x a checksum.
std::regex saidPattern(const std::string& said, const std::string& name)
{
    std::string pattern;
    for (std::size_t i = 0; i < said.size(); ++i) {
        if (said[i] == '%' && i + 1 < said.size()) {
            const char kind = said[++i];
            if (kind == 's')
                pattern += std::regex_replace(name, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
            else
                pattern += kind == 'n' ? "[0-9]+" : "0x[0-9a-f]{8}";
            continue;
        }
        if (std::string("\\^$.|?*+()[]{}").find(said[i]) != std::string::npos)
            pattern += '\\';
        pattern += said[i];
    }
    return std::regex(pattern);
}

void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedVirtualDisk : public ImagingRun, public ::testing::WithParamInterface<DamagedCase> {};

// A damaged virtual disk as the source of a restore: the error says what is
// wrong with which file, on the console and in the warnings file, with exit
// code 1, and the destination is not written.
TEST_P(DamagedVirtualDisk, IsRefusedSayingWhatIsWrong)
{
    const DamagedCase& c = GetParam();
    const fs::path file = path(c.file);
    if (!c.made.empty()) {
        if (!toolAvailable("qemu-img"))
            GTEST_SKIP() << "qemu-img is not installed";
        std::vector<std::string> create{"qemu-img", "create", "-q", "-f"};
        create.insert(create.end(), c.made.begin(), c.made.end());
        create.push_back(file.string());
        create.push_back("16M");
        const ProgramResult made = runTool(create);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    } else {
        writeFile(file, "");
    }
    std::string bytes = readFile(file);
    for (const Patch& patch : c.patches) {
        const std::size_t at = static_cast<std::size_t>(
            patch.offset < 0 ? static_cast<std::int64_t>(bytes.size()) + patch.offset : patch.offset);
        bytes.resize(std::max(bytes.size(), at + patch.bytes.size()));
        for (std::size_t i = 0; i < patch.bytes.size(); ++i)
            bytes[at + i] = c.flip ? static_cast<char>(bytes[at + i] ^ patch.bytes[i]) : patch.bytes[i];
    }
    ASSERT_TRUE(c.fix == kFixNone || bytes.size() >= 2048);
    if ((c.fix & kFixFooter) != 0)
        setVhdChecksum(bytes, bytes.size() - 512, 512, 64);
    if ((c.fix & kFixHeader) != 0)
        setVhdChecksum(bytes, 512, 1024, 36);
    writeFile(file, bytes);

    const fs::path destination = folder_.makeImage("destination.img", 32u << 20);
    describe({destination.string()});
    const std::string before = sha256(destination);
    const std::string name = std::string("C:\\") + c.file;
    const ProgramResult result = program({"-clone,mode=load,src=" + name + ",dst=1"});
    const std::regex said = saidPattern(c.said, name);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::smatch found;
    EXPECT_TRUE(
        std::regex_search(result.output, found, std::regex("ABORT: 40221, A virtual disk error occurred:\n")) &&
        std::regex_search(found.suffix().first, result.output.cend(), said, std::regex_constants::match_continuous))
        << result.output;
    const std::string warnings = folder_.read("tvrawarn.txt");
    EXPECT_TRUE(std::regex_search(warnings, said)) << warnings;
    EXPECT_EQ(sha256(destination), before) << "the destination was written";
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedVirtualDisk, ::testing::ValuesIn(kDamagedCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.name);
                         });

// A VHD whose footer, its checksum right, gives the disk size 0: the reader
// names the fault, as for any other damaged footer.
TEST_F(ImagingRun, VhdOfSizeZeroIsRefusedSayingSo)
{
    if (!toolAvailable("qemu-img"))
        GTEST_SKIP() << "qemu-img is not installed";
    const fs::path file = path("bad.vhd");
    const ProgramResult made =
        runTool({"qemu-img", "create", "-q", "-f", "vpc", "-o", "subformat=fixed", file.string(), "16M"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string bytes = readFile(file);
    ASSERT_GE(bytes.size(), 512u);
    char* footer = bytes.data() + bytes.size() - 512;
    std::fill(footer + 48, footer + 56, '\0'); // the current size
    std::fill(footer + 64, footer + 68, '\0'); // the checksum, summed without itself
    std::uint32_t sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<std::uint8_t>(footer[i]);
    for (int i = 0; i < 4; ++i)
        footer[64 + i] = static_cast<char>((~sum >> (24 - 8 * i)) & 0xFF);
    writeFile(file, bytes);

    const fs::path destination = folder_.makeImage("destination.img", 32u << 20);
    describe({destination.string()});
    const std::string before = sha256(destination);
    const ProgramResult result = program({"-clone,mode=load,src=C:\\bad.vhd,dst=1"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("A virtual disk error occurred:\nInvalid virtual disk file: C:\\bad.vhd (the footer "
                                 "gives the disk no size)\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("GeneralException"), std::string::npos) << result.output;
    EXPECT_EQ(sha256(destination), before) << "the destination was written";
}

} // namespace
} // namespace Tovra::Testing
