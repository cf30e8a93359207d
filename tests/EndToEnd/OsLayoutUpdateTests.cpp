// A restore onto a loop device whose kernel knows another table: after the
// run the kernel's partitions (sysfs start and size) are the restored table's,
// the old one's gone, for an MBR disk with logical partitions and a GPT disk.
// With -NOOSLAYOUT, or when the system's volumes disagree with the disks and
// the run goes on without the system's layout, the kernel is told only of
// the emptied disk before the restore, not of the restored table.
#include "ImagingRun.h"
#include "LvmTools.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Number, start and size in sectors.
using KernelPartition = std::tuple<int, std::uint64_t, std::uint64_t>;

std::uint64_t sysfsNumber(const fs::path& file)
{
    const std::string text = readFile(file);
    return text.empty() ? 0 : std::stoull(text);
}

// The partitions the kernel shows for the loop device.
std::set<KernelPartition> kernelPartitions(const std::string& device)
{
    std::set<KernelPartition> found;
    const std::string name = device.substr(device.rfind('/') + 1);
    const fs::path block = fs::path("/sys/block") / name;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(block, error)) {
        if (!fs::exists(entry.path() / "partition"))
            continue;
        found.emplace(static_cast<int>(sysfsNumber(entry.path() / "partition")), sysfsNumber(entry.path() / "start"),
                      sysfsNumber(entry.path() / "size"));
    }
    return found;
}

// What partx reads of the device's own table, numbered as the kernel numbers.
std::set<KernelPartition> tableOnDisk(const std::string& device)
{
    std::set<KernelPartition> found;
    std::string out;
    if (!shellOk("partx -g -o NR,START,SECTORS " + device, &out))
        return found;
    std::istringstream in(out);
    int number = 0;
    std::uint64_t start = 0, sectors = 0;
    while (in >> number >> start >> sectors)
        found.emplace(number, start, sectors);
    return found;
}

enum class Telling { Told, NoOsLayoutSwitch, VolumesDisagree };

class OsLayoutUpdate : public ImagingRun, public ::testing::WithParamInterface<std::tuple<bool, Telling>> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"losetup", "partx", "sfdisk", "mkfs.fat", "mkntfs"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
    }
};

TEST_P(OsLayoutUpdate, TheKernelSeesTheRestoredTable)
{
    const auto [gpt, telling] = GetParam();
    const Disk disk = gpt ? gptDisk() : mbrDisk();
    makeDisk("source.img", disk);
    if (HasFatalFailure())
        return;
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // The destination's kernel knows one partition over most of the disk.
    const fs::path destination = folder_.makeImage("destination.img", disk.bytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", destination.string()}, "label: dos\nstart=4096, size=20480, type=83\n").exitCode,
              0);
    LvmTest::LoopDisk loop(destination);
    if (!loop.attached())
        GTEST_SKIP() << "no loop device with partitions can be had";
    const std::string& device = loop.device();
    ASSERT_EQ(kernelPartitions(device), (std::set<KernelPartition>{{1, 4096, 20480}}));

    // The system sees one volume over the whole partitioned source disk.
    describe({path("source.img").string(), device}, telling == Telling::VolumesDisagree
                                                        ? "volume D: device=\"" + path("source.img").string() + "\"\n"
                                                        : std::string());
    std::vector<std::string> load{"-clone,mode=load,src=C:\\a.tov,dst=2"};
    if (telling == Telling::NoOsLayoutSwitch)
        load.insert(load.begin(), "-NOOSLAYOUT");
    result = program(load);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::set<KernelPartition> written = tableOnDisk(device);
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(std::none_of(written.begin(), written.end(),
                             [](const KernelPartition& p) { return p == KernelPartition{1, 4096, 20480}; }));
    if (telling != Telling::Told) {
        EXPECT_EQ(kernelPartitions(device), std::set<KernelPartition>{}) << result.output;
        return;
    }
    // The kernel shows an extended partition as a stub of one or two sectors.
    std::set<KernelPartition> seen;
    for (const KernelPartition& p : kernelPartitions(device)) {
        auto same = std::find_if(written.begin(), written.end(), [&](const KernelPartition& w) {
            return std::get<0>(w) == std::get<0>(p) && std::get<1>(w) == std::get<1>(p);
        });
        seen.insert(same != written.end() && std::get<2>(p) <= 2 ? *same : p);
    }
    EXPECT_EQ(seen, written) << result.output;
}

std::string tellingName(const ::testing::TestParamInfo<std::tuple<bool, Telling>>& info)
{
    static const char* const kTelling[] = {"", "WithNoOsLayout", "WithDisagreeingVolumes"};
    return std::string(std::get<0>(info.param) ? "Gpt" : "Mbr") + kTelling[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Tables, OsLayoutUpdate,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Telling::Told, Telling::NoOsLayoutSwitch,
                                                              Telling::VolumesDisagree)),
                         tellingName);

} // namespace
} // namespace Tovra::Testing
