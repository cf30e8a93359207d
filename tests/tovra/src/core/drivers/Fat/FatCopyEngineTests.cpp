// The FAT copy's walk and rebuild over volume files that mkfs.fat makes and
// mtools fill: the record stream a capture sends, a rebuild around bad
// sectors and a CVTAREA file, damaged chains; results read back with
// fsck.fat, mtype and mshowfat.
#include "tovra/src/core/drivers/Fat/FatSkipSectorReservation.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "Core/ByteOrder.h"
#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "drivers/Fat/FatTestSupport.h"
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatClusterSkipList.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The cluster runs mshowfat prints for a file: "<3-201><4298-4489>".
std::vector<std::pair<std::uint64_t, std::uint64_t>> chainOf(const std::string& image, const std::string& name)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    const std::string text = output("mshowfat -i " + image + " '" + name + "'");
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::uint64_t first = std::stoull(text.substr(at + 1));
        const std::size_t dash = text.find_first_of("->", at + 1);
        const std::uint64_t last = text[dash] == '-' ? std::stoull(text.substr(dash + 1)) : first;
        runs.emplace_back(first, last);
    }
    return runs;
}

bool chainTouches(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs, std::uint64_t first,
                  std::uint64_t last)
{
    return std::any_of(runs.begin(), runs.end(), [&](const auto& r) { return r.first <= last && first <= r.second; });
}

// A volume file, its boot sector parsed.
struct Volume {
    std::string path;
    std::array<std::uint8_t, 512> boot{};
    FatPartInfo info;
};

class FatCopyEngineTest : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        if (!haveFatTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat or mtools are not installed";
    }

    std::string file(const std::string& name) { return folder_.file(name); }
    // An empty destination file of the sectors, and the layout the rebuild gives it.
    FatPartInfo blankDestination(const Volume& v, const std::string& path, FatKind kind, std::uint64_t sectors)
    {
        EXPECT_EQ(runQuietly("rm -f " + path + " && truncate -s " + std::to_string(sectors * 512) + " " + path), 0);
        FatPartInfo dst;
        init_dst_bpbx(dst, v.info.bpbx, kind, 0, sectors, 63, 255, 0, false);
        return dst;
    }

    void put(const std::string& name, const std::string& data)
    {
        std::ofstream(file(name), std::ios::binary) << data;
    }

    static std::string noise(std::size_t size, std::uint32_t seed)
    {
        std::string data(size, '\0');
        for (char& c : data) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 16);
        }
        return data;
    }

    Volume make(const std::string& name, int bits, int megabytes, const std::string& options = {})
    {
        Volume v;
        v.path = file(name);
        EXPECT_EQ(runQuietly("truncate -s " + std::to_string(megabytes) + "M " + v.path + " && mkfs.fat -F " +
                             std::to_string(bits) + " " + options + " " + v.path),
                  0);
        return v;
    }

    void fill(const std::string& image)
    {
        put("one.bin", noise(200000, 1));
        put("two.bin", noise(100, 2));
        put("three.bin", noise(150000, 3));
        ASSERT_EQ(runQuietly("mmd -i " + image + " ::/Sub && mcopy -i " + image + " " + file("one.bin") + " ::/ && " +
                             "mcopy -i " + image + " " + file("two.bin") + " '::/Sub/A long name.bin' && mcopy -i " +
                             image + " " + file("three.bin") + " ::/Sub/three.bin"),
                  0);
    }

    void parse(Volume& v, std::uint8_t id)
    {
        std::ifstream in(v.path, std::ios::binary);
        in.read(reinterpret_cast<char*>(v.boot.data()), 512);
        std::uint64_t flags = 0;
        const std::uint64_t sectors = std::filesystem::file_size(v.path) / 512;
        ASSERT_EQ(ReadBiosParameterBlock(v.info, v.boot.data(), 0, sectors, flags, id, Fat12Overflow::ReadAsFat16).result, 0);
    }

    // The source volume rebuilt on a blank file of sectors sectors.
    // sectors: 512-byte units; units: of the destination's sectors.
    std::string rebuild(Volume& source, const std::string& name, std::uint64_t sectors, FatKind kind,
                        const std::vector<std::uint64_t>& bad, const CvtareaSetup* cvtarea = nullptr,
                        const std::set<std::uint64_t>& failingWrites = {}, std::uint32_t units = 1,
                        bool large64k = false, std::uint64_t firstSector = 0)
    {
        const std::string to = file(name);
        EXPECT_EQ(runQuietly("truncate -s " + std::to_string(sectors * 512) + " " + to), 0);
        if (prefill != 0) {
            std::ofstream out(to, std::ios::binary);
            const std::string piece(1 << 20, static_cast<char>(prefill));
            for (std::uint64_t left = sectors * 512; left > 0; left -= std::min<std::uint64_t>(left, piece.size()))
                out.write(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
        }
        FileSectorDevice plain(source.path);
        FileBlockDevice blocks(source.path, source.info.sectorUnits * 512);
        FatSectorDevice& from = source.info.sectorUnits > 1 ? static_cast<FatSectorDevice&>(blocks) : plain;
        FileSectorDevice plainTo(to);
        plainTo.failingWrites = failingWrites;
        FileBlockDevice blocksTo(to, units * 512);
        FatSectorDevice& device = units > 1 ? static_cast<FatSectorDevice&>(blocksTo) : plainTo;
        FatPartInfo dst;
        init_dst_bpbx(dst, source.info.bpbx, kind, firstSector, sectors, 63, 255, 0, large64k, units);
        FatRebuildOptions options;
        options.sourceSectorUnits = source.info.sectorUnits;
        FatDestinationVolume volume(dst, device, 0, &bad, options);
        volume.QrIniFAT();
        if (!bad.empty())
            volume.AddBadToSkip(bad, true);
        if (cvtarea != nullptr)
            volume.addCVTAreaToSkipList(*cvtarea, 0);
        FatSourceVolume sourceVolume(source.info, from, 0);
        FatVolumeTreeInput input(sourceVolume, nullptr);
        volume.rebuild(input, nullptr, nullptr);
        Bytes reserved(32 * 512);
        const bool fat32 = source.info.FatType == 32;
        if (fat32)
            from.read(0, 32, reserved.data());
        volume.QrCopyFAT();
        volume.QrSendReserved(fat32 ? reserved.data() : nullptr, 0, 0);
        volume.QrSendBoot(source.boot.data(), fat32);
        destination = dst;
        destinationReads = units > 1 ? blocksTo.blockReads : plainTo.reads.size();
        destinationWrites = plainTo.writes;
        destinationTaken =
            units > 1 ? std::vector<std::pair<std::uint64_t, std::uint32_t>>(blocksTo.blocksTaken) : plainTo.taken;
        sourceReads = plain.reads;
        return to;
    }

    void expectFiles(const std::string& image)
    {
        EXPECT_EQ(runQuietly("fsck.fat -n " + image), 0) << output("fsck.fat -n " + image);
        EXPECT_EQ(output("mtype -i " + image + " ::/one.bin"), noise(200000, 1));
        EXPECT_EQ(output("mtype -i " + image + " '::/Sub/A long name.bin'"), noise(100, 2));
        EXPECT_EQ(output("mtype -i " + image + " ::/Sub/three.bin"), noise(150000, 3));
    }

    // The entry record of a root file of four sectors from cluster 2; name: its 11 bytes.
    static void addFileEntry(StreamSource& stream, const char* name)
    {
        Bytes record(56);
        std::memcpy(record.data(), name, 11);
        record[26] = 2;
        Core::storeLittleEndian32(record.data() + 28, 4 * 512);
        stream.add(kFatDirEntry, record);
    }

    // A record stream without CRC records from a source of 512-byte
    // clusters rebuilt on a blank 8 MiB FAT16 file at to; its geometry in dst.
    void rebuildStream(StreamSource& stream, const std::string& to, FatPartInfo& dst, bool shortRecords = true)
    {
        ASSERT_EQ(runQuietly("rm -f " + to + " && truncate -s 8M " + to), 0);
        FileSectorDevice device(to);
        init_dst_bpbx(dst, BPBX{}, FatKind::Fat16, 0, 16384, 63, 255, 0, false);
        FatRebuildOptions options;
        options.sourceClusterSize = 512;
        const std::vector<std::uint64_t> none;
        FatDestinationVolume volume(dst, device, 0, &none, options);
        volume.QrIniFAT();
        FatRecordReader reader(stream, 0, ImageKey{});
        FatStreamFlags flags;
        flags.crcRecords = false;
        flags.shortRecords = shortRecords;
        FatImageTreeInput input(reader, flags);
        volume.rebuild(input, nullptr, nullptr);
        volume.QrCopyFAT();
        // The boot sector last: what waited for the rest of its block goes out.
        const Bytes boot(512, 0);
        volume.QrSendBoot(boot.data(), false);
    }

    TempFolder folder_{"tovrafatcopy"};
    // Of the last rebuild: the destination's geometry, the reads of it and
    // (on 512-byte sectors) its writes.
    FatPartInfo destination;
    // What every byte of the next rebuild's destination holds before it (0: a blank file).
    std::uint8_t prefill = 0;
    std::uint64_t destinationReads = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> destinationWrites;
    // The writes whose read buffer went with them (of larger sectors: only how many).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> destinationTaken;
    // Of a source of 512-byte sectors.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sourceReads;
};

TEST(DosClusterSkipList, RangesMergeSplitAndSteerTheAllocator)
{
    DosClusterSkipList list;
    list.add(20, 10);
    list.add(10, 10);
    EXPECT_EQ(list.runs(), (std::map<std::uint64_t, std::uint64_t>{{10, 20}}));
    EXPECT_EQ(list.remove(15, 3), 3u);
    EXPECT_EQ(list.runs(), (std::map<std::uint64_t, std::uint64_t>{{10, 5}, {18, 12}}));
    list.add(40, 5);
    list.add(16, 1);
    struct Case {
        std::uint64_t cluster, count, slid, truncated;
    };
    for (const Case c : {Case{2, 100, 2, 10}, Case{10, 4, 15, 14}, Case{15, 1, 15, 16}, Case{16, 1, 17, 17},
                         Case{30, 100, 30, 40}, Case{44, 3, 45, 47}}) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(list.slideToEndOfSkipClusters(c.cluster), c.slid);
        EXPECT_EQ(list.truncateToStartOfSkipClusters(c.cluster, c.count), c.truncated);
    }
    EXPECT_EQ(list.GetSkipClustersNotCounted(0), 5u + 1 + 12 + 5);
    EXPECT_EQ(list.GetSkipClustersNotCounted(20), 10u + 5);
}

// Runs in use at or after a sector, as a recovery filesystem lists them.
class ListedRuns : public FatPreservedRuns {
public:
    explicit ListedRuns(std::vector<std::pair<std::uint64_t, std::uint64_t>> runs) : runs_(std::move(runs)) {}
    std::uint64_t findNextForwardRunInUse(std::uint64_t sector, std::int64_t& first) override
    {
        for (const auto& [f, length] : runs_)
            if (f >= sector) {
                first = static_cast<std::int64_t>(f);
                return length;
            }
        first = -1;
        return 0;
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;
};

TEST_F(FatCopyEngineTest, PreservedRunsInsideThePartitionStayFreeOfData)
{
    // A FAT16 destination of 4-sector clusters beyond the 32-bit sector numbers.
    const std::uint64_t F = 5'000'000'000ull;
    const std::uint64_t N = 81920;
    FatPartInfo dst;
    init_dst_bpbx(dst, BPBX{}, FatKind::Fat16, F, N, 63, 255, 0, false);
    ASSERT_EQ(dst.bpbx.sectorsPerCluster, 4);
    const std::uint64_t D = dst.data_sector;
    FileSectorDevice device(file("unused.img"));
    FatDestinationVolume volume(dst, device, 0, nullptr, FatRebuildOptions{});

    // Outside at either end; two sectors across the boundary of clusters 3
    // and 4; eight sectors of clusters 12 and 13.
    ListedRuns runs({{F - 10, 10}, {F + D + 7, 2}, {F + D + 40, 8}, {F + N, 5}});
    std::vector<FatSectorRange> preserved;
    EXPECT_EQ(volume.fatPreserveSectors(runs, preserved), 10u);
    ASSERT_EQ(preserved.size(), 2u);
    for (const FatSectorRange& r : preserved)
        volume.addSectorRangeToDosClusterSkipList(r.first, r.end - r.first);
    EXPECT_EQ(volume.skipList().runs(), (std::map<std::uint64_t, std::uint64_t>{{3, 2}, {12, 2}}));
    std::uint64_t got = 0;
    EXPECT_EQ(volume.allocate(1, got), 2u);
    EXPECT_EQ(volume.allocate(5, got), 5u);
    EXPECT_EQ(got, 5u);
    // Clusters below the allocator's next one were counted as passed: they come back.
    EXPECT_EQ(volume.removeSectorRangeToDosClusterSkipList(F + D + 7, 2), 2u);
    EXPECT_EQ(volume.removeSectorRangeToDosClusterSkipList(F + D + 40, 8), 0u);
    EXPECT_TRUE(volume.skipList().empty());

    const struct {
        std::uint64_t first, length;
        int code;
    } faults[] = {{F - 1, 2, 18110}, {F + N - 1, 2, 18111}, {F + D - 1, 1, 18112}};
    for (const auto& f : faults) {
        SCOPED_TRACE(f.code);
        ListedRuns one({{f.first, f.length}});
        std::vector<FatSectorRange> none;
        EXPECT_EQ(errorCodeOf([&] { volume.fatPreserveSectors(one, none); }), f.code);
    }
    EXPECT_EQ(errorCodeOf([&] { volume.addSectorRangeToDosClusterSkipList(F + 1, 1); }),
              static_cast<int>(ERROR_SKIPSECTORS_OVERLAP_FATDATA));
}

// The restore's program-wide list of sectors to keep (a kept virtual boot
// partition) reaches the FAT copy driver's skip list and leaves it again;
// ranges of other partitions are passed over.
TEST_F(FatCopyEngineTest, TheSectorsARestoreKeepsAreReservedOnTheFatDestination)
{
    const std::uint64_t F = 2048;
    const std::uint64_t N = 81920;
    FatPartInfo dst;
    init_dst_bpbx(dst, BPBX{}, FatKind::Fat16, F, N, 63, 255, 0, false);
    const std::uint64_t D = dst.data_sector;
    FileSectorDevice device(file("unused.img"));
    FatDestinationVolume volume(dst, device, 0, nullptr, FatRebuildOptions{});
    SkipSectors::clear();
    SkipSectors::add(F + D + 40, F + D + 48);
    SkipSectors::add(F + N + 100, F + N + 200);
    fatSkipSectorReservation().reserve(volume);
    EXPECT_EQ(volume.skipList().runs(), (std::map<std::uint64_t, std::uint64_t>{{12, 2}}));
    EXPECT_EQ(fatSkipSectorReservation().unreserve(volume), 0u) << "above the next free cluster";
    EXPECT_TRUE(volume.skipList().empty());
    SkipSectors::clear();
}

TEST_F(FatCopyEngineTest, CaptureSendsEachFileInBlocksAndItsCrcRecord)
{
    // 64 KiB clusters go out in halves, 512 KiB clusters (of 4096-byte
    // sectors) in pieces of 32 KiB; 512-byte clusters in runs of 64 sectors.
    for (const int spc : {1, 128, 1024}) {
        SCOPED_TRACE(spc);
        // FAT16 of at least 4085 clusters, at most 65524; FAT12 of 33.
        Volume v = spc == 1024
                       ? make("v1024.img", 12, 17, "-S 4096 -s 128")
                       : make("v" + std::to_string(spc) + ".img", 16, spc == 1 ? 24 : 300, "-s " + std::to_string(spc));
        put("big.bin", noise(150000, 9));
        put("tiny.txt", noise(100, 8));
        put("empty.txt", "");
        ASSERT_EQ(runQuietly("mcopy -i " + v.path + " " + file("big.bin") + " " + file("tiny.txt") + " " +
                             file("empty.txt") + " ::/"),
                  0);
        parse(v, 0x06);
        FileSectorDevice device(v.path);
        FatSourceVolume source(v.info, device, 0);
        RecordingSink sink;
        FatCapture walk(source, &sink, nullptr, nullptr, FatCaptureOptions{});
        walk.sendBoot(v.boot.data());
        walk.QrSendDir();
        walk.sendBoot(v.boot.data());

        std::map<std::string, std::vector<const Record*>> data;
        std::string current;
        for (const Record& r : sink.records) {
            if (r.type == kFatDirEntry)
                current = std::string(r.data.begin(), r.data.begin() + 11);
            else if (r.type == kFatFileData || r.type == kFatFileCrc)
                data[current].push_back(&r);
        }
        EXPECT_EQ(sink.records.front().type, kFatBootRecord);
        EXPECT_EQ(sink.records.back().type, kFatBootRecord);
        EXPECT_EQ(data.count("EMPTY   TXT"), 0u);
        ASSERT_EQ(data["TINY    TXT"].size(), 2u);
        EXPECT_EQ(data["TINY    TXT"][0]->data.size(), 100u);
        EXPECT_EQ(data["TINY    TXT"][0]->sub, 1);
        EXPECT_EQ(data["TINY    TXT"][1]->type, kFatFileCrc);

        const std::vector<const Record*>& big = data["BIG     BIN"];
        ASSERT_EQ(big.size(), 6u); // 32768 x 4 + 18928, then the CRC record
        std::string bytes;
        for (std::size_t i = 0; i + 1 < big.size(); ++i) {
            EXPECT_EQ(big[i]->sub, i + 2 == big.size() ? 1 : 0);
            // The first piece of each cluster larger than a piece is marked.
            EXPECT_EQ(big[i]->byte2, (spc == 128 && i % 2 == 0) || (spc == 1024 && i == 0) ? 1 : 0) << i;
            bytes.append(big[i]->data.begin(), big[i]->data.end());
        }
        EXPECT_EQ(bytes, noise(150000, 9));
        EXPECT_EQ(Core::loadLittleEndian32(big.back()->data.data()),
                  crc32Update(0, bytes.data(), static_cast<std::int32_t>(bytes.size())));
    }
}

TEST_F(FatCopyEngineTest, RebuildStepsOverBadSectorsAndMarksTheirClusters)
{
    Volume v = make("src.img", 16, 40, "-s 4");
    fill(v.path);
    parse(v, 0x06);
    FatPartInfo dst;
    init_dst_bpbx(dst, v.info.bpbx, FatKind::Fat16, 0, 81920, 63, 255, 0, false);
    const std::uint64_t data = dst.data_sector;
    const std::uint64_t spc = dst.bpbx.sectorsPerCluster;
    // Clusters 12 and 13 (two sectors of one, one of the other) and cluster 40.
    const std::vector<std::uint64_t> bad{data + 10 * spc + 1, data + 10 * spc, data + 11 * spc + 3, data + 38 * spc};
    const std::string to = rebuild(v, "dst.img", 81920, FatKind::Fat16, bad);
    expectFiles(to);
    for (const char* name : {"::/one.bin", "::/Sub/three.bin", "::/Sub"}) {
        const auto runs = chainOf(to, name);
        ASSERT_FALSE(runs.empty()) << name;
        EXPECT_FALSE(chainTouches(runs, 12, 13)) << name;
        EXPECT_FALSE(chainTouches(runs, 40, 40)) << name;
    }
    std::ifstream in(to, std::ios::binary);
    Bytes fat(2 * 64);
    in.seekg(dst.bpbx.reservedSectors * 512);
    in.read(reinterpret_cast<char*>(fat.data()), static_cast<std::streamsize>(fat.size()));
    for (const int cluster : {12, 13, 40})
        EXPECT_EQ(fat[cluster * 2] | (fat[cluster * 2 + 1] << 8), 0xFFF7) << cluster;
}

TEST_F(FatCopyEngineTest, ListedBadSectorsUnderTheRootStopTheRebuildAtItsStart)
{
    Volume v = make("src.img", 16, 40, "-s 4");
    fill(v.path);
    parse(v, 0x06);
    constexpr std::uint64_t kSectors = 81920;
    struct Case {
        const char* what;
        FatKind kind;
        // Sectors from the root's first: of its area, or of its cluster.
        std::uint64_t offset;
        int code;
    };
    const Case cases[] = {
        {"fat16-root-area-start", FatKind::Fat16, 0, static_cast<int>(ERROR_BAD_ROOT_CLUSTER_RUN_SCAN)},
        {"fat16-root-area-end", FatKind::Fat16, 31, static_cast<int>(ERROR_BAD_ROOT_CLUSTER_RUN_SCAN)},
        {"fat32-root-cluster", FatKind::Fat32, 0, static_cast<int>(ERROR_BAD_FAT32_ROOT_DIR_CLUSTER)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string to = file(std::string(c.what) + ".img");
        FatPartInfo dst = blankDestination(v, to, c.kind, kSectors);
        const std::uint64_t root = c.kind == FatKind::Fat32 ? dst.data_sector : dst.root_sector;
        if (c.kind != FatKind::Fat32) {
            ASSERT_EQ(dst.data_sector - dst.root_sector, 32u);
        }
        // Not in the skip list: the root is tested as the rebuild takes it.
        const std::vector<std::uint64_t> bad{root + c.offset};
        FileSectorDevice device(to);
        FatDestinationVolume volume(dst, device, 0, &bad, FatRebuildOptions{});
        volume.QrIniFAT();
        FileSectorDevice from(v.path);
        FatSourceVolume sourceVolume(v.info, from, 0);
        FatVolumeTreeInput input(sourceVolume, nullptr);
        const GError error = errorOf([&] { volume.rebuild(input, nullptr, nullptr); });
        EXPECT_EQ(error.getId(), c.code);
        EXPECT_NE(error.getText().find("QrAllocateStartCluster: Bad"), std::string::npos) << error.getText();
        // Nothing of the files went out before the root failed: only the first FAT's zeros.
        const std::uint64_t fat = dst.bpbx.reservedSectors;
        for (const auto& [sector, count] : device.writes) {
            EXPECT_GT(sector, fat);
            EXPECT_LE(sector + count, fat + dst.bpbx.sectorsPerFat);
        }
    }

    // Listed and stepped over, a bad first data cluster moves the FAT32 root on.
    FatPartInfo dst;
    init_dst_bpbx(dst, v.info.bpbx, FatKind::Fat32, 0, kSectors, 63, 255, 0, false);
    const std::string to =
        rebuild(v, "fat32-skipped.img", kSectors, FatKind::Fat32, {dst.data_sector + dst.bpbx.sectorsPerCluster - 1});
    expectFiles(to);
    EXPECT_EQ(destination.bpbx.rootCluster, 3u);
}

// The first FAT is zeroed as the destination is prepared, before any file:
// a listed bad sector in it stops the rebuild there; without writes nothing
// goes out and nothing is refused.
TEST_F(FatCopyEngineTest, TheFirstFatIsZeroedBeforeTheFilesAndAListedSectorInItStopsThere)
{
    Volume v = make("src.img", 16, 40, "-s 4");
    parse(v, 0x06);
    constexpr std::uint64_t kSectors = 81920;
    struct Case {
        const char* what;
        FatKind kind;
        bool listed;
        bool noWrite;
    };
    const Case cases[] = {
        {"fat16", FatKind::Fat16, false, false}, {"fat32", FatKind::Fat32, false, false},
        {"fat32-listed", FatKind::Fat32, true, false}, {"fat32-listed-no-write", FatKind::Fat32, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string to = file(std::string(c.what) + "-fat.img");
        FatPartInfo dst = blankDestination(v, to, c.kind, kSectors);
        // The destination held other bytes where its FAT goes.
        const std::uint64_t fat = dst.bpbx.reservedSectors;
        const std::uint64_t fatSectors = dst.bpbx.sectorsPerFat;
        {
            std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(static_cast<std::streamoff>(fat * 512));
            const std::string old((fatSectors + 1) * 512, '\xA5');
            out.write(old.data(), static_cast<std::streamsize>(old.size()));
        }
        const std::vector<std::uint64_t> bad =
            c.listed ? std::vector<std::uint64_t>{fat + fatSectors / 2} : std::vector<std::uint64_t>{};
        FileSectorDevice device(to);
        FatRebuildOptions options;
        options.noWrite = c.noWrite;
        FatDestinationVolume volume(dst, device, 0, &bad, options);
        if (c.listed && !c.noWrite) {
            EXPECT_EQ(errorCodeOf([&] { volume.QrIniFAT(); }), 18003);
            EXPECT_TRUE(device.writes.empty());
            continue;
        }
        volume.QrIniFAT();
        if (c.noWrite) {
            EXPECT_TRUE(device.writes.empty());
            continue;
        }
        // Whole blocks went out at once; the sectors the table writes
        // first (its first one) and the one past the FAT are untouched.
        std::ifstream in(to, std::ios::binary);
        std::string bytes((fatSectors + 1) * 512, '\0');
        in.seekg(static_cast<std::streamoff>(fat * 512));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\xA5'));
        EXPECT_EQ(bytes.substr(bytes.size() - 512), std::string(512, '\xA5'));
        std::uint64_t zeroed = 0;
        for (std::uint64_t s = 1; s < fatSectors; ++s)
            zeroed += bytes.compare(s * 512, 512, std::string(512, '\0')) == 0 ? 1 : 0;
        EXPECT_GE(zeroed, fatSectors - 1 - FatAlignedWriter::kBlockSectors);
    }
}

// An entry named with a dot that is neither "." nor "..": the rebuild from
// an image and the direct copy each stop with their own error, before any
// file goes out.
TEST_F(FatCopyEngineTest, ADotEntryOtherThanTheTwoLinksStopsTheRebuild)
{
    Volume v = make("src.img", 16, 40, "-s 4");
    put("two.bin", noise(100, 2));
    ASSERT_EQ(runQuietly("mcopy -i " + v.path + " " + file("two.bin") + " ::/TWO.BIN"), 0);
    {
        std::fstream image(v.path, std::ios::binary | std::ios::in | std::ios::out);
        std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
        const std::size_t at = bytes.find("TWO     BIN");
        ASSERT_NE(at, std::string::npos);
        image.seekp(static_cast<std::streamoff>(at));
        image.write(".TWO    BIN", 11);
    }
    parse(v, 0x06);
    EXPECT_EQ(errorCodeOf([&] { rebuild(v, "direct.img", 81920, FatKind::Fat16, {}); }),
              static_cast<int>(ERROR_CLONELOCALDIR_INVALID_ENTRY));

    StreamSource stream;
    addFileEntry(stream, ".TWO    BIN");
    FatPartInfo dst;
    EXPECT_EQ(errorCodeOf([&] { rebuildStream(stream, file("stream.img"), dst); }),
              static_cast<int>(ERROR_MAKECLONEDIR_INVALID_ENTRY));
}

TEST_F(FatCopyEngineTest, FailedWritesMarkTheirClustersBadAndTheDataMovesOn)
{
    // 64 KiB destination clusters take two blocks of 64 sectors each, so a
    // write can start in the middle of a cluster.
    Volume v = make("src.img", 16, 40, "-s 4");
    fill(v.path);
    parse(v, 0x06);
    constexpr std::uint64_t kSectors = 4200000;
    FatPartInfo dst;
    init_dst_bpbx(dst, v.info.bpbx, FatKind::Fat16, 0, kSectors, 63, 255, 0, true);
    ASSERT_EQ(dst.bpbx.sectorsPerCluster, 128);
    const auto sectorOf = [&](std::uint64_t cluster) { return dst.data_sector + (cluster - 2) * 128; };
    const auto clean = chainOf(rebuild(v, "clean.img", kSectors, FatKind::Fat16, {}, nullptr, {}, 1, true), "::/one.bin");
    ASSERT_EQ(clean.size(), 1u);
    const std::uint64_t s = clean.front().first;
    ASSERT_EQ(clean.front().second, s + 3);

    const auto fatEntry = [&](const std::string& image, std::uint64_t cluster) {
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(dst.bpbx.reservedSectors * 512 + cluster * 2));
        std::uint8_t e[2] = {};
        in.read(reinterpret_cast<char*>(e), 2);
        return e[0] | (e[1] << 8);
    };
    struct Case {
        const char* what;
        std::uint64_t failing; // a sector of the write that fails
        std::uint64_t bad;     // the cluster marked bad
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chain;
    };
    const Case cases[] = {
        // The second half of the first cluster: its first half moves, the file starts again after it.
        {"first-cluster", sectorOf(s) + 64, s, {{s + 1, s + 4}}},
        // The start of the second cluster: the first stays in the chain.
        {"second-cluster", sectorOf(s + 1) + 5, s + 1, {{s, s}, {s + 2, s + 4}}},
        // The second half of the second cluster: its first half moves behind it.
        {"second-half", sectorOf(s + 1) + 65, s + 1, {{s, s}, {s + 2, s + 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string to =
            rebuild(v, std::string(c.what) + ".img", kSectors, FatKind::Fat16, {}, nullptr, {c.failing}, 1, true);
        expectFiles(to);
        EXPECT_EQ(chainOf(to, "::/one.bin"), c.chain);
        EXPECT_EQ(fatEntry(to, c.bad), 0xFFF7);
        for (const char* name : {"::/Sub/three.bin", "::/Sub"})
            EXPECT_FALSE(chainTouches(chainOf(to, name), c.bad, c.bad)) << name;
    }
}

TEST_F(FatCopyEngineTest, FailedWritesOfClustersSmallerThanABlockLeaveEveryFileWhole)
{
    // 512-byte clusters: a block of the disk holds clusters of two writes,
    // and one write's failure shows when the other completes the block.
    Volume v = make("src.img", 16, 40, "-s 4");
    fill(v.path);
    parse(v, 0x06);
    constexpr std::uint64_t kSectors = 81920;
    const auto clean = chainOf(rebuild(v, "clean.img", kSectors, FatKind::Fat32, {}), "::/one.bin");
    ASSERT_EQ(destination.bpbx.sectorsPerCluster, 1);
    ASSERT_FALSE(clean.empty());
    const std::uint64_t s = clean.front().first;
    const auto sectorOf = [&](std::uint64_t cluster) { return destination.data_sector + cluster - 2; };
    // Inside a write; the first sector of a write that meets the one before it in a block.
    for (const std::uint64_t failing : {s + 10, s + 64, s + 67}) {
        SCOPED_TRACE(failing - s);
        const std::string to = rebuild(v, "failing" + std::to_string(failing - s) + ".img", kSectors, FatKind::Fat32,
                                       {}, nullptr, {sectorOf(failing)});
        expectFiles(to);
        for (const char* name : {"::/one.bin", "::/Sub/three.bin", "::/Sub"})
            EXPECT_FALSE(chainTouches(chainOf(to, name), failing, failing)) << name;
        std::ifstream in(to, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(destination.bpbx.reservedSectors * 512 + failing * 4));
        std::uint8_t e[4] = {};
        in.read(reinterpret_cast<char*>(e), 4);
        EXPECT_EQ(Core::loadLittleEndian32(e) & 0x0FFFFFFF, kFatBad);
    }
}

TEST_F(FatCopyEngineTest, VolumesOfLargerSectorsAreReadAndRebuiltInTheirOwnSectors)
{
    struct Case {
        int bits;
        unsigned from; // bytes per sector of the source volume
        unsigned to;   // of the destination disk
        int megabytes;
        FatKind kind;
        int destinationMegabytes = 0; // 0: the source's size
    };
    for (const Case c : {Case{16, 4096, 4096, 40, FatKind::Fat16}, Case{32, 1024, 1024, 80, FatKind::Fat32},
                         Case{16, 512, 4096, 40, FatKind::Fat16}, Case{16, 4096, 512, 40, FatKind::Fat16},
                         Case{12, 4096, 4096, 8, FatKind::Fat12}, Case{32, 1024, 512, 80, FatKind::Fat32},
                         Case{16, 4096, 4096, 40, FatKind::Fat32, 300}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.from) + " to " + std::to_string(c.to) + " as " +
                     std::to_string(static_cast<int>(c.kind)));
        const std::string tag = std::to_string(c.bits) + "-" + std::to_string(c.from) + "-" + std::to_string(c.to) +
                                "-" + std::to_string(static_cast<int>(c.kind));
        // At most 65524 clusters for FAT16.
        const std::string spc = c.from == 512 ? "4" : "1";
        Volume v = make("src" + tag + ".img", c.bits, c.megabytes, "-s " + spc + " -S " + std::to_string(c.from));
        fill(v.path);
        parse(v, c.bits == 32 ? 0x0C : c.bits == 16 ? 0x06 : 0x01);
        EXPECT_EQ(v.info.sectorUnits, c.from / 512);
        EXPECT_EQ(v.info.FatType, c.bits);
        const std::uint64_t sectors = static_cast<std::uint64_t>(c.destinationMegabytes != 0 ? c.destinationMegabytes : c.megabytes)
                                      << 11;
        const std::string to = rebuild(v, "dst" + tag + ".img", sectors, c.kind, {}, nullptr, {}, c.to / 512);
        expectFiles(to);
        std::uint8_t boot[512];
        std::ifstream(to, std::ios::binary).read(reinterpret_cast<char*>(boot), sizeof boot);
        BPBX b;
        GetBPBX(b, boot);
        EXPECT_EQ(b.bytesPerSector, c.to);
        // What the tools see is what the driver laid out.
        const std::string info = output("fsck.fat -v -n " + to);
        EXPECT_NE(info.find(std::to_string(c.to) + " bytes per logical sector"), std::string::npos) << info;
    }
}

TEST_F(FatCopyEngineTest, CvtareaFileTakesItsStretchAndTheFilesGoAroundIt)
{
    Volume v = make("src.img", 32, 40, "-s 1");
    fill(v.path);
    parse(v, 0x0C);
    CvtareaSetup setup;
    setup.reset(true);
    setup.setSize(CvtSize{2, CvtUnit::MB});
    setup.setFirstCluster(CvtSize{100, CvtUnit::KB});
    const std::string to = rebuild(v, "dst.img", 81920, FatKind::Fat32, {}, &setup);
    expectFiles(to);
    const std::string listing = output("mdir -i " + to + " ::/");
    EXPECT_NE(listing.find("CVTAREA  TMP   2097152"), std::string::npos) << listing;
    // 100 KB from the data area: cluster 202 on, 4096 clusters of one sector.
    EXPECT_EQ(output("mshowfat -i " + to + " ::/CVTAREA.TMP"), "::/CVTAREA.TMP <202-4297>\n");
    for (const char* name : {"::/one.bin", "::/Sub/three.bin", "::/Sub"}) {
        const auto runs = chainOf(to, name);
        ASSERT_FALSE(runs.empty()) << name;
        EXPECT_FALSE(chainTouches(runs, 202, 4297)) << name;
    }

    CvtareaSetup huge;
    huge.reset(true);
    huge.setSize(CvtSize{100, CvtUnit::PercentOfDisk});
    EXPECT_EQ(errorCodeOf([&] { rebuild(v, "big.img", 81920, FatKind::Fat32, {}, &huge); }),
              static_cast<int>(ERROR_CVTAREA_TOBIG));
}

TEST_F(FatCopyEngineTest, DamagedChainsStopTheWalkWithTheirErrors)
{
    Volume v = make("src.img", 16, 24, "-s 1");
    fill(v.path);
    parse(v, 0x06);
    const auto patchEntry = [&](std::uint32_t cluster, std::uint16_t value) {
        std::fstream io(v.path, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint32_t f = 0; f < v.info.bpbx.numberOfFats; ++f) {
            io.seekp(static_cast<std::streamoff>((v.info.bpbx.reservedSectors + f * v.info.bpbx.sectorsPerFat) * 512 +
                                                 cluster * 2));
            io.put(static_cast<char>(value & 0xFF));
            io.put(static_cast<char>(value >> 8));
        }
    };
    // one.bin's chain ends after its first cluster.
    patchEntry(static_cast<std::uint32_t>(chainOf(v.path, "::/one.bin").front().first), 0xFFFF);
    struct Answer : FatWalkListener {
        bool go = false;
        std::string asked;
        bool shortChain(const std::string& path) override
        {
            asked = path;
            return go;
        }
    };
    for (const bool go : {false, true}) {
        SCOPED_TRACE(go);
        FileSectorDevice device(v.path);
        FatSourceVolume source(v.info, device, 0);
        RecordingSink sink;
        Answer answer;
        answer.go = go;
        FatCapture walk(source, &sink, nullptr, &answer, FatCaptureOptions{});
        const int code = errorCodeOf([&] { walk.QrSendDir(); });
        EXPECT_EQ(answer.asked, "\\ONE.BIN");
        EXPECT_EQ(code, go ? 0 : static_cast<int>(ERROR_ACTUAL_SIZE_LESS_RUN_NDD));
    }

    // A full directory (no end entry) whose chain runs in a circle ends
    // with an error, never runs on.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(runQuietly("mcopy -i " + v.path + " " + file("two.bin") + " ::/Sub/F" + std::to_string(i) + ".BIN"), 0);
        runs = chainOf(v.path, "::/Sub");
        ASSERT_FALSE(runs.empty());
        std::ifstream in(v.path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>((v.info.data_sector + runs.back().second - 2) * 512 + 15 * 32));
        if (in.get() != 0)
            break;
    }
    patchEntry(static_cast<std::uint32_t>(runs.back().second), static_cast<std::uint16_t>(runs.front().first));
    FileSectorDevice device(v.path);
    FatSourceVolume source(v.info, device, 0);
    FatCapture walk(source, nullptr, nullptr, nullptr, FatCaptureOptions{});
    EXPECT_EQ(errorCodeOf([&] { walk.QrSendDir(); }), static_cast<int>(ERROR_INVALID_CLUSTER));
}

TEST_F(FatCopyEngineTest, RebuildWritesWholeBlocksOfTheDiskAndReadsNothingOfTheDestination)
{
    // Small files one after the other, directories of several clusters
    // laid out between them and written when they are complete.
    const std::string tree = file("tree");
    ASSERT_EQ(runQuietly("mkdir -p " + tree + "/Many/Deep " + tree + "/Other"), 0);
    for (int i = 0; i < 24; ++i)
        put("tree/f" + std::to_string(i) + ".bin", noise(static_cast<std::size_t>(i * 977 % 6000 + 1), i));
    for (int i = 0; i < 60; ++i)
        put("tree/Many/A long file name number " + std::to_string(i) + ".txt",
            noise(static_cast<std::size_t>(i * 331 % 3000 + 1), 100 + i));
    for (int i = 0; i < 8; ++i) {
        put("tree/Many/Deep/d" + std::to_string(i), noise(static_cast<std::size_t>(i * 1500 + 700), 200 + i));
        put("tree/Other/o" + std::to_string(i), noise(static_cast<std::size_t>(i * 211 + 5), 300 + i));
    }
    put("tree/large.bin", noise(300000, 400));
    Volume v = make("src.img", 16, 40, "-s 4");
    ASSERT_EQ(runQuietly("mcopy -s -i " + v.path + " " + tree + "/* ::/"), 0);
    parse(v, 0x06);

    struct Case {
        FatKind kind;
        std::uint64_t sectors;
        std::uint32_t spc; // of the destination
        std::uint64_t firstSector = 0;
        std::uint32_t units = 1;
    };
    const Case cases[] = {
        {FatKind::Fat32, 81920, 1},       {FatKind::Fat32, 81920, 1, 63}, {FatKind::Fat32, 204800, 2},
        {FatKind::Fat16, 30720, 2, 2049}, {FatKind::Fat16, 32768, 4},     {FatKind::Fat12, 16384, 8, 63},
        {FatKind::Fat16, 81920, 8, 0, 8},
    };
    // The destination held other bytes before: none of them stays in the slack of a file's last cluster.
    prefill = 0xA5;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(static_cast<int>(c.kind)) + "-" + std::to_string(c.sectors) + "-" +
                                std::to_string(c.firstSector) + "-" + std::to_string(c.units);
        SCOPED_TRACE(tag);
        const std::string to =
            rebuild(v, "dst" + tag + ".img", c.sectors, c.kind, {}, nullptr, {}, c.units, false, c.firstSector);
        const std::uint64_t clusterBytes = std::uint64_t{destination.bpbx.sectorsPerCluster} * 512;
        std::ifstream image(to, std::ios::binary);
        for (const auto& f : std::filesystem::recursive_directory_iterator(tree)) {
            const std::uint64_t size = f.is_regular_file() ? f.file_size() : 0;
            if (size % clusterBytes == 0)
                continue;
            const std::string name = "::/" + std::filesystem::relative(f.path(), tree).string();
            const auto runs = chainOf(to, name);
            ASSERT_FALSE(runs.empty()) << name;
            std::string cluster(clusterBytes, '\0');
            image.seekg(static_cast<std::streamoff>((destination.data_sector + (runs.back().second - 2) *
                                                     destination.bpbx.sectorsPerCluster) * 512));
            image.read(cluster.data(), static_cast<std::streamsize>(clusterBytes));
            EXPECT_EQ(cluster.find_first_not_of('\0', size % clusterBytes), std::string::npos) << name;
        }
        EXPECT_EQ(destination.bpbx.sectorsPerCluster, c.spc);
        EXPECT_EQ(destinationReads, 0u);
        std::size_t partial = 0;
        for (const auto& [sector, count] : destinationWrites)
            partial += (c.firstSector + sector) % 8 != 0 || count % 8 != 0 ? 1 : 0;
        // What nothing fills: the last file's block, and the partition's
        // first block where the partition starts inside a block of the disk.
        EXPECT_LE(partial, c.firstSector % 8 != 0 ? 2u : 1u);
        EXPECT_EQ(runQuietly("fsck.fat -n " + to), 0) << output("fsck.fat -n " + to);
        const std::string back = file("back" + tag);
        ASSERT_EQ(runQuietly("mkdir " + back + " && mcopy -s -i " + to + " '::/*' " + back), 0);
        EXPECT_EQ(runQuietly("diff -r " + tree + " " + back), 0) << output("diff -r " + tree + " " + back);
    }
}

TEST_F(FatCopyEngineTest, LongRunsGoFromTheirReadBufferToTheWriteAndEveryFileStaysWhole)
{
    // Files longer than one transfer read ahead, one that ends inside a
    // sector, one split around a freed hole, and small ones between them.
    const std::string tree = file("runs");
    ASSERT_EQ(runQuietly("mkdir -p " + tree + "/Small"), 0);
    put("runs/big.bin", noise(5 * 1024 * 1024 + 100, 1));
    put("runs/mid.bin", noise(1536 * 1024, 2));
    for (int i = 0; i < 20; ++i)
        put("runs/Small/s" + std::to_string(i), noise(static_cast<std::size_t>(i * 1733 + 1), 10 + i));
    put("hole.bin", noise(512 * 1024, 3));
    put("runs/split.bin", noise(3 * 1024 * 1024, 4));
    Volume v = make("src.img", 32, 300, "-s 8");
    ASSERT_EQ(runQuietly("mcopy -s -i " + v.path + " " + tree + "/Small ::/ && mcopy -i " + v.path + " " +
                         file("hole.bin") + " ::/ && mcopy -i " + v.path + " " + tree + "/big.bin " + tree +
                         "/mid.bin ::/ && mdel -i " + v.path + " ::/hole.bin && mcopy -i " + v.path + " " + tree +
                         "/split.bin ::/"),
              0);
    parse(v, 0x0C);

    struct Case {
        FatKind kind;
        std::uint64_t firstSector;
        std::uint32_t units;
        // Whether the destination's clusters lie in whole blocks of the disk, so that runs can go as read.
        bool aligned;
    };
    // 600 MiB: clusters of 4 KiB on FAT32.
    constexpr std::uint64_t kSectors = 1228800;
    const Case cases[] = {
        {FatKind::Fat32, 0, 1, true}, {FatKind::Fat32, 2048, 1, true}, {FatKind::Fat32, 63, 1, false},
        {FatKind::Fat32, 0, 8, true}, {FatKind::Fat16, 0, 1, false},
    };
    for (const Case& c : cases) {
        const std::string tag = std::to_string(static_cast<int>(c.kind)) + "-" + std::to_string(c.firstSector) + "-" +
                                std::to_string(c.units);
        SCOPED_TRACE(tag);
        const std::string to =
            rebuild(v, "dst" + tag + ".img", kSectors, c.kind, {}, nullptr, {}, c.units, false, c.firstSector);
        EXPECT_EQ(runQuietly("fsck.fat -n " + to), 0) << output("fsck.fat -n " + to);
        const std::string back = file("back" + tag);
        ASSERT_EQ(runQuietly("mkdir " + back + " && mcopy -s -i " + to + " '::/*' " + back), 0);
        EXPECT_EQ(runQuietly("diff -r " + tree + " " + back), 0) << output("diff -r " + tree + " " + back);
        // A buffer goes only with a write of whole blocks of the disk.
        std::uint64_t takenSectors = 0;
        for (const auto& [sector, count] : destinationTaken) {
            takenSectors += count;
            if (c.units == 1) {
                EXPECT_TRUE((c.firstSector + sector) % 8 == 0 && count % 8 == 0) << sector << "+" << count;
            }
        }
        if (!c.aligned)
            continue;
        EXPECT_EQ(destination.bpbx.sectorsPerCluster, 8);
        EXPECT_FALSE(destinationTaken.empty());
        if (c.units > 1)
            continue;
        // The long files' runs go as read: all but their last partial blocks.
        EXPECT_GE(takenSectors, (5u * 1024 + 1536 + 2 * 1024) * 2);
        const auto megabyte = [](const auto& t) { return t.second >= 2048; };
        EXPECT_TRUE(std::any_of(destinationTaken.begin(), destinationTaken.end(), megabyte));
        EXPECT_TRUE(std::any_of(sourceReads.begin(), sourceReads.end(), megabyte));
    }
}

TEST_F(FatCopyEngineTest, ExtendedAttributeFileIsLaidOutForTheDestinationClusters)
{
    // A source of 512-byte clusters: header block, attribute 1 (100 bytes),
    // attribute 2 (600 bytes, two sectors).
    const auto attribute = [](std::uint16_t handle, std::uint32_t bytes, char fill) {
        Bytes data(512, static_cast<std::uint8_t>(fill));
        data[0] = 'E', data[1] = 'A';
        data[2] = static_cast<std::uint8_t>(handle), data[3] = static_cast<std::uint8_t>(handle >> 8);
        data[6] = data[7] = 0;
        Core::storeLittleEndian32(data.data() + 28, bytes);
        return data;
    };
    for (const std::uint16_t second : {std::uint16_t{2}, std::uint16_t{300}}) {
        SCOPED_TRACE(second);
        StreamSource stream;
        addFileEntry(stream, "EA DATA  SF");
        stream.add(kFatFileData, Bytes(512, 'h'));
        stream.add(kFatFileData, attribute(1, 100, 'a'));
        stream.add(kFatFileData, attribute(second, 600, 'b'));
        stream.add(kFatFileData, Bytes(512, 'c'), 1);
        stream.add(kFatDirEntry, Bytes(56));

        const std::string to = file("ea.img");
        FatPartInfo dst;
        if (second == 300) {
            // The handle lies beyond both table levels of a 1 KiB block.
            EXPECT_EQ(errorCodeOf([&] { rebuildStream(stream, to, dst); }), 15091);
            continue;
        }
        rebuildStream(stream, to, dst);
        ASSERT_EQ(dst.bpbx.sectorsPerCluster, 2);

        Bytes bytes = TestSupport::fileContent<Bytes>(to);
        const std::uint8_t* base = bytes.data() + dst.data_sector * 512;
        const auto at16 = [&](const std::uint8_t* p) { return p[0] | (p[1] << 8); };
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(base), 3), std::string("ED\0", 3));
        EXPECT_EQ(at16(base + 32), 1) << "attribute block 0 starts in the file's second cluster";
        EXPECT_EQ(at16(base + 34), 3) << "unused first-level entries hold the file's clusters";
        EXPECT_EQ(at16(base + 512 + 2), 0);
        EXPECT_EQ(at16(base + 512 + 4), 1);
        EXPECT_EQ(at16(base + 512 + 6), 0xFFFF);
        EXPECT_EQ(base[2 * 512 + 100], 'a');
        EXPECT_EQ(base[4 * 512 + 100], 'b');
        EXPECT_EQ(base[5 * 512 + 100], 'c');
        const std::uint8_t* root = bytes.data() + dst.root_sector * 512;
        EXPECT_EQ(at16(root + 26), 2);
        EXPECT_EQ(Core::loadLittleEndian32(root + 28), 3u * 1024);
        const std::uint8_t* fat = bytes.data() + dst.bpbx.reservedSectors * 512;
        EXPECT_EQ(at16(fat + 4), 3);
        EXPECT_EQ(at16(fat + 6), 4);
        EXPECT_EQ(at16(fat + 8), 0xFFF8);
    }
}

TEST_F(FatCopyEngineTest, DamagedRecordsOfTheExtendedAttributeFileNameIt)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        std::size_t length;
        // Of the extended-attribute file, then of an ordinary one.
        int eaCode;
        const char* eaText;
        int fileCode;
        const char* fileText;
    };
    const Case cases[] = {
        {"type", kFatFileCrc, 512, 15060, "QrRcvEAFile: Invalid Fbuff->type: ", 15160,
         "QrRcvCloneFile: Invalid Fbuff->header.type: "},
        {"length", kFatFileData, 100, 15150, "QrRcvEAFile: rlen: 100", 15150, "QrRcvCloneFile: rlen: 100"},
    };
    for (const Case& c : cases) {
        for (const bool ea : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (ea ? " ea" : " plain"));
            StreamSource stream;
            addFileEntry(stream, ea ? "EA DATA  SF" : "PLAIN   BIN");
            stream.add(kFatFileData, Bytes(512, 'h'));
            stream.add(c.type, Bytes(c.length, 'a'), 1);
            stream.add(kFatDirEntry, Bytes(56));

            FatPartInfo dst;
            const GError error = errorOf([&] { rebuildStream(stream, file("ea-damaged.img"), dst, false); });
            EXPECT_EQ(error.getId(), ea ? c.eaCode : c.fileCode);
            const std::string expected = ea ? c.eaText : c.fileText;
            EXPECT_NE(error.getText().find(expected), std::string::npos) << error.getText();
        }
    }
}

// Each file's data as the capture sent it, by its short name.
std::map<std::string, std::string> capturedFiles(const RecordingSink& sink)
{
    std::map<std::string, std::string> files;
    std::string current;
    for (const Record& r : sink.records) {
        if (r.type == kFatDirEntry)
            current = std::string(r.data.begin(), r.data.begin() + 11);
        else if (r.type == kFatFileData)
            files[current].append(r.data.begin(), r.data.end());
    }
    return files;
}

// Fails every read that covers the bad sector.
class CoveringFailure : public FileSectorDevice {
public:
    using FileSectorDevice::FileSectorDevice;
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
    {
        if (bad >= sector && bad - sector < count) {
            reads.emplace_back(sector, count);
            return false;
        }
        return FileSectorDevice::read(sector, count, bytes);
    }
    std::uint64_t bad = ~0ull;
};

TEST_F(FatCopyEngineTest, LargeFilesAreReadAheadAcrossTheListingAndEachSectorOnce)
{
    constexpr std::size_t kBig = 2621440 + 7;
    struct Case {
        const char* name;
        // mtools commands after "-i <volume>", in turn.
        std::vector<std::string> steps;
        // The files and where the walk finds them.
        std::vector<std::pair<std::string, std::string>> files;
        // The most reads of the files' clusters; 0: not counted.
        std::size_t mostReads;
    };
    const std::vector<Case> cases = {
        // One after the other: read in transfers that run from one into the next.
        {"adjacent", {"mcopy @A ::/A.BIN", "mcopy @B ::/B.BIN", "mcopy @C ::/C.BIN"},
         {{"A       BIN", "A"}, {"B       BIN", "B"}, {"C       BIN", "C"}}, 2},
        // C fills the hole a deleted file left before B, then goes on after it.
        {"fragmented",
         {"mcopy @A ::/A.BIN", "mcopy @H ::/H.BIN", "mcopy @B ::/B.BIN", "mdel ::/H.BIN", "mcopy @C ::/C.BIN"},
         {{"A       BIN", "A"}, {"B       BIN", "B"}, {"C       BIN", "C"}}, 0},
        // The walk reads the subdirectory's file between A and C; small
        // files among them end the plan.
        {"directory-between",
         {"mcopy @A ::/A.BIN", "mmd ::/SUB", "mcopy @B ::/SUB/B.BIN", "mcopy @S ::/S.BIN", "mcopy @C ::/C.BIN",
          "mcopy @D ::/D.BIN"},
         {{"A       BIN", "A"}, {"B       BIN", "B"}, {"S       BIN", "S"}, {"C       BIN", "C"}, {"D       BIN", "D"}},
         0},
    };
    const std::map<std::string, std::string> contents = {
        {"A", noise(kBig, 21)},          {"B", noise(kBig + 4096, 22)}, {"C", noise(kBig - 9, 23)},
        {"D", noise(1048576, 24)},       {"H", noise(300000, 25)},      {"S", noise(5000, 26)},
    };
    for (const auto& [name, data] : contents)
        put(name, data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume v = make(std::string(c.name) + ".img", 32, 40, "-s 1");
        for (std::string step : c.steps) {
            const std::size_t at = step.find('@');
            if (at != std::string::npos)
                step.replace(at, 2, file(step.substr(at + 1, 1)));
            const std::size_t space = step.find(' ');
            ASSERT_EQ(runQuietly(step.substr(0, space) + " -i " + v.path + step.substr(space)), 0) << step;
        }
        parse(v, 0x0C);
        FileSectorDevice device(v.path);
        FatSourceVolume source(v.info, device, 0);
        RecordingSink sink;
        FatCapture walk(source, &sink, nullptr, nullptr, FatCaptureOptions{});
        walk.QrSendDir();

        const std::map<std::string, std::string> got = capturedFiles(sink);
        for (const auto& [entry, name] : c.files)
            EXPECT_TRUE(got.count(entry) != 0 && got.at(entry) == contents.at(name)) << entry;
        // No sector of the data area read twice, and few reads of the files.
        std::map<std::uint64_t, int> times;
        std::size_t fileReads = 0;
        for (const auto& [first, count] : device.reads) {
            if (first < v.info.data_sector)
                continue;
            for (std::uint64_t s = first; s < first + count; ++s)
                EXPECT_EQ(++times[s], 1) << "sector " << s;
            if (count > 64)
                ++fileReads;
        }
        if (c.mostReads != 0) {
            EXPECT_LE(fileReads, c.mostReads);
        }
    }
}

TEST_F(FatCopyEngineTest, ALargeFileThatCannotBeReadOrEndsEarlyIsFoundAsItIsReachedAfterTheOneBeforeIt)
{
    Volume v = make("bad.img", 32, 40, "-s 1");
    put("A", noise(2621440, 31));
    put("B", noise(2621440, 32));
    ASSERT_EQ(runQuietly("mcopy -i " + v.path + " " + file("A") + " ::/A.BIN && mcopy -i " + v.path + " " + file("B") +
                         " ::/B.BIN"),
              0);
    parse(v, 0x0C);
    const auto runs = chainOf(v.path, "::/B.BIN");
    ASSERT_FALSE(runs.empty());
    // 40 blocks of 64 sectors into B, in the transfer read ahead while A is read.
    const std::uint64_t bad = v.info.data_sector + (runs.front().first - 2) + 2560 + 3;
    CoveringFailure device(v.path);
    device.bad = bad;
    FatSourceVolume source(v.info, device, 0);
    RecordingSink sink;
    FatCapture walk(source, &sink, nullptr, nullptr, FatCaptureOptions{});
    EXPECT_EQ(errorCodeOf([&] { walk.QrSendDir(); }), static_cast<int>(ERROR_FAT_SECTOR_READ));

    const std::map<std::string, std::string> got = capturedFiles(sink);
    EXPECT_TRUE(got.count("A       BIN") != 0 && got.at("A       BIN") == noise(2621440, 31));
    ASSERT_EQ(got.count("B       BIN"), 1u);
    EXPECT_EQ(got.at("B       BIN"), noise(2621440, 32).substr(0, 2560 * 512));
    // The sector that failed was asked for alone, after the transfer that held it.
    EXPECT_EQ(device.reads.back(), (std::pair<std::uint64_t, std::uint32_t>(bad - 3, 64)));

    // B's chain ends after 101 clusters: it is not read ahead behind A, and
    // the walk asks about it as it reaches it.
    const std::uint64_t cut = runs.front().first + 100;
    {
        std::fstream io(v.path, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint32_t f = 0; f < v.info.bpbx.numberOfFats; ++f) {
            io.seekp(static_cast<std::streamoff>((v.info.bpbx.reservedSectors + f * v.info.bpbx.sectorsPerFat) * 512 +
                                                 cut * 4));
            const char end[4] = {'\xFF', '\xFF', '\xFF', '\x0F'};
            io.write(end, 4);
        }
    }
    struct Answer : FatWalkListener {
        std::string asked;
        bool shortChain(const std::string& path) override
        {
            asked = path;
            return true;
        }
    } answer;
    FileSectorDevice whole(v.path);
    FatSourceVolume cutSource(v.info, whole, 0);
    RecordingSink cutSink;
    FatCapture cutWalk(cutSource, &cutSink, nullptr, &answer, FatCaptureOptions{});
    EXPECT_EQ(errorCodeOf([&] { cutWalk.QrSendDir(); }), 0);
    EXPECT_EQ(answer.asked, "\\B.BIN");
    const std::map<std::string, std::string> cutFiles = capturedFiles(cutSink);
    EXPECT_TRUE(cutFiles.count("A       BIN") != 0 && cutFiles.at("A       BIN") == noise(2621440, 31));
    EXPECT_TRUE(cutFiles.count("B       BIN") != 0 && cutFiles.at("B       BIN") == noise(2621440, 32).substr(0, 101 * 512));
}

} // namespace
} // namespace Tovra::Testing
