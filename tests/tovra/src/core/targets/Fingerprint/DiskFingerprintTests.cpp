#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace Tovra {
namespace {

using Filesystem::TaggedRecordBuffer;

// A disk in memory: sectors of any size, a first partition and a GPT range.
class MemoryDrive : public FingerprintDrive {
public:
    MemoryDrive(std::uint32_t bytesPerSector, std::uint32_t sectorsPerTrack, std::optional<std::uint64_t> firstStart)
        : bytesPerSector_(bytesPerSector), sectorsPerTrack_(sectorsPerTrack), firstStart_(firstStart)
    {
    }

    int diskNumber() const override { return 0; }
    std::uint32_t bytesPerSector() const override { return bytesPerSector_; }
    std::uint32_t sectorsPerTrack() const override { return sectorsPerTrack_; }
    std::optional<std::uint64_t> firstPartitionStart() const override { return firstStart_; }
    bool isPartitioningSector(std::uint64_t sector) const override
    {
        return sector >= gptFirst && sector <= gptLast;
    }
    bool readSector(std::uint64_t sector, std::uint8_t* buffer) override
    {
        if (unreadable.count(sector) != 0)
            return false;
        std::vector<std::uint8_t>& data = sectorAt(sector);
        std::copy(data.begin(), data.end(), buffer);
        return true;
    }
    bool writeSector(std::uint64_t sector, const std::uint8_t* buffer) override
    {
        writes.push_back(sector);
        std::vector<std::uint8_t>& data = sectorAt(sector);
        std::copy(buffer, buffer + bytesPerSector_, data.begin());
        return true;
    }
    std::string serialNumber() const override { return "SERIAL-0001"; }
    std::string modelNumber() const override { return "Model Disk"; }

    std::vector<std::uint8_t>& sectorAt(std::uint64_t sector)
    {
        auto [it, inserted] = sectors.try_emplace(sector, bytesPerSector_, std::uint8_t{0});
        return it->second;
    }
    void putContainer(std::uint64_t sector, TaggedRecordBuffer& container)
    {
        std::size_t length = 0;
        container.serialize(sectorAt(sector).data(), length);
    }
    std::optional<FingerprintRecord> recordAt(std::uint64_t sector)
    {
        TaggedRecordBuffer container(sectorAt(sector).data(), bytesPerSector_);
        std::shared_ptr<std::uint8_t[]> data;
        std::uint32_t length = 0;
        if (!container.findRecord(FingerprintRecord::kTag, data, length) || length != FingerprintRecord::kSize)
            return std::nullopt;
        return FingerprintRecord::decodeFields(data.get() + 2, length - 2);
    }

    std::map<std::uint64_t, std::vector<std::uint8_t>> sectors;
    std::set<std::uint64_t> unreadable;
    std::vector<std::uint64_t> writes;
    std::uint64_t gptFirst = 1;
    std::uint64_t gptLast = 0;

private:
    std::uint32_t bytesPerSector_;
    std::uint32_t sectorsPerTrack_;
    std::optional<std::uint64_t> firstStart_;
};

struct SectorCase {
    std::uint32_t sectorsPerTrack;
    std::optional<std::uint64_t> firstStart;
    std::uint64_t expected;
};

TEST(DiskFingerprint, DefaultSectorFollowsTrackAndFirstPartition)
{
    const SectorCase cases[] = {
        {63, 63, 62}, {63, 2048, 62}, {63, std::nullopt, 62}, {63, 7, 5}, {7, std::nullopt, 5},
        {63, 8, 7},   {63, 1, 0},     {1, std::nullopt, 0},   {1, 2048, 0}, {63, 0, 0}, {32, 34, 31},
    };
    for (const SectorCase& c : cases)
        EXPECT_EQ(defaultFingerprintSector(c.sectorsPerTrack, c.firstStart), c.expected)
            << c.sectorsPerTrack << " sectors per track, first partition " << c.firstStart.value_or(0);
}

TEST(DiskFingerprint, RecordLayoutIsLittleEndianWithFixedFields)
{
    FingerprintRecord record;
    record.action[0] = 'F';
    record.action[1] = 'D';
    record.time = 0x01020304;
    record.cloneId = 0xA1B2C3D4;
    record.installation = "inst";
    record.serialNumber = std::string(20, 'S');
    record.modelNumber = std::string(45, 'M');
    const auto bytes = record.encode();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "tvFD");
    EXPECT_EQ(bytes[4], 0x04);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(bytes[8], 0xD4);
    EXPECT_EQ(bytes[12], '2');
    EXPECT_EQ(std::string(bytes.begin() + 13, bytes.begin() + 17), "inst");
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(bytes[73], 'S');
    EXPECT_EQ(bytes[92], 'S');
    EXPECT_EQ(bytes[93], 'M');
    EXPECT_EQ(bytes[132], 'M');

    const FingerprintRecord back = FingerprintRecord::decodeFields(bytes.data() + 2, bytes.size() - 2);
    EXPECT_EQ(back.time, record.time);
    EXPECT_EQ(back.cloneId, record.cloneId);
    EXPECT_EQ(back.serialNumber, record.serialNumber);
    EXPECT_EQ(back.modelNumber, std::string(40, 'M'));
}

TEST(DiskFingerprint, WrittenFingerprintIsFoundAndKeepsTheCloneIdOfFileActions)
{
    for (const std::uint32_t sectorSize : {512u, 4096u}) {
        MemoryDrive drive(sectorSize, 63, 2048);
        FingerPrint(0x12345678, drive, "FD");
        ASSERT_EQ(drive.writes, std::vector<std::uint64_t>{62}) << sectorSize;
        const auto record = drive.recordAt(62);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->cloneId, 0x12345678u);
        EXPECT_EQ(record->serialNumber, "SERIAL-0001");
        EXPECT_EQ(FingerDisk(drive, false), 1);

        MemoryDrive copied(sectorSize, 63, 2048);
        FingerPrint(0x12345678, copied, "DD");
        EXPECT_EQ(copied.recordAt(62)->cloneId, 0u);
    }
}

TEST(DiskFingerprint, ExistingFingerprintIsRewrittenInPlaceKeepingOtherItems)
{
    MemoryDrive drive(512, 63, 2048);
    const std::vector<std::uint8_t> zeros(512);
    TaggedRecordBuffer container(zeros.data(), zeros.size());
    const std::uint8_t identifier[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    container.setRecord(4, identifier, sizeof identifier);
    FingerprintRecord old;
    old.action[0] = 'P';
    old.action[1] = 'P';
    const auto oldBytes = old.encode();
    container.setRecord(FingerprintRecord::kTag, oldBytes.data(), oldBytes.size());
    drive.putContainer(30, container);

    FingerPrint(0, drive, "DD");
    ASSERT_EQ(drive.writes, std::vector<std::uint64_t>{30});
    TaggedRecordBuffer after(drive.sectorAt(30).data(), 512);
    std::shared_ptr<std::uint8_t[]> data;
    std::uint32_t length = 0;
    ASSERT_TRUE(after.findRecord(4, data, length));
    EXPECT_EQ(std::vector<std::uint8_t>(data.get(), data.get() + length),
              std::vector<std::uint8_t>(identifier, identifier + 16));
    EXPECT_EQ(drive.recordAt(30)->action[0], 'D');
}

TEST(DiskFingerprint, NeverWritesIntoASectorHoldingData)
{
    // A boot loader in the default sector.
    MemoryDrive bootLoader(512, 63, 2048);
    bootLoader.sectorAt(62)[100] = 0xEB;
    FingerPrint(0, bootLoader, "DD");
    EXPECT_TRUE(bootLoader.writes.empty());
    EXPECT_EQ(bootLoader.sectorAt(62)[100], 0xEB);

    // A GPT disk whose first partition starts right after its entry array.
    MemoryDrive gpt(512, 63, 34);
    gpt.gptFirst = 1;
    gpt.gptLast = 33;
    FingerPrint(0, gpt, "DD");
    EXPECT_TRUE(gpt.writes.empty());

    // The same for 4096-byte sectors: data behind the first 512 bytes counts.
    MemoryDrive large(4096, 63, 256);
    large.sectorAt(62)[4000] = 1;
    FingerPrint(0, large, "DD");
    EXPECT_TRUE(large.writes.empty());
}

TEST(DiskFingerprint, SettingsAndDisksWithoutRoomTakeNoFingerprint)
{
    MemoryDrive noRoom(512, 63, 1);
    FingerPrint(0, noRoom, "DD");
    EXPECT_TRUE(noRoom.writes.empty());
    EXPECT_EQ(FingerDisk(noRoom, true), 0);

    for (const FingerprintOptions options : {FingerprintOptions{true, false, 0}, FingerprintOptions{false, true, 0},
                                             FingerprintOptions{false, false, 19}}) {
        MemoryDrive drive(512, 63, 2048);
        FingerPrint(0, drive, "DD", options);
        EXPECT_TRUE(drive.writes.empty());
    }
}

TEST(DiskFingerprint, ReaderAnswersForMissingUnreadableAndOlderRecords)
{
    MemoryDrive none(512, 63, 2048);
    EXPECT_EQ(FingerDisk(none, false), 0);

    MemoryDrive unreadable(512, 63, 2048);
    unreadable.unreadable.insert(62);
    EXPECT_EQ(FingerDisk(unreadable, false), 2);

    MemoryDrive older(512, 63, 2048);
    std::vector<std::uint8_t>& sector = older.sectorAt(62);
    sector[192] = 'T';
    sector[193] = 'V';
    sector[194] = 'F';
    sector[195] = 'P';
    EXPECT_EQ(FingerDisk(older, false), 1);
}

// A sector stamped byte by byte: the magic, a tag-1 record of 133 bytes and
// the terminator with the CRC-32 of everything before it.
std::vector<std::uint8_t> stampedSector(const FingerprintRecord& record)
{
    std::vector<std::uint8_t> sector(512, 0xCC);
    const std::uint8_t magic[8] = {0x12, 0x91, 0xF2, 0x60, 0x90, 0xA0, 0x2F, 0x19};
    std::copy(magic, magic + 8, sector.begin());
    std::size_t at = 8;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            sector[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(1, 4);
    put(FingerprintRecord::kSize, 2);
    const auto bytes = record.encode();
    std::copy(bytes.begin(), bytes.end(), sector.begin() + static_cast<std::ptrdiff_t>(at));
    at += bytes.size();
    const auto crc = static_cast<std::uint32_t>(::crc32(0, sector.data(), static_cast<uInt>(at)));
    put(0, 4);
    put(4, 2);
    put(crc, 4);
    return sector;
}

TEST(DiskFingerprint, ADiskStampedInTheSectorFormatAnswersOne)
{
    FingerprintRecord record;
    record.action[0] = 'F';
    record.action[1] = 'D';
    record.cloneId = 0x1234;
    auto drive = std::make_shared<MemoryDrive>(512, 63, 2048);
    drive->sectorAt(40) = stampedSector(record);
    ASSERT_EQ(FingerDisk(*drive, false), 1);
    EXPECT_EQ(drive->recordAt(40)->cloneId, 0x1234u);

    auto& table = fingerprintDiskTable();
    const auto saved = table;
    table = {drive};
    testing::internal::CaptureStdout();
    EXPECT_EQ(DisplayDisksFingerDetails(2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\n");

    // A later stamp rewrites the record in place and keeps the bytes behind it.
    FingerPrint(0, *drive, "DD");
    EXPECT_EQ(drive->writes, std::vector<std::uint64_t>{40});
    EXPECT_EQ(drive->recordAt(40)->action[0], 'D');
    EXPECT_EQ(drive->sectorAt(40)[511], 0xCC);

    drive->sectorAt(40)[20] ^= 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DisplayDisksFingerDetails(2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n");
    table = saved;
}

} // namespace
} // namespace Tovra
