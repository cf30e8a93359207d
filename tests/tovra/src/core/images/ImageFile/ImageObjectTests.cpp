#include "Core/Exception.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/ImageIoState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"

#include "images/SpanFiles/HostVolumeFixture.h"
#include "QuietDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file device whose volume has the given room and lies on the given
// drive at the given start sector.
class RoomDevice : public LfoDeviceCommand {
public:
    std::int64_t free = -1;
    int drive = -1;
    std::int64_t start = -1;
    int type = kDeviceImageFile;
    std::uint8_t driveType = 0; // 0: no drive listed
    int letter = -1;            // drive letter index, -1 none
    int getDeviceType() override { return type; }
    int GetLocalDriveLetterIndex(const std::string&) override { return letter; }
    bool GetDriveInfo(const std::string&, DriveInfo& info) override
    {
        info.type = driveType;
        return driveType != 0;
    }
    std::int64_t GetFreeSpaceForName(const std::string&) override { return free; }
    int GetDriveAndStart(const std::string&, std::int64_t& out) override
    {
        out = start;
        return drive;
    }
};

struct Asked {
    std::vector<std::uint32_t> questions;
    std::vector<std::uint32_t> requesters;
    std::vector<std::string> shown;
    bool answer = false;
    int button = 0;
};
Asked* gAsked = nullptr;

class ImageObjectTest : public Testing::HostVolumeFixture {
protected:
    void SetUp() override
    {
        HostVolumeFixture::SetUp();
        asked_ = {};
        gAsked = &asked_;
        compressionOfferedInRun() = false;
        dumpFileQuestions() = {
            [](std::uint32_t id, bool) {
                gAsked->questions.push_back(id);
                return gAsked->answer;
            },
            [](std::uint32_t id, std::uint32_t, std::uint32_t) {
                gAsked->requesters.push_back(id);
                return gAsked->button;
            },
            [](const std::string& text) { gAsked->shown.push_back(text); },
        };
    }
    void TearDown() override
    {
        dumpFileQuestions() = defaultDumpFileQuestions();
        compressionOfferedInRun() = false;
        engineRunFlags().sureMode = false;
        layoutOptions().overrideChecks = false;
        gAsked = nullptr;
        HostVolumeFixture::TearDown();
    }

    // A small image of two raw partitions with a CRC and an index record
    // before the second partition's header.
    void capture(const char* file, int level)
    {
        auto image = makeTovImage11(std::string("host:") + file, kOpenCreate, std::make_unique<LfoDeviceCommand>(),
                                    OPTION_DISK_TO_FILE);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->isReady());
        EXPECT_TRUE(image->isVersion11());
        image->setInt("Tovra::FlagImplode", level);
        ImageDriveRecord& record = image->getDriveRecord();
        record.reset();
        record.sectorsPerTrack = 63;
        record.totalSectors = 20000;
        record.partitions.resize(2);
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        for (std::size_t i = 0; i < 2; ++i) {
            image->beginPartition(i, kHeaderRawPartition);
            const Bytes data(3000, static_cast<std::uint8_t>(0x40 + i));
            image->writeDataRecord(0x20, 1, data.data(), static_cast<std::uint16_t>(data.size()), true);
            image->endPartition(i);
            if (i == 0) {
                image->writeCRCRecord(kCrcSubRawBlock, 0x1234);
                std::uint8_t index[kRecordHeadLength + 6] = {};
                encodeRecordHead({kIndexRecordType, 1, RECORD_MAGIC, 6}, index);
                image->tovWrite(index, sizeof index);
            }
        }
        Bytes tail(kRecordHeadLength);
        encodeRecordHead({kIndexRecordType, 1, RECORD_MAGIC, 0}, tail.data());
        image->finishImage(tail);
        image->DumpClose();
    }

    Asked asked_;
};

TEST_F(ImageObjectTest, FactoryOpensPartitionsByPositionAndMarksScrambledBlocks)
{
    capture("OBJ.TOV", 3);
    resetImageHeaderState();
    auto image = makeTovImage11("host:OBJ.TOV", kOpenRead, nullptr, OPTION_FILE_TO_DISK);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isReady());
    EXPECT_TRUE(image->scramblesCompressedBlocks());
    ASSERT_EQ(image->getPartitionCount(), 2u);
    const ImagePartitionRecord& second = image->getPartition(1);
    EXPECT_GT(second.startPosition, image->getPartition(0).endPosition);
    // The second header is found past the CRC and index records between.
    image->setTovPos(static_cast<std::uint64_t>(image->getPartition(0).endPosition));
    EXPECT_EQ(image->ReadDumpHeader(kHeaderRawPartition), 0);
    EXPECT_EQ(image->getTovPos(), static_cast<std::uint64_t>(second.startPosition) + kDumpHeaderSize);
    RecordHead head;
    Bytes data;
    ASSERT_TRUE(image->readDataRecord(head, data));
    EXPECT_EQ(data, Bytes(3000, 0x41));

    // A raw header asked for as FAT: answered 1, and read again as raw.
    EXPECT_EQ(image->seekPartition(0, kHeaderFatPartition), 1);
    EXPECT_EQ(image->getTovPos(), static_cast<std::uint64_t>(image->getPartition(0).startPosition));
    EXPECT_EQ(image->ReadDumpHeader(kHeaderRawPartition), 0);
    ASSERT_TRUE(image->readDataRecord(head, data));
    EXPECT_EQ(data, Bytes(3000, 0x40));

    // An image of the older writers (byte 0x36 clear) reads its compressed
    // blocks in the clear.
    image.reset();
    Bytes bytes = fileBytes("OBJ.TOV");
    ASSERT_EQ(bytes[kScrambledCompressedOffset], 1);
    bytes[kScrambledCompressedOffset] = 0;
    putFile("OLD.TOV", bytes);
    resetImageHeaderState();
    image = makeTovImage11("host:OLD.TOV", kOpenRead, nullptr, OPTION_CHECK_FILE);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->scramblesCompressedBlocks());
}

TEST_F(ImageObjectTest, OpeningFailuresAndDumpFileRecognition)
{
    // A missing image is refused with its name; a file of 511 bytes is no
    // image and opens nothing.
    try {
        makeTovImage11("host:MISSING.TOV", kOpenRead, nullptr);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_CANNOT_OPEN_DUMP_FILE));
        EXPECT_NE(e.getText().find("MISSING.TOV"), std::string::npos) << e.getText();
    }
    putFile("SHORT.TOV", Bytes(511, 0));
    EXPECT_FALSE(makeTovImage11("host:SHORT.TOV", kOpenRead, nullptr));
    EXPECT_FALSE(TovImage::IsDumpFile("host:SHORT.TOV", nullptr, nullptr, nullptr));

    capture("DESC.TOV", 0);
    std::string description = "x";
    EXPECT_TRUE(TovImage::IsDumpFile("host:DESC.TOV", &description, nullptr, nullptr));
    EXPECT_EQ(description, "");
    EXPECT_FALSE(TovImage::IsDumpFile("host:NONE.TOV", nullptr, nullptr, nullptr));

    // Opened with mode 1 for a capture, an image is created.
    auto created = makeTovImage11("host:NEW.TOV", kOpenRead, nullptr, OPTION_PART_TO_FILE);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->getOpenMode(), kOpenCreate);
    created.reset();
    EXPECT_TRUE(std::filesystem::exists(state_->root / "NEW.TOV"));

    // A description of 255 bytes is kept, 256 refused.
    LfoDeviceCommand device;
    TovImage_11 image("host:D.TOV", device);
    EXPECT_TRUE(image.setDescription(std::string(255, 'a')));
    EXPECT_FALSE(image.setDescription(std::string(256, 'a')));
}

// The interface's openings: an image to check is opened with its mode byte
// and drive data; a missing one is refused with its name; a file listed
// with fewer than 2600 bytes is no image without being read.
TEST_F(ImageObjectTest, InterfaceOpensImagesToCheckAndTellsPossibleImages)
{
    capture("LIST.TOV", 0);
    std::unique_ptr<ClonePoint> point =
        openImageClonePoint("host:LIST.TOV", kOpenRead, OPTION_CHECK_FILE, 1, nullptr, nullptr);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->getSizeAllocationMode(), 1);
    EXPECT_EQ(point->getTransferOption(), OPTION_CHECK_FILE);
    EXPECT_FALSE(point->getDriveRecord().partitions.empty());
    point.reset();

    try {
        openImageClonePoint("host:GONE.TOV", kOpenRead, OPTION_CHECK_FILE, 1, nullptr, nullptr);
        FAIL() << "a missing image opened";
    } catch (const GError& e) {
        EXPECT_NE(e.getText().find("GONE.TOV"), std::string::npos) << e.getText();
    }

    const std::uint64_t length = std::filesystem::file_size(state_->root / "LIST.TOV");
    putFile("JUNKLIST.TOV", Bytes(4096, 0x5A));
    const struct {
        const char* name;
        std::uint64_t length;
        bool image;
    } cases[] = {
        {"host:LIST.TOV", length, true},
        {"host:LIST.TOV", 2599, false},
        {"host:JUNKLIST.TOV", 4096, false},
        {"host:NOFILE.TOV", 9000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPossibleDumpFile(c.name, c.length, nullptr, nullptr), c.image) << c.name << " " << c.length;
}

TEST_F(ImageObjectTest, ForensicCaptureCoversEveryUnpartitionedStretch)
{
    struct Part {
        std::uint8_t id;
        std::int64_t first;
        std::int64_t count;
    };
    struct Gap {
        std::int64_t first;
        std::int64_t count;
    };
    struct Case {
        const char* name;
        std::uint32_t format;
        std::uint32_t sectorSize;
        std::int64_t total;
        std::vector<Part> parts;
        std::vector<Gap> gaps;
    };
    const Case cases[] = {
        {"one at 2048, space after", 13, 512, 100000, {{7, 2048, 50000}}, {{63, 1985}, {52048, 47952}}},
        {"no gap", 13, 512, 10000, {{7, 63, 9937}}, {}},
        {"first at the first allowed sector, gap between",
         13,
         512,
         3000,
         {{7, 2000, 1000}, {7, 63, 1000}},
         {{1063, 937}}},
        {"extended with logicals",
         13,
         512,
         20000,
         {{7, 63, 937}, {5, 1000, 9000}, {7, 1063, 1000}, {7, 5000, 1000}},
         {{10000, 10000}}},
        {"extended LBA and Linux extended", 13, 512, 9000, {{0x0F, 63, 937}, {0x85, 2000, 7000}}, {{1000, 1000}}},
        {"GPT of 512-byte sectors", 19, 512, 10000, {{0xEE, 2048, 7918}}, {{34, 2014}, {9966, 34}}},
        {"GPT of 4096-byte sectors", 19, 4096, 10000, {{0xEE, 256, 9000}}, {{6, 250}, {9256, 744}}},
        {"no partitions", 13, 512, 5000, {}, {{63, 4937}}},
    };
    LfoDeviceCommand device;
    TovImage_11 image("host:F.TOV", device);
    image.setBool("Tovra::FlagForensic", true);
    for (const Case& c : cases) {
        ClonePoint source;
        ImageDriveRecord& record = source.getDriveRecord();
        record.diskFormat = c.format;
        record.bytesPerSector = c.sectorSize;
        record.sectorsPerTrack = 63;
        record.totalSectors = c.total;
        record.sectorsUsed = 500;
        for (const Part& p : c.parts) {
            ImagePartitionRecord entry;
            entry.systemId = p.id;
            entry.firstSector = p.first;
            entry.sectorCount = p.count;
            record.partitions.push_back(entry);
        }
        image.AddUnusedPartitionSpace(source);
        ASSERT_EQ(record.partitions.size(), c.parts.size() + c.gaps.size()) << c.name;
        std::int64_t used = 500;
        for (std::size_t k = 0; k < c.gaps.size(); ++k) {
            const ImagePartitionRecord& gap = record.partitions[c.parts.size() + k];
            EXPECT_EQ(gap.order, c.parts.size() + k) << c.name;
            EXPECT_EQ(gap.flags, 2u) << c.name;
            EXPECT_EQ(gap.systemId, 0) << c.name;
            EXPECT_EQ(gap.firstSector, c.gaps[k].first) << c.name << " " << k;
            EXPECT_EQ(gap.sectorCount, c.gaps[k].count) << c.name << " " << k;
            EXPECT_EQ(gap.sectorsUsed, c.gaps[k].count) << c.name << " " << k;
            used += c.gaps[k].count;
        }
        EXPECT_EQ(record.sectorsUsed, used) << c.name;
    }

    // Not forensic, or forensic with every sector imaged anyway: nothing added.
    for (const bool all : {false, true}) {
        TovImage_11 other("host:G.TOV", device);
        other.setBool("Tovra::FlagForensic", all);
        other.setBool("Tovra::FlagImageAll", all);
        ClonePoint source;
        source.getDriveRecord().sectorsPerTrack = 63;
        source.getDriveRecord().totalSectors = 100000;
        ImagePartitionRecord only;
        only.firstSector = 2048;
        only.sectorCount = 50000;
        source.getDriveRecord().partitions.push_back(only);
        other.AddUnusedPartitionSpace(source);
        EXPECT_EQ(source.getDriveRecord().partitions.size(), 1u) << all;
    }
}

TEST_F(ImageObjectTest, CreatingChecksRoomOverwriteAndTheEstimate)
{
    auto make = [&](std::int64_t free, int level) {
        auto device = std::make_unique<RoomDevice>();
        device->free = free;
        auto image = std::make_unique<TovImage_11>("host:C.TOV", kOpenCreate, std::move(device));
        image->setTransferOption(OPTION_DISK_TO_FILE);
        image->setInt("Tovra::FlagImplode", level);
        return image;
    };
    ClonePoint source;
    source.setTransferOption(OPTION_DISK_TO_FILE);
    source.getDriveRecord().estimatedUsed = 300 * 2048; // 300 MB

    // Below 34000 bytes: never enough for the headers.
    auto image = make(33999, 0);
    try {
        image->CheckDumpFile(true, true, 0, &source);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_NOT_ENOUGH_ROOM_FOR_DUMP_HEADERS));
    }
    EXPECT_FALSE(image->CheckDumpFile(false, false, 0, &source));
    // -OR overrides that refusal only: the estimate is still weighed.
    layoutOptions().overrideChecks = true;
    source.getDriveRecord().estimatedUsed = 10;
    EXPECT_TRUE(make(33999, 0)->CheckDumpFile(true, true, 0, &source));
    layoutOptions().overrideChecks = false;
    source.getDriveRecord().estimatedUsed = 300 * 2048;

    // 100 MB free, 300 MB to write: compression is offered once; Fast sets
    // level 2 and the estimate becomes two thirds, still too large: spanning
    // and then going on are asked; no to both refuses.
    image = make(100ll << 20, 0);
    asked_.button = 1;
    EXPECT_FALSE(image->CheckDumpFile(false, false, 0, &source));
    EXPECT_EQ(image->getInt("Tovra::FlagImplode", 0), 2);
    EXPECT_EQ(asked_.requesters, std::vector<std::uint32_t>{REQ_COMPRESS_IMAGE_TXT_COMPRESS});
    EXPECT_EQ(asked_.questions,
              (std::vector<std::uint32_t>{QUESTION_NOT_ENOUGH_SPACE_SPANNING, QUESTION_NOT_ENOUGH_SPACE_PROCEED}));
    ASSERT_EQ(asked_.shown.size(), 1u);
    EXPECT_EQ(asked_.shown[0], "Estimated dumpfile size: 200 MB, available space: 100 MB");

    // Not offered again in the run: without compression, spanning is asked
    // and its refusal names the sizes.
    asked_ = {};
    image = make(100ll << 20, 0);
    try {
        image->CheckDumpFile(true, true, 0, &source);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_NOT_ENOUGH_SPACE));
        EXPECT_NE(e.getText().find("100 MB available, 300 MB needed"), std::string::npos) << e.getText();
    }
    EXPECT_TRUE(asked_.requesters.empty());
    EXPECT_EQ(asked_.questions, std::vector<std::uint32_t>{QUESTION_ENABLE_SPANNING});
    // Yes to spanning goes on.
    asked_ = {};
    asked_.answer = true;
    image = make(100ll << 20, 0);
    EXPECT_TRUE(image->CheckDumpFile(true, true, 0, &source));
    EXPECT_TRUE(image->getBool("Tovra::FlagSpanning", false));

    // Enough room: nothing asked.
    asked_ = {};
    image = make(1ll << 40, 0);
    EXPECT_TRUE(image->CheckDumpFile(true, true, 0, &source));
    EXPECT_TRUE(asked_.questions.empty());

    // An existing file is overwritten only when the user says so; its
    // length counts as free space.
    putFile("C.TOV", Bytes(40000, 1));
    asked_ = {};
    image = make(1000, 0);
    try {
        image->CheckDumpFile(true, true, 0, &source);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_DUMP_FILE_ALREADY_EXISTS));
    }
    EXPECT_EQ(asked_.questions, std::vector<std::uint32_t>{QUESTION_OVERWRITE_DUMP_FILE});
    EXPECT_EQ(fileBytes("C.TOV"), Bytes(40000, 1));
    asked_ = {};
    asked_.answer = true;
    source.getDriveRecord().estimatedUsed = 10;
    image = make(1000, 0);
    EXPECT_TRUE(image->CheckDumpFile(true, true, 0, &source));
    EXPECT_TRUE(image->isOverwriteApproved());
    EXPECT_EQ(image->getExistingFileLength(), 40000u);
}

TEST_F(ImageObjectTest, NobodyToAnswerTakesTheSafeDefaults)
{
    dumpFileQuestions() = defaultDumpFileQuestions();
    ClonePoint source;
    source.setTransferOption(OPTION_DISK_TO_FILE);
    source.getDriveRecord().estimatedUsed = 300 * 2048;
    putFile("B.TOV", Bytes(100, 7));
    auto make = [&] {
        auto device = std::make_unique<RoomDevice>();
        device->free = 1ll << 40;
        auto image = std::make_unique<TovImage_11>("host:B.TOV", kOpenCreate, std::move(device));
        image->setTransferOption(OPTION_DISK_TO_FILE);
        return image;
    };
    // Not sure: the question's default, no; the existing image stays.
    EXPECT_FALSE(make()->CheckDumpFile(false, false, 0, &source));
    EXPECT_EQ(fileBytes("B.TOV"), Bytes(100, 7));
    // -SURE answers yes.
    engineRunFlags().sureMode = true;
    EXPECT_TRUE(make()->CheckDumpFile(true, true, 0, &source));
}

TEST_F(ImageObjectTest, SpanningQuestionsWarnOfNtfsOnRemovableMediaAndLeaveThePeerAlone)
{
    struct Case {
        TransferOption option;
        std::uint8_t systemId, flagInp, driveType;
        int deviceType;
        std::uint32_t plain, compressed; // the spanning question asked, 0 for none
    } cases[] = {
        {OPTION_DISK_TO_FILE, 7, 0, 2, kDeviceImageFile, QUESTION_ENABLE_SPANNING_NTFS,
         QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS},
        {OPTION_PART_TO_FILE, 7, 1, 2, kDeviceImageFile, QUESTION_ENABLE_SPANNING_NTFS,
         QUESTION_NOT_ENOUGH_SPACE_SPANNING_NTFS},
        // Not selected, not NTFS, or a fixed drive: the plain questions.
        {OPTION_PART_TO_FILE, 7, 0, 2, kDeviceImageFile, QUESTION_ENABLE_SPANNING, QUESTION_NOT_ENOUGH_SPACE_SPANNING},
        {OPTION_DISK_TO_FILE, 6, 0, 2, kDeviceImageFile, QUESTION_ENABLE_SPANNING, QUESTION_NOT_ENOUGH_SPACE_SPANNING},
        {OPTION_DISK_TO_FILE, 7, 0, 1, kDeviceImageFile, QUESTION_ENABLE_SPANNING, QUESTION_NOT_ENOUGH_SPACE_SPANNING},
        // On the peer nothing offers spanning.
        {OPTION_DISK_TO_FILE, 7, 0, 2, kDeviceRemoteMaster, 0, 0},
    };
    for (const Case& c : cases) {
        ClonePoint source;
        source.setTransferOption(c.option);
        // The case's partition and a selected FAT one, each of 300 MB.
        ImagePartitionRecord partition;
        partition.systemId = c.systemId;
        partition.flagInp = c.flagInp;
        partition.sectorsUsed = 300 * 2048;
        source.getDriveRecord().partitions.push_back(partition);
        partition.systemId = 6;
        partition.flagInp = 1;
        source.getDriveRecord().partitions.push_back(partition);
        source.getDriveRecord().estimatedUsed = 600 * 2048;
        for (int level : {0, 2}) {
            auto device = std::make_unique<RoomDevice>();
            device->free = 100ll << 20;
            device->type = c.deviceType;
            device->driveType = c.driveType;
            TovImage_11 image("host:N.TOV", kOpenCreate, std::move(device));
            image.setTransferOption(c.option);
            image.setInt("Tovra::FlagImplode", level);
            image.setBool("Tovra::FlagSpanning", false);
            asked_ = {};
            compressionOfferedInRun() = true;
            EXPECT_FALSE(image.CheckDumpFile(false, false, 0, &source));
            std::vector<std::uint32_t> expected;
            if ((level == 0 ? c.plain : c.compressed) != 0)
                expected.push_back(level == 0 ? c.plain : c.compressed);
            if (level != 0)
                expected.push_back(QUESTION_NOT_ENOUGH_SPACE_PROCEED);
            EXPECT_EQ(asked_.questions, expected) << int(c.systemId) << " " << int(c.driveType) << " " << level;
        }
    }
}

TEST_F(ImageObjectTest, ImageOnTheDiskOrPartitionBeingCaptured)
{
    ClonePoint source;
    source.getDriveRecord().drive = 0x81;
    ImagePartitionRecord partition;
    partition.firstSector = 2048;
    partition.flagInp = 1;
    source.getDriveRecord().partitions.push_back(partition);
    for (TransferOption option : {OPTION_DISK_TO_FILE, OPTION_PART_TO_FILE}) {
        auto device = std::make_unique<RoomDevice>();
        device->drive = 0x81;
        device->start = 2048;
        TovImage_11 image("host:SELF.TOV", kOpenCreate, std::move(device));
        image.setTransferOption(option);
        source.setTransferOption(option);
        try {
            image.CheckDumpFile(true, true, 0, &source);
            FAIL() << transferOptionCode(option);
        } catch (const GError& e) {
            EXPECT_EQ(e.getId(), int(option == OPTION_DISK_TO_FILE ? ERROR_DUMP_FILE_ON_DRIVE_BEING_DUMPED
                                                                   : ERROR_CANNOT_DUMP_PARTITION_TO_ITSELF));
        }
        EXPECT_FALSE(std::filesystem::exists(state_->root / "SELF.TOV"));
    }
    // Another partition of the same disk may hold the image.
    auto device = std::make_unique<RoomDevice>();
    device->drive = 0x81;
    device->start = 999999;
    device->free = 1ll << 40;
    TovImage_11 image("host:SELF.TOV", kOpenCreate, std::move(device));
    image.setTransferOption(OPTION_PART_TO_FILE);
    EXPECT_TRUE(image.CheckDumpFile(true, true, 0, &source));
}

TEST_F(ImageObjectTest, CopyDriversReachTheStreamThroughThePoint)
{
    auto image = makeTovImage11("host:P.TOV", kOpenCreate, nullptr, OPTION_DISK_TO_FILE);
    ASSERT_TRUE(image);
    ClonePoint& point = *image;
    const Bytes data(5000, 0x5C);
    EXPECT_EQ(point.write(data.data(), data.size()), data.size());
    EXPECT_EQ(point.write(data.data(), 100), 100u);
    EXPECT_EQ(point.getByteTotal(), 5100u);
    EXPECT_EQ(point.getLastPosition(), 5100u);
    EXPECT_EQ(point.getPos(), 5100u);
    point.setPos(4990);
    Bytes back(20);
    image->DumpClose();
    image->setOpenMode(kOpenRead);
    resetImageHeaderState();
    // Not an image any more (no header): the stream is read directly.
    ASSERT_TRUE(image->image().open(kOpenRead));
    point.setPos(4990);
    EXPECT_EQ(point.read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, Bytes(20, 0x5C));

    ClonePoint plain;
    plain.setName("1:2");
    EXPECT_THROW(plain.write(data.data(), 1), GError);
    EXPECT_THROW(plain.read(back.data(), 1), GError);
}

TEST_F(ImageObjectTest, SleepSwitchDelaysEveryTransferOfTheFileDevice)
{
    LfoDeviceCommand device;
    ASSERT_TRUE(deviceCommand::Open(&device, "host:S.BIN", kOpenCreate, false));
    imageIoOptions().imageReadDelay = 20;
    const std::uint8_t byte = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.Write(&byte, 1), 1);
    EXPECT_EQ(device.Lseek(0, 0), 0);
    std::uint8_t back = 0;
    EXPECT_EQ(device.Read(&back, 1), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    imageIoOptions().imageReadDelay = 0;
    device.Close();
    EXPECT_EQ(back, 1);
    // Two transfers, each after the delay.
    EXPECT_GE(waited, std::chrono::milliseconds(40));
}

TEST_F(ImageObjectTest, BootTracksGoBackToTheDestinationUnlessGpt)
{
    for (std::uint32_t format : {13u, 19u}) {
        {
            auto image = makeTovImage11("host:BT.TOV", kOpenCreate, nullptr, OPTION_DISK_TO_FILE);
            ASSERT_TRUE(image);
            image->setBool("Tovra::FlagImageBoot", true);
            image->setInt("Tovra::FlagImplode", 2);
            ImageDriveRecord& record = image->getDriveRecord();
            record.reset();
            record.sectorsPerTrack = 4;
            record.diskFormat = format;
            image->WriteDumpHeader(kHeaderImage);
            image->WriteDumpDriveData();
            image->writeBootTrack(record, [](std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer) {
                std::memset(buffer, static_cast<int>(sector), count * 512);
                return true;
            });
            image->finishImage(Bytes{});
        }
        resetImageHeaderState();
        auto image = makeTovImage11("host:BT.TOV", kOpenRead, nullptr, OPTION_FILE_TO_DISK);
        ASSERT_TRUE(image);
        ImageDriveRecord destination;
        destination.sectorsPerTrack = 4;
        std::vector<std::pair<std::uint64_t, std::uint8_t>> writes;
        image->LoadBootTrack(destination, [&](std::uint64_t sector, std::uint32_t count, const std::uint8_t* buffer) {
            EXPECT_EQ(count, 4u);
            writes.emplace_back(sector, buffer[count * 512 - 1]);
            return true;
        });
        if (format == 19) {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        ASSERT_EQ(writes.size(), 8u);
        for (std::uint64_t i = 0; i < 8; ++i)
            EXPECT_EQ(writes[i], std::make_pair(4 * i, static_cast<std::uint8_t>(4 * i)));
    }
}

// On a disk of 4096-byte sectors a track still holds sectors-per-track x 512
// bytes: each is read through the whole disk sectors that hold it, never
// more than the reader is given room for, and the eight tracks are the
// disk's first bytes in order.
TEST_F(ImageObjectTest, BootTracksOfLargeSectorsAreTheDisksFirstBytes)
{
    constexpr std::uint32_t kTrack = 63;
    constexpr std::uint64_t kSector = 4096;
    {
        auto image = makeTovImage11("host:B4.TOV", kOpenCreate, nullptr, OPTION_DISK_TO_FILE);
        ASSERT_TRUE(image);
        image->setBool("Tovra::FlagImageBoot", true);
        ImageDriveRecord& record = image->getDriveRecord();
        record.reset();
        record.sectorsPerTrack = kTrack;
        record.bytesPerSector = kSector;
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        std::uint64_t next = 0;
        image->writeBootTrack(record, [&](std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer) {
            // The tracks are read in order; a track cut by a sector starts in the last one read.
            EXPECT_TRUE(sector == next || sector + 1 == next) << sector;
            next = sector + count;
            for (std::uint64_t i = 0; i < count * kSector; ++i)
                buffer[i] = static_cast<std::uint8_t>((sector * kSector + i) / 512 * 7);
            return true;
        });
        EXPECT_EQ(next, kTrack);
        image->finishImage(Bytes{});
    }
    resetImageHeaderState();
    auto image = makeTovImage11("host:B4.TOV", kOpenRead, nullptr, OPTION_FILE_TO_DISK);
    ASSERT_TRUE(image);
    const auto tracks = image->LoadBootTrack(kSector, kTrack);
    ASSERT_EQ(tracks.size(), 8u);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        ASSERT_EQ(tracks[t].size(), kTrack * 512u);
        for (std::size_t i = 0; i < tracks[t].size(); i += 512)
            EXPECT_EQ(tracks[t][i], static_cast<std::uint8_t>((t * kTrack + i / 512) * 7)) << t << " " << i;
    }
}

// The boot track CRC is always recorded and checked over the stored track,
// also when the destination's track is shorter.
TEST_F(ImageObjectTest, BootTrackCrcIsRecordedAndChecked)
{
    auto write = [&] {
        auto image = makeTovImage11("host:BC.TOV", kOpenCreate, nullptr, OPTION_DISK_TO_FILE);
        ASSERT_TRUE(image);
        image->setBool("Tovra::FlagImageBoot", true);
        ImageDriveRecord& record = image->getDriveRecord();
        record.reset();
        record.sectorsPerTrack = 4;
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        image->writeBootTrack(record, [](std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer) {
            std::memset(buffer, static_cast<int>(sector + 1), count * 512);
            return true;
        });
        image->finishImage(Bytes{});
    };
    auto load = [&](std::uint32_t sectorsPerTrack) {
        resetImageHeaderState();
        auto image = makeTovImage11("host:BC.TOV", kOpenRead, nullptr, OPTION_FILE_TO_DISK);
        EXPECT_TRUE(image);
        ImageDriveRecord destination;
        destination.sectorsPerTrack = sectorsPerTrack;
        std::size_t writes = 0;
        image->LoadBootTrack(destination, [&](std::uint64_t, std::uint32_t, const std::uint8_t*) {
            ++writes;
            return true;
        });
        return writes;
    };
    write();
    EXPECT_EQ(load(4), 8u);
    EXPECT_EQ(load(2), 8u);

    Bytes bytes = fileBytes("BC.TOV");
    const Bytes run(512, 13);
    const auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end());
    ASSERT_NE(at, bytes.end());
    at[100] ^= 0x01;
    putFile("BC.TOV", bytes);
    EXPECT_THROW(load(4), GError);
}

TEST_F(ImageObjectTest, ReadingCheckOfTheNameGiven)
{
    capture("R.TOV", 0);
    LfoDeviceCommand device;
    TovImage_11 image("host:R.TOV", device);
    image.setTransferOption(OPTION_FILE_TO_DISK);
    EXPECT_TRUE(image.CheckDumpFile(true, true, 0, nullptr));
    image.setName("host:GONE.TOV");
    try {
        image.CheckDumpFile(true, true, 0, nullptr);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_CANNOT_OPEN_DUMP_FILE));
    }
    putFile("JUNK.TOV", Bytes(4096, 0x33));
    image.setName("host:JUNK.TOV");
    EXPECT_FALSE(image.CheckDumpFile(false, false, 0, nullptr));
    // Each name checked is shown, also one that does not open, and an
    // address without its credentials.
    const std::vector<std::string> shown{"host:R.TOV", "host:GONE.TOV", "host:JUNK.TOV"};
    EXPECT_EQ(asked_.shown, shown);
    Testing::QuietDevice quiet;
    TovImage_11 remote("http://user:secret@127.0.0.1:8080/r.tov", quiet);
    remote.setTransferOption(OPTION_FILE_TO_DISK);
    EXPECT_FALSE(remote.CheckDumpFile(false, false, 0, nullptr));
    EXPECT_EQ(asked_.shown.back(), "http://127.0.0.1:8080/r.tov");
}

// A batch run checks the image its command line named, for the options
// that name one, and leaves the point's name as it was.
TEST_F(ImageObjectTest, ABatchRunChecksTheImageItsCommandLineNamed)
{
    capture("R.TOV", 0);
    LfoDeviceCommand device;
    TovImage_11 image("host:GONE.TOV", device);
    const CloneArguments saved = cloneArguments();
    std::snprintf(cloneArguments().sourceText, sizeof cloneArguments().sourceText, "%s", "host:R");
    struct Restore {
        CloneArguments args;
        ~Restore()
        {
            cloneArguments() = args;
            legacyRunFlags().batch = false;
        }
    } restore{saved};

    for (const TransferOption option : {OPTION_FILE_TO_DISK, OPTION_FILE_TO_PART, OPTION_CHECK_FILE}) {
        image.setTransferOption(option);
        legacyRunFlags().batch = false;
        EXPECT_FALSE(image.CheckDumpFile(false, false, 0, nullptr)) << int(option);
        legacyRunFlags().batch = true;
        EXPECT_TRUE(image.CheckDumpFile(true, true, 0, nullptr)) << int(option);
        EXPECT_EQ(image.getName(), "host:GONE.TOV");
        EXPECT_EQ(asked_.shown.back(), "host:R.TOV");
    }
    for (const TransferOption option : {OPTION_DISK_TO_DISK, OPTION_PART_TO_PART, OPTION_CHECK_DISK}) {
        image.setTransferOption(option);
        try {
            image.CheckDumpFile(false, false, 0, nullptr);
            FAIL() << int(option);
        } catch (const GError& e) {
            EXPECT_EQ(e.getType(), GError::Usage);
            EXPECT_EQ(e.getId(), int(ERROR_CHECKDUMPFILE_UNKNOWN_TRANSFER_OPTION));
            EXPECT_EQ(e.getText(), "CheckDumpFile: Unknown TransferOption");
        }
    }
}

// A CD sets spanning, a pipe clears it, a session must be joined; none is
// asked about as a file.
TEST_F(ImageObjectTest, CreatingOnACdAPipeOrASession)
{
    Testing::QuietDevice quiet;
    TovImage_11 cd("@CD", quiet);
    cd.setTransferOption(OPTION_DISK_TO_FILE);
    cd.setBool("Tovra::FlagSpanning", false);
    EXPECT_TRUE(cd.CheckDumpFile(true, true, 0, nullptr));
    EXPECT_TRUE(cd.getBool("Tovra::FlagSpanning", false));
    TovImage_11 pipe("@PIPE", quiet);
    pipe.setTransferOption(OPTION_PART_TO_FILE);
    pipe.setBool("Tovra::FlagSpanning", true);
    EXPECT_TRUE(pipe.CheckDumpFile(true, true, 0, nullptr));
    EXPECT_FALSE(pipe.getBool("Tovra::FlagSpanning", false));

    Testing::QuietDevice unreachable(kDeviceMulticast);
    TovImage_11 session("@MCclass1", unreachable);
    session.setTransferOption(OPTION_DISK_TO_FILE);
    try {
        session.CheckDumpFile(true, true, 0, nullptr);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getType(), GError::System);
        EXPECT_EQ(e.getId(), int(ERROR_FAILED_TO_OPEN_TOVRACAST_SESSION));
        EXPECT_EQ(e.getText(), "Failed to join TovraCast session.\n");
    }
    EXPECT_FALSE(session.CheckDumpFile(false, false, 0, nullptr));

    class JoiningDevice : public Testing::QuietDevice {
    public:
        JoiningDevice() : QuietDevice(kDeviceMulticast) {}
        bool DoOpen(const std::string&, int mode, bool) override { return mode == kOpenRead; }
    } joining;
    TovImage_11 joined("@MCclass1", joining);
    joined.setTransferOption(OPTION_DISK_TO_FILE);
    EXPECT_TRUE(joined.CheckDumpFile(true, true, 0, nullptr));
    EXPECT_TRUE(asked_.questions.empty()) << "no overwrite question for a session";
}

// An image on drive C: while the virtual boot partition is in use is only
// written when the user agrees.
TEST_F(ImageObjectTest, AnImageOnDriveCWhileTheVirtualBootPartitionIsInUse)
{
    struct Restore {
        ~Restore() { virtualPartitionRecord() = {}; }
    } restore;
    const struct {
        std::uint8_t found;
        int letter;
        bool answer;
        bool asked;
        bool passes;
    } cases[] = {
        {1, 2, false, true, false},
        {1, 2, true, true, true},
        {1, 3, false, false, true},
        {0, 2, false, false, true},
    };
    for (const auto& c : cases) {
        virtualPartitionRecord().found = c.found;
        asked_ = {};
        asked_.answer = c.answer;
        auto device = std::make_unique<RoomDevice>();
        device->free = std::int64_t{1} << 40;
        device->letter = c.letter;
        TovImage_11 image("host:VP.TOV", kOpenCreate, std::move(device));
        image.setTransferOption(OPTION_DISK_TO_FILE);
        EXPECT_EQ(image.CheckDumpFile(true, true, 0, nullptr), c.passes) << c.letter << c.answer;
        EXPECT_EQ(std::count(asked_.questions.begin(), asked_.questions.end(), QUESTION_PROCEED_DUMPFILE_INVP),
                  c.asked ? 1 : 0);
    }
}

// An image of a session that cannot be reached names the session, in the
// check and in the opening; the point stays unopened. An address that
// cannot be created gives the device's error.
TEST_F(ImageObjectTest, ASessionOrAddressThatCannotBeOpenedIsNamed)
{
    Testing::QuietDevice device(kDeviceMulticast);
    TovImage_11 image("@MCclass1", device);
    image.setTransferOption(OPTION_FILE_TO_DISK);
    try {
        image.CheckDumpFile(true, true, 0, nullptr);
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_UNABLE_TO_ESTABLISH_CONTACT));
        EXPECT_NE(e.getText().find("<class1>"), std::string::npos) << e.getText();
    }
    EXPECT_FALSE(image.open());
    EXPECT_FALSE(image.isReady());

    class RefusingDevice : public Testing::QuietDevice {
    public:
        std::shared_ptr<Core::GenericError> GetLastError() override
        {
            return std::make_shared<Core::ErrorString>("the server refused");
        }
    };
    auto refusing = std::make_unique<RefusingDevice>();
    TovImage_11 upload("http://127.0.0.1:8080/x.tov", kOpenCreate, std::move(refusing));
    upload.setTransferOption(OPTION_DISK_TO_FILE);
    try {
        upload.open();
        FAIL();
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), int(ERROR_INVALID_URL_TO_CREATE));
        EXPECT_EQ(e.getText(), "Invalid URL failed to create the image file. \n the server refused");
    }
}

} // namespace
} // namespace Tovra
