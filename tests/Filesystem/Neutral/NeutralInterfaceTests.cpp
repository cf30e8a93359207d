#include "TestEngine.h"

#include "Filesystem/Neutral/StreamTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::ElementsAre;

namespace {

class PlainStream : public Stream {
public:
    std::uint32_t getType() override { return 264; }
    std::u16string getName() override { return u"alt"; }
    std::int64_t getLength(FilesystemStatus& status) override { return length; }
    void setLength(FilesystemStatus& status, std::int64_t newLength) override
    {
        length = newLength;
        status.set(0);
    }
    std::int64_t readAt(FilesystemStatus&, std::int64_t, void*, std::int64_t) override { return 0; }
    std::int64_t writeAt(FilesystemStatus&, std::int64_t, const void*, std::int64_t) override { return 0; }
    std::int64_t length = 0;
};

TEST(FilesystemNeutralStream, DefaultsReportTheIdAndTreatAllocationAsLength)
{
    PlainStream stream;
    EXPECT_EQ(stream.getStreamId(), StreamId(264, u"alt"));
    FilesystemStatus status(5);
    stream.setAllocatedLength(status, 4096);
    EXPECT_EQ(stream.length, 4096);
    EXPECT_EQ(status.code(), 0);
    std::vector<std::int64_t> clusters = {1, 2};
    EXPECT_EQ(stream.getOffsetOfDataFromStartOfLogicalCluster(clusters), 0);
    EXPECT_TRUE(clusters.empty());
    EXPECT_TRUE(stream.isNonResident());
    EXPECT_FALSE(stream.isSparse());
}

TEST(FilesystemNeutralStream, StreamIdsCompareTypeAndNameExactly)
{
    EXPECT_NE(StreamId(1, u"a"), StreamId(1, u"A"));
    EXPECT_NE(StreamId(1), StreamId(2));
    EXPECT_EQ(StreamId(), StreamId(1, u""));
}

TEST(FilesystemStreamTypes, NamesAndParsing)
{
    EXPECT_STREQ(streamTypeName(1), "data");
    EXPECT_STREQ(streamTypeName(271), "ntfsloggedutilitystream");
    EXPECT_STREQ(streamTypeName(513), "fatdirectory");
    EXPECT_STREQ(streamTypeName(42), "unspecified");
    EXPECT_EQ(parseStreamType(u"NtfsData"), 264u);
    EXPECT_EQ(parseStreamType(u"DATA"), 1u);
    EXPECT_EQ(parseStreamType(u"da\u00e9ta"), 1u);
    EXPECT_EQ(parseStreamType(u"data "), 0xFFFFFFFFu);
    EXPECT_STREQ(streamTypeName(parseStreamType(u"nothing")), "unspecified");
}

class NeutralInterfaceEntry : public DirectoryEntry {
public:
    explicit NeutralInterfaceEntry(bool directory) : directory_(directory) {}
    std::u16string getName() override { return u"e"; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return 0; }
    Tovra::Utilities::DateTime getModifiedDateTime() override { return {}; }
    Tovra::Utilities::DateTime getLastAccessedDateTime() override { return {}; }
    Tovra::Utilities::DateTime getCreationDateTime() override { return {}; }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isArchive() override { return false; }
    bool isFile() override { return !directory_; }
    bool isDirectory() override { return directory_; }
    void setHidden(FilesystemStatus&, bool) override {}
    void setSystem(FilesystemStatus&, bool) override {}
    void setReadable(FilesystemStatus&, bool) override {}
    void setWritable(FilesystemStatus&, bool) override {}
    void setArchive(FilesystemStatus&, bool) override {}
    DirectoryIteratorRef getIterator(FilesystemStatus&, const std::u16string&) override { return {}; }
    DirectoryEntryRef find(FilesystemStatus&, const std::u16string&) override { return {}; }
    bool hasStream(const StreamId&) override { return false; }
    std::uint32_t getStreamCount() override { return 0; }
    StreamId getStreamIdByIndex(FilesystemStatus&, std::uint32_t) override { return {}; }
    StreamRef getStream(FilesystemStatus&, const StreamId&, int, int) override { return {}; }
    StreamRef getStream(FilesystemStatus&, std::uint32_t, int, int) override { return {}; }
    StreamRef createStream(FilesystemStatus&, const StreamId&, int, int) override { return {}; }
    void deleteStream(FilesystemStatus&, const StreamId&) override {}
    DirectoryEntryRef createFile(FilesystemStatus&, const std::u16string&, std::uint32_t) override { return {}; }
    DirectoryEntryRef createFileInPlace(FilesystemStatus&, const std::u16string&, const ClusterExtentList&,
                                        std::int64_t) override
    {
        return {};
    }
    DirectoryEntryRef createFileInPlace(FilesystemStatus&, DirectoryEntryDescriptor&, const ClusterExtentList&) override
    {
        return {};
    }
    DirectoryEntryRef createDirectory(FilesystemStatus&, const std::u16string&, std::uint32_t) override { return {}; }
    void renameChild(FilesystemStatus&, const std::u16string&, const std::u16string&) override {}
    void deleteChild(FilesystemStatus&, const std::u16string&) override {}

private:
    bool directory_;
};

TEST(FilesystemNeutralEntry, DefaultsOfTheBase)
{
    NeutralInterfaceEntry file(false);
    NeutralInterfaceEntry directory(true);
    EXPECT_TRUE(file.isSupportedStreamId(StreamId()));
    EXPECT_FALSE(file.isSupportedStreamId(StreamId(1, u"named")));
    EXPECT_FALSE(directory.isSupportedStreamId(StreamId()));
    FilesystemStatus status;
    file.setExecutable(status, true);
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    status.set(7);
    file.setCreationDateTime(status, {});
    EXPECT_EQ(status.code(), FilesystemStatus::fsNotSupported);
    status.set(7);
    EXPECT_EQ(file.createHardLink(status, u"l", directory), nullptr);
    EXPECT_EQ(status.code(), 7);
    EXPECT_EQ(file.getId(), 0u);
    EXPECT_EQ(file.getNumberOfHardLinks(), 1u);
}

class OnlyFormat : public FilesystemEventManagerObserver {
public:
    void preFilesystemFormat(const VolumeRef&) override { ++formats; }
    int formats = 0;
};

TEST(FilesystemEvents, ObserversHearWhatTheyOverrideInRegistrationOrder)
{
    FilesystemServices services(false);
    FilesystemEventManager& events = getFilesystemEventManager();
    OnlyFormat only;
    RecordingObserver first;
    RecordingObserver second;
    const VolumeRef volume = std::make_shared<TestVolume>(nullptr);
    events.notifyPreFilesystemMount(volume);
    events.notifyPostFilesystemMount(volume, nullptr);
    events.notifyPreFilesystemUnmount(volume, nullptr);
    events.notifyPreFilesystemFormat(volume);
    events.notifyPostFilesystemFormat(volume);
    events.notifyPostVolumeNameChange(volume);
    // The disk layer's deletion notice, relayed.
    auto* volumeEvents = Corvane::CorvaneMgr::getStaticHandle().get<Tovra::Disk::VolumeEventManager>();
    EXPECT_TRUE(volumeEvents->prepareForVolumeDelete(volume, false));
    EXPECT_EQ(only.formats, 1);
    EXPECT_THAT(first.lines, ElementsAre("preMount", "postMount none", "preUnmount", "preFormat", "postFormat",
                                         "nameChange", "preDelete"));
    EXPECT_EQ(first.lines, second.lines);
    {
        RecordingObserver gone;
    }
    events.notifyPreFilesystemFormat(volume);
    EXPECT_EQ(only.formats, 2);
}

TEST(FilesystemEvents, AnObserverRegisteredDuringABroadcastIsReached)
{
    FilesystemServices services(false);
    struct Spawner : FilesystemEventManagerObserver {
        void preFilesystemFormat(const VolumeRef&) override
        {
            if (!child) {
                child = std::make_unique<OnlyFormat>();
            }
        }
        std::unique_ptr<OnlyFormat> child;
    } spawner;
    getFilesystemEventManager().notifyPreFilesystemFormat(nullptr);
    ASSERT_NE(spawner.child, nullptr);
    EXPECT_EQ(spawner.child->formats, 1);
}

} // namespace
