// A GPT disk as Windows leaves it after an upgrade, made with sgdisk: the
// entries in slot order ESP, MSR, data, recovery, with the recovery
// partition lying right after the ESP. A disk restore and a disk copy onto a
// same-size and a larger disk keep every entry in its slot, with its type
// GUID and name (and with -FDSP its unique GUID), and keep its data.
#include "ImagingRun.h"

#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

struct Entry {
    std::string type; // GUID code
    std::string unique;
    std::string name;
    std::uint64_t first = 0;
    std::uint64_t sectors = 0;
};

// The value after "label: " in sgdisk -i output, up to the line's end.
std::string field(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label + ": ");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + label.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

// sgdisk -i of the slots in use (as sgdisk -p numbers them), by slot number.
std::map<int, Entry> entries(const fs::path& disk)
{
    std::map<int, Entry> found;
    std::vector<int> used;
    std::istringstream table(runTool({"sgdisk", "-p", disk.string()}).output);
    bool rows = false;
    for (std::string line; std::getline(table, line);) {
        int number = 0;
        if (rows && std::istringstream(line) >> number)
            used.push_back(number);
        rows = rows || line.find("Number  Start") != std::string::npos;
    }
    for (const int slot : used) {
        const std::string out = runTool({"sgdisk", "-i", std::to_string(slot), disk.string()}).output;
        const std::string type = field(out, "Partition GUID code");
        if (type.empty())
            continue;
        Entry e{type.substr(0, type.find(' ')), field(out, "Partition unique GUID"), field(out, "Partition name")};
        e.first = std::stoull(field(out, "First sector"));
        e.sectors = std::stoull(field(out, "Partition size"));
        found[slot] = e;
    }
    return found;
}

std::string diskGuid(const fs::path& disk)
{
    return field(runTool({"sgdisk", "-p", disk.string()}).output, "Disk identifier (GUID)");
}

class GptSlots : public ImagingRun {
protected:
    // Disk order: ESP (slot 1), recovery (4), MSR (2), data (3).
    static constexpr std::uint64_t kDiskMib = 140;

    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const File boot{"BOOT.TXT", "the system partition\n"};
        const File wim{"winre.wim", randomBytes(3000000, 21)};
        const File data{"data.bin", randomBytes(9000000, 22)};
        disk_ = {true,
                 kDiskMib * kMib,
                 "label: gpt\nstart=2048, size=81920\nstart=83968, size=40960\n"
                 "start=124928, size=32768\nstart=157696, size=122880\n",
                 {{Kind::Fat32, 2048, 81920, {boot}},
                  {Kind::Ntfs, 83968, 40960, {wim}},
                  {Kind::Unknown, 124928, 32768, {}},
                  {Kind::Ntfs, 157696, 122880, {data}}}};
        makeDisk("source.img", disk_);
        if (HasFatalFailure())
            return;
        std::string out;
        const std::string image = quoted(path("source.img"));
        ASSERT_TRUE(shellOk("sgdisk -Z " + image + " >/dev/null && sgdisk "
                            "-n 1:2048:83967 -t 1:ef00 -c '1:EFI system partition' "
                            "-n 2:124928:157695 -t 2:0c01 -c '2:Microsoft reserved partition' "
                            "-n 3:157696:280575 -t 3:0700 -c '3:Basic data partition' "
                            "-n 4:83968:124927 -t 4:2700 -c 4:Recovery " +
                                image + " >/dev/null",
                            &out))
            << out;
        source_ = entries(path("source.img"));
        ASSERT_EQ(source_.size(), 4u) << runTool({"sgdisk", "-p", path("source.img").string()}).output;
        // Partition descriptions by slot.
        bySlot_ = {{1, disk_.partitions[0]}, {2, disk_.partitions[2]}, {3, disk_.partitions[3]}, {4, disk_.partitions[1]}};
    }

    Disk disk_;
    std::map<int, Entry> source_;
    std::map<int, Partition> bySlot_;
};

TEST_F(GptSlots, RestoreAndCopyKeepEveryEntryInItsSlot)
{
    struct Case {
        const char* name;
        bool restore;
        std::uint64_t mib;
        bool preserve; // -FDSP
    };
    const Case cases[] = {{"restore same size", true, kDiskMib, false},
                          {"restore larger -FDSP", true, 200, true},
                          {"copy same size -FDSP", false, kDiskMib, true},
                          {"copy larger", false, 200, false}};
    const std::string sourceBefore = contentDigest(path("source.img"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("destination.img"));
        fs::remove(path("a.tov"));
        const fs::path destination = folder_.makeImage("destination.img", c.mib * kMib);
        describe({path("source.img").string(), destination.string()});
        std::vector<std::string> switches;
        if (c.preserve)
            switches.push_back("-FDSP");
        if (c.restore) {
            const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
            ASSERT_EQ(capture.exitCode, 0) << capture.output;
            switches.push_back("-clone,mode=load,src=C:\\a.tov,dst=2");
        } else {
            switches.push_back("-clone,mode=copy,src=1,dst=2");
        }
        const ProgramResult run = program(switches);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        expectTableValid(destination, true);
        const std::map<int, Entry> got = entries(destination);
        ASSERT_EQ(got.size(), source_.size()) << runTool({"sgdisk", "-p", destination.string()}).output;
        for (const auto& [slot, want] : source_) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            ASSERT_EQ(got.count(slot), 1u) << runTool({"sgdisk", "-p", destination.string()}).output;
            const Entry& e = got.at(slot);
            EXPECT_EQ(e.type, want.type);
            EXPECT_EQ(e.name, want.name);
            if (c.preserve) {
                EXPECT_EQ(e.unique, want.unique);
            }
            expectPartition(destination, e.first, e.sectors, bySlot_.at(slot), path("source.img"));
        }
        // The disk order stays: ESP, recovery, MSR, data.
        EXPECT_LT(got.at(1).first, got.at(4).first);
        EXPECT_LT(got.at(4).first, got.at(2).first);
        EXPECT_LT(got.at(2).first, got.at(3).first);
        if (c.preserve) {
            EXPECT_EQ(diskGuid(destination), diskGuid(path("source.img")));
        }
    }
    EXPECT_EQ(contentDigest(path("source.img")), sourceBefore) << "the source disk was written to";
}

} // namespace
} // namespace Tovra::Testing
