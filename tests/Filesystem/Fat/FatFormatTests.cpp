// Volumes the engine formats (each FAT type, quick and full, over an image
// that held old bytes) pass fsck.fat and take a file in and back out through
// mtools; the FAT32 backup boot sectors match the originals.
#include "FatTestGraph.h"
#include "FilesystemTestDoubles.h"

#include "Filesystem/Fat/FatFormatFacet.h"
#include "Filesystem/Fat/FatFormatter.h"
#include "Filesystem/Fat/FatStandardFormatter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace FatTest;

// One row of the format matrix. The type picks the formatter, the megabytes set the size of the
// image file, and the name also becomes part of the test's name.
struct FatFormatCase {
    const char* name;
    std::uint64_t megabytes;
    int type;
    bool quick;
    // Looked for in minfo's disk type text; the fsck.fat output is judged by its exit code
    // instead.
    const char* fsckType;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct when a case fails.
void PrintTo(const FatFormatCase& c, std::ostream* out)
{
    *out << c.name;
}

// The sizes must suit the types: 40 MiB is 81920 sectors, which leaves enough 512-byte clusters to
// pass the 65525 that FAT32 needs. A smaller FAT32 row would be refused.
const FatFormatCase kCases[] = {
    {"fat12-full", 3, 12, false, "FAT12"},  {"fat12-quick", 3, 12, true, "FAT12"},
    {"fat16-full", 6, 16, false, "FAT16"},  {"fat16-quick", 6, 16, true, "FAT16"},
    {"fat32-full", 40, 32, false, "FAT32"}, {"fat32-quick", 40, 32, true, "FAT32"},
};

// Any type other than 12 and 16 falls through to FAT32, so a mistyped row would not be noticed
// here.
Fs::FatStandardFormatter standard(int type)
{
    return type == 12   ? Fs::FatStandardFormatter::fat12()
           : type == 16 ? Fs::FatStandardFormatter::fat16()
                        : Fs::FatStandardFormatter::fat32();
}

class FatFormat : public ::testing::TestWithParam<FatFormatCase> {};

TEST_P(FatFormat, TheNewVolumeIsCleanAndTakesFiles)
{
    const FatFormatCase& c = GetParam();
    DiskTest::TempFolder folder;
    const std::string image = folder.file("v.img");
    // An old filesystem of another type with a file, so a quick format has
    // stale FATs and directories to replace.
    const char* old = c.type == 12 ? "-F 16 -s 1" : c.type == 16 ? "-F 12" : "-F 16";
    // The sector size is pinned to 512 to agree with the volume opened below. The search for minfo
    // runs only after the image was made, and either failure skips the case.
    if (!makeFatImage(image, c.megabytes, std::string(old) + " -S 512") || !mtools("which minfo >/dev/null"))
        GTEST_SKIP() << "mkfs.fat or mtools is not available";
    {
        std::vector<std::uint8_t> bytes = readBytes(image);
        // Sector 0 keeps the old boot sector, while the rest of the first MiB gets non-zero junk
        // for the most part. The smallest image is 3 MiB, so the loop stays inside the buffer.
        for (std::size_t i = 512; i < 1024 * 1024; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        writeBytes(image, bytes);
    }

    const Fs::VolumeRef volume = FilesystemTest::imageVolume(image, 512);
    Fs::FilesystemStatus status;
    Fs::FatFormatParameters parameters;
    // Zero and null for the optional arguments leave the choice to the formatter. The parameters
    // must be filled before a FatFormatter is built from them.
    ASSERT_TRUE(
        standard(c.type).getFormatParameters(status, volume, u"data disk", 0, nullptr, 0, nullptr, 0, parameters));
    // The label is already upper case in the parameters, before anything is written.
    EXPECT_EQ(parameters.label, "DATA DISK");
    Fs::FatFormatter formatter(parameters);
    formatter.format(c.quick);

    const std::vector<std::uint8_t> bytes = readBytes(image);
    const Fs::FatBpb bpb(bytes.data());
    // The label field has 11 bytes and no terminator, so the length is passed along. "DATA DISK"
    // has 9 characters and is padded with two spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bpb.getVolumeLabel()), 11), "DATA DISK  ");
    if (c.type == 32) {
        // Sectors 0 to 2 are compared with sectors 6 to 8, so byte 0 pairs with byte 3072 and each
        // comparison covers one 512-byte sector.
        for (std::size_t sector = 0; sector < 3; ++sector)
            EXPECT_EQ(std::memcmp(bytes.data() + sector * 512, bytes.data() + (6 + sector) * 512, 512), 0)
                << "backup of sector " << sector;
    }
    // The shell appends the exit code to the text, so one string serves both for the check and for
    // the failure message. With -n fsck.fat repairs nothing, so it cannot hide a bad format.
    const std::string fsck = TestSupport::commandOutput("fsck.fat -n -v '" + image + "' 2>&1; echo rc=$?");
    EXPECT_NE(fsck.find("rc=0"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("Dirty bit"), std::string::npos) << fsck;

    // The closing quote is left out of the search text, so padding after the type name does not
    // matter.
    EXPECT_NE(mtoolsOutput("minfo -i '" + image + "' ::").find("disk type=\"" + std::string(c.fsckType)),
              std::string::npos);
    const std::string in = folder.file("in.bin");
    const std::string out = folder.file("out.bin");
    // 70000 bytes need 137 clusters of 512 bytes, so the copy has to follow a real chain through
    // the new FAT and not just one entry.
    writeBytes(in, DiskTest::pattern(70000, 3));
    ASSERT_TRUE(mtools("mcopy -i '" + image + "' '" + in + "' ::/IN.BIN"));
    EXPECT_NE(mtoolsOutput("mdir -i '" + image + "' ::/").find("DATA DISK"), std::string::npos);
    ASSERT_TRUE(mtools("mcopy -i '" + image + "' ::/IN.BIN '" + out + "'"));
    EXPECT_EQ(readBytes(out), readBytes(in));
    // Checked again because mtools has now allocated clusters and a directory entry in structures
    // the formatter wrote.
    const std::string after = TestSupport::commandOutput("fsck.fat -n '" + image + "' 2>&1; echo rc=$?");
    EXPECT_NE(after.find("rc=0"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(Types, FatFormat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FatFormatCase>& info) {
                             // GoogleTest does not accept a hyphen in a parameter name, so
                             // "fat12-full" becomes "fat12_full".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(FatFormatFacet, FormatsItsOwnTypeAndReportsThePartitionFormat)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("v.img");
    ASSERT_EQ(TestSupport::runQuiet("truncate -s 40M '" + image + "'"), 0);
    const Fs::VolumeRef volume = FilesystemTest::imageVolume(image, 512);
    Fs::Fat32FormatFacet facet;
    EXPECT_EQ(facet.getSupportedFormat(5), Fs::fsfFat32);
    EXPECT_EQ(facet.getBootCodeLength(), 1024u);
    Fs::FilesystemStatus status;
    std::uint64_t unused = 0;
    // Receives the bytes at the volume's end that the layout will not use; the value is held
    // against the finished boot sector further down.
    ASSERT_TRUE(facet.checkFormatPossible(status, volume, Fs::fsfFat32, 0, unused));
    // Starts at a value other than the expected 7, so the check below proves that format wrote it.
    std::int32_t partitionFormat = 1;
    // FAT16 is requested, yet the facet makes its own FAT32: the cluster count checked next is
    // beyond what FAT16 can hold.
    ASSERT_TRUE(facet.format(status, volume, Fs::fsfFat16, u"", 0, nullptr, 0, nullptr, 0, partitionFormat));
    EXPECT_EQ(partitionFormat, 7);
    const Fs::FatBpb bpb(readBytes(image).data());
    // Clusters of 1024 bytes would give at most 81920 / 2 = 40960, below the FAT32 minimum of
    // 65525. With 512 bytes, 1296 sectors remain in front of the data area.
    EXPECT_EQ(bpb.getDataClusterCount(), 80624u) << "only 512-byte clusters give enough";
    EXPECT_EQ(unused, (81920u - bpb.getTotalSectors()) * 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bpb.getVolumeLabel()), 11), "NO NAME    ");

    // A request that must fail with the given status. A cluster size of 0 leaves the choice to the
    // formatter, and a boot code length of 0 passes a null pointer.
    struct Refusal {
        int type;
        std::uint64_t megabytes;
        std::u16string label;
        std::uint64_t clusterSize;
        std::size_t bootCode;
        std::int32_t status;
    };
    // 3 MiB is enough for FAT16, so the last three rows fail for their label, cluster size or boot
    // code alone. 2 MiB is 4096 sectors, too few for 4085 clusters once the tables and root
    // directory are taken off.
    const Refusal refusals[] = {
        {16, 2, u"", 0, 0, Fs::FilesystemStatus::fsVolumeTooSmall},
        {16, 3, u"bad*name", 0, 0, Fs::FilesystemStatus::fsInvalidPath},
        {16, 3, u"", 256, 0, Fs::FilesystemStatus::fsInvalidClusterSize},
        {16, 3, u"", 0, 600, Fs::FilesystemStatus::fsNotSupported},
    };
    for (const Refusal& r : refusals) {
        const std::string small = folder.file("s.img");
        // truncate keeps the content of an existing file, so the old image goes first and each row
        // starts from zeros.
        std::remove(small.c_str());
        ASSERT_EQ(TestSupport::runQuiet("truncate -s " + std::to_string(r.megabytes) + "M '" + small + "'"), 0);
        Fs::Fat16FormatFacet fat16;
        const std::vector<std::uint8_t> code(r.bootCode, 0x90);
        Fs::FilesystemStatus refused;
        EXPECT_FALSE(fat16.format(refused, FilesystemTest::imageVolume(small, 512), Fs::fsfFat16, r.label,
                                  r.clusterSize, r.bootCode ? code.data() : nullptr, r.bootCode, nullptr, 0,
                                  partitionFormat));
        EXPECT_EQ(refused.code(), r.status);
        // An image of nothing but zeros shows that the refusal came before the first write.
        EXPECT_EQ(readBytes(small), std::vector<std::uint8_t>(r.megabytes << 20, 0)) << "nothing written";
    }
}

} // namespace

namespace {

TEST(FatFormatLayout, ClusterSizeAndLayoutFollowTheVolumeSize)
{
    // The values expected in the boot sector. A zero in reserved or total means that the field is
    // not checked for that row.
    struct Layout {
        int type;
        std::uint64_t megabytes;
        std::uint32_t clusters;
        std::uint32_t sectorsPerCluster;
        std::uint32_t sectorsPerFat;
        std::uint32_t reserved;
        std::uint32_t total;
    };
    // The fields must add up. For FAT16 on 3 MiB: 1 reserved sector, two FATs of 24, 32 sectors of
    // root directory and 6063 clusters make 6144. FAT12 on 1 GiB stops at 4068 clusters of 32 KiB
    // and leaves the rest of the volume unused.
    const Layout layouts[] = {
        {12, 1024, 4068, 64, 12, 1, 260409},
        {16, 3, 6063, 1, 24, 1, 6144},
        {32, 20 * 1024, 1310079, 32, 10236, 32, 41943032},
        {32, 500 * 1024, 16380000, 64, 127969, 38, 0},
        {32, 40, 80624, 1, 630, 0, 0},
    };
    DiskTest::TempFolder folder;
    for (const Layout& l : layouts) {
        const std::string image = folder.file("l.img");
        std::remove(image.c_str());
        ASSERT_EQ(TestSupport::runQuiet("truncate -s " + std::to_string(l.megabytes) + "M '" + image + "'"), 0);
        Fs::FilesystemStatus status;
        Fs::FatFormatParameters parameters;
        ASSERT_TRUE(standard(l.type).getFormatParameters(status, FilesystemTest::imageVolume(image, 512), u"", 0,
                                                         nullptr, 0, nullptr, 0, parameters));
        Fs::FatBpb bpb;
        // The boot sector is built in memory and no format is run, so even the 500 GiB image stays
        // a sparse file.
        ASSERT_TRUE(Fs::FatFormatter(parameters).buildBootSector(status, bpb));
        SCOPED_TRACE(std::to_string(l.type) + " on " + std::to_string(l.megabytes) + " MiB");
        EXPECT_EQ(bpb.getDataClusterCount(), l.clusters);
        EXPECT_EQ(bpb.getSectorsPerCluster(), l.sectorsPerCluster);
        EXPECT_EQ(bpb.getSectorsPerFat(), l.sectorsPerFat);
        if (l.reserved != 0) {
            EXPECT_EQ(bpb.getReservedSectorCount(), l.reserved);
        }
        if (l.total != 0) {
            EXPECT_EQ(bpb.getTotalSectors(), l.total);
        }
        if (l.type == 32) {
            // For 20 GiB the data area starts at 32 + 2 * 10236 = 20504, which is 8 * 2563. The
            // reserved count absorbs the remainder: on 500 GiB it is 38, which gives 38 + 2 *
            // 127969 = 255976, or 8 * 31997.
            EXPECT_EQ(bpb.getFirstDataSector() % 8, 0u) << "data area on a 4096-byte boundary";
        }
    }
}

} // namespace
