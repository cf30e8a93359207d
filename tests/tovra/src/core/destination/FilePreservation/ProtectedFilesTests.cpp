#include "Corvane/CorvaneMgr.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

using Ranges = std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>;

int usageErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GError& error) {
        return error.getId();
    }
    return 0;
}

ImagePartitionRecord partition(std::uint8_t systemId, std::int64_t first, std::int64_t count, std::int64_t used)
{
    ImagePartitionRecord r;
    r.systemId = systemId;
    r.firstSector = first;
    r.sectorCount = count;
    r.sectorsUsed = used;
    return r;
}

class ProtectedFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        store_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(store_, false));
        ASSERT_TRUE(manager_->addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        ASSERT_TRUE(manager_->addObject(new Filesystem::FilesystemTypeManager(), false));
        sourcePoint_ = std::make_unique<ClonePoint>();
        destinationPoint_ = std::make_unique<ClonePoint>();
    }
    void TearDown() override
    {
        sourcePoint_.reset();
        destinationPoint_.reset();
        manager_.reset();
    }

    ProtectedFiles make() { return ProtectedFiles(store_->getConfiguration(), *sourcePoint_, *destinationPoint_); }
    ImageDriveRecord& sourceDrive() { return sourcePoint_->getDriveRecord(); }
    ImageDriveRecord& destinationDrive() { return destinationPoint_->getDriveRecord(); }

    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* store_ = nullptr;
    std::unique_ptr<ClonePoint> sourcePoint_;
    std::unique_ptr<ClonePoint> destinationPoint_;
};

TEST_F(ProtectedFilesTest, SettingsAreReadAsTheSwitchesWroteThem)
{
    {
        const ProtectedFiles none = make();
        EXPECT_TRUE(none.preserveEntries().empty());
        EXPECT_EQ(none.destinationVolume(), -1);
        EXPECT_TRUE(none.keepRecoveredImage());
        EXPECT_FALSE(none.deleteImage());
    }
    auto settings = store_->getConfiguration();
    // A path with dots stays whole; one given again replaces its entry.
    ProtectedFiles::setPreserveFileSetting(settings, "2:1:\\dir.old\\keep.txt", "", true);
    ProtectedFiles::setPreserveFileSetting(settings, "C:\\a", "D:\\b", false);
    ProtectedFiles::setPreserveFileSetting(settings, "C:\\c.d", "", true);
    ProtectedFiles::setPreserveFileSetting(settings, "C:\\a", "D:\\n.e", true);
    for (int i = 3; i < 12; ++i)
        ProtectedFiles::setPreserveFileSetting(settings, "C:\\f" + std::to_string(i), "", false);
    ProtectedFiles::setPreserveDestination(settings, 2);
    settings.setString("Preserve.Image", "delete");
    settings.setString("Preserve.RecoveredImage", "delete");
    const ProtectedFiles files = make();
    const std::vector<PreserveEntry>& entries = files.preserveEntries();
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[0].path, "2:1:\\dir.old\\keep.txt");
    EXPECT_TRUE(entries[0].mustExist);
    EXPECT_EQ(entries[0].restorePath, "");
    EXPECT_EQ(entries[1].path, "C:\\a");
    EXPECT_TRUE(entries[1].mustExist);
    EXPECT_EQ(entries[1].restorePath, "D:\\n.e");
    EXPECT_EQ(entries[2].path, "C:\\c.d");
    // Entries 10 and 11 follow 9, in the order they were added.
    EXPECT_EQ(entries[11].path, "C:\\f11");
    for (const PreserveEntry& e : entries)
        EXPECT_TRUE(e.restore && !e.isImageSpan && !e.isImageFile) << e.path;
    EXPECT_EQ(files.destinationVolume(), 1);
    EXPECT_FALSE(files.deleteImage());
    EXPECT_TRUE(files.keepRecoveredImage());

    ProtectedFiles::setImageDeletion(settings);
    ProtectedFiles::setRecoveredImageDisposition(settings, false);
    EXPECT_FALSE(readPreserveList(settings));
    const ProtectedFiles deleting = make();
    EXPECT_TRUE(deleting.deleteImage());
    EXPECT_FALSE(deleting.keepRecoveredImage());
    ProtectedFiles::setRecoveredImageDisposition(settings, true);
    EXPECT_TRUE(readPreserveList(settings));
}

TEST_F(ProtectedFilesTest, AStoreOfPathKeysIsStillRead)
{
    auto settings = store_->getConfiguration();
    settings.setBool("Preserve.Files.C:\\old.MustExist", true);
    settings.setString("Preserve.Files.C:\\old.RestorePath", "D:\\x");
    const ProtectedFiles files = make();
    ASSERT_EQ(files.preserveEntries().size(), 1u);
    EXPECT_EQ(files.preserveEntries()[0].path, "C:\\old");
    EXPECT_TRUE(files.preserveEntries()[0].mustExist);
    EXPECT_EQ(files.preserveEntries()[0].restorePath, "D:\\x");
}

TEST_F(ProtectedFilesTest, BlackedOutRangesAreKeyedByTheirEnd)
{
    ProtectedFiles files = make();
    files.addBlackedOutRange(100, 50);
    files.addBlackedOutRange(120, 30); // same end: kept as it was
    files.addBlackedOutRange(300, 10);
    EXPECT_EQ(files.blackedOutRanges(), (Ranges{{150, {100, 50}}, {310, {300, 10}}}));
    const struct {
        std::int64_t start, count;
        bool hit;
        std::int64_t first, length;
    } cases[] = {
        {90, 20, true, 100, 10}, {140, 100, true, 140, 10}, {150, 100, false, 0, 0},
        {50, 50, false, 0, 0},   {305, 1, true, 305, 1},    {0, 1000, true, 100, 50},
    };
    for (const auto& c : cases) {
        std::int64_t first = 0;
        std::int64_t length = 0;
        EXPECT_EQ(files.getIntersectionWithBlackedOutRanges(c.start, c.count, first, length), c.hit) << c.start;
        EXPECT_EQ(files.intersectsWithBlackedOutRanges(c.start, c.count), c.hit) << c.start;
        if (c.hit) {
            EXPECT_EQ(std::make_pair(first, length), std::make_pair(c.first, c.length)) << c.start;
        }
    }
    files.releaseBlackedOutRange(100, 50);
    EXPECT_EQ(files.blackedOutRanges(), (Ranges{{310, {300, 10}}}));
}

TEST_F(ProtectedFilesTest, ADiskIsMeasuredAndItsMetadataBlackedOut)
{
    ImageDriveRecord& from = sourceDrive();
    ImageDriveRecord& to = destinationDrive();
    to.sectorsPerTrack = 63;
    to.totalSectors = 400000;
    // FAT16, an extended container with a logical FAT16 inside it, an
    // unknown kind after a gap, and free space at the end.
    from.partitions = {partition(6, 2048, 100000, 5000), partition(5, 110000, 80000, 0),
                       partition(6, 110063, 40000, 1000), partition(0x83, 200000, 100000, 100000)};
    to.partitions = from.partitions;
    ProtectedFiles files = make();
    files.determineDestinationPartitionMetrics(-1, -1);
    const std::vector<PartitionMetrics>& parts = files.partitions();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].volumeIndex, 0);
    EXPECT_EQ(parts[1].destination.firstSector, 110000);
    EXPECT_EQ(parts[1].volumeIndex, 1);
    EXPECT_EQ(parts[2].volumeIndex, 2);
    const auto fat = calculateFATClusterSize(6, 0, 100000, false);
    ASSERT_TRUE(fat.has_value());
    EXPECT_EQ(parts[0].filesystemKind, 0u);
    EXPECT_EQ(parts[0].clusterSize, fat->sectorsPerCluster * 512);
    EXPECT_EQ(parts[0].clusterBase, static_cast<std::int64_t>(fat->systemSectors));
    EXPECT_EQ(parts[2].filesystemKind, 2u);
    EXPECT_EQ(parts[2].clusterSize, -1);
    const std::int64_t fatEnd = 2048 + static_cast<std::int64_t>(fat->systemSectors + fat->sectorsPerCluster);
    const Ranges expected = {{63, {0, 63}},
                             {fatEnd, {2048, fatEnd - 2048}},
                             {110000, {102048, 7952}},
                             // The extended container is no volume of a known kind.
                             {190000, {110000, 80000}},
                             {200000, {190000, 10000}},
                             {300000, {200000, 100000}},
                             {400000, {300000, 100000}}};
    EXPECT_EQ(files.blackedOutRanges(), expected);
}

TEST_F(ProtectedFilesTest, TheContainingPartitionIsTheOnlyOneOrTheOneNamed)
{
    ImageDriveRecord& from = sourceDrive();
    ImageDriveRecord& to = destinationDrive();
    to.totalSectors = 400000;
    from.partitions = {partition(6, 2048, 100000, 5000)};
    to.partitions = from.partitions;
    {
        ProtectedFiles one = make();
        one.determineDestinationPartitionMetrics(-1, -1);
        one.selectContainingPartition();
        ASSERT_NE(one.containingPartition(), nullptr);
        EXPECT_EQ(one.containingPartition()->destination.firstSector, 2048);
    }
    from.partitions.push_back(partition(0x83, 200000, 100000, 100000));
    to.partitions = from.partitions;
    auto settings = store_->getConfiguration();
    ProtectedFiles two = make();
    two.determineDestinationPartitionMetrics(-1, -1);
    two.selectContainingPartition();
    EXPECT_EQ(two.containingPartition(), nullptr);
    for (const auto& [volume, error] : std::vector<std::pair<int, std::uint32_t>>{
             {3, ERROR_INVALID_CONTAINING_PARTITION}, {2, ERROR_CONTAINING_PARTITION_NOT_UNDERSTOOD}}) {
        ProtectedFiles::setPreserveDestination(settings, volume);
        ProtectedFiles named = make();
        named.determineDestinationPartitionMetrics(-1, -1);
        EXPECT_EQ(usageErrorOf([&] { named.selectContainingPartition(); }), static_cast<int>(error)) << volume;
    }
}

// In a disk operation -PRESERVEDEST counts the source's partitions, which
// the restore lays out, not those on the destination before it.
TEST_F(ProtectedFilesTest, TheNamedPartitionOfADiskOperationIsTheSourcesOne)
{
    ImageDriveRecord& from = sourceDrive();
    ImageDriveRecord& to = destinationDrive();
    to.totalSectors = 800000;
    from.partitions = {partition(6, 2048, 100000, 5000), partition(7, 200000, 100000, 5000)};
    // The destination's partitions now: its first record lies last on the disk.
    to.partitions = {partition(6, 300000, 100000, 5000), partition(6, 2048, 100000, 5000)};
    auto settings = store_->getConfiguration();
    for (const auto& [volume, sourceIndex] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}) {
        ProtectedFiles::setPreserveDestination(settings, volume);
        ProtectedFiles named = make();
        named.determineDestinationPartitionMetrics(-1, -1);
        named.selectContainingPartition();
        ASSERT_NE(named.containingPartition(), nullptr) << volume;
        EXPECT_EQ(named.containingPartition()->sourceIndex, sourceIndex) << volume;
        EXPECT_EQ(named.containingPartition()->source.firstSector, from.partitions[sourceIndex].firstSector) << volume;
    }
    // A logical partition is not counted: the third is none.
    from.partitions.push_back(partition(6, 210000, 50000, 5000));
    ProtectedFiles::setPreserveDestination(settings, 3);
    ProtectedFiles third = make();
    third.determineDestinationPartitionMetrics(-1, -1);
    EXPECT_EQ(usageErrorOf([&] { third.selectContainingPartition(); }),
              static_cast<int>(ERROR_INVALID_CONTAINING_PARTITION));
}

TEST(ProtectedFilesPaths, SplitAtTheLastSeparator)
{
    const struct {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* name;
    } cases[] = {
        {u"a/b/c", u"a/b", u"c"}, {u"a\\b/c", u"a", u"b/c"}, {u"name", u"", u"name"},
        {u"\\x", u"", u"x"},      {u"d\\", u"d", u""},
    };
    for (const auto& c : cases) {
        std::u16string directory;
        std::u16string name;
        ProtectedFiles::splitPathAndFileName(c.path, directory, name);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
    }
}

TEST(ProtectedFilesPaths, AShortAliasOfATwoLinkFileIsASecondaryLink)
{
    const struct {
        const char16_t* name;
        std::uint32_t links;
        bool secondary;
    } cases[] = {
        {u"PROGRA~1", 2, true},        {u"LONGFI~1.TXT", 2, true}, {u"Long File Name.txt", 2, false},
        {u"dir\\ABC.DEF", 2, true},    {u"ABCDEFGHI", 2, false},   {u"A.B.C", 2, false},
        {u".profile", 2, false},       {u"ABC.DEFG", 2, false},    {u"PROGRA~1", 1, false},
        {u"anything at all", 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtectedFiles::isSecondaryLink(c.name, c.links), c.secondary)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST(SkipSectorRanges, RangesBecomeTheClustersThatHoldThem)
{
    // Volume [1000, 2000), 8 sectors per cluster.
    const struct {
        std::int64_t start, end;
        bool overlaps;
        std::int64_t first, last;
    } cases[] = {
        {900, 1010, true, 0, 2},      {1000, 1008, true, 0, 1},  {1004, 1012, true, 0, 2},
        {1990, 2100, true, 123, 125}, {2000, 2100, false, 0, 0}, {500, 1000, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::int64_t first = -1;
        std::int64_t end = -1;
        EXPECT_EQ(convertToClusters(first, end, c.start, c.end, 1000, 2000, 8), c.overlaps) << c.start;
        if (c.overlaps) {
            EXPECT_EQ(std::make_pair(first, end), std::make_pair(c.first, c.last)) << c.start;
        }
    }
    SkipSectors::clear();
    SkipSectors::add(50, 60);
    SkipSectors::add(10, 20);
    SkipSectors::add(10, 20);
    SkipSectors::add(30, 30);
    EXPECT_EQ(SkipSectors::getRanges(), (std::vector<SkipSectorRange>{{50, 60}, {10, 20}}));
    SkipSectors::clear();
    EXPECT_TRUE(SkipSectors::getRanges().empty());
}

} // namespace
} // namespace Tovra::Testing
