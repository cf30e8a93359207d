#include "Core/ByteOrder.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Settings/SettingKeys.h"

#include "images/SpanFiles/HostVolumeFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct IndexRecord {
    RecordHead head;
    Bytes data;
};

class PartitionIndexTest : public Testing::HostVolumeFixture {
protected:
    void TearDown() override
    {
        imgIndex::finish();
        engineRunFlags().noImageIndex = false;
        HostVolumeFixture::TearDown();
    }

    // A capture whose partitions report through fill, its records
    // compressed at level; gives the index records.
    std::vector<IndexRecord> capture(const std::function<void(ClonePoint&, TovImage_11&)>& fill, int level = 0)
    {
        {
            LfoDeviceCommand device;
            TovImage_11 image("host:IDX.TOV", device);
            image.setImageTimeStamp(77);
            image.getDriveRecord().reset();
            image.set(Utilities::Keys::kFlagImplode, level);
            ClonePoint source;
            source.setIndexing(1);
            EXPECT_TRUE(image.DumpOpen(kOpenCreate));
            imgIndex::init();
            image.WriteDumpHeader(kHeaderImage);
            image.WriteDumpDriveData();
            image.WriteDumpHeader(kHeaderFatPartition);
            fill(source, image);
            image.finishImage();
            imgIndex::finish();
            image.DumpClose();
        }
        const Bytes bytes = fileBytes("IDX.TOV");
        MemoryImageSource source(bytes.data(), bytes.size());
        const ImageTail tail = findImageTail(source);
        std::vector<IndexRecord> records;
        for (std::uint64_t at = tail.index; at < tail.spanTable;) {
            IndexRecord r;
            r.head = decodeRecordHead(bytes.data() + at);
            const std::uint8_t* data = bytes.data() + at + kRecordHeadLength;
            r.data.resize(0x20000);
            std::uint32_t length = static_cast<std::uint32_t>(r.data.size());
            tvCompressor inflater;
            inflater.allocateBuffers(3);
            EXPECT_EQ(inflater.inflateBlock(data, r.head.length, r.data.data(), length), 0);
            r.data.resize(length);
            records.push_back(std::move(r));
            at += kRecordHeadLength + r.head.length;
        }
        resetImageHeaderState();
        LfoDeviceCommand device;
        TovImage_11 check("host:IDX.TOV", device);
        const ImageCheckResult checked = CheckFileIntegrity(check);
        EXPECT_TRUE(checked.passed) << checked.message;
        return records;
    }

    static Bytes dirEntry(const char* name83, std::uint32_t size)
    {
        Bytes d(32, 0);
        std::memcpy(d.data(), name83, 11);
        d[11] = 0x20;
        std::memcpy(&d[28], &size, 4);
        return d;
    }
};

TEST_F(PartitionIndexTest, FatIndexIsOneRecordEndingWithTheTerminator)
{
    const auto records = capture([](ClonePoint& source, TovImage_11& image) {
        const Bytes a = dirEntry("README  TXT", 1234);
        const Bytes b = dirEntry("KERNEL     ", 99);
        imgIndex::addFatEntry(source, image, a.data(), 0, u"", false);
        imgIndex::addFatEntry(source, image, b.data(), 1, u"Ünïcode \u4e2d.txt", true);
        imgIndex::prtFinished(source, image);
    });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].head.subType, kIndexSubLast);
    const Bytes& data = records[0].data;
    // "README.TXT" from the 8.3 fields; the long name in its wide form.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[18])), "README.TXT");
    EXPECT_EQ(data[29 + 17], 1);
    EXPECT_EQ(data[29 + 18], '?');
    EXPECT_EQ(data[29 + 19], 'V');
    ASSERT_GE(data.size(), 19u);
    const Bytes terminator(data.end() - 19, data.end());
    EXPECT_EQ(std::vector<std::uint8_t>(terminator.begin(), terminator.begin() + 4), Bytes(4, 0xFF));
    EXPECT_EQ(terminator[16], 0xFF);
    EXPECT_EQ(terminator[17], 0xFF);
    EXPECT_EQ(terminator[18], 0);
}

TEST_F(PartitionIndexTest, FullNodesChainAndNtfsChunksCarryTheCount)
{
    // MFT records at places inside the partition's data, which the check asks of them.
    std::uint64_t base = 0;
    auto records = capture([&base](ClonePoint& source, TovImage_11& image) {
        const Bytes entry = dirEntry("FILE    BIN", 1);
        for (int i = 0; i < 2000; ++i)
            imgIndex::addFatEntry(source, image, entry.data(), 2, u"", false);
        imgIndex::prtFinished(source, image);
        imgIndex::setNTFSPrtSize(source, image, 10000);
        base = image.image().getPosition() - 200;
        for (std::uint64_t i = 0; i < 10000; i += 3)
            imgIndex::addNTFSEntry(source, image, i, base + i % 100);
        imgIndex::prtFinished(source, image);
        // A raw partition: no reports, a terminator-only record.
        imgIndex::prtFinished(source, image);
    });
    ASSERT_EQ(records.size(), 2u + 3u + 1u);
    EXPECT_EQ(records[0].head.subType, kIndexSubMore);
    EXPECT_EQ(records[1].head.subType, kIndexSubLast);
    const std::size_t chunks[] = {4123, 4123, 1754};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[2 + i].head.subType, kIndexSubNtfs);
        EXPECT_EQ(records[2 + i].head.magic, 10000u);
        EXPECT_EQ(records[2 + i].data.size(), 8 * chunks[i]);
    }
    std::uint64_t third = 0;
    std::memcpy(&third, &records[2].data[8 * 3], 8);
    EXPECT_EQ(third, base + 3u);
    EXPECT_EQ(records[5].data.size(), 19u);
}

TEST_F(PartitionIndexTest, LinuxEntriesBehindRecordsStillCompressedHoldWhereTheirRecordsBegin)
{
    // Each file: its entry and a compressed record, its CRC behind it not
    // waiting for the compression.
    std::uint64_t start = 0;
    const auto records = capture(
        [&start](ClonePoint& source, TovImage_11& image) {
            start = image.getTovPos();
            for (std::uint32_t i = 0; i < 40; ++i) {
                Bytes data(i % 3 == 0 ? 30000 : 200 + i);
                for (std::size_t b = 0; b < data.size(); ++b)
                    data[b] = static_cast<std::uint8_t>(b % (7 + i));
                imgIndex::addExt2Entry(source, image, 100 + i, 0, 0100644, data.size(), "/f" + std::to_string(i), 0);
                const auto n = static_cast<std::uint16_t>(data.size());
                image.writeRecord(RecordHead{1, 0}, data.data(), n, true);
                image.writeCRCRecordInOrder(1, crc32Update(0, data.data(), n));
            }
            imgIndex::prtFinished(source, image);
        },
        2); // -z1
    const Bytes bytes = fileBytes("IDX.TOV");
    // Where each file's compressed record begins, walking the records.
    std::vector<std::uint64_t> expected;
    std::uint64_t at = start;
    for (std::uint32_t i = 0; i < 40; ++i) {
        ASSERT_LE(at + kRecordHeadLength, bytes.size());
        const RecordHead head = decodeRecordHead(bytes.data() + at);
        ASSERT_TRUE(isValidRecordHead(head)) << i;
        ASSERT_EQ(head.type, 1) << i;
        expected.push_back(at);
        at += kRecordHeadLength + head.length + kCrcRecordSize;
    }
    ASSERT_EQ(records.size(), 1u);
    const Bytes& data = records[0].data;
    std::size_t e = 0;
    for (std::uint32_t i = 0; i < 40; ++i) {
        ASSERT_LE(e + 26, data.size());
        EXPECT_EQ(Core::loadLittleEndian32(data.data() + e + 16), 100 + i);
        EXPECT_EQ(Core::loadLittleEndian64(data.data() + e + 8), expected[i]) << "file " << i;
        e += 26 + std::strlen(reinterpret_cast<const char*>(data.data() + e + 26)) + 1;
    }
    EXPECT_EQ(Core::loadLittleEndian32(data.data() + e + 16), 0xFFFFFFFFu) << "the terminator follows";
}

TEST_F(PartitionIndexTest, NoIndexWritesNoIndexRecord)
{
    engineRunFlags().noImageIndex = true;
    const auto records = capture([](ClonePoint& source, TovImage_11& image) {
        const Bytes entry = dirEntry("FILE    BIN", 1);
        imgIndex::addFatEntry(source, image, entry.data(), 0, u"", false);
        imgIndex::prtFinished(source, image);
    });
    EXPECT_TRUE(records.empty());
}

} // namespace
} // namespace Tovra
