// The NTFS partition stream's units as the dump writes them and the load
// reads them back: ID headers and their classes, packet and run chunking,
// CRC packets, compression, and a golden stream of a small volume.
#include "format/ImageLayout/ImageFileFixture.h"
#include "NtfsTestImage.h"

#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Records/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace NtfsTest;
using namespace Tovra;
using namespace Tovra::Ntfs;
using Tovra::Core::loadLittleEndian64;

namespace {

int corruptCode(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Tovra::GError& error) {
        return error.getId();
    }
    return 0;
}

class NtfsStreamTest : public Tovra::Testing::ImageFileFixture {
protected:
    NtfsDriverContext driver{nullptr, nullptr};
    MemoryUnits units;
};

TEST_F(NtfsStreamTest, IdHeadersAreReadByClassAndRefusedOutOfPlace)
{
    NtfsPacketStream writer(driver, &units, nullptr);
    writer.writeIDHeader(ID_MFT_SKIPPED, 77, 0);
    writer.writeIDHeader(ID_ATTR_DATA, 0, 2);
    EXPECT_EQ(units.data.size(), 2 * kIdHeaderSize);
    const std::uint8_t expected[kIdHeaderSize] = {0x0E, 0x80, 0x80, 0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0x0F};
    EXPECT_EQ(0, std::memcmp(units.data.data(), expected, sizeof expected));

    NtfsPacketStream reader(driver, nullptr, &units);
    reader.readIDHeader(ID_MFT_USED, 77);
    EXPECT_EQ(driver.values.recInUse, 1);
    EXPECT_EQ(driver.values.recSkipped, 1);
    std::uint8_t flag = 0;
    reader.readIDHeader(ID_ATTR_NODATA, 0, &flag);
    EXPECT_EQ(driver.values.attrHasData, 1);
    EXPECT_EQ(flag, 2) << "the flag byte is handed back, never compared";

    struct Case {
        std::uint16_t written;
        std::uint64_t writtenValue;
        std::uint16_t expected;
        std::uint64_t expectedValue;
        int code;
    };
    const Case cases[] = {
        {ID_ATTR_DATA, 0, ID_MFT_USED, 5, 27071},   // attribute where a record is expected
        {ID_ATTR_NODATA, 0, ID_MFT_FREE, 5, 27072},
        {ID_MFT_USED, 5, ID_ATTR_DATA, 0, 27067},   // record where an attribute is expected
        {ID_MFT_FREE, 5, ID_ATTR_DATA, 0, 27068},
        {ID_MFT_BAD, 5, ID_ATTR_DATA, 0, 27069},
        {0x8100, 5, ID_MFT_USED, 5, 27073},         // a class with no known bit
        {ID_MFT_USED, 6, ID_MFT_USED, 5, 27074},    // another record number
        {ID_RUN, 1, ID_RUN, 2, 27074},
        {ID_VOLUME, 0, ID_RUN, 0, 27074},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MemoryUnits one;
        NtfsPacketStream w(driver, &one, nullptr);
        w.writeIDHeader(c.written, c.writtenValue, 0);
        NtfsPacketStream r(driver, nullptr, &one);
        EXPECT_EQ(corruptCode([&] { r.readIDHeader(c.expected, c.expectedValue); }), c.code);
    }
}

TEST_F(NtfsStreamTest, PacketsAndCrcPacketsRefuseDamagedFrames)
{
    NtfsPacketStream writer(driver, &units, nullptr);
    const std::vector<std::uint8_t> record = randomBytes(1024, 1);
    writer.writePacket(record.data(), 1024);
    writer.writeCRCPacket(0x12345678);
    ASSERT_EQ(units.lengths, (std::vector<std::size_t>{kPacketHeaderSize, 1024, kCrcPacketSize}));

    std::vector<std::uint8_t> back(1024);
    {
        NtfsPacketStream reader(driver, nullptr, &units);
        reader.readPacket(back.data(), 1024);
        EXPECT_EQ(back, record);
        EXPECT_EQ(reader.readCRCPacket(), 0x12345678u);
    }
    // Each damage in its own copy: the length, the zero bytes, the CRC frame.
    const std::vector<std::pair<std::size_t, int>> damage{{1, 27065}, {6, 27065}, {9, 27065},
                                                          {kPacketHeaderSize + 1024, 27101},
                                                          {kPacketHeaderSize + 1024 + 7, 27101}};
    for (const auto& [offset, code] : damage) {
        SCOPED_TRACE(offset);
        MemoryUnits copy = units;
        copy.at = 0;
        copy.data[offset] ^= 0x40;
        NtfsPacketStream reader(driver, nullptr, &copy);
        EXPECT_EQ(corruptCode([&] {
                      reader.readPacket(back.data(), 1024);
                      reader.readCRCPacket();
                  }),
                  code);
    }
    // The record buffer is never scrambled in place.
    EXPECT_EQ(record, randomBytes(1024, 1));
}

TEST_F(NtfsStreamTest, TransferLengthFollowsTheClusterSize)
{
    const std::vector<std::pair<std::int64_t, std::int64_t>> table{
        {512, 32768}, {1024, 32768}, {4096, 32768}, {32768, 32768}, {65536, 32768}};
    for (const auto& [cluster, length] : table)
        EXPECT_EQ(transferLength(kNtfsBuffSize, cluster), length) << cluster;
    EXPECT_EQ(transferLength(0, 4096), 0);
}

TEST_F(NtfsStreamTest, CompressedUnitsRoundTripAndAreBoundedOnRead)
{
    driver.values.compressStream = 1;
    NtfsPacketStream writer(driver, &units, nullptr);
    writer.setLevel(3);
    std::vector<std::uint8_t> zeros(32768, 0);
    writer.writeNextSeqPacket(zeros.data(), 32768);
    EXPECT_LT(units.data.size(), 1000u) << "a compressed block";
    NtfsPacketStream reader(driver, nullptr, &units);
    reader.setLevel(3);
    std::vector<std::uint8_t> back(32768, 1);
    reader.readNextSeqPacket(back.data(), 32768);
    EXPECT_EQ(back, zeros);

    // A block that holds more than the reader asked for is refused, and
    // one whose length word passes the transfer size too.
    units.at = 0;
    std::vector<std::uint8_t> small(4096, 7);
    EXPECT_EQ(corruptCode([&] { reader.readNextSeqPacket(small.data(), 4096); }), 27075);
    EXPECT_EQ(small, std::vector<std::uint8_t>(4096, 7));
    MemoryUnits longBlock;
    longBlock.data = {0xFF, 0xFF};
    longBlock.data.resize(70000);
    NtfsPacketStream longReader(driver, nullptr, &longBlock);
    longReader.setLevel(3);
    EXPECT_EQ(corruptCode([&] { longReader.readNextSeqPacket(small.data(), 4096); }), 27076);
}

// A fresh 2 MiB volume with fixed times dumped uncompressed.
class NtfsStreamVolumeTest : public NtfsStreamTest {
protected:
    void SetUp() override
    {
        NtfsStreamTest::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
        image = folder / "golden.img";
        std::filesystem::remove(image);
        std::ofstream(image).close();
        ASSERT_EQ(::truncate(image.c_str(), 2 << 20), 0);
        ASSERT_EQ(run("mkntfs -q -f -F -T -c 1024 -L GOLD '" + image + "'"), 0);
    }

    void dump()
    {
        OpenVolume source;
        ASSERT_TRUE(source.open(image));
        source.driver.values.xfrbuflen = kNtfsBuffSize;
        NtfsPacketStream writer(source.driver, &units, nullptr);
        source.driver.stream = &writer;
        writer.writeIDHeader(ID_VOLUME, 0, 0);
        source.vol.flags = static_cast<std::int16_t>(source.vol.flags | VOL_RECORD_CRC);
        source.vol.infoVersion = 4;
        writer.writeVolumeInfo(source.vol, true);
        records = getMFTSize(source.driver, &source.vol);
        ASSERT_TRUE(dumpVol(source.driver, &source.vol));
        source.driver.stream = nullptr;
    }

    Folder folder;
    std::string image;
    std::int64_t records = 0;
};

TEST_F(NtfsStreamVolumeTest, RecordsComeInStreamOrderWithoutTheBitmap)
{
    dump();
    if (HasFatalFailure())
        return;
    std::vector<std::int64_t> order;
    const std::uint8_t* d = units.data.data();
    std::size_t at = 0;
    for (std::size_t unit : units.lengths) {
        if (unit == kIdHeaderSize && d[at] == 0x0E && d[at + 15] == 0x0F && (d[at + 2] & 0x80) != 0
            && (d[at + 1] & 0x9C) != 0)
            order.push_back(static_cast<std::int64_t>(loadLittleEndian64(d + at + 7)));
        at += unit;
    }
    std::vector<std::int64_t> expected{0, 7, 1, 2, 3, 4, 5, 8, 9, 10};
    for (std::int64_t n = 11; n < records; ++n)
        expected.push_back(n);
    EXPECT_EQ(order, expected);
}

// The stream of the fixed volume, pinned with the mkntfs that made it.
TEST_F(NtfsStreamVolumeTest, GoldenStreamOfASmallVolume)
{
    const std::string version = output("mkntfs --version 2>&1");
    if (version.find("2022.10.3") == std::string::npos)
        GTEST_SKIP() << "the golden stream was made with mkntfs 2022.10.3";
    dump();
    if (HasFatalFailure())
        return;
    const std::uint32_t crc = ~Tovra::crc32Update(0xFFFFFFFF, units.data.data(),
                                                  static_cast<std::int32_t>(units.data.size()));
    char pinned[64];
    std::snprintf(pinned, sizeof pinned, "%zu units, %zu bytes, crc %08x", units.lengths.size(), units.data.size(),
                  crc);
    EXPECT_STREQ(pinned, "156 units, 735510 bytes, crc 95ba7693");
    // The stream loads back and checks without a destination.
    units.at = 0;
    DcNtfs reader(nullptr, nullptr, nullptr);
    reader.values.xfrbuflen = kNtfsBuffSize;
    NtfsPacketStream stream(reader, nullptr, &units);
    reader.stream = &stream;
    std::unique_ptr<NtfsVolumeInfo> src = reader.openImageVolume();
    EXPECT_STREQ(src->volumeLabel.data(), "GOLD");
    NtfsVolumeInfo check;
    ASSERT_TRUE(InitNewNTFSVolume(reader, nullptr, nullptr, &check, src.get()));
    check.tovraDrv = nullptr;
    loadVol(reader, src.get(), 0, &check);
    EXPECT_EQ(units.at, units.data.size());
    cleanupNTFSVolume(reader, &check);
    cleanupNTFSVolume(reader, src.get());
    reader.stream = nullptr;
}

} // namespace
