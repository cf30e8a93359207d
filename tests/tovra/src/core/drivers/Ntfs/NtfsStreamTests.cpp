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
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/format/ImageCodec/ImageKey.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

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
        NtfsPacketStream writer(source.driver, &units, nullptr);
        source.startStream(writer);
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

// A volume with files of every kind dumped compressed on worker threads:
// the units are those the writing thread makes alone, byte for byte, and
// the index positions of the records are where their units begin.
class NtfsParallelDumpTest : public NtfsStreamTest {
protected:
    void SetUp() override
    {
        NtfsStreamTest::SetUp();
        if (!haveNtfsTools())
            GTEST_SKIP() << "mkntfs and the ntfs-3g tools are not installed";
        image = folder / "files.img";
        std::ofstream(image).close();
        ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
        ASSERT_EQ(run("mkntfs -q -f -F -T -c 4096 -L PAR '" + image + "'"), 0);
        std::string script = "I='" + image + "';";
        const std::size_t sizes[] = {90, 5000, 70000, 300000, 1500000};
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            std::vector<std::uint8_t> bytes = randomBytes(sizes[i], static_cast<unsigned>(i));
            // Half of each file compresses: text-like runs beside the noise.
            for (std::size_t k = 0; k < bytes.size() / 2; ++k)
                bytes[k] = static_cast<std::uint8_t>("tovra image "[k % 12]);
            const std::string file = folder / ("f" + std::to_string(i));
            writeFile(file, bytes);
            script += "ntfscp -q \"$I\" '" + file + "' f" + std::to_string(i) + ".bin;";
        }
        ASSERT_EQ(run(script), 0);
    }

    struct Dumped {
        MemoryUnits units;
        std::vector<std::size_t> marks;
        NtfsPacketStream::Fingerprint written;
    };

    // With extra, 50 sequence packets and marks between the volume's
    // information and its records.
    Dumped dump(int level, unsigned workers, bool extra = true)
    {
        Dumped out;
        OpenVolume source;
        EXPECT_TRUE(source.open(image));
        NtfsPacketStream writer(source.driver, &out.units, nullptr);
        writer.setKey(currentImageKey());
        writer.setLevel(level);
        writer.setWorkers(workers);
        source.startStream(writer);
        source.driver.values.compressStream = 1;
        // The units written when the marks run, as the index takes them.
        for (int i = 0; extra && i < 50; ++i) {
            const std::vector<std::uint8_t> unit = randomBytes(static_cast<std::size_t>(i) * 677 % 33000, i);
            writer.writeNextSeqPacket(unit.data(), static_cast<std::uint32_t>(unit.size()));
            writer.whenWritten([&out] { out.marks.push_back(out.units.data.size()); });
        }
        EXPECT_TRUE(dumpVol(source.driver, &source.vol));
        writer.flush();
        out.written = writer.written();
        source.driver.values.compressStream = 0;
        source.driver.stream = nullptr;
        return out;
    }

    // The load of units without a destination, read back against written
    // as the capture's own check reads its image; the error's id or 0.
    static int readBack(MemoryUnits units, const NtfsPacketStream::Fingerprint& written, int level)
    {
        units.at = 0;
        DcNtfs reader(nullptr, nullptr, nullptr);
        reader.values.xfrbuflen = kNtfsBuffSize;
        NtfsPacketStream stream(reader, nullptr, &units);
        stream.setKey(currentImageKey());
        stream.setLevel(level);
        stream.readBackAgainst(written);
        reader.stream = &stream;
        NtfsVolumeInfo check;
        std::unique_ptr<NtfsVolumeInfo> src;
        const int code = corruptCode([&] {
            src = reader.openImageVolume();
            if (!InitNewNTFSVolume(reader, nullptr, nullptr, &check, src.get()))
                throw std::runtime_error("no volume to check into");
            check.tovraDrv = nullptr;
            reader.values.compressStream = 1;
            loadVol(reader, src.get(), 0, &check);
            EXPECT_EQ(units.at, units.data.size()) << "the whole stream is read";
            stream.checkReadBack();
        });
        cleanupNTFSVolume(reader, &check);
        if (src)
            cleanupNTFSVolume(reader, src.get());
        reader.stream = nullptr;
        return code;
    }

    Folder folder;
    std::string image;
};

// The capture's own check of its image compares the stored bytes with
// those the dump handed over: the load runs through whatever the runs'
// data holds (none of it is decoded), and the comparison finds a byte
// stored wrong anywhere in the stream.
TEST_F(NtfsParallelDumpTest, ReadBackComparesTheStoredBytes)
{
    for (int level : {3, 10}) {
        SCOPED_TRACE(level);
        const Dumped dumped = dump(level, 0, false);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(dumped.written.bytes, dumped.units.data.size());
        EXPECT_EQ(readBack(dumped.units, dumped.written, level), 0);
        // The middle of the largest unit: a compressed block of file data.
        std::size_t largest = 0;
        std::size_t at = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < dumped.units.lengths.size(); ++i) {
            if (dumped.units.lengths[i] > dumped.units.lengths[largest]) {
                largest = i;
                start = at;
            }
            at += dumped.units.lengths[i];
        }
        ASSERT_GT(dumped.units.lengths[largest], 1000u);
        MemoryUnits damaged = dumped.units;
        damaged.data[start + dumped.units.lengths[largest] / 2] ^= 0x10;
        EXPECT_EQ(readBack(damaged, dumped.written, level), 27100);
        // A stream shorter or longer than the one written differs too.
        NtfsPacketStream::Fingerprint longer = dumped.written;
        ++longer.bytes;
        EXPECT_EQ(readBack(dumped.units, longer, level), 27100);
    }
}

TEST_F(NtfsParallelDumpTest, UnitsAreTheOneThreadUnits)
{
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        for (int level : {2, 3, 10}) {
            SCOPED_TRACE(std::to_string(level) + (password != nullptr ? " with a password" : ""));
            const Dumped single = dump(level, 1);
            ASSERT_FALSE(HasFailure());
            ASSERT_GT(single.units.data.size(), 100000u);
            for (unsigned workers : {0u, 4u}) {
                const Dumped parallel = dump(level, workers);
                EXPECT_EQ(parallel.units.lengths, single.units.lengths) << workers;
                EXPECT_TRUE(parallel.units.data == single.units.data) << workers;
                EXPECT_EQ(parallel.marks, single.marks) << workers;
            }
        }
    }
    PwdSetPassword(nullptr, 0);
}

} // namespace
