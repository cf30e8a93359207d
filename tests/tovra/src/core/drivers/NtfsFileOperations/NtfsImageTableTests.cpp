// A file-operation table carried by an image file: read back through the
// image point itself, checked, and, with no disk to restore onto, applied
// with the mount error.
#include "NtfsImageWriter.h"
#include "ErrorCodeOf.h"

#include "images/SpanFiles/HostVolumeFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsImageAccess.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <gtest/gtest.h>

namespace {

using namespace NtfsOpsTest;
using namespace Tovra;

class NtfsImageTable : public Testing::HostVolumeFixture {
protected:
    void SetUp() override
    {
        HostVolumeFixture::SetUp();
        manager = new NtfsFileOperationManager();
        ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(manager, false));
    }
    void TearDown() override
    {
        Corvane::CorvaneMgr::getStaticHandle().removeObject(manager);
        delete manager;
        HostVolumeFixture::TearDown();
    }

    // An image of one partition whose data record is followed by a
    // file's content and a table (deleting one name, adding that file),
    // each in segments with other bytes between.
    void capture(const char* file)
    {
        auto image = makeTovImage11(std::string("host:") + file, kOpenCreate, std::make_unique<LfoDeviceCommand>(),
                                    OPTION_DISK_TO_FILE);
        ASSERT_TRUE(image);
        ImageDriveRecord& record = image->getDriveRecord();
        record.reset();
        record.sectorsPerTrack = 63;
        record.totalSectors = 20000;
        record.partitions.resize(1);
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        image->beginPartition(0, kHeaderRawPartition);
        const Bytes data(3000, 0x40);
        image->writeDataRecord(0x20, 1, data.data(), static_cast<std::uint16_t>(data.size()), true);
        image->endPartition(0);

        const auto at = static_cast<std::size_t>(image->getTovPos());
        Bytes area(at, 0);
        const std::int64_t contentAt = appendInterleaved(area, contentPackets(content, 1000), 1024, 40);
        Bytes table = deletionRecord(deletionSet(70, 2, {{5, u"old.txt"}}));
        append(table, deletionsEnd());
        append(table, pathNode(u"", 1));
        FileSpec added{u"add.dll", static_cast<std::int64_t>(content.size())};
        added.streams.push_back({1, u"", contentAt, static_cast<std::int64_t>(content.size())});
        append(table, fileNode(added, 0));
        record.partitions[0].fileOperationOffset = appendInterleaved(area, table, 97, 23);
        ASSERT_EQ(image->tovWrite(area.data() + at, area.size() - at), area.size() - at);

        Bytes tail(kRecordHeadLength);
        encodeRecordHead({kIndexRecordType, 1, RECORD_MAGIC, 0}, tail.data());
        image->finishImage(tail);
        image->DumpClose();
    }

    std::unique_ptr<TovImage_11> open(const char* file)
    {
        resetImageHeaderState();
        return makeTovImage11(std::string("host:") + file, kOpenRead, nullptr,
                              OPTION_FILE_TO_DISK);
    }

    NtfsFileOperationManager* manager = nullptr;
    const Bytes content = [] {
        Bytes bytes(2500);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        return bytes;
    }();
};

TEST_F(NtfsImageTable, TheTableIsReadFromTheImageFile)
{
    capture("OPS.TOV");
    if (HasFatalFailure())
        return;
    std::unique_ptr<TovImage_11> image = open("OPS.TOV");
    ASSERT_TRUE(image);
    const ImagePartitionRecord partition = image->getPartition(0);
    ASSERT_GT(partition.fileOperationOffset, partition.endPosition);

    EXPECT_TRUE(ntfsImageAccess().isImage(image.get()));
    manager->setSourcePoint(image.get());
    manager->setDestinationPoint(nullptr);
    manager->setDriveRecord(image->getDriveRecord());
    ASSERT_TRUE(manager->loadFileOperationTable(0, nullptr));
    // Back at the partition's first data byte for the copy driver.
    EXPECT_EQ(image->getTovPos(), static_cast<std::uint64_t>(partition.startPosition) + 512);
    NtfsFileOperationTable& table = manager->getTable(0);
    const auto records = table.getFileDeletionRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->getMainMftno(), 70u);
    ASSERT_EQ(records[0]->getFileDeletionEntries().size(), 1u);
    EXPECT_EQ(records[0]->getFileDeletionEntries()[0].name, u"old.txt");
    EXPECT_EQ(table.countFileAdditions(), 1u);
    // The added file's content is read back from the image.
    EXPECT_TRUE(manager->checkFileOperations(0, nullptr));

    // Applying needs the restored volume; without a disk 1 the apply ends
    // with its mount error and changes nothing.
    EXPECT_EQ(Testing::errorCodeOf([&] { manager->performFileOperations(0, 0, 0); }), 28013);
}

TEST_F(NtfsImageTable, APointWithoutAnImageCannotGiveTheTable)
{
    capture("OPS.TOV");
    if (HasFatalFailure())
        return;
    std::unique_ptr<TovImage_11> image = open("OPS.TOV");
    ASSERT_TRUE(image);
    ClonePoint disk;
    EXPECT_FALSE(ntfsImageAccess().isImage(&disk));
    EXPECT_EQ(ntfsImageAccess().getImagePosition(&disk), -1);
    EXPECT_EQ(ntfsImageAccess().getImagePosition(nullptr), -1);
    manager->setSourcePoint(&disk);
    manager->setDestinationPoint(nullptr);
    manager->setDriveRecord(image->getDriveRecord());
    EXPECT_EQ(Testing::errorCodeOf([&] { manager->loadFileOperationTable(0, nullptr); }), 28010);
    // The image as the destination point serves as well.
    manager->setDestinationPoint(image.get());
    EXPECT_TRUE(manager->loadFileOperationTable(0, nullptr));
    EXPECT_EQ(manager->getTable(0).countFileAdditions(), 1u);
}

} // namespace
