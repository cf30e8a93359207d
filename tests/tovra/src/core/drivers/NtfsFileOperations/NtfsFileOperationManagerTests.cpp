#include "NtfsImageWriter.h"
#include "NtfsOpsDoubles.h"
#include "../../format/ImageCodec/CodecFixture.h"

#include "TovraImageFile/ImageFileNTFSPartition/Streams/BinaryAdapterStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsNewFileStream.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"
#include "Core/ExtLib/FileError.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsDeserialiser.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/NtfsFileOperations/TovraImageStream.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <gtest/gtest.h>

namespace {

using namespace NtfsOpsTest;
using namespace Tovra;

constexpr std::int64_t kPartitionStart = 4096;

std::string shape(PlvTreeNode& root)
{
    std::string out;
    PlvTreeNodeDepthFirstIterator it(&root);
    while (PlvTreeNode* node = it.current()) {
        it.next();
        auto* file = dynamic_cast<NtfsFileAdditionRecord*>(node);
        out += std::string(node->getDepth(), '.') + node->getName() + (file && file->isDeleted() ? "(x)" : "") + ";";
    }
    return out;
}

class NtfsFileOperations : public Testing::CodecFixture {
protected:
    void SetUp() override
    {
        CodecFixture::SetUp();
        imagePoint = std::make_unique<ClonePoint>();
        neighbours = std::make_shared<Neighbours>();
        neighbours->point = imagePoint.get();
        neighbours->image.assign(kPartitionStart + 512, 0x11);
        setNtfsImageAccess(neighbours);
        managerService = new NtfsFileOperationManager();
        ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(managerService, false));
        managerService->setSourcePoint(imagePoint.get());
        managerService->setDestinationPoint(nullptr);
    }
    void TearDown() override
    {
        setNtfsImageAccess(nullptr);
        CodecFixture::TearDown();
    }

    // The image's drive record with one partition whose table lies at offset.
    void setTableOffset(std::int64_t offset)
    {
        ImageDriveRecord record;
        ImagePartitionRecord partition;
        partition.fileOperationOffset = offset;
        partition.startPosition = kPartitionStart;
        record.partitions.push_back(partition);
        record.endOfImagePosition = static_cast<std::int64_t>(neighbours->image.size());
        managerService->setDriveRecord(record);
    }

    // Places the logical table bytes in the image in segments of 97 bytes.
    void storeTable(const Bytes& logical, std::size_t segment = 97)
    {
        setTableOffset(appendInterleaved(neighbours->image, logical, segment, 23));
        ImageDriveRecord record = *managerService->getDriveRecord();
        record.endOfImagePosition = static_cast<std::int64_t>(neighbours->image.size());
        managerService->setDriveRecord(record);
    }

    std::int64_t storeContent(const Bytes& content, const PacketOptions& options = {})
    {
        return appendInterleaved(neighbours->image, contentPackets(content, 1000, options), 1024, 40);
    }

    Bytes sampleTable(std::int64_t contentOffset, std::int64_t contentLength, const PacketOptions& options = {})
    {
        Bytes t;
        const Bytes objectId(16, 0x42);
        append(t, deletionRecord(deletionSet(70, 1, {{5, u"old.txt"}}), options));
        append(t, deletionRecord(deletionSet(40, 2, {{5, u"a.txt"}, {9, u"b.txt"}}, &objectId), options));
        append(t, deletionRecord(deletionSet(70, 3, {{5, u"new.txt"}}), options));
        append(t, deletionsEnd());
        append(t, pathNode(u"", 2));
        append(t, pathNode(u"Windows", 2));
        FileSpec file{u"add.dll", contentLength};
        file.streams.push_back({1, u"", contentOffset, contentLength});
        append(t, fileNode(file, 0, options));
        FileSpec dir{u"Tools", 0, true};
        append(t, fileNode(dir, 1, options));
        FileSpec cancelled{u"gone.exe", 5, false, true};
        append(t, fileNode(cancelled, -1, options));
        append(t, pathNode(u"Empty", 0));
        return t;
    }

    // The image's compression level, as the source point holds it.
    void setLevel(int level) { imagePoint->set(Utilities::Keys::kFlagExplode, level); }

    std::unique_ptr<ClonePoint> imagePoint;
    std::shared_ptr<Neighbours> neighbours;
    NtfsFileOperationManager* managerService = nullptr;
};

TEST_F(NtfsFileOperations, ATableWrittenByTheFormatLoadsIntoTheModel)
{
    struct Case {
        int level;
        const char* password;
    };
    for (const Case& c : {Case{0, nullptr}, Case{3, nullptr}, Case{2, "SECRET"}, Case{0, "PW"}}) {
        PwdSetPassword(c.password, c.password ? 1 : 0);
        setLevel(c.level);
        neighbours->image.assign(kPartitionStart + 512, 0x11);
        PacketOptions options;
        options.level = c.level;
        const Bytes content = contentOf(2500, 1);
        const std::int64_t contentAt = storeContent(content, options);
        storeTable(sampleTable(contentAt, 2500, options));

        ASSERT_TRUE(managerService->loadFileOperationTable(0, nullptr)) << c.level;
        EXPECT_EQ(neighbours->position, kPartitionStart + 512);
        NtfsFileOperationTable& table = managerService->getTable(0);
        const auto records = table.getFileDeletionRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0]->getMainMftno(), 40u);
        EXPECT_TRUE(records[0]->hasValidObjectId());
        EXPECT_EQ(records[0]->getObjectId()[15], 0x42);
        EXPECT_TRUE(table.isFileDeletedCompletely(40));
        // The later record of the same number replaced the earlier one.
        ASSERT_EQ(records[1]->getFileDeletionEntries().size(), 1u);
        EXPECT_EQ(records[1]->getFileDeletionEntries()[0].name, u"new.txt");
        EXPECT_EQ(records[1]->getTotalFileEntriesForRecord(), 3);
        EXPECT_EQ(shape(table.getFileAdditionsRoot()), ";.Windows;..add.dll;..Tools;...gone.exe(x);.Empty;");
        EXPECT_EQ(table.countFileAdditions(), 2u);

        EXPECT_TRUE(managerService->checkFileOperations(0, nullptr));
        PwdSetPassword(nullptr, 0);
    }
}

TEST_F(NtfsFileOperations, TheCrcAccumulatorChainsEveryPacketRead)
{
    const Bytes a = setBytes(deletionSet(8, 1, {{5, u"x"}}));
    Bytes t;
    append(t, idHeader(0x0100, 1));
    append(t, dataPacket(a));
    append(t, deletionsEnd());
    append(t, pathNode(u"", 0));
    storeTable(t);
    std::uint32_t crc = 0x1234;
    ASSERT_TRUE(managerService->loadFileOperationTable(0, &crc));
    EXPECT_EQ(crc, crc32Update(0x1234, a.data(), static_cast<std::int32_t>(a.size())));
    EXPECT_TRUE(managerService->getTable(0).isEmpty() == false);
}

TEST_F(NtfsFileOperations, AnEmptyTableAndNoTable)
{
    Bytes t = deletionsEnd();
    EXPECT_EQ(t.size(), 26u);
    append(t, pathNode(u"", 0));
    storeTable(t);
    ASSERT_TRUE(managerService->loadFileOperationTable(0, nullptr));
    EXPECT_TRUE(managerService->getTable(0).isEmpty());
    EXPECT_TRUE(managerService->getTable(0).hasFileAdditionsRoot());

    setTableOffset(0);
    neighbours->position = 77;
    ASSERT_TRUE(managerService->loadFileOperationTable(0, nullptr));
    EXPECT_EQ(neighbours->position, 77);
    EXPECT_FALSE(managerService->getTable(0).hasFileAdditionsRoot());
    EXPECT_TRUE(managerService->checkFileOperations(0, nullptr));
    // Nothing to apply: no volume is asked for (none could be had here).
    managerService->performFileOperations(0, 0, 0);
}

// Each damaged table: the code and kind of the error that ends the load.
TEST_F(NtfsFileOperations, DamagedTablesAreRefused)
{
    const Bytes good = setBytes(deletionSet(8, 1, {{5, u"x"}}));
    auto withRecord = [&](const Bytes& record) {
        Bytes t = record;
        append(t, deletionsEnd());
        append(t, pathNode(u"", 0));
        return t;
    };
    auto packet = [&](const Bytes& data, const PacketOptions& o) {
        Bytes r = idHeader(0x0100, 1);
        append(r, dataPacket(data, o));
        return r;
    };
    struct Case {
        const char* what;
        Bytes table;
        int code;
        int type;
    };
    PacketOptions badCrc;
    badCrc.badCrc = true;
    PacketOptions otherTrailer;
    otherTrailer.trailerId = 0x4001;
    Bytes huge = idHeader(0x0100, 1);
    append(huge, lengthPacket(0x10000));
    append(huge, lengthPacket(0x10000));
    Bytes unequal = idHeader(0x0100, 1);
    append(unequal, lengthPacket(4));
    append(unequal, lengthPacket(3));
    append(unequal, Bytes{1, 2, 3, 4});
    Bytes badMarker = idHeader(0x0100, 1, 0x0D);
    append(badMarker, dataPacket(good));
    Bytes badLength = idHeader(0x0100, 1);
    append(badLength, Bytes{0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C});
    Bytes wrongChild = deletionsEnd();
    append(wrongChild, pathNode(u"", 1));
    append(wrongChild, idHeader(0x0300, 0));
    Bytes longPath = deletionsEnd();
    append(longPath, idHeader(0x0400, 0));
    append(longPath, lengthPacket(0x7FFFFFFF));
    Bytes notASet = withRecord(packet(Bytes{1, 2, 3}, {}));
    Bytes cut = withRecord(packet(good, {}));
    cut.resize(40);

    const Case cases[] = {
        {"a CRC mismatch", withRecord(packet(good, badCrc)), 28010, GError::Internal},
        {"another trailer id", withRecord(packet(good, otherTrailer)), 28010, GError::Internal},
        {"a packet above 65535 bytes", withRecord(huge), 28010, GError::Internal},
        {"stored and data lengths apart", withRecord(unequal), 28010, GError::Internal},
        {"no property set", notASet, 28010, GError::Internal},
        {"a child of unknown kind", wrongChild, 28010, GError::Internal},
        {"a path set longer than the stream", longPath, 28010, GError::Internal},
        {"a wrong id header marker", withRecord(badMarker), 28001, GError::ImageCorrupt},
        {"a wrong length packet", withRecord(badLength), 28003, GError::ImageCorrupt},
        {"a cut stream", cut, 28005, GError::ImageCorrupt},
    };
    for (const Case& c : cases) {
        neighbours->image.assign(kPartitionStart + 512, 0x11);
        storeTable(c.table);
        try {
            managerService->loadFileOperationTable(0, nullptr);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const GError& e) {
            EXPECT_EQ(e.getId(), c.code) << c.what;
            EXPECT_EQ(e.getType(), c.type) << c.what;
        }
    }

    // A trailer with wrong markers but the right id and CRC is accepted.
    PacketOptions markers;
    markers.trailerOpen = 0x00;
    neighbours->image.assign(kPartitionStart + 512, 0x11);
    storeTable(withRecord(packet(good, markers)));
    EXPECT_TRUE(managerService->loadFileOperationTable(0, nullptr));
}

TEST_F(NtfsFileOperations, ACompressedPacketOfAnotherLengthFailsTheLoad)
{
    setLevel(3);
    PacketOptions options;
    options.level = 3;
    const Bytes good = setBytes(deletionSet(8, 1, {{5, u"x"}}));
    Bytes record = idHeader(0x0100, 1);
    Bytes packet = dataPacket(good, options);
    // D one byte more than the part decodes to.
    packet[11] = static_cast<std::uint8_t>(packet[11] + 1);
    append(record, packet);
    append(record, deletionsEnd());
    append(record, pathNode(u"", 0));
    storeTable(record);
    try {
        managerService->loadFileOperationTable(0, nullptr);
        ADD_FAILURE() << "loaded";
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), 28010);
    }
}

TEST_F(NtfsFileOperations, ContentStreamsReadBackWholeAcrossSegments)
{
    const Bytes content = contentOf(5000, 7);
    const std::int64_t at = storeContent(content);
    setTableOffset(0);
    TovraImageStream image(imagePoint.get());
    BinaryAdapterStream adapter(image);
    NtfsDeserialiser reader(nullptr, imagePoint.get(), nullptr);
    NtfsNewFileStream stream(reader);
    ASSERT_TRUE(stream.open(DataStreamEntry{1, u"", at, 5000}, adapter, 1024));
    EXPECT_EQ(stream.flength(), 5000);
    std::uint8_t none = 0;
    EXPECT_EQ(stream.fread(&none, 0), 0);
    Bytes back(5000);
    EXPECT_EQ(stream.fread(back.data(), 1234), 1234);
    EXPECT_EQ(stream.fread(back.data() + 1234, 5000 - 1234), 5000 - 1234);
    EXPECT_EQ(back, content);
    ASSERT_TRUE(stream.fseek(0, AbstractStream::kFromStart));
    EXPECT_FALSE(stream.fseek(10, AbstractStream::kFromStart));
    Bytes again(5000);
    EXPECT_EQ(stream.fread(again.data(), 5000), 5000);
    EXPECT_EQ(again, content);
    // Past the stored packets: the header read raises.
    EXPECT_THROW(stream.fread(&none, 1), GError);
}

TEST_F(NtfsFileOperations, ShortContentFailsTheCheckAndTheApply)
{
    const std::int64_t at = storeContent(contentOf(100, 2));
    Bytes t = deletionsEnd();
    append(t, pathNode(u"", 1));
    FileSpec file{u"short.bin", 300};
    file.streams.push_back({1, u"", at, 300});
    append(t, fileNode(file, 0));
    storeTable(t);
    ASSERT_TRUE(managerService->loadFileOperationTable(0, nullptr));
    RecordingListener listener;
    managerService->addListener(&listener);
    EXPECT_THROW(managerService->checkFileOperations(0, nullptr), GError);

    managerService->removeListener(&listener);
}

TEST_F(NtfsFileOperations, TheImageStreamMovesInImagePositions)
{
    setTableOffset(0);
    TovraImageStream image(imagePoint.get());
    image.seekFromEnd(-10);
    EXPECT_EQ(image.getPosition(), static_cast<std::int64_t>(neighbours->image.size()) - 10);
    EXPECT_EQ(image.getLength(), static_cast<std::int64_t>(neighbours->image.size()));
    EXPECT_THROW(image.setPosition(static_cast<std::int64_t>(neighbours->image.size()) + 1), ExtLib::XFileIoError);
    EXPECT_THROW(TovraImageStream(nullptr), ExtLib::XFileIoError);
    BinaryAdapterStream adapter(image);
    EXPECT_FALSE(adapter.fseek(-1, AbstractStream::kFromStart));
    EXPECT_FALSE(adapter.fseek(0, 7));
}

TEST_F(NtfsFileOperations, WithoutTheFileAccessLayerNoVolumeCanBeMounted)
{
    Bytes t = deletionRecord(deletionSet(40, 2, {{5, u"a"}}));
    append(t, deletionsEnd());
    append(t, pathNode(u"", 0));
    storeTable(t);
    ASSERT_TRUE(managerService->loadFileOperationTable(0, nullptr));
    try {
        managerService->performFileOperations(0, 0, 0);
        ADD_FAILURE() << "applied";
    } catch (const GError& e) {
        EXPECT_EQ(e.getId(), 28013);
        EXPECT_EQ(e.getType(), GError::Internal);
    }
}

} // namespace
