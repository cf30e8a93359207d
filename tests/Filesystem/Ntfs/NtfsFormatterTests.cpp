// New NTFS volumes made through the file-access layer's formatter, judged
// by the NTFS tools and an ntfs-3g mount.
#include "FilesystemTestDoubles.h"
#include "NtfsMountVolume.h"
#include "TestSupport/NtfsNamesShown.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Filesystem/Ntfs/NTFSQuotaDatabase.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSStandardInformation.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

// 48 MiB is large enough for the 64 KiB clusters used below and small enough to format a dozen
// times. It is a multiple of every cluster size in the tables that use it.
constexpr std::uint64_t kNtfsFormatterVolumeBytes = 48ull << 20;

// An image file of the size, all zeros and sparse.
void makeSparseImage(const std::string& image, std::uint64_t bytes)
{
    // Opening for output empties an image left from an earlier round, and truncate then grows it
    // with zeros. Without the emptying, a second format under the same name would find the old
    // volume's bytes. The assertion leaves this helper alone, not the calling test.
    std::ofstream(image).close();
    ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(bytes)), 0);
}

// /dev/zero has no end, so cmp is limited to the length of the image; otherwise it would report
// the image as the shorter file even when the bytes agree.
bool ntfsFormatterAllZero(const std::string& image)
{
    return run("cmp -s -n $(stat -c %s '" + image + "') '" + image + "' /dev/zero") == 0;
}

class NtfsFormatter : public ::testing::Test {
protected:
    // The cast is unchecked: the volume must be one made by FilesystemTest::imageVolume. The value
    // shows which format was set on the partition, 0 being none.
    static std::int32_t formatOf(const VolumeRef& volume)
    {
        return static_cast<FilesystemTest::TestVolume&>(*volume).format;
    }
    // Puts the image last on the command line and merges the error stream into the result, so a
    // search finds a message whichever stream the tool wrote it to. The exit status is not kept;
    // checks that need it call run.
    std::string tool(const std::string& command, const std::string& image)
    {
        return output(command + " '" + image + "' 2>&1");
    }

    // The engine opens the new volume's databases; the system files of
    // one template share one descriptor.
    void expectEngineDatabases(const std::string& image, std::uint64_t sectorSize)
    {
        // Mounts read-only, so that the tools and the later FUSE mount judge the volume as the
        // formatter left it. An assertion that fails here ends this helper, and the calling loop
        // goes on.
        NTFSMountFacet facet;
        FilesystemStatus status;
        auto mounted =
            facet.mount(status, FilesystemTest::imageVolume(image, sectorSize), nullptr, mountReadOnly, forceNone);
        auto volume = std::dynamic_pointer_cast<NTFSFilesystem>(mounted);
        ASSERT_TRUE(volume) << status.code();
        EXPECT_TRUE(volume->getSecurityDatabase());
        EXPECT_TRUE(volume->getObjectIdDatabase());
        EXPECT_TRUE(volume->getReparsePointDatabase());
        NTFSQuotaDatabase* quotas = volume->getQuotaDatabase();
        ASSERT_TRUE(quotas);
        // A new volume's quota index holds one entry, the defaults under owner ID 1. The second
        // step of the cursor has to come back empty, which shows that nothing else was entered.
        NTFSIndexCursorHandle cursor = quotas->getQuotaIndex()->getCursor(quotas->getQuotaIndex());
        auto defaults = cursor->getFirstIndexEntry();
        ASSERT_TRUE(defaults);
        EXPECT_EQ(defaults->getEntryLength(), 72u);
        EXPECT_EQ(Tovra::Core::loadLittleEndian32(defaults->getKey()), 1u);
        EXPECT_FALSE(cursor->getNextIndexEntry());
        cursor.reset();
        // Reads the security ID from a file's standard information. $MFT (0) and $Bitmap (6) have
        // to share one ID, $Secure (9) and $Extend (11) another, which shows that equal
        // descriptors were stored once.
        const auto idOf = [&](std::uint64_t record) {
            return volume->getStreamServer()->getCollection(record)->getStandardInformation()->getSecurityId();
        };
        EXPECT_EQ(idOf(0), 0x100u);
        EXPECT_EQ(idOf(6), 0x100u);
        EXPECT_EQ(idOf(9), 0x101u);
        EXPECT_EQ(idOf(11), 0x101u);
    }

    // Members are built in this order, so services exists before formatter is looked up through
    // the manager. Keep it declared first.
    FilesystemTest::FilesystemServices services;
    FilesystemFormatter& formatter = *Corvane::CorvaneMgr::getStaticHandle().get<FilesystemFormatter>();
    Folder folder;
};

TEST_F(NtfsFormatter, NewVolumesPassTheNtfsToolsAndMount)
{
    if (!haveNtfsTools() || run("command -v ntfssecaudit && command -v ntfsinfo && command -v ntfsls >/dev/null") != 0)
        GTEST_SKIP() << "the NTFS tools are not here";
    // FUSE is tested on its own because the command-line tools work without it. Where it is
    // missing, the tool checks still run in full.
    const bool fuse = run("test -c /dev/fuse && command -v ntfs-3g fusermount >/dev/null") == 0;
    const struct {
        std::uint32_t sector;
        std::uint32_t cluster;
    } cases[] = {{512, 512},     {512, 1024},  {512, 2048},  {512, 4096},   {512, 8192},    {512, 0x8000},
                 {512, 0x10000}, {4096, 4096}, {4096, 8192}, {4096, 16384}, {4096, 0x8000}, {4096, 0x10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + "-byte sectors, clusters of " + std::to_string(c.cluster));
        const std::string image = folder / "new.img";
        makeSparseImage(image, kNtfsFormatterVolumeBytes);
        const VolumeRef volume = FilesystemTest::imageVolume(image, c.sector);
        // Starts at 99 so that the later check for 0 proves that format set the status on success.
        FilesystemStatus status(99);
        ASSERT_TRUE(formatter.format(status, volume, false, 2, fsfNtfsWindowsXP, u"Fresh", c.cluster, nullptr, 0, 0))
            << status.code();
        EXPECT_EQ(status.code(), 0);
        EXPECT_EQ(formatOf(volume), static_cast<std::int32_t>(Tovra::Disk::PartitionNodeFormat::Ntfs));

        // With -n ntfsfix writes nothing, so the exit status judges the volume as it was made and
        // the following tools see the same bytes.
        EXPECT_EQ(run("ntfsfix -n '" + image + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n", image);
        const std::string info = tool("ntfsinfo -m", image);
        EXPECT_NE(info.find("Volume Name: Fresh"), std::string::npos) << info;
        EXPECT_NE(info.find("Volume Version: 3.1"), std::string::npos) << info;
        EXPECT_NE(info.find("Sector Size: " + std::to_string(c.sector)), std::string::npos) << info;
        EXPECT_NE(info.find("Cluster Size: " + std::to_string(c.cluster)), std::string::npos) << info;
        // The sector held back for the backup boot sector comes off before the division. With
        // 512-byte clusters that leaves 98303 clusters; with 64 KiB clusters 50331136 / 65536
        // gives 767, one less than the 768 that 48 MiB would hold.
        EXPECT_NE(
            info.find("Volume Size in Clusters: " + std::to_string((kNtfsFormatterVolumeBytes - c.sector) / c.cluster)),
            std::string::npos)
            << info;
        // ntfsresize compares the clusters the files use with $Bitmap before it suggests a size.
        // The suggestion shows that it got through, and the search for "mismatch" catches a bitmap
        // that disagrees.
        const std::string resize = tool("ntfsresize --info --force --no-progress-bar", image);
        EXPECT_NE(resize.find("You might resize at"), std::string::npos) << resize;
        EXPECT_EQ(resize.find("mismatch"), std::string::npos) << resize;
        const std::string audit = tool("ntfssecaudit -a", image);
        EXPECT_NE(audit.find("No errors were found"), std::string::npos) << audit;
        const std::string root = tool("ntfsls -s -a", image);
        for (const char* name : {"$Secure", "$Extend", "$MFT", "$UpCase"})
            EXPECT_NE(root.find(name), std::string::npos) << name << "\n" << root;
        const std::string extend = output("ntfsls -s -p '/$Extend' '" + image + "' 2>&1");
        for (const char* name : {"$Quota", "$ObjId", "$Reparse"})
            EXPECT_NE(extend.find(name), std::string::npos) << name << "\n" << extend;
        // Their records lie inside $MFT's initialised part.
        const std::pair<int, const char*> records[] = {{24, "$Quota"}, {25, "$Reparse"}, {26, "$ObjId"}};
        for (const auto& [record, name] : records) {
            const std::string shown = output("ntfsinfo -i " + std::to_string(record) + " '" + image + "' 2>&1");
            EXPECT_NE(shown.find(std::string("Filename:\t\t '") + name + "'"), std::string::npos) << shown;
        }

        // Comes before the FUSE mount, which writes to the image, so the engine reads what the
        // formatter alone produced.
        expectEngineDatabases(image, c.sector);
        if (fuse) {
            const std::string mount = folder / "m";
            run("mkdir -p '" + mount + "'");
            // Makes a directory and copies 300,000 random bytes, more than a FILE record can hold,
            // so clusters have to be allocated from the new bitmap.
            EXPECT_EQ(inFuseMount(image, mount,
                                  "mkdir d && head -c 300000 /dev/urandom > d/f && cp d/f g && cmp d/f g && "
                                  "echo hello > h && test \"$(cat h)\" = hello"),
                      0);
            // A second mount reads the files back from the image and not from the first mount's
            // cache. ntfsfix then looks at the volume again after foreign writes.
            EXPECT_EQ(inFuseMount(image, mount, "cmp d/f g && test \"$(cat h)\" = hello"), 0);
            EXPECT_EQ(run("ntfsfix -n '" + image + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n", image);
        }
    }
    // Placed after the loop, so the tool checks have run for each geometry before the test is
    // marked as skipped.
    if (!fuse)
        GTEST_SKIP() << "the tools accept every volume; no ntfs-3g FUSE mount here (/dev/fuse is needed)";
}

TEST_F(NtfsFormatter, AVolumeThatCannotBeMadeIsLeftUntouched)
{
    const std::string image = folder / "small.img";
    // Too small for the core files; for $Secure and $Extend too, after
    // them; too small for 64 KiB clusters.
    const struct {
        std::uint64_t bytes;
        std::uint32_t cluster;
    } cases[] = {{1ull << 20, 0}, {5ull << 20, 0}, {8ull << 20, 0x10000}};
    // The untouched image proves that the size is judged before the first write: a format that
    // failed halfway would leave nonzero bytes or a format set on the volume.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, clusters of " + std::to_string(c.cluster));
        makeSparseImage(image, c.bytes);
        const VolumeRef volume = FilesystemTest::imageVolume(image);
        FilesystemStatus status;
        EXPECT_FALSE(formatter.format(status, volume, false, 2, fsfNtfsWindowsXP, u"x", c.cluster, nullptr, 0, 0));
        EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeTooSmall);
        EXPECT_EQ(formatOf(volume), 0);
        EXPECT_TRUE(ntfsFormatterAllZero(image));
    }
    // A label longer than $VOLUME_NAME holds.
    makeSparseImage(image, 16ull << 20);
    {
        // 129 characters is one more than allowed. The image has room at 16 MiB, so the refusal
        // can come from the label alone, and its code differs from the one for size.
        FilesystemStatus status;
        EXPECT_FALSE(formatter.format(status, FilesystemTest::imageVolume(image), false, 2, fsfNtfsWindowsXP,
                                      std::u16string(129, u'L'), 0, nullptr, 0, 0));
        EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidArgument);
        EXPECT_TRUE(ntfsFormatterAllZero(image));
    }
    // Just large enough, with the longest label: made whole.
    makeSparseImage(image, 6ull << 20);
    // 6 MiB passes where 5 MiB was refused above, so the smallest size for default clusters lies
    // between them.
    FilesystemStatus status;
    EXPECT_TRUE(formatter.format(status, FilesystemTest::imageVolume(image), false, 2, fsfNtfsWindowsXP,
                                 std::u16string(128, u'L'), 0, nullptr, 0, 0));
    EXPECT_EQ(run("ntfsfix -n '" + image + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n", image);
    // The line break at the end of the searched text makes sure that the shown name stops after
    // 128 characters.
    EXPECT_NE(tool("ntfsinfo -m", image).find("Volume Name: " + std::string(128, 'L') + "\n"), std::string::npos);
}

// A format asked for no cluster size takes the one the volume's size
// calls for, never below the sector size.
TEST_F(NtfsFormatter, NoClusterSizeAskedTakesTheVolumesDefault)
{
    // 48 MiB appears with both sector sizes: the size alone calls for 512-byte clusters, and
    // 4,096-byte sectors raise that to 4096. The larger images are sparse, so they take little
    // room on disk.
    const struct {
        std::uint64_t bytes;
        std::uint32_t sector;
        std::uint32_t cluster;
    } cases[] = {{48ull << 20, 512, 512},    {48ull << 20, 4096, 4096}, {700ull << 20, 512, 1024},
                 {1536ull << 20, 512, 2048}, {2560ull << 20, 512, 4096}};
    const std::string image = folder / "default.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes >> 20) + " MiB of " + std::to_string(c.sector) + "-byte sectors");
        makeSparseImage(image, c.bytes);
        FilesystemStatus status(99);
        ASSERT_TRUE(formatter.format(status, FilesystemTest::imageVolume(image, c.sector), false, 2, fsfNtfsWindowsXP,
                                     u"Sized", 0, nullptr, 0, 0))
            << status.code();
        std::ifstream in(image, std::ios::binary);
        // Fourteen bytes reach exactly to the sectors-per-cluster byte at offset 13, the last
        // field needed.
        std::uint8_t boot[14] = {};
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(boot), sizeof boot));
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(boot + 11), c.sector);
        // The byte counts sectors: for 700 MiB it has to be 2, and 2 * 512 = 1024.
        EXPECT_EQ(boot[13] * c.sector, c.cluster);
    }
}

TEST_F(NtfsFormatter, EachFormatTypeGetsItsVersion)
{
    NTFSFormatFacet facet;
    ASSERT_EQ(facet.getSupportedFormatCount(), 5u);
    EXPECT_EQ(facet.getSupportedFormat(0), fsfNtfsWindowsNt351);
    EXPECT_EQ(facet.getSupportedFormat(4), fsfNtfsWindowsVista);
    EXPECT_EQ(facet.getBootCodeLength(), 8192u);
    // Several types end in the same on-disk version, so recognising cannot give back what was
    // asked: a Vista volume is 3.1 and reads as XP, and the plain type is 3.0 and reads as Windows
    // 2000. The two 1.2 types are told apart by their layout.
    const struct {
        FilesystemFormatType type;
        const char* version;
        FilesystemFormatType recognised;
    } cases[] = {{fsfNtfsWindowsVista, "3.1", fsfNtfsWindowsXP},
                 {fsfNtfsWindows2000, "3.0", fsfNtfsWindows2000},
                 {fsfNtfs, "3.0", fsfNtfsWindows2000},
                 {fsfNtfsWindowsNt40, "1.2", fsfNtfsWindowsNt40},
                 {fsfNtfsWindowsNt351, "1.2", fsfNtfsWindowsNt351}};
    const std::string image = folder / "v.img";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        makeSparseImage(image, 16ull << 20);
        const VolumeRef volume = FilesystemTest::imageVolume(image);
        FilesystemStatus status;
        std::int32_t kind = 1;
        ASSERT_TRUE(facet.format(status, volume, c.type, u"Typed", 0, nullptr, 0, nullptr, 0, kind)) << status.code();
        EXPECT_EQ(kind, static_cast<std::int32_t>(Tovra::Disk::PartitionNodeFormat::Ntfs));
        // Recognising works from the volume just written and not from anything the format call
        // returned, so it checks the version and label as stored.
        const auto info = NTFSRecogniseFacet().recognise(volume);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->formatType, c.recognised);
        EXPECT_TRUE(info->volumeName == u"Typed");
        const std::string shown = tool("ntfsinfo -m", image);
        EXPECT_NE(shown.find(std::string("Volume Version: ") + c.version), std::string::npos) << shown;
        // ntfsfix wants a backup boot sector past the last sector, which
        // the NT 3.51 layout keeps in the middle of the volume instead.
        if (c.type != fsfNtfsWindowsNt351) {
            EXPECT_EQ(run("ntfsfix -n '" + image + "' >/dev/null 2>&1"), 0) << tool("ntfsfix -n", image);
        }
        // $AttrDef: the 3.x table alone; the 1.2 table with zero entries up
        // to one entry into the cluster after it.
        std::smatch m;
        // No cluster size was asked for, so the one chosen is read from the tool's output; the
        // length of $AttrDef depends on it.
        ASSERT_TRUE(std::regex_search(shown, m, std::regex("Cluster Size: ([0-9]+)"))) << shown;
        const std::size_t cluster = std::stoul(m[1]);
        const std::size_t table = c.version[0] == '3' ? 2560 : 2400;
        // Entries take 160 bytes, so the tables are 16 and 15 entries long. For 1.2 with 512-byte
        // clusters: 2400 / 512 = 4, the next cluster ends at 5 * 512 = 2560, 2560 / 160 = 16, and
        // one entry more gives 17 * 160 = 2720 bytes.
        const std::size_t written = c.version[0] == '3' ? 2560 : ((table / cluster + 1) * cluster / 160 + 1) * 160;
        const std::string definitions = output("ntfscat -i 4 '" + image + "' 2>/dev/null");
        ASSERT_EQ(definitions.size(), written);
        // UTF-16 text compared as bytes. The explicit length of 34 is needed because the literal
        // contains zero bytes; its last byte is the terminator the language adds, the upper half
        // of the final letter.
        EXPECT_EQ(definitions.substr(0, 34), std::string("$\0S\0T\0A\0N\0D\0A\0R\0D\0_\0I\0N\0F\0O\0R\0M\0A", 34));
        // The last entry of the table is itself zero, so the zeros begin one entry before its end:
        // 160 bytes for 3.x, 480 for a 1.2 file of 2720 bytes.
        EXPECT_EQ(definitions.substr(table - 160), std::string(written - table + 160, '\0'));
        const std::string root = tool("ntfsls -s -a", image);
        // Version 3.x keeps $Quota inside $Extend, and 1.2 has it in the root directory and no
        // $Extend, so the two names exclude each other in this listing.
        EXPECT_EQ(root.find("$Extend") != std::string::npos, c.version[0] == '3') << root;
        EXPECT_EQ(root.find("$Quota") != std::string::npos, c.version[0] == '1') << root;
    }
}

TEST_F(NtfsFormatter, AnNt351VolumeKeepsItsBootSectorCopyInTheMiddleByTheLayoutTables)
{
    Folder folder;
    const std::string image = folder / "nt351.img";
    // Volume size, requested cluster size; then the table's values.
    const struct {
        std::uint64_t bytes;
        std::uint32_t cluster;
        std::uint64_t mirror;
        std::uint8_t recordSize;
        std::uint8_t bufferSize;
    } cases[] = {{1000ull << 20, 1024, 512001, 0x01, 0x04},
                 {16ull << 20, 512, 16385, 0x02, 0x08},
                 {64ull << 20, 4096, 8193, 0xF6, 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes >> 20) + " MiB, clusters of " + std::to_string(c.cluster));
        makeSparseImage(image, c.bytes);
        NTFSFormatFacet facet;
        FilesystemStatus status;
        std::int32_t kind = 1;
        ASSERT_TRUE(facet.format(status, FilesystemTest::imageVolume(image), fsfNtfsWindowsNt351, u"Old", c.cluster,
                                 nullptr, 0, nullptr, 0, kind))
            << status.code();
        // Counts 512-byte sectors, the block size these volumes are made with: 2048000 for the
        // 1000 MiB case.
        const std::uint64_t n = c.bytes / 512;
        EXPECT_EQ(std::filesystem::file_size(image), c.bytes) << "nothing past the volume";
        // Opens the file anew for each sector, so the bytes come from the image as it is now. A
        // read past the end leaves the remaining bytes zero.
        const auto sectorAt = [&image](std::uint64_t sector) {
            std::vector<std::uint8_t> bytes(512);
            std::ifstream in(image, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(sector * 512));
            in.read(reinterpret_cast<char*>(bytes.data()), 512);
            return bytes;
        };
        const auto boot = sectorAt(0);
        const std::vector<std::uint8_t> jump{0xEB, 0x52, 0x90};
        EXPECT_EQ(std::vector<std::uint8_t>(boot.begin(), boot.begin() + 3), jump);
        EXPECT_EQ(std::string(boot.begin() + 3, boot.begin() + 11), "NTFS    ");
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(&boot[0x0B]), 512u);
        EXPECT_EQ(boot[0x0D], c.cluster / 512);
        for (const std::size_t zero : {0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x17, 0x20, 0x21, 0x22, 0x23,
                                       0x25, 0x26, 0x27, 0x41, 0x42, 0x43, 0x45, 0x46, 0x47, 0x50, 0x51, 0x52, 0x53})
            EXPECT_EQ(boot[zero], 0) << zero;
        EXPECT_EQ(boot[0x15], 0xF8);
        EXPECT_EQ(boot[0x24], 0x80);
        EXPECT_EQ(Tovra::Core::loadLittleEndian64(&boot[0x28]), n) << "every sector, the last included";
        EXPECT_EQ(Tovra::Core::loadLittleEndian64(&boot[0x30]), 32u);
        EXPECT_EQ(Tovra::Core::loadLittleEndian64(&boot[0x38]), c.mirror);
        // Ties the table to its rule: half of 1000 MiB is cluster 512000 of 1024 bytes, which
        // holds the boot sector copy, and the mirror follows at 512001.
        EXPECT_EQ(c.mirror, c.bytes / 2 / c.cluster + 1);
        EXPECT_EQ(boot[0x40], c.recordSize);
        EXPECT_EQ(boot[0x44], c.bufferSize);
        EXPECT_NE(Tovra::Core::loadLittleEndian64(&boot[0x48]), 0u);
        EXPECT_EQ(Tovra::Core::loadLittleEndian16(&boot[0x1FE]), 0xAA55u);
        // The copy: sector N / 2, in the cluster before $MFTMirr, the rest of that cluster zero.
        EXPECT_EQ(sectorAt(n / 2), boot);
        const std::uint64_t perCluster = c.cluster / 512;
        // Sector and cluster numbers have to meet: 512000 * 2 = 1024000, half of 2048000 sectors.
        // If they did not, the copy would lie outside the cluster set aside for it.
        EXPECT_EQ((c.mirror - 1) * perCluster, n / 2);
        for (std::uint64_t s = 1; s < perCluster; ++s)
            EXPECT_EQ(sectorAt(n / 2 + s), std::vector<std::uint8_t>(512, 0)) << s;
        // The last sector belongs to the file area in this layout, so no second copy may be
        // written there.
        EXPECT_NE(sectorAt(n - 1), boot);
        const auto mirror = sectorAt(c.mirror * perCluster);
        EXPECT_EQ(std::string(mirror.begin(), mirror.begin() + 4), "FILE");
        // $Boot holds its 8 KiB and that cluster: it reads as NT 3.51 again.
        const VolumeRef volume = FilesystemTest::imageVolume(image);
        const auto info = NTFSRecogniseFacet().recognise(volume);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->formatType, fsfNtfsWindowsNt351);
        const std::string shown = tool("ntfsinfo -m", image);
        EXPECT_NE(shown.find("Volume Version: 1.2"), std::string::npos) << shown;
        EXPECT_NE(tool("ntfsls -s -a", image).find("$Quota"), std::string::npos);
        // $Boot is record 7. Its length is the 8 KiB boot area plus the cluster with the copy,
        // 9216 bytes with 1024-byte clusters.
        const std::string bootFile = tool("ntfsinfo -i 7 -v", image);
        EXPECT_NE(bootFile.find(std::to_string(8192 + c.cluster)), std::string::npos) << bootFile;
        const std::string read = output("ntfscat -f -i 7 '" + image + "' 2>/dev/null");
        ASSERT_EQ(read.size(), 8192 + c.cluster);
        const std::vector<std::uint8_t> stored(read.begin(), read.end());
        EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 512), boot);
        // The second run of $Boot follows its first 8192 bytes directly, so the copy begins at
        // that offset in the file although it lies in the middle of the volume.
        EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + 8192, stored.begin() + 8192 + 512), boot);
    }
}

// NTFS stores a file's sizes three times: in its $DATA attribute, in its $FILE_NAME attribute and
// in the key of the directory that lists it. The test takes $DATA as the measure and requires the
// other two to agree for both length and allocation.
TEST_F(NtfsFormatter, SystemFilesAreListedWithTheSizesOfTheirData)
{
    if (!haveNtfsTools() || run("command -v ntfsinfo >/dev/null") != 0)
        GTEST_SKIP() << "the NTFS tools are not here";
    for (const std::uint32_t cluster : {512u, 4096u, 0x10000u}) {
        SCOPED_TRACE("clusters of " + std::to_string(cluster));
        const std::string image = folder / "sizes.img";
        makeSparseImage(image, kNtfsFormatterVolumeBytes);
        FilesystemStatus status(99);
        ASSERT_TRUE(formatter.format(status, FilesystemTest::imageVolume(image, 512), false, 2, fsfNtfsWindowsXP,
                                     u"Sizes", cluster, nullptr, 0, 0))
            << status.code();
        // Record 5 is the root directory, so this dump gives the index keys, found by name below.
        const auto keys = TestSupport::ntfsNamesShown(output("ntfsinfo -v -i 5 '" + image + "' 2>&1"));
        // $MFT, $MFTMirr, $LogFile, $AttrDef, $Bitmap, $Boot, $UpCase.
        for (const int record : {0, 1, 2, 4, 6, 7, 10}) {
            SCOPED_TRACE("record " + std::to_string(record));
            const std::string dump = output("ntfsinfo -v -i " + std::to_string(record) + " '" + image + "' 2>&1");
            // Cuts off the attributes before $DATA, whose sizes would match the patterns first. If
            // there is no $DATA, min turns "not found" into the end of the text, and the search
            // below fails with the whole dump shown.
            const std::string data = dump.substr(std::min(dump.size(), dump.find("Dumping attribute $DATA")));
            std::smatch m;
            ASSERT_TRUE(std::regex_search(data, m, std::regex("Data size:\\s+([0-9]+)"))) << dump;
            const std::uint64_t length = std::stoull(m[1]);
            ASSERT_TRUE(std::regex_search(data, m, std::regex("Allocated size:\\s+([0-9]+)"))) << dump;
            const std::uint64_t allocated = std::stoull(m[1]);
            EXPECT_NE(length, 0u);
            std::size_t names = 0;
            for (const auto& [name, shown] : TestSupport::ntfsNamesShown(dump)) {
                // The dump can show names from index keys as well; those are left out here because
                // the keys are compared separately.
                if (shown.where != "$FILE_NAME")
                    continue;
                ++names;
                EXPECT_EQ(shown.data, length) << name;
                EXPECT_EQ(shown.allocated, allocated) << name;
                const auto key = keys.find(name);
                ASSERT_NE(key, keys.end()) << name;
                EXPECT_EQ(key->second.data, length) << name;
                EXPECT_EQ(key->second.allocated, allocated) << name;
            }
            // Without this count a dump in which no $FILE_NAME was found would pass, as the loop
            // would have compared nothing.
            EXPECT_EQ(names, 1u) << dump;
        }
    }
}

} // namespace
