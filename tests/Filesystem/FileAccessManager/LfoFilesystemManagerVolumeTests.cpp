#include "Proprietary/FatImageFixture.h"

#include "Core/ByteOrder.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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
    // The total sectors the boot sector of the image holds.
    std::uint32_t totalSectors()
    {
        const auto boot = TestSupport::fileContent<std::vector<std::uint8_t>>(image);
        const std::uint8_t* bytes = boot.data();
        const std::uint16_t small = Tovra::Core::loadLittleEndian16(bytes + 0x13);
        return small != 0 ? small : Tovra::Core::loadLittleEndian32(bytes + 0x20);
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

// After a format both names are looked up on the refreshed table: the new
// label names the volume of 1:2 at once.
TEST_F(ManagerDiskVolumeTest, ALabelGivenByAFormatNamesTheSameVolume)
{
    getFilesystemEventManager().notifyPreFilesystemFormat(volume);
    ASSERT_TRUE(
        run("MTOOLS_SKIP_CHECK=1 mlabel -i '" + disk + "@@" + std::to_string(kPartitionStart * 512) + "' ::RELABEL"));
    getFilesystemEventManager().notifyPostFilesystemFormat(volume);
    EXPECT_TRUE(manager->isSameFilesystem(u"1:2", u"relabel:"));
    EXPECT_FALSE(manager->isSameFilesystem(u"1:2", u"tovra:"));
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
    EXPECT_LT(limits.getMinimumSize(), kNewSize * 512);
    // The largest FAT volume: 2 TiB, in bytes as the volume sizes are.
    EXPECT_EQ(limits.getMaximumSize(), std::uint64_t{1} << 41);
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));
    // Too small for the data in use: refused.
    EXPECT_FALSE(volumeEvents().prepareForVolumeUpdate(volume, properties(kPartitionStart, 64, kPartitionSectors),
                                                       constraints));

    ASSERT_TRUE(volumeEvents().notifyVolumeUpdated(volume, properties(kPartitionStart, kPartitionSectors, 0), newSet));
    EXPECT_THAT(console.str(), HasSubstr("MB of free space at offset 2MB\r"));
    EXPECT_THAT(console.str(), HasSubstr("Updating system layout..."));
    ASSERT_TRUE(getFilesystemMounter().isFilesystemMounted(volume));
    manager->releaseFilesystemByPath(u"1:2");

    image = folder.file("shrunk.img");
    ASSERT_TRUE(run("dd if='" + disk + "' of='" + image + "' bs=512 skip=" + std::to_string(kPartitionStart)
                    + " count=" + std::to_string(kNewSize)));
    EXPECT_TRUE(fsckClean());
    EXPECT_EQ(totalSectors(), kNewSize);
    EXPECT_TRUE(get("/TAIL.BIN") == tail());
    EXPECT_EQ(get("/IMG/A.TOV"), "image data");
    // No placeholder is left behind.
    EXPECT_FALSE(run("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' ::/TOV*.DAT"));
}

// A FAT32 of 3 GiB whose partition was grown to 5 GiB: the manager bounds
// the request in bytes, as every size of a volume description is, so the
// container hands the 5 GiB on whole (bounds in sectors cut it to 4 GiB) and
// the filesystem takes it.
class ManagerFat32GrowthTest : public FatImageTest {};

TEST_F(ManagerFat32GrowthTest, AFat32GrowsPastFourGiB)
{
    constexpr std::uint64_t kOld = 3ull << 30;
    constexpr std::uint64_t kNew = 5ull << 30;
    makeFat("-F 32 -s 8 -n GROW", kOld >> 20);
    if (IsSkipped())
        return;
    makeDirectory("/IMG");
    put("/IMG/A.TOV", "image data");
    ASSERT_TRUE(run("truncate -s " + std::to_string(kNew) + " '" + image + "'"));
    volume = imageVolume(image);
    services.manager().addObject(new Tovra::Utilities::ConfigurationServer(), false);
    std::ostringstream console;
    LfoFilesystemManagerImp manager(nullptr, true, console);
    auto& events = *dynamic_cast<Tovra::Disk::VolumeEventManager*>(services.manager().getObjectByName("VolumeEventManager"));
    ASSERT_TRUE(events.notifyVolumeCreated(volume));

    const auto set = [](std::uint64_t maximum, std::uint64_t preferred) {
        Tovra::Disk::VolumeProperties properties;
        properties.setStart(0);
        if (maximum != 0)
            properties.setMaximumSize(maximum);
        if (preferred != 0)
            properties.setPreferredSize(preferred);
        Tovra::Utilities::PropertySet result;
        properties.write(result);
        return result;
    };
    const Tovra::Utilities::PropertySet oldSet = set(kOld, 0);
    const Tovra::Utilities::PropertySet request = set(0, kNew);
    std::vector<Tovra::Utilities::PropertySet> constraints;
    ASSERT_TRUE(events.prepareForVolumeUpdate(volume, request, constraints));
    ASSERT_EQ(constraints.size(), 1u);
    const Tovra::Utilities::PropertySet resolved =
        Tovra::Disk::VolumeContainer::resolveVolumeSize(request, constraints, oldSet);
    EXPECT_EQ(Tovra::Disk::VolumeProperties(resolved).getPreferredSize(), kNew);

    ASSERT_TRUE(events.notifyVolumeUpdated(volume, oldSet, resolved));
    manager.releaseFilesystemByPath(u"1:1");
    EXPECT_TRUE(fsckClean());
    std::uint8_t boot[512] = {};
    std::ifstream(image, std::ios::binary).read(reinterpret_cast<char*>(boot), sizeof boot);
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(boot + 0x20), kNew / 512);
    EXPECT_EQ(get("/IMG/A.TOV"), "image data");
}

// A partition whose data move down the disk image: every write goes to the
// new place, and a read to the new place once a write has passed it.
class MovingDevice : public Tovra::Disk::BlockDevice, public Tovra::Disk::IoRequestHandler {
public:
    MovingDevice(const std::string& file, std::uint64_t oldStart, std::uint64_t newStart, std::uint64_t blocks)
        : BlockDevice(Corvane::CorvaneMgr::getStaticHandle()), oldStart_(oldStart), newStart_(newStart),
          blocks_(blocks)
    {
        fd_ = ::open(file.c_str(), O_RDWR);
    }
    ~MovingDevice() override
    {
        releaseCache();
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Tovra::Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        const auto size = static_cast<std::size_t>(request.count * 512);
        const std::uint64_t start = request.start < boundary_ ? newStart_ : oldStart_;
        return ::pread(fd_, request.buffer, size, static_cast<off_t>((start + request.start) * 512)) ==
               static_cast<ssize_t>(size);
    }
    bool handleWrite(Tovra::Disk::IoRequestWrite& request) override
    {
        const auto size = static_cast<std::size_t>(request.count * 512);
        boundary_ = std::max(boundary_, request.start + request.count);
        return ::pwrite(fd_, request.data, size, static_cast<off_t>((newStart_ + request.start) * 512))
               == static_cast<ssize_t>(size);
    }
    bool handleLock(Tovra::Disk::IoRequestLock& request) override
    {
        request.locked = true;
        return true;
    }
    bool handleUnlock(Tovra::Disk::IoRequestUnlock&) override { return true; }

private:
    int fd_ = -1;
    std::uint64_t oldStart_, newStart_, blocks_;
    std::uint64_t boundary_ = 0;
};

TEST_F(ManagerDiskVolumeTest, AVolumeMovedAndShrunkIsMovedAndResized)
{
    constexpr std::uint64_t kNewStart = 2048;
    constexpr std::uint64_t kNewSize = 6144;
    auto moving = std::make_shared<TestVolume>(
        std::make_shared<MovingDevice>(disk, kPartitionStart, kNewStart, kPartitionSectors), u"1:3");
    ASSERT_TRUE(volumeEvents().notifyVolumeCreated(moving));
    ASSERT_TRUE(volumeEvents().notifyVolumeUpdated(moving, properties(kPartitionStart, kPartitionSectors, 0),
                                                   properties(kNewStart, kNewSize, kPartitionSectors)));
    EXPECT_THAT(console.str(), HasSubstr("Moving volume data: 100%"));
    EXPECT_THAT(console.str(), HasSubstr("Updating system layout..."));
    manager->releaseFilesystemByPath(u"1:3");

    image = folder.file("moved.img");
    ASSERT_TRUE(run("dd if='" + disk + "' of='" + image + "' bs=512 skip=" + std::to_string(kNewStart)
                    + " count=" + std::to_string(kNewSize)));
    EXPECT_TRUE(fsckClean());
    EXPECT_EQ(totalSectors(), kNewSize);
    // The boot sector tells where the volume now starts.
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(&TestSupport::fileContent<std::vector<std::uint8_t>>(image)[0x1C]),
              kNewStart);
    EXPECT_TRUE(get("/TAIL.BIN") == tail());
    EXPECT_EQ(get("/IMG/A.TOV"), "image data");
}

// Drive V: of the running system is the FAT image itself, its files also
// in a host folder: the switch between the two keeps a stream's place.
TEST_F(ManagerDiskVolumeTest, AStreamHeldThroughTheHostContinuesOnTheOwnEngineAfterAMount)
{
    const std::string host = folder.file("host");
    ASSERT_TRUE(run("mkdir -p '" + host + "/IMG'"));
    std::ofstream(host + "/IMG/A.TOV", std::ios::binary) << "image data";
    Tovra::Platform::Machine machine;
    Tovra::Platform::Volume drive;
    drive.letter = 'V';
    drive.directory = host;
    drive.guid.Data1 = 0x56;
    ASSERT_TRUE(machine.addVolume(drive));
    Tovra::Platform::Machine::install(machine);
    struct Reset {
        ~Reset() { Tovra::Platform::Machine::reset(); }
    } reset;
    const std::string fat = folder.file("fat.img");
    auto vVolume = std::make_shared<TestVolume>(std::make_shared<ImageDevice>(fat, 512, u"V:\\"), u"2:1");
    ASSERT_TRUE(volumeEvents().notifyVolumeCreated(vVolume));

    std::u16string inner;
    auto fs = std::dynamic_pointer_cast<UnifiedLfoFilesystem>(open(u"V:\\IMG\\A.TOV", 0, inner));
    ASSERT_TRUE(fs);
    EXPECT_TRUE(fs->isNative());
    auto stream = fs->openFile(splitPath(inner), lfoReadOpenExisting, StreamId(), 0, 0);
    char head[5] = {};
    ASSERT_EQ(stream->read(head, 5), 5);

    FilesystemStatus status;
    ASSERT_TRUE(getFilesystemMounter().getFilesystem(status, vVolume, mountReadWrite, false));
    EXPECT_FALSE(fs->isNative());
    char rest[5] = {};
    ASSERT_EQ(stream->read(rest, 5), 5);
    EXPECT_EQ(std::string(rest, 5), " data");
    EXPECT_EQ(std::string(head, 5), "image");
    // Once the own engine lets the volume go, the host serves it again.
    manager->releaseFilesystemByPath(u"V:");
    auto again = std::dynamic_pointer_cast<UnifiedLfoFilesystem>(open(u"V:\\IMG\\A.TOV", 0, inner));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isNative());
}

TEST_F(ManagerDiskVolumeTest, AChangedVolumeLetsItsOwnEngineGo)
{
    std::u16string inner;
    auto fs = open(u"1:2\\IMG", 0, inner);
    ASSERT_TRUE(fs);
    EXPECT_TRUE(volumeEvents().notifyVolumeUpdated(volume, false));
    EXPECT_TRUE(getFilesystemMounter().isFilesystemMounted(volume));
    EXPECT_TRUE(volumeEvents().notifyVolumeUpdated(volume, true));
    EXPECT_FALSE(getFilesystemMounter().isFilesystemMounted(volume));
    EXPECT_EQ(failureOf([&] { fs->getRootDirectory(); }).code, FilesystemStatus::fsUnmounted);
    EXPECT_FALSE(manager->offerFilesystem(0, open(u"1:2\\IMG", 0, inner), 0));
}

// An entry holding two own-engine proxies (one reads, one writes) lets both
// go with the first release; the second is not asked again once released.
TEST_F(ManagerDiskVolumeTest, AChangedVolumeWithTwoOwnEngineProxiesReleasesBoth)
{
    std::u16string inner;
    auto served = open(u"1:2\\IMG", 0, inner);
    ASSERT_TRUE(served);
    auto other = std::make_shared<TestVolume>(volume->getBlockDevice(), u"1:3");
    FilesystemTableEntry entry;
    entry.descriptor.setId(FilesystemId(idPartition, u"1:3"));
    entry.volume = other;
    entry.filesystems = {std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, served, false, true),
                         std::make_shared<UnifiedLfoFilesystem>(entry.descriptor, served, false, false)};
    const auto proxies = entry.filesystems;
    manager->addEntry(std::move(entry));
    EXPECT_TRUE(volumeEvents().notifyVolumeUpdated(other, true));
    for (const auto& proxy : proxies)
        EXPECT_EQ(failureOf([&] { proxy->getRootDirectory(); }).code, FilesystemStatus::fsUnmounted);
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
