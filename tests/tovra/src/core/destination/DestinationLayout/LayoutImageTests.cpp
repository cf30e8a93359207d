#include "TestSupport/FileContent.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace Tovra::Testing {
namespace {

constexpr std::int64_t kMib = 2048;

struct Row {
    std::int64_t start;
    std::int64_t size;
    std::string type;
};

// start, size and type of each partition as sfdisk reads the table back.
std::vector<Row> sfdiskRows(const std::filesystem::path& image)
{
    std::vector<Row> rows;
    std::istringstream lines(GraphTest::run("sfdisk -d '" + image.string() + "'"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("start=");
        if (start == std::string::npos)
            continue;
        Row row;
        row.start = std::stoll(line.substr(start + 6));
        row.size = std::stoll(line.substr(line.find("size=") + 5));
        const std::size_t type = line.find("type=");
        std::string text = line.substr(type + 5);
        row.type = text.substr(0, text.find_first_of(", "));
        rows.push_back(row);
    }
    return rows;
}

std::string contentOf(const std::filesystem::path& file)
{
    return TestSupport::fileContent(file);
}

class LayoutImages : public VolumeTest::ContainerFixture {
protected:
    void SetUp() override
    {
        engineRunFlags() = EngineRunFlags{};
        resetLayoutState();
        engineRunFlags() = EngineRunFlags{};
        source_.setTransferOption(OPTION_DISK_TO_DISK);
    }
    void TearDown() override
    {
        clearDestinationPlan();
        engineRunFlags() = EngineRunFlags{};
        resetLayoutState();
    }

    std::filesystem::path mbrImage(const std::string& name, std::int64_t mib, const std::string& script)
    {
        const auto image = folder.image(name, static_cast<std::uint64_t>(mib) << 20);
        GraphTest::sfdisk(image, script);
        return image;
    }

    // What reading the disk's parameters gives the record.
    static void describe(ImageDriveRecord& record, int drive, std::int64_t sectors, const Disk::PartitionNodePtr& root)
    {
        const Disk::DiskDriveDescriptor* disk = root->getBlockDevice()->getExtents().front().drive;
        record.drive = static_cast<std::uint8_t>(drive);
        record.heads = static_cast<std::uint8_t>(disk->getHeads());
        record.sectorsPerTrack = static_cast<std::uint8_t>(disk->getSectorsPerTrack());
        record.totalSectors = sectors;
        record.bytesPerSector = 512;
    }

    // Loads both disks, runs the layout pass and writes the destination.
    // beforeWrite runs between the layout pass and the writer (the gate's place).
    bool restore(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::function<void(ImageDriveRecord&)>& markSource = nullptr,
                 const std::function<void()>& beforeWrite = nullptr)
    {
        roots_.push_back(reload(from));
        roots_.push_back(reload(to));
        containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
        const int first = static_cast<int>(roots_.size()) - 2;
        describe(source_.getDriveRecord(), first, std::filesystem::file_size(from) / 512, roots_[first]);
        describe(destination_.getDriveRecord(), first + 1, std::filesystem::file_size(to) / 512, roots_.back());
        GetAllPartInfo(*containers_, source_, destination_, source_.getDriveRecord(), 0, true, false);
        GetAllPartInfo(*containers_, source_, destination_, destination_.getDriveRecord(), 1, false, false);
        if (markSource)
            markSource(source_.getDriveRecord());
        SortPartitionTable(source_.getDriveRecord(), true);
        if (!AllocateSpaceToPartitions(source_, destination_, true, false))
            return false;
        if (beforeWrite)
            beforeWrite();
        return StorePartitionInfo(*containers_, roots_.back(), source_, destination_,
                                  source_.getDriveRecord().mbr.data(), true);
    }

    // A GPT source of one data partition restored onto a blank GPT disk of
    // 256 MiB that gets a reserved partition; the destination's image.
    std::filesystem::path restoreWithReserved(const std::function<void()>& beforeWrite = nullptr)
    {
        const auto from = folder.image("src.img", 64 << 20);
        GraphTest::sgdisk(from, "-o -n 1:2048:+16M -t 1:0700");
        const auto to = folder.image("dst.img", 256 << 20);
        GraphTest::sgdisk(to, "-o");
        live.settings().setInt("Tovra::CreateMSReserved", 1);
        EXPECT_TRUE(restore(from, to, nullptr, beforeWrite));
        return to;
    }

    // The plan the gate makes of the layout pass's destination record.
    DestinationPlan gatePlan(std::uint32_t format)
    {
        DestinationPlan plan;
        plan.destination = &destination_;
        plan.layoutPlanned = true;
        plan.diskFormat = format;
        plan.layout = destination_.getDriveRecord().partitions;
        plan.sectorsUsed = destination_.getDriveRecord().sectorsUsed;
        plan.extendedArea = planExtendedArea(source_, destination_);
        plan.systemPartitions = planGptSystemPartitions(source_, destination_);
        plan.systemShift = planGptSystemPartitionsShift(source_, destination_);
        planWrittenPartitions(source_, destination_, plan);
        return plan;
    }

    ClonePoint source_;
    ClonePoint destination_;
    std::vector<Disk::PartitionNodePtr> roots_;
    std::unique_ptr<Disk::VolumeContainerManager> containers_;
};

// Primary FAT32 (active) and Linux partitions, an extended one with a Linux
// logical partition, and an NTFS primary after it.
constexpr const char* kMbrSource =
    "label: dos\\n2048,16384,c,*\\n18432,16384,83\\n34816,28672,5\\n,8192,7\\n,8192,83\\n";

// The FAT32 partition as the FAT driver would mark it: file by file, 4 MiB used.
void fatByFiles(ImageDriveRecord& record)
{
    for (ImagePartitionRecord& entry : record.partitions)
        if (entry.systemId == 0x0C) {
            entry.gflags = CF_FAT32;
            entry.sectorsUsed = 4 * kMib;
        }
}

TEST_F(LayoutImages, MbrLayoutsOnDisksOfEachSize)
{
    const struct {
        const char* name;
        std::int64_t mib;
        const char* sze;
        bool fatVariable;
        std::vector<Row> expected;
    } cases[] = {
        {"same size, fixed", 64, nullptr, false,
         {{2048, 16384, "c"}, {18432, 16384, "83"}, {34816, 10240, "5"}, {45056, 8192, "7"}, {36864, 8192, "83"}}},
        {"larger, variable", 128, nullptr, true,
         {{2048, 223232, "b"}, {225280, 16384, "83"}, {241664, 10240, "5"}, {251904, 8192, "7"}, {243712, 8192, "83"}}},
        {"larger, 30 per cent", 128, "1=30P", true,
         {{2048, 77824, "b"}, {79872, 16384, "83"}, {96256, 10240, "5"}, {106496, 8192, "7"}, {98304, 8192, "83"}}},
        {"larger, 20 MiB", 128, "1=20M", true,
         {{2048, 40960, "4"}, {43008, 16384, "83"}, {59392, 10240, "5"}, {69632, 8192, "7"}, {61440, 8192, "83"}}},
        {"smaller, variable", 56, nullptr, true,
         {{2048, 75776, "b"}, {77824, 16384, "83"}, {94208, 10240, "5"}, {104448, 8192, "7"}, {96256, 8192, "83"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearVolumeSettings();
        const std::string tag = std::to_string(&c - cases);
        const auto from = mbrImage("src" + tag + ".img", 64, kMbrSource);
        const auto to = mbrImage("dst" + tag + ".img", c.mib, "label: dos\\n");
        if (c.sze != nullptr)
            StorePartSize(c.sze);
        ASSERT_TRUE(restore(from, to, c.fatVariable ? fatByFiles : nullptr));
        int code = 0;
        GraphTest::run("sfdisk --verify '" + to.string() + "'", &code);
        EXPECT_EQ(code, 0);
        const std::vector<Row> rows = sfdiskRows(to);
        ASSERT_EQ(rows.size(), c.expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].start, c.expected[i].start) << i;
            EXPECT_EQ(rows[i].size, c.expected[i].size) << i;
            EXPECT_EQ(rows[i].type, c.expected[i].type) << i;
        }
        // The entries are numbered as a fresh load of the written disk numbers them.
        const std::vector<ImagePartitionRecord>& written = destination_.getDriveRecord().partitions;
        ImageDriveRecord reloaded = destination_.getDriveRecord();
        reloaded.partitions.clear();
        GetAllPartInfo(*containers_, source_, destination_, reloaded, 1, false, false);
        ASSERT_EQ(reloaded.partitions.size(), written.size());
        for (const ImagePartitionRecord& entry : written) {
            EXPECT_TRUE(entry.partitionLink) << entry.firstSector;
            const auto again = std::find_if(reloaded.partitions.begin(), reloaded.partitions.end(),
                                            [&](const ImagePartitionRecord& r) { return r.firstSector == entry.firstSector; });
            ASSERT_NE(again, reloaded.partitions.end()) << entry.firstSector;
            EXPECT_EQ(entry.order, again->order) << entry.firstSector;
        }
    }
}

TEST_F(LayoutImages, TooSmallADiskIsRefusedBeforeAnythingIsWritten)
{
    const auto from = mbrImage("src.img", 64, kMbrSource);
    const auto to = mbrImage("dst.img", 24, "label: dos\\n2048,4096,83\\n");
    const std::size_t before = std::hash<std::string>{}(contentOf(to));
    std::string message;
    try {
        restore(from, to);
    } catch (const GError& error) {
        message = error.getText();
    }
    EXPECT_EQ(message, "Destination drive too small");
    EXPECT_EQ(std::hash<std::string>{}(contentOf(to)), before);
}

TEST_F(LayoutImages, CylinderAlignedSourceOnAnMbrTarget)
{
    const auto from = mbrImage("src.img", 64, "label: dos\\n63,32067,83\\n");
    const auto to = mbrImage("dst.img", 64, "label: dos\\n");
    ASSERT_TRUE(restore(from, to));
    int code = 0;
    GraphTest::run("sfdisk --verify '" + to.string() + "'", &code);
    EXPECT_EQ(code, 0);
    const std::vector<Row> rows = sfdiskRows(to);
    ASSERT_EQ(rows.size(), 1u);
    // One track in, ending on a cylinder boundary.
    const ImageDriveRecord& target = destination_.getDriveRecord();
    EXPECT_EQ(rows[0].start, target.sectorsPerTrack);
    EXPECT_EQ((rows[0].start + rows[0].size) % (target.heads * target.sectorsPerTrack), 0);
}

// start, end and type code of each partition as sgdisk prints the table.
std::vector<Row> sgdiskRows(const std::filesystem::path& image)
{
    std::vector<Row> rows;
    std::istringstream lines(VolumeTest::sgdiskTable(image));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int number = 0;
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::string size;
        std::string unit;
        std::string code;
        if (fields >> number >> first >> last >> size >> unit >> code)
            rows.push_back({first, last - first + 1, code});
    }
    return rows;
}

TEST_F(LayoutImages, GptLayoutsOnDisksOfEachSizeKeepTypesAndGetNewIds)
{
    const std::vector<Row> expected = {{2048, 16384, "EF00"}, {18432, 32768, "0700"}, {51200, 16384, "8300"}};
    for (const std::int64_t mib : {48, 64, 128}) {
        SCOPED_TRACE(mib);
        const std::string tag = std::to_string(mib);
        const auto from = folder.image("gsrc" + tag + ".img", 64 << 20);
        GraphTest::sgdisk(from, "-o -n 1:2048:+8M -t 1:ef00 -n 2:0:+16M -t 2:0700 -n 3:0:+8M -t 3:8300");
        const auto to = folder.image("gdst" + tag + ".img", static_cast<std::uint64_t>(mib) << 20);
        GraphTest::sgdisk(to, "-o");
        const std::string before = GraphTest::sgdisk(from, "-i 2");
        ASSERT_TRUE(restore(from, to));
        int code = 0;
        const std::string verified = GraphTest::sgdisk(to, "-v", &code);
        EXPECT_EQ(code, 0);
        EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
        const std::vector<Row> rows = sgdiskRows(to);
        ASSERT_EQ(rows.size(), expected.size()) << VolumeTest::sgdiskTable(to);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].start, expected[i].start) << i;
            EXPECT_EQ(rows[i].size, expected[i].size) << i;
            EXPECT_EQ(rows[i].type, expected[i].type) << i;
        }
        const std::string after = GraphTest::sgdisk(to, "-i 2");
        auto uniqueOf = [](const std::string& info) { return info.substr(info.find("unique GUID"), 60); };
        EXPECT_NE(uniqueOf(after), uniqueOf(before));
    }
}

TEST_F(LayoutImages, GptSystemPartitionShiftsTheEntries)
{
    const auto to = restoreWithReserved();
    ASSERT_FALSE(HasFatalFailure());
    int code = 0;
    GraphTest::sgdisk(to, "-v", &code);
    EXPECT_EQ(code, 0);
    const std::string table = VolumeTest::sgdiskTable(to);
    EXPECT_NE(table.find("0C01"), std::string::npos) << table;
    ASSERT_EQ(destination_.getDriveRecord().partitions.size(), 1u);
    EXPECT_EQ(destination_.getDriveRecord().partitions[0].firstSector, 2048 + 262144);
}

// Once its gate passed, the writer takes the table's scheme, the new GPT's
// system partitions and the sectors they move the others by from the
// destination's plan, not from the settings: a plan that puts the reserved
// partition a MiB further up is what the disk gets.
TEST_F(LayoutImages, TheWriterTakesTheSystemPartitionsFromThePlan)
{
    const auto to = restoreWithReserved([&] {
        DestinationPlan plan;
        plan.destination = &destination_;
        plan.layoutPlanned = true;
        plan.diskFormat = kFormatGptDisk;
        plan.layout = destination_.getDriveRecord().partitions;
        plan.systemPartitions = planGptSystemPartitions(source_, destination_);
        plan.systemShift = planGptSystemPartitionsShift(source_, destination_);
        ASSERT_EQ(plan.systemPartitions.size(), 1u);
        EXPECT_EQ(plan.systemPartitions[0].role, SystemPartition::Reserved);
        EXPECT_EQ(plan.systemPartitions[0].firstSector, 2048);
        EXPECT_EQ(plan.systemPartitions[0].sectorCount, 262144);
        EXPECT_EQ(plan.systemShift, 262144);
        plan.systemPartitions[0].firstSector += kMib;
        plan.systemShift += kMib;
        planWrittenPartitions(source_, destination_, plan);
        setDestinationPlan(plan);
    });
    clearDestinationPlan();
    ASSERT_FALSE(HasFatalFailure());
    int code = 0;
    GraphTest::sgdisk(to, "-v", &code);
    EXPECT_EQ(code, 0);
    const std::vector<Row> rows = sgdiskRows(to);
    ASSERT_EQ(rows.size(), 2u) << VolumeTest::sgdiskTable(to);
    EXPECT_EQ(rows[0].start, 2 * kMib);
    EXPECT_EQ(rows[0].size, 262144);
    EXPECT_EQ(rows[0].type, "0C01");
    EXPECT_EQ(rows[1].start, 2 * kMib + 262144);
    EXPECT_EQ(rows[1].type, "0700");
}

// The names of the call scopes entered while the layout writer runs.
class ScopesOfTheWriter : public Core::TraceAction {
public:
    ScopesOfTheWriter() : Core::TraceAction(*Core::TraceStack::current()) {}
    void onPush() noexcept override
    {
        const Core::TraceStack& stack = getStack();
        const char* owner = nullptr;
        const char* name = nullptr;
        bool writing = false;
        for (std::size_t i = 0; i + 1 < stack.size() && !writing; ++i) {
            stack.get(i, owner, name);
            writing = name != nullptr && std::string(name) == "StorePartitionInfo";
        }
        stack.top(owner, name);
        if (writing && name != nullptr)
            entered.insert(name);
    }
    void onPop() noexcept override {}

    std::set<std::string> entered;
};

// The MBR entry's CHS address bytes as the plan has them.
std::string chsBytes(const PlannedChs& chs)
{
    return {static_cast<char>(chs.head), static_cast<char>((chs.sector & 0x3F) | ((chs.cylinder >> 2) & 0xC0)),
            static_cast<char>(chs.cylinder & 0xFF)};
}

// Once the gate planned the layout (each partition's place, a logical one's
// alignment, its entry's CHS addresses, the physical volumes' ends), the
// writer works none of them out again: it enters none of the routines that
// compute them, on a layout of logical partitions aligned on cylinders or
// on MiBs, and each primary entry holds the CHS addresses planned for it.
TEST_F(LayoutImages, TheWriterWorksNothingOfThePlanOutAgain)
{
    const struct {
        const char* name;
        std::int64_t alignment; // "Tovra::TargetAlignment": -1 cylinders, 0 MiB
    } cases[] = {{"cylinders", -1}, {"MiB", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        live.settings().setInt("Tovra::TargetAlignment", static_cast<int>(c.alignment));
        const auto from = mbrImage("wsrc" + tag + ".img", 64, kMbrSource);
        const auto to = mbrImage("wdst" + tag + ".img", 128, "label: dos\\n");
        DestinationPlan planned;
        std::unique_ptr<ScopesOfTheWriter> scopes;
        ASSERT_TRUE(restore(from, to, nullptr, [&] {
            planned = gatePlan(kFormatBiosDisk);
            setDestinationPlan(planned);
            scopes = std::make_unique<ScopesOfTheWriter>();
        }));
        const std::set<std::string> entered = scopes->entered;
        scopes.reset();
        clearDestinationPlan();
        for (const char* computed :
             {"plannedPhysicalVolumes", "calculatePartitionAlignment", "calculateExtentAlignment", "roundPartitionEnd",
              "roundPartitionSize", "get_safe_total_sectors", "CalcCylHeadSect", "FormatCylHeadSectData",
              "AllocateSpaceToPartitions", "ShiftPartitions"})
            EXPECT_EQ(entered.count(computed), 0u) << computed << " was entered by the writer";
        int code = 0;
        GraphTest::run("sfdisk --verify '" + to.string() + "'", &code);
        EXPECT_EQ(code, 0);
        // Every planned logical partition has its alignment, every entry
        // its CHS addresses; the primary ones are in the MBR as planned.
        const std::string mbr = contentOf(to).substr(0, 512);
        std::size_t primaries = 0;
        for (const PlannedPartition& partition : planned.partitions) {
            const ImagePartitionRecord& entry = planned.layout[partition.index];
            EXPECT_EQ(partition.alignment, entry.extended ? (c.alignment == -1 ? -1 : kMib) : 0)
                << partition.firstSector;
            EXPECT_TRUE(partition.chsPlanned) << partition.firstSector;
            if (entry.extended)
                continue;
            for (int slot = 0; slot < 4; ++slot) {
                const std::string bytes = mbr.substr(446 + 16 * slot, 16);
                std::uint32_t start = 0;
                std::memcpy(&start, bytes.data() + 8, 4);
                if (bytes[4] == 0 || start != partition.firstSector)
                    continue;
                ++primaries;
                EXPECT_EQ(bytes.substr(1, 3), chsBytes(partition.startChs)) << start;
                EXPECT_EQ(bytes.substr(5, 3), chsBytes(partition.endChs)) << start;
            }
        }
        EXPECT_EQ(primaries, 3u) << "the FAT32, Linux and NTFS primaries";
    }
    live.settings().setInt("Tovra::TargetAlignment", 0);
}

// A writer that meets a partition its plan lacks refuses it as an internal
// error before the disk is touched; an entry that does not come out with
// the CHS addresses planned for it is an internal error too, not a table
// that differs from its plan.
TEST_F(LayoutImages, AWriterThatDiffersFromItsPlanIsAnInternalError)
{
    const struct {
        const char* name;
        std::function<void(DestinationPlan&)> change;
        const char* message;
        bool untouched;
    } cases[] = {
        {"a partition not planned", [](DestinationPlan& plan) { plan.partitions.erase(plan.partitions.begin()); },
         "was not planned", true},
        {"other CHS addresses", [](DestinationPlan& plan) { plan.partitions.front().startChs.head ^= 1; },
         "planned CHS addresses", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const auto from = mbrImage("csrc" + tag + ".img", 64, kMbrSource);
        const auto to = mbrImage("cdst" + tag + ".img", 128, "label: dos\\n");
        const std::size_t before = std::hash<std::string>{}(contentOf(to));
        std::string message;
        try {
            restore(from, to, nullptr, [&] {
                DestinationPlan plan = gatePlan(kFormatBiosDisk);
                ASSERT_FALSE(plan.partitions.empty());
                c.change(plan);
                setDestinationPlan(plan);
            });
        } catch (const GError& error) {
            message = error.getText();
        }
        clearDestinationPlan();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (c.untouched) {
            EXPECT_EQ(std::hash<std::string>{}(contentOf(to)), before);
        }
    }
}

// Each entry goes into the slot it had on the source, out of disk order and
// with gaps; one whose slot a created MSR holds takes the first free one.
TEST_F(LayoutImages, GptEntriesKeepTheirSourceSlots)
{
    const std::string linux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
    const std::string data = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    const std::string esp = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
    const std::string msr = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
    struct Case {
        const char* name;
        const char* table;
        bool createMsr;
        std::vector<std::string> types; // by slot from 1, empty for none
    };
    const Case cases[] = {
        {"out of order", "-o -n 3:2048:+8M -t 3:0700 -n 1:0:+8M -t 1:8300 -n 5:0:+8M -t 5:ef00", false,
         {linux, "", data, "", esp}},
        {"slot held by the MSR", "-o -n 1:2048:+16M -t 1:0700", true, {msr, data}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = folder.image("ssrc" + std::to_string(n) + ".img", 64 << 20);
        GraphTest::sgdisk(from, c.table);
        const auto to = folder.image("sdst" + std::to_string(n++) + ".img", 256 << 20);
        GraphTest::sgdisk(to, "-o");
        live.settings().setInt("Tovra::CreateMSReserved", c.createMsr ? 1 : 0);
        ASSERT_TRUE(restore(from, to));
        int code = 0;
        GraphTest::sgdisk(to, "-v", &code);
        EXPECT_EQ(code, 0);
        for (std::size_t slot = 1; slot <= c.types.size() + 1; ++slot) {
            const std::string info = GraphTest::sgdisk(to, "-i " + std::to_string(slot));
            const std::size_t at = info.find("Partition GUID code: ");
            const std::string type = at == std::string::npos ? std::string() : info.substr(at + 21, 36);
            EXPECT_EQ(type, slot <= c.types.size() ? c.types[slot - 1] : std::string()) << VolumeTest::sgdiskTable(to);
        }
    }
}

std::string labelId(const std::filesystem::path& image)
{
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    const std::size_t at = dump.find("label-id: ");
    return at == std::string::npos ? std::string() : dump.substr(at + 10, dump.find('\n', at) - at - 10);
}

TEST_F(LayoutImages, TheDiskSignatureIsNewOnADiskCopyAndKeptWhenAsked)
{
    const struct {
        const char* name;
        bool preserve;
        bool zero;
        bool keeps;
    } cases[] = {{"disk copy", false, false, false}, {"preserved", true, false, true}, {"zero", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(&c - cases);
        const auto from = mbrImage("sig-src" + tag + ".img", 64, kMbrSource);
        const auto to = mbrImage("sig-dst" + tag + ".img", 64, "label: dos\\n");
        // The first sector as reading the disk's parameters gives it.
        const std::string first = contentOf(from).substr(0, 512);
        std::memcpy(source_.getDriveRecord().mbr.data(), first.data(), first.size());
        destination_.setBool("Tovra::ForceDiskSignaturePreserve", c.preserve);
        source_.setBool("Tovra::ForceDiskSignatureZero", c.zero);
        ASSERT_TRUE(restore(from, to));
        const std::string kept = labelId(from);
        const std::string written = labelId(to);
        ASSERT_FALSE(kept.empty());
        if (c.keeps)
            EXPECT_EQ(written, kept);
        else
            EXPECT_NE(written, kept);
        if (c.zero)
            EXPECT_EQ(written, "0x00000000") << "sfdisk may print no label-id for 0";
        else
            EXPECT_NE(written, "0x00000000");
        int code = 0;
        GraphTest::run("sfdisk --verify '" + to.string() + "'", &code);
        EXPECT_EQ(code, 0);
    }
}

// The sectors of an image that hold its tables: sector 0, every extended
// boot record of the chain, the GPT headers and entry arrays.
std::vector<std::pair<std::uint64_t, std::uint64_t>> tableSectors(const std::filesystem::path& image)
{
    const std::string bytes = contentOf(image);
    const std::uint64_t total = bytes.size() / 512;
    auto le32 = [&bytes](std::uint64_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return static_cast<std::uint64_t>(v);
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept = {{0, 1}};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t slot = 446 + 16 * i;
        const auto id = static_cast<std::uint8_t>(bytes[slot + 4]);
        if (id == 0xEE) {
            kept.push_back({1, 33});
            kept.push_back({total - 33, 33});
        }
        if (id != 0x05 && id != 0x0F)
            continue;
        const std::uint64_t base = le32(slot + 8);
        for (std::uint64_t ebr = base; ebr != 0 && ebr < total;) {
            kept.push_back({ebr, 1});
            const std::uint64_t link = le32(ebr * 512 + 446 + 16 + 8);
            ebr = link == 0 ? 0 : base + link;
        }
    }
    return kept;
}

bool overlaps(std::uint64_t a, std::uint64_t n, std::uint64_t b, std::uint64_t m)
{
    return a < b + m && b < a + n;
}

TEST_F(LayoutImages, TrimLeavesTheTablesAndThePartitionsAlone)
{
    const auto mbr = mbrImage("trim-src.img", 64, kMbrSource);
    const auto gpt = folder.image("trim-gpt.img", 64 << 20);
    GraphTest::sgdisk(gpt, "-o -n 1:2048:+8M -t 1:ef00 -n 2:0:+16M -t 2:0700");
    for (const auto& image : {mbr, gpt}) {
        SCOPED_TRACE(image.filename().string());
        roots_.push_back(reload(image));
        containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
        const int drive = static_cast<int>(roots_.size()) - 1;
        describe(destination_.getDriveRecord(), drive, std::filesystem::file_size(image) / 512, roots_.back());
        GetAllPartInfo(*containers_, source_, destination_, destination_.getDriveRecord(), 1, false, false);
        const Disk::SectorRangeList ranges = trimRanges(*containers_, destination_, -1);
        ASSERT_FALSE(ranges.ranges().empty());
        const auto kept = tableSectors(image);
        EXPECT_GE(kept.size(), 2u);
        for (const auto& range : ranges.ranges()) {
            for (const auto& [first, count] : kept)
                EXPECT_FALSE(overlaps(range.first, range.count, first, count))
                    << range.first << "+" << range.count << " trims table sectors " << first << "+" << count;
            for (const ImagePartitionRecord& entry : destination_.getDriveRecord().partitions)
                EXPECT_FALSE(overlaps(range.first, range.count, static_cast<std::uint64_t>(entry.firstSector),
                                      static_cast<std::uint64_t>(entry.sectorCount)))
                    << range.first << "+" << range.count << " trims a partition at " << entry.firstSector;
        }
        // One partition: exactly its own sectors.
        const ImagePartitionRecord& last = destination_.getDriveRecord().partitions.back();
        const Disk::SectorRangeList one = trimRanges(*containers_, destination_,
                                                     static_cast<int>(destination_.getDriveRecord().partitions.size() - 1));
        ASSERT_EQ(one.ranges().size(), 1u);
        EXPECT_EQ(one.ranges().front().first, static_cast<std::uint64_t>(last.firstSector));
        EXPECT_EQ(one.ranges().front().count, static_cast<std::uint64_t>(last.sectorCount));
    }
}

TEST_F(LayoutImages, DisksJoinedOnlyByAContainerOnBoth)
{
    roots_.push_back(reload(mbrImage("one.img", 16, "label: dos\\n2048,8192,83\\n")));
    roots_.push_back(reload(mbrImage("two.img", 16, "label: dos\\n2048,8192,83\\n")));
    containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
    const int first = static_cast<int>(roots_.size()) - 2;
    EXPECT_TRUE(disksShareContainer(*containers_, first, first));
    EXPECT_FALSE(disksShareContainer(*containers_, first, first + 1));
    EXPECT_FALSE(disksShareContainer(*containers_, first, first + 5));
}

TEST_F(LayoutImages, TheDiskIdIsWrittenIntoABiosDisk)
{
    const auto image = mbrImage("id.img", 64, kMbrSource);
    roots_.push_back(reload(image));
    containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
    const int drive = static_cast<int>(roots_.size()) - 1;
    EXPECT_TRUE(updateWindowsDiskId(*containers_, drive, 0x1234ABCD));
    EXPECT_EQ(labelId(image), "0x1234abcd");
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0);

    const auto gpt = folder.image("id-gpt.img", 64 << 20);
    GraphTest::sgdisk(gpt, "-o -n 1:2048:+8M");
    const std::string before = contentOf(gpt);
    roots_.push_back(reload(gpt));
    containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
    EXPECT_FALSE(updateWindowsDiskId(*containers_, drive + 1, 0x1234ABCD));
    EXPECT_EQ(contentOf(gpt), before);
}

} // namespace
} // namespace Tovra::Testing
