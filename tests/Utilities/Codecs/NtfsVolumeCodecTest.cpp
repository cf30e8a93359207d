// Run lists and compressed data of files that ntfs-3g's tools wrote onto a
// fresh NTFS image, read back through our mapping-pair and LZNT1 decoders and
// compared with what the tools report.
#include "Core/ByteOrder.h"
#include "Utilities/Codecs/LengthEncoding.h"
#include "Utilities/Codecs/NTFSCompressor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using Tovra::Utilities::NTFSCompressor;
using Tovra::Utilities::RunLengthEncoding;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kHole = -1;

struct Run {
    std::uint64_t vcn;
    std::int64_t lcn; // kHole for a sparse run
    std::uint64_t length;

    bool operator==(const Run& other) const
    {
        return vcn == other.vcn && lcn == other.lcn && length == other.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Run& run)
{
    return out << "{vcn " << run.vcn << ", lcn " << run.lcn << ", length " << run.length << "}";
}

std::string findTool(const std::string& name)
{
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs the tool with its arguments (no shell); its standard output goes to
// output, its error output is dropped. True on exit status 0.
bool runTool(const std::vector<std::string>& argv, std::string* output)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0)
        return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    if (output != nullptr)
        *output = std::move(text);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A number that ntfsinfo prints after a label: "Label:\t 123" or "0x7b".
std::uint64_t reportedNumber(const std::string& report, const std::string& label)
{
    const std::size_t at = report.find(label);
    if (at == std::string::npos)
        return 0;
    std::size_t pos = at + label.size();
    while (pos < report.size() && (report[pos] == ' ' || report[pos] == '\t'))
        ++pos;
    return std::strtoull(report.c_str() + pos, nullptr, 0);
}

// The run list that ntfsinfo -v prints for the unnamed $DATA attribute.
std::vector<Run> reportedRuns(const std::string& report)
{
    std::vector<Run> runs;
    std::size_t at = report.find("Dumping attribute $DATA (0x80)");
    if (at == std::string::npos)
        return runs;
    at = report.find("Runlist:", at);
    if (at == std::string::npos)
        return runs;
    std::istringstream lines(report.substr(report.find('\n', at) + 1));
    const std::regex row(R"(\s*(0x[0-9a-f]+)\s+(0x[0-9a-f]+|<HOLE>)\s+(0x[0-9a-f]+)\s*)");
    std::string line;
    std::smatch match;
    while (std::getline(lines, line) && std::regex_match(line, match, row)) {
        const std::int64_t lcn = match[2] == "<HOLE>" ? kHole : std::stoll(match[2], nullptr, 16);
        runs.push_back(Run{std::stoull(match[1], nullptr, 16), lcn, std::stoull(match[3], nullptr, 16)});
    }
    return runs;
}

struct DataAttribute {
    std::vector<Run> runs;
    Bytes mappingPairs; // as stored, up to and including the end marker
    unsigned compressionUnit = 0;
    bool compressed = false;
    std::uint64_t dataSize = 0;
};

// A fresh NTFS image in a temporary folder, written and read by the tools.
class NtfsImage {
public:
    bool create(bool compressedRoot, std::string& why)
    {
        for (const char* tool : {"mkntfs", "ntfscp", "ntfsinfo", "ntfscat"}) {
            tools_.push_back(findTool(tool));
            if (tools_.back().empty()) {
                why = std::string(tool) + " is not installed";
                return false;
            }
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tovra-ntfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            why = "no temporary folder";
            return false;
        }
        dir_ = pattern;
        image_ = (dir_ / "volume.img").string();
        {
            std::ofstream out(image_, std::ios::binary);
        }
        std::filesystem::resize_file(image_, 16u << 20);
        std::vector<std::string> mkntfs{tools_[0], "-F", "-Q", "-q", "-c", "4096"};
        if (compressedRoot)
            mkntfs.push_back("-C");
        mkntfs.push_back(image_);
        if (!runTool(mkntfs, nullptr)) {
            why = "mkntfs failed";
            return false;
        }
        std::string info;
        if (!runTool({tools_[2], "-m", image_}, &info)) {
            why = "ntfsinfo -m failed";
            return false;
        }
        clusterSize_ = reportedNumber(info, "Cluster Size:");
        recordSize_ = reportedNumber(info, "MFT Record Size:");
        mftLcn_ = reportedNumber(info, "LCN of Data Attribute for FILE_MFT:");
        if (clusterSize_ == 0 || recordSize_ == 0 || mftLcn_ == 0) {
            why = "unexpected ntfsinfo output";
            return false;
        }
        volume_ = readFileBytes(image_);
        return true;
    }

    ~NtfsImage()
    {
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    // Copies bytes onto the volume under name (in the root folder).
    bool put(const std::string& name, const Bytes& bytes)
    {
        const std::string source = (dir_ / ("source-" + name)).string();
        writeFileBytes(source, bytes);
        if (!runTool({tools_[1], image_, source, name}, nullptr))
            return false;
        volume_ = readFileBytes(image_);
        return true;
    }

    Bytes cat(const std::string& name)
    {
        std::string out;
        if (!runTool({tools_[3], image_, name}, &out))
            return {};
        return Bytes(out.begin(), out.end());
    }

    // ntfsinfo -v of the file's record: (inode, report).
    bool info(const std::string& name, std::uint64_t& inode, std::string& report)
    {
        if (!runTool({tools_[2], "-v", "-F", "/" + name, image_}, &report))
            return false;
        inode = reportedNumber(report, "Dumping Inode");
        return report.find("Dumping Inode") != std::string::npos;
    }

    bool infoOfInode(std::uint64_t inode, std::string& report)
    {
        return runTool({tools_[2], "-v", "-i", std::to_string(inode), image_}, &report);
    }

    std::uint64_t clusterSize() const { return clusterSize_; }
    std::uint64_t recordSize() const { return recordSize_; }
    std::uint64_t mftLcn() const { return mftLcn_; }
    const Bytes& volume() const { return volume_; }

private:
    std::vector<std::string> tools_;
    std::filesystem::path dir_;
    std::string image_;
    std::uint64_t clusterSize_ = 0;
    std::uint64_t recordSize_ = 0;
    std::uint64_t mftLcn_ = 0;
    Bytes volume_;
};

// The record with its update sequence undone; fails the test when the
// sequence numbers at the sector ends do not match.
Bytes fixedRecord(const Bytes& volume, std::uint64_t offset, std::uint64_t size)
{
    EXPECT_LE(offset + size, volume.size());
    if (offset + size > volume.size())
        return {};
    Bytes record(volume.begin() + static_cast<std::ptrdiff_t>(offset),
                 volume.begin() + static_cast<std::ptrdiff_t>(offset + size));
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "FILE");
    const std::uint64_t arrayOffset = Tovra::Core::loadLittleEndian16(&record[4]);
    const std::uint64_t count = Tovra::Core::loadLittleEndian16(&record[6]);
    EXPECT_EQ(count, size / 512 + 1);
    for (std::uint64_t i = 1; i < count && arrayOffset + 2 * i + 1 < size; ++i) {
        const std::uint64_t end = i * 512 - 2;
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(&record[end]), Tovra::Core::loadLittleEndian16(&record[arrayOffset]))
            << "torn record";
        record[end] = record[arrayOffset + 2 * i];
        record[end + 1] = record[arrayOffset + 2 * i + 1];
    }
    return record;
}

// Decodes the unnamed non-resident $DATA attribute of a record with our
// mapping-pair decoder.
DataAttribute decodeData(const Bytes& record)
{
    DataAttribute data;
    std::uint64_t at = Tovra::Core::loadLittleEndian16(&record[0x14]);
    while (at + 8 <= record.size()) {
        const std::uint64_t type = Tovra::Core::loadLittleEndian32(&record[at]);
        const std::uint64_t length = Tovra::Core::loadLittleEndian32(&record[at + 4]);
        if (type == 0xFFFFFFFFu || length == 0 || at + length > record.size())
            break;
        const std::uint8_t* attribute = &record[at];
        if (type == 0x80 && attribute[9] == 0) {
            EXPECT_EQ(attribute[8], 1) << "resident $DATA";
            data.compressed = (Tovra::Core::loadLittleEndian16(attribute + 0x0C) & 0x00FFu) != 0;
            data.compressionUnit = static_cast<unsigned>(Tovra::Core::loadLittleEndian16(attribute + 0x22));
            data.dataSize = Tovra::Core::loadLittleEndian64(attribute + 0x30);
            const std::uint64_t pairs = Tovra::Core::loadLittleEndian16(attribute + 0x20);
            const std::uint8_t* cursor = attribute + pairs;
            const std::uint8_t* const end = attribute + length;
            std::uint64_t vcn = Tovra::Core::loadLittleEndian64(attribute + 0x10);
            std::int64_t lcn = 0;
            while (cursor < end && *cursor != 0) {
                RunLengthEncoding run;
                const std::uint8_t* before = cursor;
                if (!run.decode(cursor, static_cast<std::uint16_t>(end - cursor))) {
                    ADD_FAILURE() << "mapping pair refused at byte " << (before - attribute);
                    return data;
                }
                EXPECT_GT(cursor, before);
                if (!run.isSparse())
                    lcn += run.getOffset();
                data.runs.push_back(Run{vcn, run.isSparse() ? kHole : lcn, run.getLength()});
                vcn += run.getLength();
            }
            EXPECT_LT(cursor, end) << "no end marker";
            data.mappingPairs.assign(attribute + pairs, cursor + 1);
            return data;
        }
        at += length;
    }
    ADD_FAILURE() << "no $DATA attribute";
    return data;
}

// The disk offset of byte `position` of an attribute, or -1 in a hole.
std::int64_t diskOffset(const std::vector<Run>& runs, std::uint64_t clusterSize, std::uint64_t position)
{
    const std::uint64_t vcn = position / clusterSize;
    for (const Run& run : runs) {
        if (vcn >= run.vcn && vcn < run.vcn + run.length) {
            if (run.lcn == kHole)
                return -1;
            return static_cast<std::int64_t>((run.lcn + (vcn - run.vcn)) * clusterSize + position % clusterSize);
        }
    }
    return -1;
}

// Reads the record of an inode through the $MFT's own run list.
Bytes mftRecord(const NtfsImage& image, std::uint64_t inode)
{
    const Bytes zero = fixedRecord(image.volume(), image.mftLcn() * image.clusterSize(), image.recordSize());
    if (zero.empty())
        return {};
    const DataAttribute mft = decodeData(zero);
    const std::int64_t offset = diskOffset(mft.runs, image.clusterSize(), inode * image.recordSize());
    EXPECT_GE(offset, 0);
    if (offset < 0)
        return {};
    return fixedRecord(image.volume(), static_cast<std::uint64_t>(offset), image.recordSize());
}

struct UnitCounts {
    int compressed = 0;
    int stored = 0;
    int sparse = 0;
};

// The attribute's data as the volume holds it: compression units that use
// fewer clusters than they span are LZNT1, full ones stored, empty ones zero.
Bytes readData(const NtfsImage& image, const DataAttribute& data, UnitCounts& counts)
{
    const std::uint64_t cluster = image.clusterSize();
    const std::uint64_t unitClusters = data.compressed ? (std::uint64_t{1} << data.compressionUnit) : 1;
    const std::uint64_t unitBytes = unitClusters * cluster;
    Bytes out;
    const std::uint64_t units = (data.dataSize + unitBytes - 1) / unitBytes;
    for (std::uint64_t unit = 0; unit < units; ++unit) {
        Bytes stored;
        for (std::uint64_t c = 0; c < unitClusters; ++c) {
            const std::int64_t offset = diskOffset(data.runs, cluster, (unit * unitClusters + c) * cluster);
            if (offset < 0)
                break;
            const auto* from = image.volume().data() + offset;
            stored.insert(stored.end(), from, from + cluster);
        }
        if (!data.compressed || stored.size() == unitBytes) {
            ++counts.stored;
            stored.resize(unitBytes);
            out.insert(out.end(), stored.begin(), stored.end());
        } else if (stored.empty()) {
            ++counts.sparse;
            out.insert(out.end(), unitBytes, 0);
        } else {
            ++counts.compressed;
            Bytes unitData(unitBytes, 0);
            std::uint32_t produced = 0;
            NTFSCompressor decompressor;
            EXPECT_TRUE(decompressor.decompressBuffer(unitData.data(), static_cast<std::uint32_t>(unitBytes),
                                                      stored.data(), static_cast<std::uint32_t>(stored.size()),
                                                      produced))
                << "unit " << unit;
            EXPECT_LE(produced, unitBytes);
            std::fill(unitData.begin() + produced, unitData.end(), 0);
            out.insert(out.end(), unitData.begin(), unitData.end());
        }
    }
    out.resize(data.dataSize);
    return out;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes wordText(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"alpha ", "disk ", "image ", "clone ", "volume ", "sector ", "cluster "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % 7];
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

struct Checked {
    DataAttribute data;
    UnitCounts counts;
};

// Puts the file on the volume and checks our reading of its record and data
// against ntfsinfo's run list and ntfscat's output.
Checked putAndCheck(NtfsImage& image, const std::string& name, const Bytes& content)
{
    Checked result;
    EXPECT_TRUE(image.put(name, content)) << name;
    std::uint64_t inode = 0;
    std::string report;
    EXPECT_TRUE(image.info(name, inode, report)) << name;
    const Bytes record = mftRecord(image, inode);
    if (record.empty())
        return result;
    result.data = decodeData(record);
    EXPECT_EQ(result.data.runs, reportedRuns(report)) << name << "\n" << report;
    EXPECT_EQ(result.data.dataSize, content.size()) << name;

    // Encoding the runs again gives the bytes the volume holds.
    Bytes encoded(result.data.mappingPairs.size() + 16, 0xEE);
    std::uint8_t* cursor = encoded.data();
    std::int64_t previous = 0;
    for (const Run& run : result.data.runs) {
        RunLengthEncoding pair(run.lcn == kHole ? 0 : run.lcn - previous, run.length);
        pair.setSparse(run.lcn == kHole);
        if (run.lcn != kHole)
            previous = run.lcn;
        if (!pair.encode(cursor, static_cast<std::uint16_t>(encoded.data() + encoded.size() - cursor))) {
            ADD_FAILURE() << name << ": run " << run << " not encoded";
            return result;
        }
    }
    *cursor++ = 0;
    encoded.resize(static_cast<std::size_t>(cursor - encoded.data()));
    EXPECT_EQ(encoded, result.data.mappingPairs) << name;

    const Bytes ours = readData(image, result.data, result.counts);
    EXPECT_TRUE(ours == content) << name << ": our reading differs from the file";
    EXPECT_TRUE(image.cat(name) == content) << name << ": ntfscat differs from the file";
    return result;
}

TEST(NtfsVolumeCodec, CompressedFilesDecodeLikeTheTools)
{
    NtfsImage image;
    std::string why;
    if (!image.create(true, why))
        GTEST_SKIP() << why;
    const std::uint64_t unit = 16 * image.clusterSize();

    // Units of text, zeros, random bytes, text and a short text tail.
    Bytes mixed = wordText(unit, 1);
    append(mixed, Bytes(unit, 0));
    append(mixed, randomBytes(unit, 2));
    append(mixed, wordText(unit, 3));
    append(mixed, wordText(10000, 4));
    const Checked checked = putAndCheck(image, "mixed.bin", mixed);
    EXPECT_TRUE(checked.data.compressed);
    EXPECT_EQ(checked.data.compressionUnit, 4u);
    EXPECT_EQ(checked.counts.compressed, 3);
    EXPECT_EQ(checked.counts.sparse, 1);
    EXPECT_EQ(checked.counts.stored, 1);

    // Repeats whose copies reach far back into the chunk, and a single
    // short unit.
    Bytes repeats;
    const Bytes block = randomBytes(1500, 5);
    while (repeats.size() < 3 * unit + 123)
        append(repeats, block);
    const Checked far = putAndCheck(image, "repeats.bin", repeats);
    EXPECT_GE(far.counts.compressed, 3);
    const Checked tiny = putAndCheck(image, "tiny.txt", wordText(5000, 6));
    EXPECT_EQ(tiny.counts.compressed, 1);
}

TEST(NtfsVolumeCodec, FragmentedRunListsDecodeLikeTheTools)
{
    NtfsImage image;
    std::string why;
    if (!image.create(false, why))
        GTEST_SKIP() << why;

    // The $MFT's own run list.
    std::string report;
    ASSERT_TRUE(image.infoOfInode(0, report));
    const DataAttribute mft =
        decodeData(fixedRecord(image.volume(), image.mftLcn() * image.clusterSize(), image.recordSize()));
    EXPECT_EQ(mft.runs, reportedRuns(report));
    EXPECT_FALSE(mft.compressed);

    // A file that grows past its neighbour gets a second run further on;
    // one too big for the space after the data zone's start wraps back,
    // a negative distance with two-byte lengths.
    putAndCheck(image, "a.bin", randomBytes(20000, 7));
    putAndCheck(image, "b.bin", randomBytes(9000, 8));
    const Checked grown = putAndCheck(image, "a.bin", randomBytes(300000, 9));
    EXPECT_GE(grown.data.runs.size(), 2u);
    const Checked big = putAndCheck(image, "big.bin", randomBytes(8000000, 10));
    ASSERT_GE(big.data.runs.size(), 2u);
    bool backwards = false;
    for (std::size_t i = 1; i < big.data.runs.size(); ++i)
        backwards = backwards || big.data.runs[i].lcn < big.data.runs[i - 1].lcn;
    EXPECT_TRUE(backwards) << "no run placed before its predecessor";
}

} // namespace
