/*
 * Checks how FAT boot sectors are read, judged, laid out anew and written. Volumes made by
 * mkfs.fat serve as the reference: GetBPBX and PutBPBX must give their sectors back unchanged, and
 * ReadBiosParameterBlock must find their type and areas. Hand-made sectors cover the odd and
 * refused cases. chooseFatLayout is held to the limits of each FAT kind. At the end init_dst_bpbx
 * lays out whole volumes, which fsck.fat and mcopy must accept.
 */
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include "EngineErrorFixture.h"
#include "LogFilesSupport.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

int run(const std::string& command)
{
    // The redirection binds to the last command of a pipeline, and the status is that command's as
    // well: for "mtype | cmp" it is the result of cmp.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The tool's exit status; its output goes to the test log when it fails.
int tool(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char line[256];
    // Reads to the end of the output before closing the pipe, so the tool can finish writing and
    // its real exit status is returned.
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    const int status = pclose(pipe);
    if (status != 0)
        std::fprintf(stderr, "%s:\n%s\n", command.c_str(), output.c_str());
    return status;
}

Bytes readSectors(const std::string& path, std::uint64_t sector, std::size_t count)
{
    // The result has count * 512 bytes in each case; what a short or failed read does not fill
    // stays zero.
    Bytes bytes(count * 512);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(sector * 512));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeSectors(const std::string& path, std::uint64_t sector, const Bytes& bytes)
{
    // Opening for both reading and writing keeps the rest of the image; output mode alone would
    // truncate it. The file must already exist.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(sector * 512));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A volume for mkfs.fat and what its boot sector must then say. The options have to agree with
// fatBits and label, and the label is padded with blanks to 11 characters.
struct MadeVolume {
    const char* name;
    int fatBits;
    int megabytes;
    const char* options;
    const char* label;
};

const MadeVolume kVolumes[] = {
    {"fat12", 12, 4, "-F 12 -n TWELVE -i 12345678", "TWELVE     "},
    {"fat16", 16, 64, "-F 16 -n SIXTEEN -i 0BADF00D", "SIXTEEN    "},
    {"fat32", 32, 300, "-F 32 -n THIRTYTWO -i CAFEBABE", "THIRTYTWO  "},
};

class FatGeometryTest : public EngineErrorFixture {
protected:
    // Returns the path of the formatted image, or an empty string when truncate or mkfs.fat fails.
    // The path depends on the name alone, so making the same volume twice in a test formats the
    // same file again.
    std::string make(const MadeVolume& v)
    {
        const std::string path = folder_.file(std::string(v.name) + ".img");
        if (run("truncate -s " + std::to_string(v.megabytes) + "M " + path) != 0 ||
            run(std::string("mkfs.fat ") + v.options + " " + path) != 0)
            return {};
        return path;
    }
    TempFolder folder_{"tovrafat"};
};

TEST_F(FatGeometryTest, BootSectorsOfMkfsAreReadAndWrittenBackUnchanged)
{
    for (const MadeVolume& v : kVolumes) {
        SCOPED_TRACE(v.name);
        const std::string path = make(v);
        ASSERT_FALSE(path.empty());
        const Bytes sector = readSectors(path, 0, 1);
        BPBX b;
        GetBPBX(b, sector.data());
        EXPECT_EQ(b.isFat32, v.fatBits == 32 ? 1 : 0);
        EXPECT_EQ(b.bytesPerSector, 512);
        EXPECT_EQ(b.numberOfFats, 2);
        // One MiB is 2048 sectors. mkfs.fat may leave a few unused at the end: for 4 MiB a count
        // above 8160 and up to 8192 passes.
        EXPECT_LE(b.totalSectors, static_cast<std::uint32_t>(v.megabytes) * 2048);
        EXPECT_GT(b.totalSectors, static_cast<std::uint32_t>(v.megabytes) * 2040);
        EXPECT_EQ(b.bootSignature, 0x29);
        EXPECT_EQ(b.ntLoader, 0);
        EXPECT_STREQ(b.volumeLabel, v.label);
        EXPECT_EQ(std::string(b.fileSystemType, 5), "FAT" + std::to_string(v.fatBits));
        if (v.fatBits == 32) {
            EXPECT_EQ(b.rootCluster, 2u);
            EXPECT_EQ(b.fsInfoSector, 1);
            EXPECT_EQ(b.backupBootSector, 6);
            EXPECT_EQ(b.volumeId, 0xCAFEBABEu);
        }

        Bytes copy = sector;
        // Overwrites the parameter block, bytes 11 to 89 on FAT32 and 11 to 61 otherwise. A byte
        // that PutBPBX fails to write back keeps 0xEE and shows up in the comparison.
        std::memset(copy.data() + 11, 0xEE, v.fatBits == 32 ? 79 : 51);
        PutBPBX(b, copy.data());
        for (std::size_t i = 0; i < copy.size(); ++i)
            EXPECT_EQ(copy[i], sector[i]) << i;

        FatPartInfo info;
        std::uint64_t gflags = 0;
        // The FAT12 volume goes in under the FAT16 id 0x06 too, so its type has to be found from
        // the boot sector.
        std::uint8_t id = v.fatBits == 32 ? 0x0C : 0x06;
        const FatSourceCheck check = ReadBiosParameterBlock(info, sector.data(), 2048, b.totalSectors, gflags, id, Fat12Overflow::ReadAsFat16);
        EXPECT_EQ(check.result, 0);
        EXPECT_EQ(info.FatType, v.fatBits);
        EXPECT_EQ(gflags & CF_FAT32, v.fatBits == 32 ? CF_FAT32 : v.fatBits == 16 ? CF_FAT16 : CF_FAT12);
        EXPECT_EQ(info.root_sector, b.reservedSectors + 2ull * b.sectorsPerFat);
        // The division drops sectors at the end that do not make a whole cluster.
        EXPECT_EQ(info.clusters, (b.totalSectors - info.data_sector) / b.sectorsPerCluster);

        // The estimate of used entries: the two reserved ones, plus the FAT32 root.
        const Bytes fat = readSectors(path, b.reservedSectors, b.sectorsPerFat);
        EXPECT_EQ(countUsedFatEntries(info.FatType, fat.data(), fat.size(), info.clusters),
                  v.fatBits == 32 ? 3u : 2u);
    }
}

TEST_F(FatGeometryTest, OddBootSectors)
{
    // Little-endian fields: 512 bytes per sector, 1 reserved sector, 2 FATs and 512 root entries.
    // The 16-bit sector count is zero, so the 32-bit one at byte 32 counts: 0x500000.
    Bytes sector(512, 0);
    sector[11] = 0x00;
    sector[12] = 0x02;
    sector[13] = 128;
    sector[14] = 1;
    sector[16] = 2;
    sector[17] = 0x00;
    sector[18] = 0x02;
    sector[22] = 0x00; // FAT32-looking, but byte 38 says FAT16
    sector[32] = 0x00;
    sector[33] = 0x00;
    sector[34] = 0x50;
    sector[38] = 0x80;
    sector[36] = 0x40;
    BPBX b;
    GetBPBX(b, sector.data());
    EXPECT_EQ(b.isFat32, 0);
    EXPECT_EQ(b.ntLoader, 1);
    EXPECT_EQ(b.totalSectors, 0x500000u);

    // With 128 sectors per cluster the loader flag was set without a loader name. From here on the
    // cluster size no longer sets it, and the name alone decides.
    sector[13] = 8;
    // The loader's name anywhere in the sector but its last five bytes.
    for (const auto& [name, at, named] : {std::tuple{"NTLDR", 300, 1}, std::tuple{"CMLDR", 450, 1},
                                          std::tuple{"CMLDR", 506, 1}, std::tuple{"NTLDR", 507, 0}}) {
        // A fresh copy for each case, so that the name placed before does not remain. At 506 the
        // name ends at byte 510 and is found; at 507 it fills the last five bytes and is not.
        Bytes named_sector = sector;
        std::memcpy(named_sector.data() + at, name, 5);
        GetBPBX(b, named_sector.data());
        EXPECT_EQ(b.ntLoader, named) << name << " at " << at;
    }
    GetBPBX(b, sector.data());
    EXPECT_EQ(b.ntLoader, 0);

    FatPartInfo info;
    std::uint64_t gflags = 0;
    std::uint8_t id = 6;
    Bytes ntfs(512, 0);
    // The lower-case name at byte 3 is enough to report NTFS, even with all the FAT fields zero.
    std::memcpy(ntfs.data() + 3, "ntfs", 4);
    EXPECT_TRUE(ReadBiosParameterBlock(info, ntfs.data(), 0, 100, gflags, id, Fat12Overflow::ReadAsFat16).ntfs);

    // Sector size, a zero cluster size with reserved sectors, a data area past the end.
    Bytes bad = sector;
    // Makes the sector size 0x0300, or 768 bytes.
    bad[12] = 0x03;
    EXPECT_EQ(ReadBiosParameterBlock(info, bad.data(), 0, 100, gflags, id, Fat12Overflow::ReadAsFat16).result, -1);
    bad = sector;
    bad[13] = 0;
    EXPECT_EQ(ReadBiosParameterBlock(info, bad.data(), 0, 100, gflags, id, Fat12Overflow::ReadAsFat16).result, -1);
    bad = sector;
    // 65535 sectors per FAT put the data area at 1 + 2 * 65535 + 32 = 131103, far past the 100
    // sectors set below.
    bad[22] = 0xFF;
    bad[23] = 0xFF;
    bad[32] = 100;
    bad[34] = 0;
    EXPECT_EQ(ReadBiosParameterBlock(info, bad.data(), 0, 100, gflags, id, Fat12Overflow::ReadAsFat16).result, -1);
}

// Stands in for the user: gives the same answer to each question and records the message ids and
// the last default offered.
class Fat12Answers : public QuestionCallback {
public:
    explicit Fat12Answers(bool yes) : yes_(yes) {}
    bool canAsk() const override { return true; }
    bool askYesNo(const char*, std::uint32_t messageId, bool defaultYes, int, int, int) override
    {
        asked.push_back(messageId);
        defaultAnswer = defaultYes;
        return yes_;
    }
    std::vector<std::uint32_t> asked;
    bool defaultAnswer = false;

private:
    bool yes_;
};

// A volume typed FAT12 with too many clusters is read as FAT16 unasked, on
// the user's yes, or refused; a FAT12 entry of FAT12 size is never asked about.
TEST_F(FatGeometryTest, TypedFat12WithTooManyClusters)
{
    struct Case {
        const char* name;
        Fat12Overflow overflow;
        bool yes;
        bool asked;
        bool fat16;
    };
    // The answer matters under Ask alone. "refused" would answer yes, which shows that the
    // question is not put, and "unasked" would answer no.
    const Case cases[] = {
        {"unasked", Fat12Overflow::ReadAsFat16, false, false, true},
        {"answered yes", Fat12Overflow::Ask, true, true, true},
        {"answered no", Fat12Overflow::Ask, false, true, false},
        {"refused", Fat12Overflow::Refuse, true, false, false},
    };
    // The boot sector of the 64 MiB FAT16 volume, which the loop presents under the FAT12 id 0x01.
    Bytes sector = readSectors(make(kVolumes[1]), 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatPartInfo info;
        // The flags and the id are passed by reference and the id may be rewritten, so each case
        // starts with new ones.
        std::uint64_t gflags = CF_FAT12;
        std::uint8_t id = 0x01;
        Fat12Answers answers(c.yes);
        QuestionCallback* before = installQuestionCallback(&answers);
        int error = 0;
        try {
            // On a refusal the call throws and this check is not reached. When FAT16 is assumed,
            // askFat16 is set even if nobody was asked.
            EXPECT_TRUE(ReadBiosParameterBlock(info, sector.data(), 0, 131072, gflags, id, c.overflow).askFat16);
        } catch (const GError& e) {
            error = e.getId();
        }
        // Runs after a return and after a GError alike. The callback points to a local object, so
        // the former one must be back before the loop body ends.
        installQuestionCallback(before);
        EXPECT_EQ(answers.asked, c.asked ? std::vector<std::uint32_t>{QUESTION_PARTITION_TYPED_AS_FAT12_ASSUME_16}
                                         : std::vector<std::uint32_t>{});
        if (c.asked) {
            EXPECT_TRUE(answers.defaultAnswer);
        }
        EXPECT_EQ(error, c.fat16 ? 0 : static_cast<int>(ERROR_FAT12_TOO_MANY_CLUSTERS));
        // The id becomes 6 when the volume is taken as FAT16 and stays 1 when the call fails.
        EXPECT_EQ(id, c.fat16 ? 6 : 1);
        if (c.fat16) {
            EXPECT_EQ(info.FatType, 16);
        }
    }
    // A real FAT12 volume under id 0x01 is no question.
    Bytes small = readSectors(make(kVolumes[0]), 0, 1);
    FatPartInfo info;
    std::uint64_t gflags = 0;
    std::uint8_t id = 0x01;
    Fat12Answers answers(false);
    QuestionCallback* before = installQuestionCallback(&answers);
    const FatSourceCheck check = ReadBiosParameterBlock(info, small.data(), 0, 131072, gflags, id, Fat12Overflow::Ask);
    installQuestionCallback(before);
    EXPECT_FALSE(check.askFat16);
    EXPECT_TRUE(answers.asked.empty());
}

TEST_F(FatGeometryTest, DestinationClusterSizes)
{
    struct Case {
        FatKind kind;
        std::uint64_t sectors;
        bool large64k;
        std::uint32_t spc;
    };
    // Pairs on both sides of a limit: 32680 sectors still get 2 per cluster, 32681 get 4. At
    // 0x500000 sectors, clusters of 64 would make 81920, more than FAT16 allows, so the volume
    // ends before its partition; with 64 KiB clusters permitted it takes 128 and about 40960
    // clusters.
    const Case cases[] = {
        {FatKind::Fat12, 8192, false, 8},           {FatKind::Fat16, 32680, false, 2},
        {FatKind::Fat16, 32681, false, 4},          {FatKind::Fat16, 0x200000, false, 32},
        {FatKind::Fat16, 0x500000, false, 64},      {FatKind::Fat16, 0x500000, true, 128},
        {FatKind::Fat16, 0x400000, true, 64},       {FatKind::Fat32, 0x20000, false, 1},
        {FatKind::Fat32, 0x4000000, false, 32},     {FatKind::Fat32, 0x4000001, false, 64},
        {FatKind::Fat32, 0x1000000, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.sectors);
        const FatLayoutChoice choice = chooseFatLayout(c.kind, c.sectors, c.large64k);
        EXPECT_EQ(choice.sectorsPerCluster, c.spc);
        EXPECT_LE(choice.totalSectors, c.sectors);
        const std::uint64_t system = choice.reservedSectors + 2ull * choice.sectorsPerFat + choice.rootSectors;
        // The volume ends with its last whole cluster; leftover sectors of the partition are not
        // counted.
        EXPECT_EQ(choice.totalSectors, system + choice.clusters * choice.sectorsPerCluster);
        // The FAT describes every cluster.
        const int bits = static_cast<int>(c.kind);
        // The first two FAT entries belong to no cluster. One FAT16 sector holds 256 entries and
        // so describes 254 clusters.
        EXPECT_GE(512ull * 8 * choice.sectorsPerFat / bits - 2, choice.clusters);
        if (c.kind == FatKind::Fat32) {
            // The data area starts at a multiple of 8 sectors. The reserved area takes up the
            // padding, up to 7 sectors on top of its 32.
            EXPECT_EQ(system % 8, 0u);
            EXPECT_GE(choice.reservedSectors, 32u);
            EXPECT_LE(choice.reservedSectors, 39u);
        }
        if (c.kind == FatKind::Fat16) {
            EXPECT_LE(choice.clusters, 65518u);
        }
        // The estimate works from the partition id. Its cluster size must agree with the layout,
        // while its system area may be larger but not smaller.
        const auto estimate = calculateFATClusterSize(c.kind == FatKind::Fat32 ? 0x0C : c.kind == FatKind::Fat16 ? 0x06 : 0x01,
                                                      0, c.sectors, c.large64k);
        ASSERT_TRUE(estimate.has_value());
        EXPECT_EQ(estimate->sectorsPerCluster, c.spc);
        EXPECT_GE(estimate->systemSectors, system);
    }
    // Too few clusters for the kind asked: laid out as the next smaller one,
    // with that kind's cluster size.
    EXPECT_EQ(chooseFatLayout(FatKind::Fat16, 6144, false).kind, FatKind::Fat12);
    EXPECT_EQ(chooseFatLayout(FatKind::Fat16, 16384, false).kind, FatKind::Fat16);
    // A FAT32 takes the largest smaller cluster size that keeps 65525
    // clusters; FAT16 only where 512-byte clusters cannot.
    struct Small {
        std::uint64_t sectors;
        FatKind kind;
        std::uint32_t spc;
    };
    // 65525 clusters of one sector need 32 + 2 * 512 + 65525 = 66581 sectors, so 66000 become
    // FAT16 and 67584 remain FAT32. At 204800 sectors, clusters of 4 would give at most 51200,
    // hence 2.
    for (const Small& c : {Small{53248, FatKind::Fat16, 4}, Small{66000, FatKind::Fat16, 4},
                           Small{67584, FatKind::Fat32, 1}, Small{135168, FatKind::Fat32, 2},
                           Small{0x40001, FatKind::Fat32, 2}, Small{0x80001, FatKind::Fat32, 4},
                           Small{204800, FatKind::Fat32, 2}}) {
        const FatLayoutChoice small = chooseFatLayout(FatKind::Fat32, c.sectors, false);
        EXPECT_EQ(small.kind, c.kind) << c.sectors;
        EXPECT_EQ(small.sectorsPerCluster, c.spc) << c.sectors;
        EXPECT_GE(small.clusters, c.kind == FatKind::Fat32 ? 65525u : 4085u) << c.sectors;
        EXPECT_EQ(calculateFATClusterSize(0x0C, 0, c.sectors, false)->sectorsPerCluster, small.sectorsPerCluster);
    }
    EXPECT_EQ(chooseFatLayout(FatKind::Fat32, 6144, false).kind, FatKind::Fat12);
    EXPECT_EQ(chooseFatLayout(FatKind::Fat32, 0x40000, false).kind, FatKind::Fat32);
    EXPECT_GE(chooseFatLayout(FatKind::Fat32, 0x40000, false).clusters, 65525u);
    // An id that is not a FAT type, such as 0x83 or 0xEF, leaves the choice to the flags; without
    // a flag there is no FAT kind. 0x1C says FAT32 by itself.
    EXPECT_EQ(destinationFatKind(0x83, CF_FAT16), FatKind::Fat16);
    EXPECT_EQ(destinationFatKind(0xEF, CF_FAT32), FatKind::Fat32);
    EXPECT_EQ(destinationFatKind(0x83, 0), FatKind::None);
    EXPECT_EQ(destinationFatKind(0x1C, 0), FatKind::Fat32);
    EXPECT_FALSE(calculateFATClusterSize(0x07, 0, 1000, false).has_value());
}

// A FAT12 fills its partition up to what 4084 clusters of 32 KiB describe:
// 4 KiB clusters while they are enough, larger ones beyond, with every area
// whole sectors of the disk (a FAT of two 4096-byte sectors where one is
// too small).
TEST_F(FatGeometryTest, Fat12TakesLargerClustersToFillItsPartition)
{
    struct Case {
        std::uint64_t sectors; // 512-byte units
        std::uint32_t units;   // of a disk sector
        std::uint32_t spc;
    };
    // With 98304 sectors, clusters of 16 would come to 6144, over the limit of 4084, while 32
    // gives at most 3072. At 245760 even 32 is too small, so 64 is chosen.
    const Case cases[] = {
        {8192, 1, 8},   {32713, 1, 16}, {24576, 8, 8},  {28672, 8, 8},
        {36864, 8, 16}, {65536, 8, 32}, {98304, 8, 32}, {245760, 8, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " in units of " << c.units);
        const FatLayoutChoice choice = chooseFatLayout(FatKind::Fat12, c.sectors, false, c.units);
        EXPECT_EQ(choice.kind, FatKind::Fat12);
        EXPECT_EQ(choice.sectorsPerCluster, c.spc);
        EXPECT_LE(choice.clusters, 4084u);
        EXPECT_LE(choice.totalSectors, c.sectors);
        // Less than one cluster plus one disk sector may stay unused: under 40 sectors for
        // clusters of 32 on a disk with 4096-byte sectors.
        EXPECT_LT(c.sectors - choice.totalSectors, std::uint64_t{c.spc} + c.units) << "the partition is not filled";
        EXPECT_GE(512ull * 8 * choice.sectorsPerFat / 12 - 2, choice.clusters);
        for (const std::uint64_t count : {std::uint64_t{choice.sectorsPerCluster}, std::uint64_t{choice.sectorsPerFat},
                                          std::uint64_t{choice.reservedSectors}, choice.totalSectors})
            EXPECT_EQ(count % c.units, 0u);
    }
}

TEST_F(FatGeometryTest, GeometryBeyondTheBlockIsRefused)
{
    BPBX source;
    // 2^34 sectors do not fit the 32-bit sector count of the block, and 36 sectors are too few for
    // a volume. Both must raise the error before dst gets a type.
    for (auto [kind, sectors] : {std::pair{FatKind::Fat32, std::uint64_t{1} << 34},
                                 std::pair{FatKind::Fat16, std::uint64_t{36}}}) {
        FatPartInfo dst;
        try {
            init_dst_bpbx(dst, source, kind, 2048, sectors, 63, 255, 2048, false);
            ADD_FAILURE() << sectors;
        } catch (const GError& error) {
            EXPECT_EQ(error.getId(), static_cast<int>(ERROR_FAT_GEOMETRY_OUT_OF_RANGE));
        }
        EXPECT_EQ(dst.FatType, 0);
    }
}

// A destination block written over a formatted volume of another kind,
// with empty FATs, passes fsck.fat and takes files.
TEST_F(FatGeometryTest, DestinationBlocksMakeVolumesThatFsckAccepts)
{
    struct Case {
        FatKind kind;
        const MadeVolume* sourceVolume;
        int megabytes;
    };
    const Case cases[] = {
        {FatKind::Fat12, &kVolumes[1], 8},
        {FatKind::Fat16, &kVolumes[2], 100},
        {FatKind::Fat32, &kVolumes[1], 260},
        {FatKind::Fat16, &kVolumes[0], 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.megabytes);
        const Bytes sourceSector = readSectors(make(*c.sourceVolume), 0, 1);
        BPBX source;
        GetBPBX(source, sourceSector.data());

        const std::string path = folder_.file("dst.img");
        // All cases use the same file. truncate would keep the contents of the case before, and
        // the steps below rely on everything not written being zero.
        std::remove(path.c_str());
        ASSERT_EQ(run("truncate -s " + std::to_string(c.megabytes) + "M " + path), 0);
        const std::uint64_t sectors = static_cast<std::uint64_t>(c.megabytes) * 2048;
        FatPartInfo dst;
        init_dst_bpbx(dst, source, c.kind, 0, sectors, 63, 255, 0, false);
        // 3 MiB have too few clusters for FAT16, so that request is laid out as FAT12.
        ASSERT_EQ(dst.FatType, static_cast<int>(c.kind == FatKind::Fat16 && c.megabytes < 8 ? FatKind::Fat12 : c.kind));
        EXPECT_EQ(dst.bpbx.volumeId, source.volumeId);
        EXPECT_EQ(std::memcmp(dst.bpbx.volumeLabel, source.volumeLabel, 11), 0);

        // Starts from the source's sector so that the boot code and the end signature stay;
        // PutBPBX replaces the parameter block.
        Bytes boot = sourceSector;
        PutBPBX(dst.bpbx, boot.data());
        writeSectors(path, 0, boot);
        Bytes fat(512, 0);
        const FatKind made = static_cast<FatKind>(dst.FatType);
        const std::uint32_t eoc = made == FatKind::Fat12 ? 0xFFF : c.kind == FatKind::Fat16 ? 0xFFFF : 0x0FFFFFFF;
        const int entryBytes = c.kind == FatKind::Fat32 ? 4 : 2;
        if (made == FatKind::Fat12) {
            // Two packed 12-bit entries, 0xFF8 and 0xFFF, in three bytes.
            fat[0] = 0xF8;
            fat[1] = 0xFF;
            fat[2] = 0xFF;
        } else {
            // Entry 0 ends in the media byte 0xF8 (0xFFF8 on FAT16) and entry 1 is an end mark.
            // FAT32 needs a third entry because its root directory occupies cluster 2 as a chain
            // of one.
            for (int e = 0; e < (c.kind == FatKind::Fat32 ? 3 : 2); ++e)
                for (int k = 0; k < entryBytes; ++k)
                    fat[e * entryBytes + k] = static_cast<std::uint8_t>((e == 0 ? (eoc & ~0xFFu) | 0xF8 : eoc) >> (8 * k));
        }
        // Both FAT copies must be equal, or fsck.fat reports a difference.
        for (int copy = 0; copy < 2; ++copy)
            writeSectors(path, dst.bpbx.reservedSectors + static_cast<std::uint64_t>(copy) * dst.bpbx.sectorsPerFat, fat);
        if (c.kind == FatKind::Fat32) {
            // FAT32 also has a copy of the boot sector at 6 and an information sector at 1, itself
            // copied to 7.
            writeSectors(path, 6, boot);
            Bytes info(512, 0);
            std::memcpy(info.data(), "RRaA", 4);
            std::memcpy(info.data() + 484, "rrAa", 4);
            // The root directory uses one cluster, so one less than all are free, and the search
            // for a free one begins at cluster 3.
            const std::uint32_t freeCount = static_cast<std::uint32_t>(dst.clusters - 1);
            std::memcpy(info.data() + 488, &freeCount, 4);
            const std::uint32_t next = 3;
            std::memcpy(info.data() + 492, &next, 4);
            info[510] = 0x55;
            info[511] = 0xAA;
            writeSectors(path, 1, info);
            writeSectors(path, 7, info);
        }
        // The label's root-directory entry, which the rebuild writes.
        Bytes root(dst.ClusterSize, 0);
        std::memcpy(root.data(), dst.bpbx.volumeLabel, 11);
        root[11] = 0x08;
        // The FAT32 root is cluster 2, the first of the data area; the other kinds have a fixed
        // root area in front of the data.
        writeSectors(path, c.kind == FatKind::Fat32 ? dst.data_sector : dst.root_sector, root);
        EXPECT_EQ(tool("fsck.fat -n " + path), 0);
        const std::string file = folder_.file("payload");
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // The i / 311 term shifts the pattern, which would otherwise repeat every 256 bytes
            // and hide clusters stored in the wrong order. The block closes the file before mcopy
            // reads it.
            for (int i = 0; i < 100000; ++i)
                out.put(static_cast<char>(i * 7 + i / 311));
        }
        EXPECT_EQ(run("mcopy -i " + path + " " + file + " ::/PAYLOAD.BIN"), 0);
        EXPECT_EQ(tool("fsck.fat -n " + path), 0);
        EXPECT_EQ(run("mtype -i " + path + " ::/PAYLOAD.BIN | cmp - " + file), 0);
        // The FAT now shows the file's clusters.
        const Bytes firstFat = readSectors(path, dst.bpbx.reservedSectors, dst.bpbx.sectorsPerFat);
        // Rounded up to whole clusters: with 4096-byte clusters, 100000 bytes take 25.
        const std::uint64_t fileClusters = (100000 + dst.ClusterSize - 1) / dst.ClusterSize;
        EXPECT_EQ(countUsedFatEntries(dst.FatType, firstFat.data(), firstFat.size(), dst.clusters),
                  (c.kind == FatKind::Fat32 ? 3u : 2u) + fileClusters);
    }
}

} // namespace
} // namespace Tovra::Testing
