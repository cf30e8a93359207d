// A disk captured to a VHD or VMDK file and restored from it: qemu-img
// checks the file and compares the partitions copied sector by sector with
// the source's; the file read back as a raw disk and the restored disk pass
// the tools' checks and hold the source's files.
#include "ImagingRun.h"

#include <algorithm>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct VirtualCase {
    const char* name;
    bool gpt;
    const char* file;
    const char* format; // qemu-img's name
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
        GTEST_SKIP() << "does not work in this build yet: " << c.notYet;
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
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";

    const fs::path file = path(c.file);
    const ProgramResult info = runTool({"qemu-img", "info", "--output=json", "-f", c.format, file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("\"virtual-size\": " + std::to_string(disk.bytes)), std::string::npos)
        << info.output;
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
                         [](const ::testing::TestParamInfo<VirtualCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
