#include "format/ImageLayout/ImageFileFixture.h"
#include "NtfsTestImage.h"

#include "Utilities/Codecs/NTFSCompressor.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NTUpdateSequenceArray.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace NtfsTest;
using namespace Tovra;
using namespace Tovra::Ntfs;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;
using Tovra::Core::storeLittleEndian64;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::uint32_t kRecordSize = 1024;
constexpr std::size_t kFirstAttribute = 0x38;

// A FILE record with one non-resident $DATA attribute holding the mapping
// pairs, room left in the attribute for spare bytes, and the end marker.
Bytes recordWithRuns(const Bytes& pairs, std::int64_t lastVcn, std::uint16_t flags = 0, std::uint32_t spare = 0,
                     std::uint32_t allocated = kRecordSize)
{
    Bytes record(kRecordSize, 0);
    std::memcpy(record.data(), "FILE", 4);
    storeLittleEndian16(&record[4], 0x30);
    storeLittleEndian16(&record[6], 3);
    storeLittleEndian16(&record[0x14], kFirstAttribute);
    storeLittleEndian16(&record[0x16], 1);
    storeLittleEndian32(&record[0x1C], allocated);
    std::uint8_t* attr = &record[kFirstAttribute];
    const std::uint32_t length = static_cast<std::uint32_t>((0x48 + pairs.size() + spare + 7) / 8 * 8);
    storeLittleEndian32(attr + Attr::type, AT_DATA);
    storeLittleEndian32(attr + Attr::length, length);
    attr[Attr::nonResident] = 1;
    storeLittleEndian16(attr + Attr::flags, flags);
    storeLittleEndian64(attr + Attr::lowestVcn, 0);
    storeLittleEndian64(attr + Attr::lastVcn, static_cast<std::uint64_t>(lastVcn));
    storeLittleEndian16(attr + Attr::mappingPairsOffset, 0x48);
    storeLittleEndian64(attr + Attr::allocatedSize, static_cast<std::uint64_t>((lastVcn + 1) * 4096));
    storeLittleEndian64(attr + Attr::dataSize, static_cast<std::uint64_t>((lastVcn + 1) * 4096));
    std::memcpy(attr + 0x48, pairs.data(), pairs.size());
    const std::size_t end = kFirstAttribute + length;
    storeLittleEndian32(&record[end], 0xFFFFFFFF);
    storeLittleEndian32(&record[0x18], static_cast<std::uint32_t>(end + 8));
    return record;
}

Runs decodeRuns(NtfsDriverContext& driver, const std::uint8_t* attr, bool withSparse = false)
{
    Runs runs;
    RunWalker walker(driver, attr);
    DecodedRun run;
    while (walker.next(run))
        runs.emplace_back(run.sparse && withSparse ? -1 : run.lcn, run.length);
    return runs;
}

int internalErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Tovra::GError& error) {
        return error.getId();
    }
    return -1;
}

class RunListTest : public Tovra::Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        vol.mftrecordsize = kRecordSize;
        vol.clustersize = 4096;
        vol.clustersizeShift = 12;
        vol.blocksize = 512;
        vol.blocksizeShift = 9;
        vol.clusterfactor = 8;
        vol.tovraDrv = &drive;
        ASSERT_TRUE(initClusterMap(driver, &vol, &vol.map, 1000, false));
    }
    void TearDown() override
    {
        cleanupNTFSVolume(driver, &vol);
        ImageFileFixture::TearDown();
    }
    std::uint8_t* attr(Bytes& record) { return &record[kFirstAttribute]; }

    NtfsDriverContext driver{nullptr, nullptr};
    Tovra::ImageDriveRecord drive;
    NtfsVolumeInfo vol;
};

TEST_F(RunListTest, MappingAndTheCodecsChoices)
{
    Bytes record = recordWithRuns({0x21, 0x18, 0x34, 0x56, 0x00}, 23);
    std::int64_t start = 0, length = 0, lcn = 0, real = 0;
    ASSERT_TRUE(VCNtoLCN(driver, attr(record), 23, start, length, lcn, real));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 24);
    EXPECT_EQ(lcn, 0x5634);
    EXPECT_EQ(real, 24);
    EXPECT_FALSE(VCNtoLCN(driver, attr(record), 24, start, length, lcn, real));

    // A pair running past the attribute, and one that cannot be decoded.
    Bytes cut = recordWithRuns({0x21, 0x18, 0x34, 0x56, 0x00}, 23);
    storeLittleEndian32(attr(cut) + Attr::length, 0x4A);
    EXPECT_EQ(internalErrorOf([&] { VCNtoLCN(driver, attr(cut), 0, start, length, lcn, real); }), 25010);
    Bytes bad = recordWithRuns({0x91, 0x18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 23);
    EXPECT_EQ(internalErrorOf([&] { VCNtoLCN(driver, attr(bad), 0, start, length, lcn, real); }), 25061);

    // Re-mapped onto a map where [0,5) is taken: the encoded forms of the
    // new offsets (0x80 clusters needs two length bytes, -1 one byte).
    Bytes many = recordWithRuns({0x22, 0x80, 0x00, 0x00, 0x01, 0x11, 0x01, 0x10, 0x00}, 0x80, 0, 8);
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 0, 5, true));
    updateVCNtoLCN(driver, &vol, many.data(), 70, attr(many), nullptr, 0, nullptr);
    EXPECT_EQ(decodeRuns(driver, attr(many)), (Runs{{5, 0x80}, {0x85, 1}}));
    const std::uint8_t expected[] = {0x12, 0x80, 0x00, 0x05, 0x21, 0x01, 0x80, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(attr(many) + 0x48, expected, sizeof expected));
}

TEST_F(RunListTest, RemappingKeepsSparseRunsAndFitsTheRecord)
{
    // 10 at 100, 20 at 300, 5 at 50; [0,5) and [15,20) taken.
    const Bytes pairs = {0x11, 10, 100, 0x21, 20, 200, 0, 0x21, 5, 0x06, 0xFF, 0x00};
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 0, 5, true));
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 15, 5, true));
    Bytes plain = recordWithRuns(pairs, 34);
    updateVCNtoLCN(driver, &vol, plain.data(), 70, attr(plain), nullptr, 0, nullptr);
    EXPECT_EQ(decodeRuns(driver, attr(plain)), (Runs{{5, 10}, {20, 20}, {40, 5}}));
    EXPECT_EQ(getClusterFloor(driver, &vol.map), 0);

    // With "Tovra::ntfsContiguous" the three land in one gap of 35.
    Tovra::ClonePoint point;
    point.setBool("Tovra::ntfsContiguous", true);
    NtfsDriverContext contiguous(&point, nullptr);
    Bytes together = recordWithRuns(pairs, 34);
    updateVCNtoLCN(contiguous, &vol, together.data(), 71, attr(together), nullptr, 0, nullptr);
    EXPECT_EQ(decodeRuns(driver, attr(together)), (Runs{{45, 10}, {55, 20}, {75, 5}}));

    // A compressed attribute: sparse runs stay sparse, the real offsets are
    // counted across them.
    Bytes compressed = recordWithRuns({0x11, 4, 100, 0x01, 12, 0x11, 4, 20, 0x01, 12, 0x00}, 31, 0x0001);
    updateVCNtoLCN(driver, &vol, compressed.data(), 72, attr(compressed), nullptr, 0, nullptr);
    EXPECT_EQ(decodeRuns(driver, attr(compressed), true), (Runs{{80, 4}, {-1, 12}, {84, 4}, {-1, 12}}));

    // Explicit places and lengths: one run of 6 at cluster 500.
    Bytes placed = recordWithRuns({0x11, 3, 100, 0x11, 3, 10, 0x00}, 5);
    const std::int64_t at[] = {500};
    const std::int64_t lengths[] = {6, 0};
    updateVCNtoLCN(driver, &vol, placed.data(), 73, attr(placed), at, 1, lengths);
    EXPECT_EQ(decodeRuns(driver, attr(placed)), (Runs{{500, 6}}));

    // Shorter: the attributes behind it move down; longer than the record
    // allows: internal error 25002.
    Bytes longList =
        recordWithRuns({0x41, 1, 0, 0, 0, 1, 0x41, 1, 0, 0, 0, 1, 0x41, 1, 0, 0, 0, 1, 0x00}, 2);
    const std::uint32_t before = loadLittleEndian32(&longList[0x18]);
    updateVCNtoLCN(driver, &vol, longList.data(), 74, attr(longList), nullptr, 0, nullptr);
    EXPECT_EQ(loadLittleEndian32(&longList[0x18]), before - 8);
    EXPECT_EQ(loadLittleEndian32(attr(longList) + attrLength(attr(longList))), 0xFFFFFFFFu);
    Bytes eight;
    for (int i = 0; i < 8; ++i)
        eight.insert(eight.end(), {0x11, 1, 1});
    eight.push_back(0);
    Bytes tight = recordWithRuns(eight, 7, 0, 0, 0);
    storeLittleEndian32(&tight[0x1C], loadLittleEndian32(&tight[0x18]) + 4);
    EXPECT_EQ(internalErrorOf([&] {
                  const std::int64_t far[] = {900, 600, 300, 800, 550, 250, 700, 400};
                  updateVCNtoLCN(driver, &vol, tight.data(), 75, attr(tight), far, 8, nullptr);
              }),
              25002);
}

// No gap holds a run whole: it goes into the longest gaps, longest first;
// a run longer than all free clusters is refused as out of space.
TEST_F(RunListTest, RunSplitOverTheLongestGaps)
{
    // Free: [300,400) and [700,750).
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 0, 300, true));
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 400, 300, true));
    ASSERT_TRUE(getClusterRunAt(driver, &vol.map, 750, 250, true));
    Bytes split = recordWithRuns({0x21, 120, 0x00, 0x01, 0x11, 5, 0x10, 0x00}, 124);
    updateVCNtoLCN(driver, &vol, split.data(), 70, attr(split), nullptr, 0, nullptr);
    EXPECT_EQ(decodeRuns(driver, attr(split)), (Runs{{300, 100}, {700, 20}, {720, 5}}));
    std::int64_t start = 0, length = 0;
    ASSERT_TRUE(largestFreeRun(driver, &vol.map, start, length));
    EXPECT_EQ(start, 725);
    EXPECT_EQ(length, 25);

    Bytes tooLong = recordWithRuns({0x11, 26, 0x10, 0x00}, 25);
    EXPECT_EQ(internalErrorOf([&] { updateVCNtoLCN(driver, &vol, tooLong.data(), 71, attr(tooLong), nullptr, 0, nullptr); }),
              static_cast<int>(Tovra::Ntfs::ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION));
}

TEST_F(RunListTest, AppendingConvertingAndCounting)
{
    // The list ends 3 bytes before an 8-byte boundary: a 4-byte run grows
    // the attribute by 8.
    Bytes record = recordWithRuns({0x11, 4, 10, 0x11, 1, 1, 0x00}, 4);
    const std::uint32_t length = attrLength(attr(record));
    ASSERT_EQ(length, 0x50u);
    appendClusterRun(driver, &vol, record.data(), attr(record), 300, 2, false);
    EXPECT_EQ(attrLength(attr(record)), length + 8);
    EXPECT_EQ(decodeRuns(driver, attr(record)), (Runs{{10, 4}, {11, 1}, {300, 2}}));
    EXPECT_EQ(loadLittleEndian32(attr(record) + attrLength(attr(record))), 0xFFFFFFFFu);

    std::int64_t count = 0;
    EXPECT_EQ(getAttributeAverageRunLength(driver, &vol, attr(record), count), 7 * 4096 / 3);
    EXPECT_EQ(count, 3);

    Bytes compressed = recordWithRuns({0x11, 4, 10, 0x01, 12, 0x00}, 15, 0x0001);
    storeLittleEndian64(attr(compressed) + Attr::compressedSize, 16384);
    convertLogicalRunsToVirtual(driver, &vol, compressed.data(), attr(compressed));
    EXPECT_EQ(decodeRuns(driver, attr(compressed), true), (Runs{{-1, 4}, {-1, 12}}));
    EXPECT_EQ(loadLittleEndian64(attr(compressed) + Attr::compressedSize), 0u);

    // Real runs tested and recorded at their own places.
    Bytes placed = recordWithRuns({0x11, 4, 10, 0x11, 4, 20, 0x00}, 7);
    EXPECT_TRUE(checkLCNs(driver, &vol, 70, placed.data(), attr(placed)));
    allocateLCNs(driver, &vol, 70, placed.data(), attr(placed));
    EXPECT_FALSE(checkLCNs(driver, &vol, 70, placed.data(), attr(placed)));
    EXPECT_FALSE(identifyClusterRunAt(driver, &vol.map, 30, 1, true));
    EXPECT_EQ(internalErrorOf([&] { allocateLCNs(driver, &vol, 70, placed.data(), attr(placed)); }),
              static_cast<int>(Tovra::Ntfs::ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION));

    // $BadClus counts as compressed without flags.
    EXPECT_TRUE(attributeCompressed(driver, &vol, FILE_BADCLUS, placed.data(), attr(placed), false));
    EXPECT_FALSE(attributeCompressed(driver, &vol, 70, placed.data(), attr(placed), false));
}

TEST_F(RunListTest, AttributeListEntries)
{
    // A resident $ATTRIBUTE_LIST of $DATA extents at VCNs 0, 100 and 250.
    Bytes record(kRecordSize, 0);
    std::memcpy(record.data(), "FILE", 4);
    storeLittleEndian16(&record[0x14], kFirstAttribute);
    storeLittleEndian32(&record[0x1C], kRecordSize);
    std::uint8_t* list = &record[kFirstAttribute];
    const std::uint32_t entries = 3 * 32;
    storeLittleEndian32(list + Attr::type, AT_ATTRIBUTE_LIST);
    storeLittleEndian32(list + Attr::length, 0x18 + entries);
    storeLittleEndian32(list + Attr::valueLength, entries);
    storeLittleEndian16(list + Attr::valueOffset, 0x18);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* entry = list + 0x18 + 32 * i;
        storeLittleEndian32(entry, AT_DATA);
        storeLittleEndian16(entry + 4, 32);
        storeLittleEndian64(entry + 8, std::uint64_t(i == 0 ? 0 : i == 1 ? 100 : 250));
        storeLittleEndian32(entry + 0x10, static_cast<std::uint32_t>(80 + i));
    }
    storeLittleEndian32(list + 0x18 + entries, 0xFFFFFFFF);
    storeLittleEndian32(&record[0x18], kFirstAttribute + 0x18 + entries + 8);
    for (const auto& [vcn, number] :
         {std::pair<std::int64_t, std::int64_t>{250, 82}, {249, 81}, {0, 80}, {5000, 82}, {100, 81}}) {
        const std::uint8_t* entry = getAttributeListEntry(driver, &vol, record.data(), AT_DATA, nullptr, vcn);
        ASSERT_NE(entry, nullptr) << vcn;
        EXPECT_EQ(le48(entry + 0x10), number) << vcn;
    }
    EXPECT_EQ(getAttributeListEntry(driver, &vol, record.data(), AT_DATA, "named", 0), nullptr);
    // An entry length outside 26..2048 ends the walk.
    for (const std::uint16_t length : {std::uint16_t(25), std::uint16_t(2049)}) {
        storeLittleEndian16(list + 0x18 + 4, length);
        EXPECT_EQ(getAttributeListEntry(driver, &vol, record.data(), AT_DATA, nullptr, 250), nullptr);
    }
}

TEST_F(RunListTest, UpdateSequenceArrays)
{
    for (const std::uint32_t size : {1024u, 4096u}) {
        Bytes record(size, 0);
        NTUpdateSequenceArray made(record.data(), "FILE", 0x30, size);
        EXPECT_EQ(loadLittleEndian16(&record[6]), size / 512 + 1);
        EXPECT_EQ(made.getSize(), (size / 512 + 1) * 2);
        for (std::uint32_t i = 0x30 + made.getSize(); i < size; ++i)
            record[i] = static_cast<std::uint8_t>(i * 7);
        storeLittleEndian16(&record[0x30], 0x1234);
        const Bytes numbered = record;
        made.pack();
        EXPECT_EQ(loadLittleEndian16(&record[510]), 0x1234);
        EXPECT_TRUE(NTUpdateSequenceArray(record.data(), size).unpack());
        // The array now holds the saved bytes; everything else is as before.
        for (std::uint32_t i = 1; i < size / 512 + 1; ++i)
            EXPECT_EQ(loadLittleEndian16(&record[0x30 + 2 * i]), loadLittleEndian16(&numbered[i * 512 - 2]));
        std::copy(numbered.begin() + 0x30, numbered.begin() + 0x30 + made.getSize(), record.begin() + 0x30);
        EXPECT_EQ(record, numbered);
        // The second stride ends wrongly: the first is restored, then it fails.
        made.pack();
        record[1022] ^= 1;
        EXPECT_FALSE(NTUpdateSequenceArray(record.data(), size).unpack());
        EXPECT_EQ(record[510], numbered[510]);
        EXPECT_EQ(record[511], numbered[511]);
    }
    // A count beyond the record, or an array outside it, touches nothing.
    Bytes record(1024, 0xAB);
    storeLittleEndian16(&record[4], 0x30);
    storeLittleEndian16(&record[6], 4);
    const Bytes before = record;
    NTUpdateSequenceArray(record.data(), 1024).pack();
    EXPECT_EQ(record, before);
    EXPECT_FALSE(NTUpdateSequenceArray(record.data(), 1024).unpack());
    storeLittleEndian16(&record[6], 3);
    storeLittleEndian16(&record[4], 1020);
    EXPECT_FALSE(NTUpdateSequenceArray(record.data(), 1024).unpack());
    // An array over a stride's last two bytes: a damaged record, left as it is.
    for (const std::uint16_t offset : {509, 508, 507, 1019}) {
        SCOPED_TRACE(offset);
        storeLittleEndian16(&record[4], offset);
        storeLittleEndian16(&record[6], 2);
        const Bytes damaged = record;
        NTUpdateSequenceArray(record.data(), 1024).pack();
        EXPECT_EQ(record, damaged);
        EXPECT_FALSE(NTUpdateSequenceArray(record.data(), 1024).unpack());
        EXPECT_EQ(record, damaged);
    }
    // Right before a stride's end, and right after it, it fits.
    for (const std::uint16_t offset : {506, 512}) {
        SCOPED_TRACE(offset);
        storeLittleEndian16(&record[4], offset);
        storeLittleEndian16(&record[6], 2);
        NTUpdateSequenceArray(record.data(), 1024).pack();
        EXPECT_TRUE(NTUpdateSequenceArray(record.data(), 1024).unpack());
    }
}

TEST_F(RunListTest, DataStartByTheLegacyRule)
{
    Bytes record = recordWithRuns({0x11, 1, 1, 0x00}, 0);
    std::uint8_t* a = attr(record);
    struct Case {
        std::uint32_t type;
        bool nonResident;
        std::uint8_t nameOffset;
        std::uint8_t nameLength;
        std::int64_t expected;
    };
    // Value offset 0x18 and mapping pairs at 0x48 in every case.
    for (const Case c : {Case{0x80, true, 0, 0, 0x48}, Case{0x80, false, 0x40, 2, 0x18 + 4}, Case{0x30, false, 0, 0, 0x18},
                         Case{0x30, false, 0x40, 3, 0x46}, Case{0xA0, true, 0, 4, 0x48 + 8}, Case{0x50, false, 0, 0, 0x18},
                         Case{0x50, true, 0, 0, 0x48}, Case{0x90, false, 0x18, 4, 0x20}}) {
        SCOPED_TRACE(c.type);
        storeLittleEndian32(a + Attr::type, c.type);
        a[Attr::nonResident] = c.nonResident ? 1 : 0;
        a[Attr::nameOffset] = c.nameOffset;
        a[Attr::nameLength] = c.nameLength;
        storeLittleEndian16(a + Attr::valueOffset, 0x18);
        storeLittleEndian16(a + Attr::mappingPairsOffset, 0x48);
        EXPECT_EQ(getAttrDataStart(driver, &vol, a) - a, c.expected);
        EXPECT_EQ(driver.values.last_attr_type, c.type);
    }
    storeLittleEndian16(a + Attr::mappingPairsOffset, 0x7000);
    storeLittleEndian32(a + Attr::type, 0x80);
    a[Attr::nonResident] = 1;
    EXPECT_EQ(internalErrorOf([&] { getAttrDataStart(driver, &vol, a); }), 25026);
}

TEST_F(RunListTest, NewVolumeLayout)
{
    NtfsVolumeInfo source;
    source.version = 0x400;
    source.volsize = 2000000;
    source.blocksize = 512;
    source.clusterfactor = 8;
    source.clustersize = 4096;
    source.mftrecordsize = 1024;
    source.indexrecordsize = 4096;
    source.bootSector[0x0D] = 8;
    struct Case {
        std::uint16_t version;
        bool sameSize;
        std::int64_t sourceSize;
        std::int64_t volsize;
        std::int64_t copy;
    };
    for (const Case c : {Case{0x400, false, 2000000, 999999, 999999}, Case{0x351, false, 2000000, 1000000, 500000},
                         Case{0x400, true, 999999, 999999, 999999}}) {
        SCOPED_TRACE(c.version);
        source.version = c.version;
        source.volsize = c.sourceSize;
        Tovra::ImagePartitionRecord entry;
        entry.firstSector = 63;
        entry.sectorCount = 1000000;
        NtfsVolumeInfo destination;
        driver.values.sameSize = c.sameSize ? 1 : 0;
        ASSERT_TRUE(InitNewNTFSVolume(driver, &drive, &entry, &destination, &source));
        EXPECT_EQ(destination.volsize, c.volsize);
        EXPECT_EQ(destination.bootSectorCopyOffset, c.copy);
        EXPECT_EQ(lei64(destination.bootSector.data() + 0x28), c.volsize);
        EXPECT_EQ(loadLittleEndian32(destination.bootSector.data() + 0x1C), 63u);
        EXPECT_EQ(destination.map.readOnly, 0);
        EXPECT_EQ(destination.map.ceiling, c.volsize / 8);
        EXPECT_TRUE(entry.gflags & CF_NTFS);
        cleanupNTFSVolume(driver, &destination);
    }
    source.version = 0x400;
    source.volsize = 1000000;
    Tovra::ImagePartitionRecord entry;
    entry.sectorCount = 1000000;
    NtfsVolumeInfo destination;
    EXPECT_EQ(internalErrorOf([&] { InitNewNTFSVolume(driver, &drive, &entry, &destination, &source); }), 25071);
    cleanupNTFSVolume(driver, &destination);
    driver.values.sameSize = 0;
    source.version = 0;
    NtfsVolumeInfo none;
    EXPECT_FALSE(InitNewNTFSVolume(driver, &drive, &entry, &none, &source));
}

// Compressed units read back from clusters of a plain image file.
TEST_F(RunListTest, CompressedAndSparseUnits)
{
    Folder folder;
    const std::string image = folder / "units.img";
    Bytes disk(64 * 4096, 0);
    const Bytes text = [] {
        Bytes t;
        const std::string line = "The quick brown fox jumps over the lazy dog. ";
        while (t.size() < 65536)
            t.insert(t.end(), line.begin(), line.end());
        t.resize(65536);
        return t;
    }();
    Tovra::Utilities::NTFSCompressor compressor;
    Bytes packed(65536);
    std::uint32_t packedSize = 0;
    bool allZero = false;
    compressor.compressBuffer(text.data(), 65536, packed.data(), 65536, packedSize, allZero);
    ASSERT_LT(packedSize, 5 * 4096u);
    std::copy(packed.begin(), packed.begin() + packedSize, disk.begin() + 10 * 4096);
    const Bytes raw = randomBytes(65536, 5);
    std::copy(raw.begin(), raw.end(), disk.begin() + 30 * 4096);
    writeFile(image, disk);
    vol.partitionHandle = std::make_shared<FileVolume>(std::make_shared<FileDevice>(image));
    vol.sectorCount = 64 * 8;
    vol.mastermft.reset(new std::uint8_t[kRecordSize]());

    auto read = [&](const Bytes& pairs, std::int64_t lastVcn, Bytes& out) {
        Bytes record = recordWithRuns(pairs, lastVcn, 0x0001);
        storeLittleEndian64(attr(record) + Attr::dataSize, static_cast<std::uint64_t>(out.size()));
        std::int64_t got = 0;
        const bool ok = NTFSReadAttribute(driver, &vol, record.data(), AT_DATA, nullptr, 0,
                                          static_cast<std::int64_t>(out.size()), out.data(), &got);
        return ok && got == static_cast<std::int64_t>(out.size());
    };
    Bytes out(65536);
    // 5 real clusters and 11 sparse: LZNT1 data.
    ASSERT_TRUE(read({0x11, 5, 10, 0x01, 11, 0x00}, 15, out));
    EXPECT_EQ(out, text);
    // 16 real clusters: stored as they are.
    ASSERT_TRUE(read({0x11, 16, 30, 0x00}, 15, out));
    EXPECT_EQ(out, raw);
    // All sparse: zeros.
    ASSERT_TRUE(read({0x01, 16, 0x00}, 15, out));
    EXPECT_EQ(out, Bytes(65536, 0));
    // A sparse run before a real one in a unit: refused.
    EXPECT_FALSE(read({0x01, 8, 0x11, 8, 30, 0x00}, 15, out));
    // An allocated size no count of clusters holds: a damaged record.
    for (const std::int64_t allocated : {INT64_MAX, INT64_MAX - 4094, std::int64_t{-4096}}) {
        SCOPED_TRACE(allocated);
        Bytes damaged = recordWithRuns({0x11, 5, 10, 0x01, 11, 0x00}, 15, 0x0001);
        storeLittleEndian64(attr(damaged) + Attr::dataSize, 65536);
        storeLittleEndian64(attr(damaged) + Attr::allocatedSize, static_cast<std::uint64_t>(allocated));
        std::int64_t moved = 0;
        EXPECT_FALSE(NTFSReadAttribute(driver, &vol, damaged.data(), AT_DATA, nullptr, 0, 65536, out.data(), &moved));
    }
    // Part of a unit at an offset that is not sector-aligned.
    Bytes record = recordWithRuns({0x11, 5, 10, 0x01, 11, 0x00}, 15, 0x0001);
    storeLittleEndian64(attr(record) + Attr::dataSize, 65536);
    Bytes part(100);
    std::int64_t got = 0;
    ASSERT_TRUE(NTFSReadAttribute(driver, &vol, record.data(), AT_DATA, nullptr, 700, 100, part.data(), &got));
    EXPECT_EQ(got, 100);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), text.begin() + 700));
}

} // namespace
