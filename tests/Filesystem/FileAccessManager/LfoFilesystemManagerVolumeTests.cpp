#include "Proprietary/FatImageFixture.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Utilities/ConfigurationServer.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::HasSubstr;

namespace {

constexpr std::uint64_t kPartitionStart = 4096;
constexpr std::uint64_t kPartitionSectors = 8192;

// Disk 1 made by sfdisk: partition 1 without a filesystem, partition 2 a
// FAT volume made by mkfs.fat and filled by mtools.
class ManagerDiskVolumeTest : public FatImageTest {
protected:
    void SetUp() override
    {
        makeFat("-F 12 -s 4 -n TOVRA");
        if (IsSkipped())
            return;
        makeDirectory("/IMG");
        put("/IMG/A.TOV", "image data");
        put("/FILLER", std::string(2000 * 1024, 'f'));
        put("/TAIL.BIN", tail());
        ASSERT_TRUE(run("MTOOLS_SKIP_CHECK=1 mdel -i '" + image + "' ::/FILLER"));
        disk = folder.file("disk.img");
        const std::string layout = "truncate -s " + std::to_string((kPartitionStart + kPartitionSectors) * 512)
                                   + " '" + disk + "' && printf 'label: dos\\nstart=2048, size=2048, type=83\\n"
                                   "start=4096, size=8192, type=6\\n' | sfdisk -q '" + disk + "' && dd if='"
                                   + image + "' of='" + disk + "' bs=512 seek=" + std::to_string(kPartitionStart)
                                   + " conv=notrunc";
        if (!run(layout))
            GTEST_SKIP() << "sfdisk could not make the disk";
        auto whole = std::make_shared<ImageDevice>(disk);
        auto& corvane = Corvane::CorvaneMgr::getStaticHandle();
        first = std::make_shared<TestVolume>(
            std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(corvane, whole, 2048, 2048), u"1:1");
        volume = std::make_shared<TestVolume>(
            std::make_shared<Tovra::Disk::BlockDeviceSingleExtent>(corvane, whole, kPartitionStart,
                                                                   kPartitionSectors),
            u"1:2");
        services.manager().addObject(new Tovra::Utilities::ConfigurationServer(), false);
        manager = std::make_unique<LfoFilesystemManagerImp>(nullptr, true, console);
        ASSERT_TRUE(manager->isListening());
        auto& events = *dynamic_cast<Tovra::Disk::VolumeEventManager*>(
            services.manager().getObjectByName("VolumeEventManager"));
        ASSERT_TRUE(events.notifyVolumeCreated(first));
        ASSERT_TRUE(events.notifyVolumeCreated(volume));
    }
    void TearDown() override { manager.reset(); }
    // The partition copied out, for mtools and fsck.fat.
    void extract()
    {
        image = folder.file("part2.img");
        ASSERT_TRUE(run("dd if='" + disk + "' of='" + image + "' bs=512 skip=" + std::to_string(kPartitionStart)
                        + " count=" + std::to_string(kPartitionSectors)));
    }
    static std::string tail()
    {
        std::string data(1500 * 1024, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 31 / 7);
        return data;
    }
    Tovra::Disk::VolumeEventManager& volumeEvents()
    {
        return *dynamic_cast<Tovra::Disk::VolumeEventManager*>(services.manager().getObjectByName("VolumeEventManager"));
    }
    static Tovra::Utilities::PropertySet properties(std::uint64_t start, std::uint64_t size, std::uint64_t original)
    {
        Tovra::Disk::VolumeProperties volumeProperties;
        volumeProperties.setStart(start * 512);
        volumeProperties.setPreferredSize(size * 512);
        volumeProperties.setOriginalSize(original * 512);
        Tovra::Utilities::PropertySet set;
        volumeProperties.write(set);
        return set;
    }
    LfoFilesystemRef open(const std::u16string& path, std::uint32_t flags, std::u16string& inner)
    {
        return manager->makeFromPath(path, flags, inner);
    }

    std::string disk;
    VolumeRef first;
    std::ostringstream console;
    std::unique_ptr<LfoFilesystemManagerImp> manager;
};

TEST_F(ManagerDiskVolumeTest, DiskPartitionPathsAreServedByTheOwnEngines)
{
    std::u16string inner;
    auto fs = open(u"1:2\\IMG\\A.TOV", 0, inner);
    ASSERT_TRUE(fs);
    EXPECT_EQ(inner, u"IMG\\A.TOV");
    auto proxy = std::dynamic_pointer_cast<UnifiedLfoFilesystem>(fs);
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(proxy->isNative());
    EXPECT_EQ(readAll(fs->openFile(splitPath(inner), lfoReadOpenExisting, StreamId(), 0, 0)), "image data");
    auto out = fs->openFile({u"IMG", u"B.TOV"}, lfoWriteCreateNew, StreamId(), 0, 0);
    out->write("written through the manager", 27);

    // The same volume by the same identifier gives the same proxy.
    EXPECT_EQ(open(u"1:2\\other", 0, inner), fs);
    FilesystemDescriptor descriptor;
    ASSERT_TRUE(manager->getFilesystemDescriptor(u"1:2", descriptor));
    ASSERT_TRUE(descriptor.filesystemInfo);
    EXPECT_EQ(descriptor.filesystemInfo->formatType, fsfFat12);
    EXPECT_TRUE(descriptor.findId(idName));
    EXPECT_TRUE(manager->getFileBasedFilesystem(u"1:2\\x"));
    std::ostringstream dump;
    manager->writeEnvironmentLog(dump);
    EXPECT_THAT(dump.str(), HasSubstr("    ID: 1:2\n"));

    manager->flushFilesystems();
    manager->releaseFilesystemByPath(u"1:2");
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));
    EXPECT_EQ(failureOf([&] { out->write("x", 1); }).code, FilesystemStatus::fsStreamClosed);
    extract();
    EXPECT_EQ(get("/IMG/B.TOV"), "written through the manager");
    EXPECT_TRUE(fsckClean());
}

TEST_F(ManagerDiskVolumeTest, VolumesNoEngineServesGiveNothing)
{
    std::u16string inner;
    // Partition 1 holds no filesystem; a disk volume has no host root.
    EXPECT_FALSE(open(u"1:1\\x", 0, inner));
    EXPECT_EQ(inner, u"x");
    EXPECT_FALSE(open(u"1:2\\x", lfoNativeOnly, inner));
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));

    auto readOnly = open(u"1:2\\IMG\\A.TOV", lfoReadOnly, inner);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(getFilesystemMounter().getMountedFilesystem(volume)->getMountType(), mountReadOnly);
    EXPECT_NE(failureOf([&] { readOnly->createDirectory({u"NEW"}, 0); }).code, -1);
}

TEST_F(ManagerDiskVolumeTest, NothingIsHandedOutWhileTheVolumeIsFormatted)
{
    std::u16string inner;
    auto fs = open(u"1:2\\IMG", 0, inner);
    ASSERT_TRUE(fs);
    auto stream = fs->openFile({u"IMG", u"A.TOV"}, lfoReadOpenExisting, StreamId(), 0, 0);
    getFilesystemEventManager().notifyPreFilesystemFormat(volume);
    EXPECT_FALSE(open(u"1:2\\IMG", 0, inner));
    EXPECT_EQ(failureOf([&] { readAll(stream); }).code, FilesystemStatus::fsStreamClosed);
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));

    getFilesystemEventManager().notifyPostFilesystemFormat(volume);
    auto again = open(u"1:2\\IMG", 0, inner);
    ASSERT_TRUE(again);
    EXPECT_EQ(readAll(again->openFile({u"IMG", u"A.TOV"}, lfoReadOpenExisting, StreamId(), 0, 0)), "image data");
}

TEST_F(ManagerDiskVolumeTest, ARemovedVolumeLeavesTheTable)
{
    std::u16string inner;
    auto fs = open(u"1:2\\IMG", 0, inner);
    ASSERT_TRUE(fs);
    auto& events = *dynamic_cast<Tovra::Disk::VolumeEventManager*>(
        services.manager().getObjectByName("VolumeEventManager"));
    events.prepareForVolumeDelete(volume, false);
    FilesystemDescriptor descriptor;
    EXPECT_FALSE(manager->getFilesystemDescriptor(u"1:2", descriptor));
    EXPECT_EQ(failureOf([&] { fs->getRootDirectory(); }).code, FilesystemStatus::fsUnmounted);
    EXPECT_TRUE(manager->getFilesystemDescriptor(u"1:1", descriptor));
}

TEST_F(ManagerDiskVolumeTest, AShrunkVolumeEmptiesItsTailAndTakesTheNewSize)
{
    constexpr std::uint64_t kNewSize = 6144;
    std::vector<Tovra::Utilities::PropertySet> constraints;
    const auto newSet = properties(kPartitionStart, kNewSize, kPartitionSectors);
    ASSERT_TRUE(volumeEvents().prepareForVolumeUpdate(volume, newSet, constraints));
    ASSERT_EQ(constraints.size(), 1u);
    const Tovra::Disk::VolumeProperties limits(constraints.front());
    EXPECT_GT(limits.getMinimumSize(), 0u);
    EXPECT_LT(limits.getMinimumSize(), kNewSize);
    EXPECT_EQ(limits.getMaximumSize(), kPartitionSectors);
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));
    // Too small for the data in use: refused.
    EXPECT_FALSE(volumeEvents().prepareForVolumeUpdate(volume, properties(kPartitionStart, 64, kPartitionSectors),
                                                       constraints));

    ASSERT_TRUE(volumeEvents().notifyVolumeUpdated(volume, properties(kPartitionStart, kPartitionSectors, 0), newSet));
    EXPECT_THAT(console.str(), HasSubstr("MB of free space at offset 2MB\r"));
    EXPECT_THAT(console.str(), HasSubstr("Updating system layout..."));
    ASSERT_TRUE(getFilesystemMounter().isFilesystemMounted(volume));
    auto& fat = static_cast<FatFilesystem&>(*getFilesystemMounter().getMountedFilesystem(volume));
    EXPECT_EQ(fat.resizes, 1);
    manager->releaseFilesystemByPath(u"1:2");

    image = folder.file("shrunk.img");
    ASSERT_TRUE(run("dd if='" + disk + "' of='" + image + "' bs=512 skip=" + std::to_string(kPartitionStart)
                    + " count=" + std::to_string(kNewSize)));
    EXPECT_TRUE(fsckClean());
    EXPECT_EQ(get("/TAIL.BIN"), tail());
    EXPECT_EQ(get("/IMG/A.TOV"), "image data");
    // No placeholder is left behind.
    EXPECT_FALSE(run("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' ::/TOV*.DAT"));
}

TEST_F(ManagerDiskVolumeTest, AnUnchangedVolumeOnlyReportsTheLayout)
{
    const auto same = properties(kPartitionStart, kPartitionSectors, kPartitionSectors);
    EXPECT_TRUE(volumeEvents().notifyVolumeUpdated(volume, same, same));
    EXPECT_EQ(console.str(), "Updating system layout...");
    // A volume no filesystem is recognised on is left alone.
    console.str("");
    EXPECT_TRUE(volumeEvents().notifyVolumeUpdated(first, same, properties(2048, 1024, 2048)));
    EXPECT_EQ(console.str(), "");
}

} // namespace
