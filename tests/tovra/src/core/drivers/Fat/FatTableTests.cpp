/*
 * Checks FAT tables and sector access against real volumes that mkfs.fat makes in a temporary
 * folder. A test opens an image through FileSectorDevice, gets the geometry from sourceInfo, and
 * puts FatPartSectors and then FatTable on top, so a lookup runs from cluster number to table
 * sector to device. mtools and fsck.fat act as independent judges of the chains read and written.
 * The device records its reads and writes and can be told to fail one sector, which the later
 * tests use to count accesses and raise errors.
 */
#include "tovra/src/core/drivers/Fat/FatTable.h"

#include "EngineErrorFixture.h"
#include "drivers/Fat/FatTestSupport.h"
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatPartSectors.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

int run(const std::string& command)
{
    // A pipeline gives the status of its last command, so in mtype | cmp the comparison decides
    // the result.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

FatPartInfo sourceInfo(FileSectorDevice& device)
{
    Bytes boot(512);
    device.read(0, 1, boot.data());
    FatPartInfo info;
    std::uint64_t gflags = 0;
    std::uint8_t id = 6;
    EXPECT_EQ(ReadBiosParameterBlock(info, boot.data(), 0, 0, gflags, id, Fat12Overflow::ReadAsFat16).result, 0);
    // Forgets the boot sector read, so that a test counting reads does not see it.
    device.reads.clear();
    return info;
}

// Gives the id of a GError, or 0 when nothing is thrown; an exception of another type passes
// through.
int errorId(const std::function<void()>& run)
{
    try {
        run();
    } catch (const GError& error) {
        return error.getId();
    }
    return 0;
}

class FatTableTest : public EngineErrorFixture {
protected:
    std::string make(const std::string& name, int megabytes, const std::string& options)
    {
        const std::string path = folder_.file(name);
        // Loops reuse one name for several images. Without the removal, truncating to an equal
        // size would keep the old volume's bytes.
        std::remove(path.c_str());
        if (run("truncate -s " + std::to_string(megabytes) + "M " + path) != 0 ||
            run("mkfs.fat " + options + " " + path) != 0)
            return {};
        return path;
    }
    std::string payload(const std::string& name, std::size_t size, int seed)
    {
        const std::string path = folder_.file(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The i / 509 term keeps sectors apart. With seed 11 alone the pattern repeats after 256
        // bytes and a wrong cluster could go unnoticed; with the term, byte 0 is 0 and byte 512 is
        // 1.
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * seed + i / 509));
        return path;
    }
    TempFolder folder_{"tovrafattable"};
};

// A file laid into a hole and past the next file: its chain, followed
// through the table, gives its bytes back.
TEST_F(FatTableTest, FragmentedChainsAreFollowed)
{
    struct Case {
        int bits;
        int megabytes;
        const char* options;
    };
    for (const Case& c : {Case{12, 4, "-F 12 -s 2"}, Case{16, 32, "-F 16 -s 2"}, Case{32, 64, "-F 32 -s 1"}}) {
        SCOPED_TRACE(c.bits);
        const std::string image = make("v.img", c.megabytes, c.options);
        ASSERT_FALSE(image.empty());
        const std::string a = payload("a", 3000, 3);
        const std::string b = payload("b", 2000, 5);
        const std::string big = payload("big", 9000, 11);
        // On FAT12 and FAT16, with clusters of 1024 bytes, A takes 2 to 4 and B takes 5 and 6.
        // Deleting A leaves a hole of three, so BIG's nine clusters fill it and go on from 7.
        ASSERT_EQ(run("mcopy -i " + image + " " + a + " ::/A.BIN && mcopy -i " + image + " " + b +
                      " ::/B.BIN && mdel -i " + image + " ::/A.BIN && mcopy -i " + image + " " + big +
                      " ::/BIG.BIN"),
                  0);
        FileSectorDevice device(image);
        const FatPartInfo info = sourceInfo(device);
        ASSERT_EQ(info.FatType, c.bits);
        FatPartSectors sectors(SRC, 0x80, info, device, nullptr, false, false);
        FatTable table(sectors, false);

        // BIG.BIN's entry in the root directory.
        const bool fat32 = c.bits == 32;
        const std::uint64_t rootSector = fat32 ? table.fn_cluster_to_sector(1, info.bpbx.rootCluster) : info.root_sector;
        Bytes root(512 * 4);
        ASSERT_EQ(sectors.FatReadPartSectors(rootSector, 4, root.data()), 0);
        const std::uint8_t* entry = nullptr;
        for (std::size_t at = 0; at < root.size(); at += 32)
            if (std::memcmp(root.data() + at, "BIG     BIN", 11) == 0)
                entry = root.data() + at;
        ASSERT_NE(entry, nullptr);

        std::uint32_t cluster = GetStartCluster(entry, &table, fat32);
        Bytes content;
        std::uint64_t taken = 0;
        std::vector<std::uint32_t> chain;
        // Values from kFatEndFirst up end a chain. taken is raised before the lookup, so
        // GetNextCluster gets the file size together with the number of clusters already read.
        while (cluster < kFatEndFirst) {
            chain.push_back(cluster);
            Bytes data(info.ClusterSize);
            ASSERT_EQ(sectors.FatReadPartSectors(table.fn_cluster_to_sector(1, cluster), info.bpbx.sectorsPerCluster,
                                                 data.data()),
                      0);
            content.insert(content.end(), data.begin(), data.end());
            ++taken;
            cluster = table.GetNextCluster(1, cluster, 9000, taken);
            // 9000 bytes need 9 clusters of 1024 or 18 of 512, so a chain that reaches 100 is
            // wrong and must not hang the test.
            ASSERT_LT(taken, 100u);
        }
        // The last cluster is read whole: 9216 bytes come in and 216 of slack are cut.
        content.resize(9000);
        const Bytes expected = TestSupport::fileContent<Bytes>(big);
        EXPECT_EQ(content, expected);
        // Not one run: the hole of A.BIN, then past B.BIN (mtools fills FAT32
        // from its free-cluster hint, so there the file is one run).
        bool jumps = false;
        for (std::size_t i = 1; i < chain.size(); ++i)
            jumps = jumps || chain[i] != chain[i - 1] + 1;
        EXPECT_EQ(jumps, !fat32);
        if (!fat32) {
            EXPECT_EQ(table.GetNextCluster(0, 5, 0, 0), 6u);
        }
    }
}

// Entries written into a fresh volume's FAT with a file's directory entry
// and data make a volume that fsck.fat accepts and mtools reads.
TEST_F(FatTableTest, WrittenChainsPassFsck)
{
    struct Case {
        const char* options;
        int megabytes;
    };
    for (const Case& c : {Case{"-F 12 -s 2", 4}, Case{"-F 16 -s 1", 16}, Case{"-F 32 -s 1", 64}}) {
        SCOPED_TRACE(c.options);
        const std::string image = make("w.img", c.megabytes, c.options);
        FileSectorDevice device(image);
        FatPartInfo info = sourceInfo(device);
        FatPartSectors sectors(DST, 0x80, info, device, nullptr, false, false);
        FatTable table(sectors, false);
        const bool fat32 = info.FatType == 32;
        // Clusters 340 to 345 hold the file (a FAT12 group crosses a sector there), backwards in part.
        const std::vector<std::uint32_t> chain = {340, 341, 345, 344, 342, 343};
        for (std::size_t i = 0; i < chain.size(); ++i)
            table.UpdateFATentry(chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatEnd);
        // Writes out the sector still held in the table's cache. This must come before the two FAT
        // copies are made alike, or the last changes would be missing from the copying.
        table.PutFATsector();
        ASSERT_EQ(sectors.FatCopyPartSectors(info.bpbx.reservedSectors, info.bpbx.reservedSectors + info.bpbx.sectorsPerFat,
                                             info.bpbx.sectorsPerFat, true),
                  0);

        Bytes content(chain.size() * info.ClusterSize);
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
        for (std::size_t i = 0; i < chain.size(); ++i)
            ASSERT_EQ(sectors.FatWritePartSectors(table.fn_cluster_to_sector(1, chain[i]), info.bpbx.sectorsPerCluster,
                                                  content.data() + i * info.ClusterSize, true),
                      0);
        const std::uint64_t rootSector = fat32 ? table.fn_cluster_to_sector(1, info.bpbx.rootCluster) : info.root_sector;
        Bytes root(512);
        sectors.FatReadPartSectors(rootSector, 1, root.data());
        std::uint8_t* entry = root.data();
        // Stops at the first unused entry, which a fresh root directory has in its first sector.
        while (entry[0] != 0)
            entry += 32;
        std::memcpy(entry, "CHAIN   BIN", 11);
        entry[11] = 0x20;
        PutStartCluster(entry, chain[0], fat32);
        const auto size = static_cast<std::uint32_t>(content.size());
        std::memcpy(entry + 28, &size, 4);
        entry[24] = 0x21; // 1980-01-01
        ASSERT_EQ(sectors.FatWritePartSectors(rootSector, 1, root.data(), true), 0);
        if (fat32) {
            // The free count is stale now: leave it unknown.
            Bytes fsinfo(512);
            // Sector 1 holds the FSInfo data. The eight bytes at 488 are the free count and the
            // next free hint, and all ones means unknown for both.
            sectors.FatReadPartSectors(1, 1, fsinfo.data());
            std::memset(fsinfo.data() + 488, 0xFF, 8);
            sectors.FatWritePartSectors(1, 1, fsinfo.data(), true);
        }
        EXPECT_EQ(run("fsck.fat -n " + image), 0);
        const std::string written = folder_.file("chain.bin");
        {
            // The inner block closes the stream, so the bytes are in the file before cmp reads it.
            std::ofstream out(written, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
        EXPECT_EQ(run("mtype -i " + image + " ::/CHAIN.BIN | cmp - " + written), 0);

        // Read back through the table.
        FatTable again(sectors, false);
        std::uint32_t cluster = chain[0];
        for (std::size_t i = 1; i < chain.size(); ++i) {
            cluster = again.GetNextCluster(1, cluster, size, i);
            EXPECT_EQ(cluster, chain[i]);
        }
        EXPECT_EQ(again.GetNextCluster(1, cluster, size, chain.size()), kFatEnd);
    }
}

TEST_F(FatTableTest, BoundsBadSectorsAndFailedReads)
{
    const std::string image = make("e.img", 16, "-F 16 -s 1");
    FileSectorDevice device(image);
    FatPartInfo info = sourceInfo(device);
    const std::uint32_t total = info.bpbx.totalSectors;
    Bytes buffer(64 * 512);

    FatPartSectors source(SRC, 0x80, info, device, nullptr, false, false);
    EXPECT_EQ(source.FatReadPartSectors(total - 1, 1, buffer.data()), 0);
    EXPECT_EQ(errorId([&] { source.FatReadPartSectors(total - 1, 2, buffer.data()); }), 18500);

    // A failed FAT read raises; nothing stale is followed.
    FatTable table(source, false);
    // Cluster 3 has its entry at byte 6 of the FAT, in this first sector.
    device.failingSector = info.bpbx.reservedSectors;
    EXPECT_EQ(errorId([&] { table.GetNextCluster(1, 3, 0, 0); }), static_cast<int>(ERROR_FAT_SECTOR_READ));
    // Sector 0 is the boot sector, so 0 can stand for an empty cache.
    EXPECT_EQ(table.cachedSector(), 0u);
    device.failingSector = ~0ull;

    // Values 0 and 1 end a chain; FFF7 is bad: quiet end when the file is complete, else an error.
    FatPartSectors destination(DST, 0x80, info, device, nullptr, false, false);
    FatTable writer(destination, false);
    writer.UpdateFATentry(10, 0);
    writer.UpdateFATentry(11, 1);
    writer.UpdateFATentry(12, 0xFFF7);
    // Clusters are numbered from 2, so clusters + 1 is the last that exists: a volume of 1000 has
    // 2 to 1001. The next entry, with clusters + 2, points just outside.
    writer.UpdateFATentry(13, static_cast<std::uint32_t>(info.clusters + 1));
    writer.UpdateFATentry(14, static_cast<std::uint32_t>(info.clusters + 2));
    writer.PutFATsector();
    FatTable reader(source, false);
    EXPECT_EQ(reader.GetNextCluster(1, 10, 0, 0), kFatEnd);
    EXPECT_EQ(reader.GetNextCluster(1, 11, 0, 0), kFatEnd);
    // One cluster of 512 bytes completes a 512 byte file, so the bad mark passes as an end. A 4096
    // byte file needs eight, and there the same mark raises.
    EXPECT_EQ(reader.GetNextCluster(1, 12, 512, 1), kFatEnd);
    EXPECT_EQ(errorId([&] { reader.GetNextCluster(1, 12, 4096, 1); }), static_cast<int>(ERROR_INVALID_CLUSTER));
    EXPECT_EQ(reader.GetNextCluster(1, 13, 0, 0), info.clusters + 1);
    EXPECT_EQ(errorId([&] { reader.GetNextCluster(1, 14, 4096, 1); }), static_cast<int>(ERROR_INVALID_CLUSTER));

    // Under noWrite the destination cache is never loaded.
    device.reads.clear();
    FatTable quiet(destination, true);
    quiet.UpdateFATentry(20, 21);
    quiet.PutFATsector();
    EXPECT_TRUE(device.reads.empty());

    // Recorded bad sectors: a range ending on one is skipped, one ending before it written.
    const std::vector<std::uint64_t> bad = {info.firstSector + 300};
    FatPartSectors guarded(DST, 0x80, info, device, &bad, true, false);
    device.writes.clear();
    EXPECT_EQ(guarded.FatWritePartSectors(291, 10, buffer.data(), false), 1);
    EXPECT_EQ(guarded.FatWritePartSectors(290, 10, buffer.data(), false), 0);
    // With the last argument true, a bad sector raises instead of giving 1.
    EXPECT_EQ(errorId([&] { guarded.FatWritePartSectors(300, 1, buffer.data(), true); }), 18003);
    // The one write is the range from 290; the skipped range wrote nothing, not even its good
    // sectors.
    EXPECT_EQ(device.writes.size(), 1u);
    EXPECT_EQ(errorId([&] { guarded.FatWritePartSectors(total, 1, buffer.data(), false); }),
              static_cast<int>(ERROR_TARGET_FAT_PARTITION_TOO_SMALL));

    // A fill of 70 sectors: 64, then 6.
    device.writes.clear();
    EXPECT_EQ(destination.SetLocalDiskSectorsNoCache(1000, 0xE5, 70), 0);
    EXPECT_EQ(device.writes, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{1000, 64}, {1064, 6}}));
    // Eleven sectors from total - 10 reach one past the last.
    EXPECT_EQ(errorId([&] { destination.FatCopyPartSectors(total - 10, 0, 11, true); }), 18503);
}

// A source's table is read in pieces of up to 1 MiB from its start, each
// once, however the lookups jump; a piece that cannot be read leaves its
// sectors to be read alone, and only the one that fails raises.
TEST_F(FatTableTest, ASourceTableIsReadInLargePiecesEachOnce)
{
    const std::string image = make("big.img", 300, "-F 32 -s 1");
    ASSERT_FALSE(image.empty());
    FileSectorDevice device(image);
    FatPartInfo info = sourceInfo(device);
    const std::uint64_t fat = info.bpbx.reservedSectors;
    // 2048 sectors of 512 bytes make 1 MiB. The table must exceed two such pieces for the three
    // reads expected below.
    ASSERT_GT(info.bpbx.sectorsPerFat, 2u * 2048);
    // A free cluster of each FAT sector s: its entry ends a chain.
    const auto clusterIn = [&](std::uint64_t s) { return static_cast<std::uint32_t>((s - fat) * 128 + 5); };
    const std::uint64_t last = fat + info.bpbx.sectorsPerFat - 1;
    // Goes to the third, first and second piece, then back into pieces already read; offsets 2047
    // and 2048 are the two sides of a piece border.
    const std::uint64_t order[] = {last, fat, fat + 2100, last - 1, fat + 3, fat + 2047, fat + 2048};

    FatPartSectors source(SRC, 0x80, info, device, nullptr, false, false);
    FatTable table(source, true, true);
    for (const std::uint64_t s : order)
        EXPECT_EQ(table.chainEntry(clusterIn(s)), kFatEnd) << s;
    std::vector<int> times(info.bpbx.sectorsPerFat, 0);
    for (const auto& [first, count] : device.reads) {
        EXPECT_LE(count, 2048u);
        for (std::uint64_t s = first; s < first + count; ++s)
            EXPECT_EQ(++times.at(s - fat), 1) << s;
    }
    EXPECT_EQ(device.reads.size(), 3u);

    FileSectorDevice failing(image);
    // This is the first sector of the second piece, so reading that piece at once fails. Offset
    // 2100 must then be read by itself, offset 5 lies in the intact first piece, and the last
    // lookup needs the failing sector itself.
    failing.failingSector = fat + 2048;
    FatPartSectors damaged(SRC, 0x80, info, failing, nullptr, false, false);
    FatTable other(damaged, true, true);
    EXPECT_EQ(other.chainEntry(clusterIn(fat + 2100)), kFatEnd);
    EXPECT_EQ(other.chainEntry(clusterIn(fat + 5)), kFatEnd);
    EXPECT_EQ(errorId([&] { other.chainEntry(clusterIn(fat + 2048)); }),
              static_cast<int>(ERROR_FAT_SECTOR_READ));
}

} // namespace
} // namespace Tovra::Testing
