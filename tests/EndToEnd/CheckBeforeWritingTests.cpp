// What a run can know before it writes, as a user meets it: an image with a
// span file missing or cut short, an image whose header, drive data, frame,
// boot tracks or partition headers the image's check refuses, and a disk
// with more logical partitions than can be numbered, are refused with their
// message before the destination's first sector is written.
#include "ImagingRun.h"

#include <algorithm>
#include <cctype>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// ---------------------------------------------------------------------------
// Spans

enum class SpanFault { MiddleMissing, LastMissing, MiddleCut, LastCut };

struct SpanCase {
    const char* name;
    SpanFault fault;
    const char* compression = nullptr; // a switch such as "-z1", or none
};

void PrintTo(const SpanCase& c, std::ostream* out)
{
    *out << c.name;
}

class IncompleteSpans : public MbrSourceRun, public ::testing::WithParamInterface<SpanCase> {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        // The destination holds the source's table, so that a partition
        // restore has its partition.
        if (!IsSkipped())
            makeDestination(true);
    }
};

TEST_P(IncompleteSpans, RestoreIsRefusedBeforeAnySectorIsWritten)
{
    const SpanCase& c = GetParam();
    std::vector<std::string> capture = {"-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"};
    if (c.compression != nullptr)
        capture.insert(capture.begin(), c.compression);
    ProgramResult result = program(capture);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> names = spans("a");
    const bool middleFault = c.fault == SpanFault::MiddleMissing || c.fault == SpanFault::MiddleCut;
    ASSERT_GE(names.size(), middleFault ? 3u : 2u) << "too few spans";
    const std::string middle = names[1];
    const std::string last = names.back();
    std::string named; // the file the message must name
    std::string text;  // and a part of its text
    switch (c.fault) {
    case SpanFault::MiddleMissing:
        fs::remove(path(middle));
        named = middle;
        text = "Cannot open spanned file";
        break;
    case SpanFault::LastMissing:
        fs::remove(path(last));
        named = names[names.size() - 2];
        text = "ends before the image does";
        break;
    case SpanFault::MiddleCut:
        fs::resize_file(path(middle), fs::file_size(path(middle)) / 2);
        named = middle;
        text = "ends before the image does";
        break;
    case SpanFault::LastCut:
        fs::resize_file(path(last), fs::file_size(path(last)) / 2);
        named = last;
        text = "ends before the image does";
        break;
    }
    const std::string before = sha256(path("destination.img"));
    for (const char* run : {"-clone,mode=load,src=C:\\a.tov,dst=2", "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1"}) {
        result = program({run});
        EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
        EXPECT_NE(result.output.find(text), std::string::npos) << run << '\n' << result.output;
        EXPECT_NE(lower(result.output).find(lower(named)), std::string::npos) << run << '\n' << result.output;
        EXPECT_EQ(sha256(path("destination.img")), before) << run << ": the destination was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, IncompleteSpans,
                         ::testing::Values(SpanCase{"MiddleSpanMissing", SpanFault::MiddleMissing},
                                           SpanCase{"LastSpanMissing", SpanFault::LastMissing},
                                           SpanCase{"MiddleSpanCutShort", SpanFault::MiddleCut},
                                           SpanCase{"LastSpanCutShort", SpanFault::LastCut},
                                           // Compressed: a cut record is the cut file, not a
                                           // decompression error.
                                           SpanCase{"CompressedLastSpanCutShort", SpanFault::LastCut, "-z1"},
                                           SpanCase{"HighlyCompressedLastSpanCutShort", SpanFault::LastCut, "-z5"}),
                         [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged images

std::uint64_t littleEndian(const std::string& data, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// Where the partitions' headers lie: the header magic, a partition type and
// the image header's time stamp.
std::vector<std::size_t> partitionHeaders(const std::string& image)
{
    std::vector<std::size_t> found;
    const std::string stamp = image.substr(4, 4);
    for (std::size_t at = image.find("\xFE\xEF", 512); at != std::string::npos && at + 512 <= image.size();
         at = image.find("\xFE\xEF", at + 1))
        if (image[at + 2] >= 2 && image[at + 2] <= 5 && image.compare(at + 4, 4, stamp) == 0)
            found.push_back(at);
    return found;
}

constexpr std::size_t kEndRecord = 34;

struct DamageCase {
    const char* name;
    // Damages the image; false when the image has no such structure.
    bool (*damage)(std::string& image);
    const char* message;
    // A restore of the first partition alone reads what was damaged.
    bool firstPartition;
    // Its message, when not the disk restore's.
    const char* partitionMessage = nullptr;
    // Captured with compression (-z1).
    bool compressed = false;
};

constexpr const char* kOutside = "End record points outside the image";

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

bool setDriveDataSize(std::string& image, std::uint64_t size)
{
    putLittleEndian(image, 0x42, size, 4);
    return true;
}

// Distance k (0 span table, 1 drive-data copy, 2 index) of the end record.
bool setEndDistance(std::string& image, std::size_t k, std::uint64_t distance)
{
    if (image.size() < kEndRecord || image[image.size() - kEndRecord] != 35)
        return false;
    putLittleEndian(image, image.size() - kEndRecord + 10 + 8 * k, distance, 8);
    return true;
}

// Byte at of the first (or the last) partition header.
bool setHeaderByte(std::string& image, bool last, std::size_t at, char value)
{
    const std::vector<std::size_t> headers = partitionHeaders(image);
    if (headers.size() < 2)
        return false;
    image[(last ? headers.back() : headers.front()) + at] = value;
    return true;
}

// Byte at of the first boot-track record's head.
bool setBootTrackHead(std::string& image, std::size_t at, char value)
{
    const std::size_t head = 512 + littleEndian(image, 0x42, 4);
    if (image.size() < head + 10 || image[head] != 6 || image[head + 1] != 8)
        return false;
    image[head + at] = value;
    return true;
}

const DamageCase kDamageCases[] = {
    {"DriveDataSizeZero", [](std::string& i) { return setDriveDataSize(i, 0); }, "Not a valid image file", true},
    {"DriveDataSizeAboveLimit", [](std::string& i) { return setDriveDataSize(i, 0x8CC01); }, "Not a valid image file",
     true},
    {"DriveDataSizeAtLimit", [](std::string& i) { return setDriveDataSize(i, 0x8CC00); }, "Not a valid image file",
     true},
    {"DriveDataSizeAllOnes", [](std::string& i) { return setDriveDataSize(i, 0xFFFFFFFF); }, "Not a valid image file",
     true},
    {"DriveDataSizeOneSectorShort", [](std::string& i) { return setDriveDataSize(i, littleEndian(i, 0x42, 4) - 512); },
     "Not a valid image file", true},
    {"DriveDataSizeOneSectorLong", [](std::string& i) { return setDriveDataSize(i, littleEndian(i, 0x42, 4) + 512); },
     "Not a valid image file", true},
    {"EndRecordDriveDataDistanceZero", [](std::string& i) { return setEndDistance(i, 1, 0); }, kOutside, true},
    {"EndRecordDriveDataDistanceHuge", [](std::string& i) { return setEndDistance(i, 1, 1ull << 62); }, kOutside, true},
    {"EndRecordIndexDistanceHuge", [](std::string& i) { return setEndDistance(i, 2, ~0ull); }, kOutside, true},
    {"EndRecordSpanTableDistanceHuge", [](std::string& i) { return setEndDistance(i, 0, 1ull << 40); }, kOutside, true},
    {"EndRecordMissing", [](std::string& i) { return setEndDistance(i, 0, 0) && (i[i.size() - kEndRecord] = 0, true); },
     "No end record at the end of the image", true},
    {"BootTrackHeadType", [](std::string& i) { return setBootTrackHead(i, 0, 7); },
     "No boot track record, found type 7 instead", true},
    {"BootTrackLengthHuge", [](std::string& i) { return setBootTrackHead(i, 9, '\xFF'); },
     "Image file corrupt: [170]", true},
    // Compressed, the track's part carries its own length: the head's must
    // still be the track's.
    {"CompressedBootTrackLengthOtherSectors",
     [](std::string& i) { return setBootTrackHead(i, 9, static_cast<char>(i[512 + littleEndian(i, 0x42, 4) + 9] ^ 2)); },
     "Image file corrupt: [363]", true, nullptr, true},
    {"CompressedBootTrackLengthNotSectors",
     [](std::string& i) { return setBootTrackHead(i, 8, static_cast<char>(i[512 + littleEndian(i, 0x42, 4) + 8] ^ 1)); },
     "Image file corrupt: [170]", true, nullptr, true},
    {"FirstPartitionHeaderMagic", [](std::string& i) { return setHeaderByte(i, false, 0, 0); },
     "Header of Tovra image file is corrupted", true},
    {"FirstPartitionHeaderTypeUnknown", [](std::string& i) { return setHeaderByte(i, false, 2, 7); },
     "Header of Tovra image file is corrupted", true},
    {"FirstPartitionHeaderTypeImage", [](std::string& i) { return setHeaderByte(i, false, 2, 1); }, "Bad Image Header",
     true},
    {"FirstPartitionHeaderCompressionOne", [](std::string& i) { return setHeaderByte(i, false, 3, 1); },
     "no longer supported", true},
    {"FirstPartitionHeaderCompressionHuge", [](std::string& i) { return setHeaderByte(i, false, 3, 19); },
     "Header of Tovra image file is corrupted", true},
    {"FirstPartitionHeaderReservedByte", [](std::string& i) { return setHeaderByte(i, false, 0x4A + 7, 1); },
     "Unknown image format: code 7", true},
    {"LastPartitionHeaderDriveDataSizeHuge", [](std::string& i) { return setHeaderByte(i, true, 0x45, '\x7F'); },
     "Header of Tovra image file is corrupted", false},
    {"LastPartitionHeaderFlag", [](std::string& i) { return setHeaderByte(i, true, 0x2B, 2); },
     "Header of Tovra image file is corrupted", false},
};

class DamagedImageRestore : public MbrSourceRun, public ::testing::WithParamInterface<DamageCase> {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (!IsSkipped())
            makeDestination(true);
    }
};

// The check refuses the image, and a restore of the disk (and, where it
// reads the damage, of its first partition) is refused with the check's
// message before the destination changes.
TEST_P(DamagedImageRestore, RestoreIsRefusedBeforeTheDestinationChanges)
{
    const DamageCase& c = GetParam();
    std::vector<std::string> capture = {"-IB", "-clone,mode=create,src=1,dst=C:\\a.tov"};
    if (c.compressed)
        capture.insert(capture.begin(), "-z1");
    ProgramResult result = program(capture);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string image = readFile(path("a.tov"));
    ASSERT_TRUE(c.damage(image)) << "the image has no such structure";
    writeFile(path("a.tov"), image);

    result = program({"-chkimg,C:\\a.tov"});
    EXPECT_NE(result.exitCode, 0) << "the check passed the damaged image\n" << result.output;
    const std::string checked = result.output;
    const std::string before = sha256(path("destination.img"));
    std::vector<std::pair<std::string, const char*>> runs = {{"-clone,mode=load,src=C:\\a.tov,dst=2", c.message}};
    if (c.firstPartition)
        runs.emplace_back("-clone,mode=pload,src=C:\\a.tov:1,dst=2:1",
                          c.partitionMessage != nullptr ? c.partitionMessage : c.message);
    for (const auto& [run, message] : runs) {
        result = program({run});
        EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << run << '\n' << result.output;
        EXPECT_EQ(sha256(path("destination.img")), before) << run << ": the destination was written\n"
                                                           << result.output << "\n-chkimg:\n"
                                                           << checked;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedImageRestore, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Logical partitions

constexpr std::uint64_t kExtendedStart = 2048;
constexpr std::uint64_t kLink = 128;    // sectors from one extended boot record to the next
constexpr std::uint64_t kLogical = 64;  // sectors of each logical partition

std::string tableEntry(std::uint8_t type, std::uint32_t start, std::uint32_t count)
{
    std::string entry(16, '\0');
    entry[1] = entry[5] = '\xFE';
    entry[2] = entry[3] = entry[6] = entry[7] = '\xFF';
    entry[4] = static_cast<char>(type);
    putLittleEndian(entry, 8, start, 4);
    putLittleEndian(entry, 12, count, 4);
    return entry;
}

// A disk of count logical partitions, each behind its own extended boot
// record (sfdisk makes no more than 60), each filled with its number.
void writeLogicalChain(const fs::path& disk, std::size_t count)
{
    std::string image((kExtendedStart + count * kLink + 2048) * kSector, '\0');
    auto sector = [&](std::uint64_t at, const std::string& first, const std::string& second) {
        std::string s(kSector, '\0');
        s.replace(446, 16, first);
        if (!second.empty())
            s.replace(462, 16, second);
        s[510] = '\x55';
        s[511] = '\xAA';
        image.replace(at * kSector, kSector, s);
    };
    sector(0, tableEntry(0x05, kExtendedStart, static_cast<std::uint32_t>(count * kLink)), {});
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t at = kExtendedStart + k * kLink;
        const std::string next =
            k + 1 < count ? tableEntry(0x05, static_cast<std::uint32_t>((k + 1) * kLink), kLink) : std::string();
        sector(at, tableEntry(0x83, 1, kLogical), next);
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((at + 1) * kSector), kLogical * kSector,
                    static_cast<char>(k & 0xFF));
    }
    writeFile(disk, image);
}

class ManyLogicalPartitions : public ImagingRun {};

// Each partition is numbered in one byte: a disk with more than 256 is
// refused, before anything is written, on every disk route.
TEST_F(ManyLogicalPartitions, DiskWithMoreThanCanBeNumberedIsRefusedBeforeAnythingIsWritten)
{
    writeLogicalChain(path("source.img"), 260);
    ASSERT_TRUE(shellOk("sfdisk -d " + quoted(path("source.img")) + " >/dev/null 2>&1"))
        << "sfdisk does not read the chain";
    // Room for every partition at a cylinder of its own: the layout fits.
    folder_.makeImage("destination.img", 2560ull << 20);
    describe({path("source.img").string(), path("destination.img").string()});
    const std::string before = contentDigest(path("destination.img"));
    for (const char* run : {"-clone,mode=copy,src=1,dst=2", "-clone,mode=create,src=1,dst=C:\\a.tov"}) {
        const ProgramResult result = program({run});
        EXPECT_EQ(result.exitCode, 1) << run << '\n' << result.output;
        EXPECT_NE(result.output.find("The source disk holds 260 partitions"), std::string::npos)
            << run << '\n' << result.output;
    }
    EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written";
    EXPECT_FALSE(fs::exists(path("a.tov"))) << "an image was left";
}

} // namespace
} // namespace Tovra::Testing
