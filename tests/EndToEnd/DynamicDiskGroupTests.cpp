// Real dynamic disks made by Windows Server 2003 R2 and 2008 R2 (the shared
// test data, unpacked into the test's folder): the disks of a group named in
// a machine description, each captured sector by sector, checked and
// restored onto a blank disk, where every volume the named disks hold whole
// stands with the bytes that ldmtool's layout of it gives (an NTFS one
// passing ntfsfix). A volume with a part on a disk that is left out cannot
// be read: the capture of a disk holding a part of it is refused, naming the
// missing disks, and the disk taken sector by sector (-IR) comes back as it
// was; the dynamic disks stay as they were.
#include "ImagingRun.h"

#include "TestSupport/FileDigest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

#ifndef TOVRA_LDM_TEST_DATA
#define TOVRA_LDM_TEST_DATA ""
#endif

// The value of "key" in ldmtool's JSON: a string without its quotes, or a
// number.
std::string jsonValue(const std::string& json, const std::string& key)
{
    const std::size_t at = json.find("\"" + key + "\" : ");
    if (at == std::string::npos)
        return {};
    std::size_t from = at + key.size() + 5;
    if (json[from] == '"') {
        ++from;
        return json.substr(from, json.find('"', from) - from);
    }
    return json.substr(from, json.find_first_of(",\n}", from) - from);
}

std::uint64_t jsonNumber(const std::string& json, const std::string& key)
{
    const std::string value = jsonValue(json, key);
    return value.empty() ? 0 : std::stoull(value);
}

// The strings of a list: "key" : [ "a", "b" ]; of the whole text without a
// key.
std::vector<std::string> jsonList(const std::string& json, const std::string& key = {})
{
    std::size_t from = 0;
    if (!key.empty()) {
        from = json.find("\"" + key + "\" : [");
        if (from == std::string::npos)
            return {};
    }
    const std::size_t end = json.find(']', from);
    std::vector<std::string> items;
    for (std::size_t open = json.find('"', json.find('[', from)); open < end; open = json.find('"', open)) {
        const std::size_t close = json.find('"', open + 1);
        items.push_back(json.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return items;
}

struct LdmPartition {
    std::string disk;
    std::uint64_t start = 0; // in the disk's data area
    std::uint64_t size = 0;
};

struct LdmVolume {
    std::string name, type;
    std::uint64_t size = 0, chunk = 0;
    std::vector<LdmPartition> partitions; // in the volume's order
};

// ldmtool's view of the disks given: each disk of the group with its image
// (none when it is not among them) and data start, and each volume.
struct LdmGroup {
    std::string name;
    std::map<std::string, std::pair<fs::path, std::uint64_t>> disks;
    std::vector<LdmVolume> volumes;
};

bool readLdmGroup(const std::vector<fs::path>& images, LdmGroup& group, std::string& problem)
{
    std::vector<std::string> command{"ldmtool"};
    for (const fs::path& image : images) {
        command.push_back("-d");
        command.push_back(image.string());
    }
    const auto ldmtool = [&](const std::vector<std::string>& words) {
        std::vector<std::string> line = command;
        line.insert(line.end(), words.begin(), words.end());
        const ProgramResult result = runTool(line);
        // Its warnings about the sector size of an image come before the JSON.
        const std::size_t json = result.output.find_first_of("[{");
        return json == std::string::npos ? std::string{} : result.output.substr(json);
    };
    const std::vector<std::string> guids = jsonList(ldmtool({"scan"}));
    if (guids.size() != 1) {
        problem = "ldmtool finds " + std::to_string(guids.size()) + " disk groups";
        return false;
    }
    const std::string guid = guids.front();
    const std::string shown = ldmtool({"show", "diskgroup", guid});
    group.name = jsonValue(shown, "name");
    for (const std::string& name : jsonList(shown, "disks")) {
        const std::string disk = ldmtool({"show", "disk", guid, name});
        const std::string device = jsonValue(disk, "present") == "true" ? jsonValue(disk, "device") : "";
        group.disks[name] = {device, jsonNumber(disk, "data-start")};
    }
    for (const std::string& name : jsonList(shown, "volumes")) {
        const std::string volume = ldmtool({"show", "volume", guid, name});
        LdmVolume v{name, jsonValue(volume, "type"), jsonNumber(volume, "size"), jsonNumber(volume, "chunk-size"), {}};
        for (const std::string& partition : jsonList(volume, "partitions")) {
            const std::string p = ldmtool({"show", "partition", guid, partition});
            v.partitions.push_back({jsonValue(p, "disk"), jsonNumber(p, "start"), jsonNumber(p, "size")});
        }
        group.volumes.push_back(std::move(v));
    }
    if (group.volumes.empty()) {
        problem = "ldmtool lists no volume of group " + guid;
        return false;
    }
    return true;
}

class PartitionReader {
public:
    PartitionReader(const LdmGroup& group, const LdmPartition& p)
        : in_(group.disks.at(p.disk).first, std::ios::binary),
          offset_((group.disks.at(p.disk).second + p.start) * kSector)
    {
    }
    std::string read(std::uint64_t at, std::uint64_t bytes)
    {
        std::string data(bytes, '\0');
        in_.seekg(static_cast<std::streamoff>(offset_ + at));
        in_.read(data.data(), static_cast<std::streamsize>(bytes));
        return data;
    }

private:
    std::ifstream in_;
    std::uint64_t offset_;
};

// The volume's bytes as ldmtool lays it out, written to out: partitions one
// after the other, columns of chunk sectors in turn (RAID-5: rows of
// columns, the parity column moving left from the last, the data starting
// after it), a mirror's first half whose disk is here. False when a part of
// it is not on the disks given.
bool writeVolumeBytes(const LdmGroup& group, const LdmVolume& v, const fs::path& out, std::string& problem)
{
    const auto present = [&](const LdmPartition& p) { return !group.disks.at(p.disk).first.empty(); };
    std::vector<LdmPartition> parts = v.partitions;
    if (v.type == "mirrored") {
        std::erase_if(parts, [&](const LdmPartition& p) { return !present(p); });
        if (parts.empty())
            return false;
        parts.resize(1);
    } else if (!std::all_of(parts.begin(), parts.end(), present)) {
        return false;
    }
    std::vector<PartitionReader> readers;
    readers.reserve(parts.size());
    for (const LdmPartition& p : parts)
        readers.emplace_back(group, p);
    std::ofstream file(out, std::ios::binary);
    const std::uint64_t total = v.size * kSector;
    std::uint64_t written = 0;
    const auto put = [&](const std::string& bytes) {
        const std::uint64_t n = std::min<std::uint64_t>(bytes.size(), total - written);
        file.write(bytes.data(), static_cast<std::streamsize>(n));
        written += n;
    };
    const std::uint64_t chunk = v.chunk * kSector;
    const std::size_t n = parts.size();
    if (v.type == "simple" || v.type == "spanned" || v.type == "mirrored") {
        for (std::size_t i = 0; i < n; ++i)
            for (std::uint64_t at = 0; at < parts[i].size * kSector && written < total; at += 1u << 20)
                put(readers[i].read(at, std::min<std::uint64_t>(1u << 20, parts[i].size * kSector - at)));
    } else if (v.type == "striped" && chunk != 0) {
        for (std::uint64_t row = 0; written < total; ++row)
            for (std::size_t c = 0; c < n && written < total; ++c)
                put(readers[c].read(row * chunk, chunk));
    } else if (v.type == "RAID5" && chunk != 0 && n > 1) {
        for (std::uint64_t row = 0; written < total; ++row) {
            const std::size_t parity = n - 1 - row % n;
            for (std::size_t j = 1; j < n && written < total; ++j)
                put(readers[(parity + j) % n].read(row * chunk, chunk));
        }
    } else {
        problem = "volume " + v.name + " of type " + v.type + " cannot be laid out here";
        return false;
    }
    return written == total;
}

struct Row {
    const char* name;
    const char* version;
    std::vector<const char*> disks; // ldm-<version>-<disk>.img
    std::size_t wholeVolumes;       // of the Windows group, on these disks
    // Captured as the NTFS engine reads a volume (its files), not sector by
    // sector: the restore may resize it, so its files are compared.
    bool byFiles = false;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class DynamicDiskGroupRun : public ImagingRun, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const fs::path data = TOVRA_LDM_TEST_DATA;
        if (data.empty() || !fs::exists(data / "ldm-data.tar.xz"))
            GTEST_SKIP() << "the real dynamic disks (shared/testdata/ldm/ldm-data.tar.xz) are not above the source "
                            "tree";
        for (const char* tool : {"ldmtool", "tar", "xz", "ntfsls"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        // Only the row's disks: the archive holds 19 of 50 MiB.
        std::vector<std::string> unpack{"tar", "xJf", (data / "ldm-data.tar.xz").string(), "-C",
                                        folder_.path().string()};
        for (const char* disk : GetParam().disks)
            unpack.push_back(std::string("ldm-") + GetParam().version + "-" + disk + ".img");
        const ProgramResult unpacked = runTool(unpack);
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    }
};

// What a restored disk should hold: a volume's or a partition's bytes.
struct Piece {
    std::string name;
    std::uint64_t sectors;
    std::string digest;
    std::string serial; // of an NTFS volume
    fs::path bytes;     // a volume's, in the folder
};

// The volume serial number of the NTFS boot sector at sector start, or
// nothing when there is none.
std::string ntfsSerial(const fs::path& disk, std::uint64_t start)
{
    std::ifstream in(disk, std::ios::binary);
    std::string sector(kSector, '\0');
    in.seekg(static_cast<std::streamoff>(start * kSector));
    in.read(sector.data(), static_cast<std::streamsize>(sector.size()));
    return in && sector.compare(3, 8, "NTFS    ") == 0 ? sector.substr(0x48, 8) : std::string{};
}

// The volume passes ntfsfix -n and holds the expected volume's files.
void expectSameFiles(const fs::path& volume, const fs::path& expected, const std::string& name)
{
    const ProgramResult fix = runTool({"ntfsfix", "-n", volume.string()});
    EXPECT_EQ(fix.exitCode, 0) << name << '\n' << fix.output;
    const ProgramResult listed = runTool({"ntfsls", "-R", volume.string()});
    const ProgramResult listing = runTool({"ntfsls", "-R", expected.string()});
    EXPECT_NE(listing.output.find("test.txt"), std::string::npos) << name << '\n' << listing.output;
    EXPECT_EQ(listed.output, listing.output) << name;
    const ProgramResult text = runTool({"ntfscat", volume.string(), "test.txt"});
    EXPECT_EQ(text.exitCode, 0) << name << '\n' << text.output;
    EXPECT_EQ(text.output, runTool({"ntfscat", expected.string(), "test.txt"}).output) << name;
}

// The source's partitions that are not the dynamic disk's own (a GPT
// disk's reserved partition).
std::vector<Piece> basicPartitions(const fs::path& disk)
{
    std::vector<Piece> pieces;
    std::istringstream in(runTool({"sfdisk", "-d", disk.string()}).output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t s = line.find("start=");
        const std::size_t z = line.find("size=");
        const std::size_t t = line.find("type=");
        if (s == std::string::npos || z == std::string::npos || t == std::string::npos)
            continue;
        std::string type = line.substr(t + 5);
        type = type.substr(0, type.find(','));
        if (type == "42" || type == "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3" ||
            type == "AF9B60A0-1431-4F62-BC68-3311714A69AD")
            continue;
        const std::uint64_t sectors = std::stoull(line.substr(z + 5));
        pieces.push_back({"partition at " + line.substr(s + 6, line.find(',', s) - s - 6), sectors,
                          TestSupport::sha256Of(disk, std::stoull(line.substr(s + 6)) * kSector, sectors * kSector),
                          {},
                          {}});
    }
    return pieces;
}

TEST_P(DynamicDiskGroupRun, EveryWholeVolumeComesBackWithLdmtoolsBytes)
{
    const Row& row = GetParam();
    std::vector<fs::path> disks;
    std::vector<std::string> described;
    for (const char* disk : row.disks) {
        disks.push_back(path(std::string("ldm-") + row.version + "-" + disk + ".img"));
        ASSERT_TRUE(fs::exists(disks.back())) << disks.back();
        described.push_back(disks.back().string());
    }
    const std::size_t k = disks.size();
    for (std::size_t j = 0; j < k; ++j)
        described.push_back(folder_.makeImage("blank" + std::to_string(j + 1) + ".img", 256u << 20).string());
    describe(described);

    LdmGroup group;
    std::string problem;
    ASSERT_TRUE(readLdmGroup(disks, group, problem)) << problem;
    // Each volume the disks hold whole: its bytes and the disks it lies on.
    std::map<std::string, std::vector<Piece>> expected; // per disk image
    // The volumes that lack a disk, with the names of their missing disks,
    // per disk image that holds a part of them.
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> leftOut;
    std::vector<std::string> wholeVolumes;
    for (const LdmVolume& v : group.volumes) {
        std::vector<std::string> on;
        for (const LdmPartition& p : v.partitions)
            if (const fs::path& image = group.disks.at(p.disk).first; !image.empty())
                on.push_back(fs::path(image).filename().string());
        std::sort(on.begin(), on.end());
        on.erase(std::unique(on.begin(), on.end()), on.end());
        const fs::path bytes = path("expected-" + v.name + ".vol");
        if (!writeVolumeBytes(group, v, bytes, problem)) {
            ASSERT_TRUE(problem.empty()) << problem;
            std::vector<std::string> missing;
            for (const LdmPartition& p : v.partitions)
                if (group.disks.at(p.disk).first.empty() &&
                    std::find(missing.begin(), missing.end(), p.disk) == missing.end())
                    missing.push_back(p.disk);
            for (const std::string& image : on)
                leftOut[image].push_back({v.name, missing});
            continue;
        }
        wholeVolumes.push_back(v.name);
        const Piece piece{v.name, v.size, TestSupport::sha256Of(bytes), ntfsSerial(bytes, 0), bytes};
        for (const std::string& image : on)
            expected[image].push_back(piece);
        if (!row.byFiles)
            fs::remove(bytes);
    }
    std::vector<std::string> before;
    for (const fs::path& disk : disks)
        before.push_back(contentDigest(disk));

    for (std::size_t j = 0; j < k; ++j) {
        const std::string source = disks[j].filename().string();
        const std::string image = "C:\\disk" + std::to_string(j + 1) + ".tov";
        std::vector<Piece> want = expected[source];
        for (const Piece& basic : basicPartitions(disks[j]))
            want.push_back(basic);
        std::vector<std::string> capture{"-z3", "-clone,mode=create,src=" + std::to_string(j + 1) + ",dst=" + image};
        if (!row.byFiles)
            capture.insert(capture.begin(), "-IA");
        fs::remove(path("tvrawarn.txt"));
        ProgramResult result = program(capture);
        if (!leftOut[source].empty()) {
            // A volume it holds a part of cannot be read: the capture is
            // refused naming the missing disks, and -IR keeps its sectors.
            EXPECT_EQ(result.exitCode, 1) << source << '\n' << result.output;
            // The refusal names one of them and its missing disks.
            std::string line;
            for (const auto& [name, missing] : leftOut[source]) {
                const std::string said =
                    "Dynamic volume " + name + " of disk group " + group.name + " cannot be read: disk";
                const std::size_t at = result.output.find(said);
                if (at == std::string::npos)
                    continue;
                line = result.output.substr(at, result.output.find('\n', at) - at);
                for (const std::string& disk : missing)
                    EXPECT_NE(line.find(" " + disk), std::string::npos) << line;
            }
            ASSERT_FALSE(line.empty()) << source << '\n' << result.output;
            EXPECT_NE(line.find("missing; only a sector-by-sector copy of the disk (-IR) keeps its sectors"),
                      std::string::npos)
                << line;
            EXPECT_FALSE(fs::exists(path("disk" + std::to_string(j + 1) + ".tov"))) << source;
            result = program({"-IR", "-clone,mode=create,src=" + std::to_string(j + 1) + ",dst=" + image});
            ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;
            for (const auto& [name, missing] : leftOut[source])
                EXPECT_NE(
                    result.output.find("Dynamic volume " + name + " of disk group " + group.name + " cannot be read"),
                    std::string::npos)
                    << source << '\n'
                    << result.output;
            result = program({"-chkimg," + image});
            ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;
            result = program({"-clone,mode=load,src=" + image + ",dst=" + std::to_string(k + j + 1)});
            ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;
            const fs::path restored = path("blank" + std::to_string(j + 1) + ".img");
            EXPECT_EQ(TestSupport::sha256Of(restored, 0, fs::file_size(disks[j])), TestSupport::sha256Of(disks[j]))
                << source;
            continue;
        }
        if (want.empty()) {
            // Nothing on it can be read whole.
            EXPECT_EQ(result.exitCode, 1) << source << '\n' << result.output;
            EXPECT_NE(result.output.find("Selected drive has no partitions to clone"), std::string::npos)
                << source << '\n' << result.output;
            EXPECT_FALSE(fs::exists(path("disk" + std::to_string(j + 1) + ".tov"))) << source;
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;
        result = program({"-chkimg," + image});
        ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;
        EXPECT_NE(result.output.find("Image file passed integrity check"), std::string::npos) << result.output;
        // -FTXP: the restore leaves the TxF metadata of a 2008 volume as it is.
        result = program({"-FTXP", "-clone,mode=load,src=" + image + ",dst=" + std::to_string(k + j + 1)});
        ASSERT_EQ(result.exitCode, 0) << source << '\n' << result.output;

        const fs::path restored = path("blank" + std::to_string(j + 1) + ".img");
        const bool gpt = runTool({"sfdisk", "-d", disks[j].string()}).output.find("label: gpt") != std::string::npos;
        expectTableValid(restored, gpt);
        // Each restored partition begins with one of them (an MBR partition
        // may end on a cylinder boundary beyond it); a volume captured by
        // its files is known by its serial number and holds its files.
        std::vector<std::string> got;
        std::vector<bool> taken(want.size(), false);
        for (const auto& [start, sectors] : rows(restored)) {
            std::string name = "a partition of " + std::to_string(sectors) + " sectors not of the source";
            const std::string serial = row.byFiles ? ntfsSerial(restored, start) : std::string{};
            for (std::size_t w = 0; w < want.size(); ++w) {
                if (!taken[w] && !serial.empty() && want[w].serial == serial) {
                    taken[w] = true;
                    name = want[w].name;
                    copySectors(restored, start, path("restored.vol"), 0, sectors);
                    expectSameFiles(path("restored.vol"), want[w].bytes, name);
                    fs::remove(path("restored.vol"));
                    break;
                }
                if (!taken[w] && serial.empty() && want[w].sectors <= sectors &&
                    TestSupport::sha256Of(restored, start * kSector, want[w].sectors * kSector) == want[w].digest) {
                    taken[w] = true;
                    name = want[w].name;
                    // An NTFS volume restored sector by sector passes its tool too.
                    if (!want[w].serial.empty()) {
                        copySectors(restored, start, path("restored.vol"), 0, want[w].sectors);
                        const ProgramResult fix = runTool({"ntfsfix", "-n", path("restored.vol").string()});
                        EXPECT_EQ(fix.exitCode, 0) << name << '\n' << fix.output;
                        fs::remove(path("restored.vol"));
                    }
                    break;
                }
            }
            got.push_back(name);
        }
        std::vector<std::string> names;
        for (const Piece& piece : want)
            names.push_back(piece.name);
        std::sort(names.begin(), names.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, names) << source << ": the restored partitions, and the volumes and partitions it holds";
    }
    for (std::size_t j = 0; j < k; ++j)
        EXPECT_EQ(contentDigest(disks[j]), before[j]) << disks[j].filename();
    EXPECT_EQ(wholeVolumes.size(), row.wholeVolumes) << ::testing::PrintToString(wholeVolumes);
}

// The disks of each layout as Windows made them; the other disks of the
// Windows group are left out, so a 2008 R2 volume spanning the RAID-5,
// striped and mirrored disks is whole only where all three are named. A
// RAID-5 group without its third disk has no volume to capture. Sector by
// sector unless a row says by files.
INSTANTIATE_TEST_SUITE_P(
    RealDisks, DynamicDiskGroupRun,
    ::testing::Values(Row{"Simple2003", "2003r2", {"simple-1"}, 1},
                      Row{"Spanned2003", "2003r2", {"spanned-1", "spanned-2"}, 1},
                      // A striped and a spanned volume.
                      Row{"Striped2003", "2003r2", {"striped-1", "striped-2"}, 2},
                      Row{"Mirrored2003", "2003r2", {"mirrored-1", "mirrored-2"}, 1},
                      Row{"Raid5of2003", "2003r2", {"raid5-1", "raid5-2", "raid5-3"}, 1},
                      Row{"Spanned2008", "2008r2", {"spanned-1", "spanned-2"}, 1},
                      Row{"Striped2008", "2008r2", {"striped-1", "striped-2"}, 1},
                      Row{"Mirrored2008", "2008r2", {"mirrored-1", "mirrored-2"}, 1},
                      Row{"Raid5of2008", "2008r2", {"raid5-1", "raid5-2", "raid5-3"}, 1},
                      // The spanned volume whole, the mirror from its one half.
                      Row{"SpannedOverThreeLayouts2008", "2008r2", {"raid5-1", "striped-1", "mirrored-1"}, 2},
                      Row{"Raid5ThirdDiskLeftOut2003", "2003r2", {"raid5-1", "raid5-2"}, 0},
                      // The volumes of the fault's layouts read file by file.
                      Row{"Striped2008ByFiles", "2008r2", {"striped-1", "striped-2"}, 1, true},
                      Row{"Raid5of2008ByFiles", "2008r2", {"raid5-1", "raid5-2", "raid5-3"}, 1, true},
                      Row{"Raid5of2003ByFiles", "2003r2", {"raid5-1", "raid5-2", "raid5-3"}, 1, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Each disk of a layout left out in turn, the machine naming only the others
// (2003 R2 disks are MBR, 2008 R2 second and third disks GPT): the capture
// of each present disk holding a part of a volume reaching it is refused,
// naming the missing disk, unless sector by sector; a mirror comes from the
// half that is there.
INSTANTIATE_TEST_SUITE_P(
    MemberLeftOut, DynamicDiskGroupRun,
    ::testing::Values(Row{"Spanned2003WithoutDisk1", "2003r2", {"spanned-2"}, 0},
                      Row{"Spanned2003WithoutDisk2", "2003r2", {"spanned-1"}, 0},
                      Row{"Striped2003WithoutDisk1", "2003r2", {"striped-2"}, 0},
                      Row{"Striped2003WithoutDisk2", "2003r2", {"striped-1"}, 0},
                      Row{"Mirrored2003WithoutDisk1", "2003r2", {"mirrored-2"}, 1},
                      Row{"Mirrored2003WithoutDisk2", "2003r2", {"mirrored-1"}, 1},
                      Row{"Raid5of2003WithoutDisk1", "2003r2", {"raid5-2", "raid5-3"}, 0},
                      Row{"Raid5of2003WithoutDisk2", "2003r2", {"raid5-1", "raid5-3"}, 0},
                      Row{"Spanned2008WithoutDisk1", "2008r2", {"spanned-2"}, 0},
                      Row{"Spanned2008WithoutDisk2", "2008r2", {"spanned-1"}, 0},
                      Row{"Striped2008WithoutDisk1", "2008r2", {"striped-2"}, 0},
                      Row{"Striped2008WithoutDisk2", "2008r2", {"striped-1"}, 0},
                      Row{"Mirrored2008WithoutDisk1", "2008r2", {"mirrored-2"}, 1},
                      Row{"Mirrored2008WithoutDisk2", "2008r2", {"mirrored-1"}, 1},
                      Row{"Raid5of2008WithoutDisk1", "2008r2", {"raid5-2", "raid5-3"}, 0},
                      Row{"Raid5of2008WithoutDisk2", "2008r2", {"raid5-1", "raid5-3"}, 0},
                      Row{"Raid5of2008WithoutDisk3", "2008r2", {"raid5-1", "raid5-2"}, 0}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
