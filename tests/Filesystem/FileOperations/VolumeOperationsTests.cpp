/*
 * Runs volume operations of the service on partitioned disk images and judges them by what is on
 * the disk, read back with host tools such as sfdisk, fsck.fat and mtools. In the fixture's tests
 * an image is partitioned and its graph loaded first, then the service is built, then the
 * operation runs and the image is dumped. A small FAT16 engine serves as a formatter and finds its
 * image through one static path, which must be set before it formats. The drive-letter tests go
 * without the fixture: they install a Machine as process-wide state and reset it at the end.
 */
#include "TestEngine.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Platform/Machine.h"
#include "TestSupport/ShellCommand.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>


namespace {

namespace Disk = Tovra::Disk;
namespace Fs = Tovra::Filesystem;
using Tovra::Platform::Machine;

// A test engine over real partitions of one image file: its format writes a
// FAT16 with mkfs.fat at the volume's place, its filesystem labels with
// mlabel. It writes format type 13, which no engine of the program claims.
struct FatOnImage {
    // One path for the whole process, set by fullService. The engine gets a volume and no file
    // name, so it can work on one image at a time: with several drives loaded, its format and
    // labels go to the image named last.
    static std::string& image()
    {
        static std::string path;
        return path;
    }
    // Builds the mtools form of a place inside an image, file@@byte offset, quoted for the shell.
    // A volume at sector 65536 gives 65536 * 512 = 33554432.
    static std::string at(const Fs::VolumeRef& volume)
    {
        return "'" + image() + "@@" + std::to_string(volume->getBlockDevice()->getAbsoluteLba(0) * 512) + "'";
    }
};

class LabellingFilesystem : public FilesystemTest::TestFilesystem {
public:
    using TestFilesystem::TestFilesystem;
    void doSetVolumeName(Fs::FilesystemStatus& status, const std::u16string& label) override
    {
        // Each UTF-16 unit is cut to a char, which is enough for the ASCII labels used here. The
        // text goes into a shell command without quotes, so labels with blanks or shell characters
        // do not belong in these tests.
        const std::string narrow(label.begin(), label.end());
        const int code = std::system(("MTOOLS_SKIP_CHECK=1 mlabel -i " + FatOnImage::at(getVolume()) + " ::" + narrow +
                                      " >/dev/null 2>&1")
                                         .c_str());
        // Any failure of mlabel becomes this one status, which lets a test provoke a failure after
        // the format has already succeeded.
        status.set(code == 0 ? 0 : Fs::FilesystemStatus::fsFilesystemNotWriteable);
    }
};

class FatOnImageRecognise : public Fs::FilesystemRecogniseFacet {
public:
    Fs::FilesystemInfoRef recognise(const Fs::VolumeRef& volume) override
    {
        // Bytes 3 to 10 of a FAT boot sector hold the name of the formatting program, and mkfs.fat
        // writes its own there. So this engine recognises volumes made by its own format or by a
        // direct mkfs.fat call, and a volume that cannot be read gives no info.
        std::vector<std::uint8_t> bytes;
        if (!FilesystemTest::readVolumeBytes(volume, 3, 8, bytes) || std::string(bytes.begin(), bytes.end()) != "mkfs.fat")
            return {};
        auto info = std::make_shared<Fs::FilesystemInfo>();
        info->formatType = Fs::fsfXfs;
        return info;
    }
};

class FatOnImageMount : public Fs::FilesystemMountFacet {
public:
    Fs::FileBasedFilesystemRef mount(Fs::FilesystemStatus& status, const Fs::VolumeRef& volume,
                                     const Fs::FilesystemInfoRef&, std::int32_t mountType,
                                     std::int32_t forceType) override
    {
        // Mounting succeeds without looking at the volume; telling the right volumes apart is left
        // to the recognise facet.
        status.set(0);
        return std::make_shared<LabellingFilesystem>(volume, mountType, forceType, true);
    }
};

class FatOnImageFormat : public Fs::FilesystemFormatFacet {
public:
    std::size_t getSupportedFormatCount() override { return 1; }
    Fs::FilesystemFormatType getSupportedFormat(std::size_t) override { return Fs::fsfXfs; }
    std::size_t getBootCodeLength() override { return 0; }
    bool format(Fs::FilesystemStatus& status, const Fs::VolumeRef& volume, Fs::FilesystemFormatType,
                const std::u16string&, std::uint64_t, const std::uint8_t*, std::size_t, const std::uint8_t*,
                std::size_t, std::int32_t& partitionFormat) override
    {
        const auto& device = volume->getBlockDevice();
        // mkfs.fat takes the offset in sectors but the size in blocks of 1024 bytes, hence the
        // halving: 16384 sectors become 8192. Two sectors per cluster give somewhat under 8192
        // clusters for 8 MiB, well above the 4085 that FAT16 needs.
        const std::string line = "mkfs.fat -F 16 -s 2 --offset=" + std::to_string(device->getAbsoluteLba(0)) + " '" +
                                 FatOnImage::image() + "' " + std::to_string(device->getBlockCount() / 2) +
                                 " >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0) {
            status.set(Fs::FilesystemStatus::fsNotImplemented);
            return false;
        }
        // Tells the caller which partition type fits what was written. The test of a new volume
        // finds it in the partition table as 16, the hidden form of FAT16's type 6.
        partitionFormat = static_cast<std::int32_t>(Disk::PartitionNodeFormat::Fat16);
        status.set(0);
        return true;
    }
    bool checkFormatPossible(Fs::FilesystemStatus& status, const Fs::VolumeRef&, Fs::FilesystemFormatType,
                             std::uint64_t, std::uint64_t& unused) override
    {
        unused = 0;
        status.set(0);
        return true;
    }
};

class FatOnImageBuilder : public Fs::FilesystemTypeBuilder {
public:
    FatOnImageBuilder() : FilesystemTypeBuilder(5) {}
    Fs::FilesystemType build() const override
    {
        Fs::FilesystemType type;
        type.addFormatType(Fs::fsfXfs);
        // Each facet is filed under the id of its interface, not of its own class, since a lookup
        // knows just the interface.
        type.addFacet(new FatOnImageRecognise, Fs::FilesystemType::facetTypeId<Fs::FilesystemRecogniseFacet>());
        type.addFacet(new FatOnImageMount, Fs::FilesystemType::facetTypeId<Fs::FilesystemMountFacet>());
        type.addFacet(new FatOnImageFormat, Fs::FilesystemType::facetTypeId<Fs::FilesystemFormatFacet>());
        return type;
    }
};

// Counts the moves it is told of and lets each go ahead.
class CountingMove : public Disk::MoveVolumeCallback {
public:
    bool volumeMoved(const std::u16string&, const Tovra::Utilities::PropertySet&,
                     const Tovra::Utilities::PropertySet&) override
    {
        ++moves;
        return true;
    }
    int moves = 0;
};

// Holds a service manager of its own beside the live one that the base fixture fills. A test loads
// its image with reload or driveOf, then calls service or fullService once, and uses the returned
// reference while the fixture lives.
class VolumeOperations : public VolumeTest::ContainerFixture {
protected:
    // An MBR disk image of 64 MiB: 8 MiB at 1 MiB, 8 MiB at 32 MiB.
    std::filesystem::path twoPartitionImage()
    {
        // The first partition ends at sector 18432 and the second starts at 65536. The 47104 free
        // sectors between them are the room in which the tests move and grow the first.
        const auto image = folder.image("two.img", 64ull << 20);
        GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=c\nstart=65536, size=16384, type=83\n");
        return image;
    }

    // What the test registers with the fixture's live manager refers to the
    // graph and the event manager, which the live manager outlives: it goes
    // first, the root manager (the fixture's own) without being deleted.
    ~VolumeOperations() override
    {
        // The volume manager was built on the container manager, so it is taken out and deleted
        // first. Either pointer is null when the test never built that manager.
        for (Corvane::CorvaneObject* object : {static_cast<Corvane::CorvaneObject*>(volumes_),
                                               static_cast<Corvane::CorvaneObject*>(containers_)}) {
            if (object != nullptr) {
                services_->removeObject(object);
                delete object;
            }
        }
        // Set just when the service manager accepted the root manager. It is a member of the base
        // fixture, so it has to leave services_ before services_ is destroyed.
        if (rootsRegistered_)
            services_->removeObject(&mRoots);
    }

    Corvane::CorvaneService& service(bool withContainers)
    {
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        if (withContainers) {
            containers_ = new Disk::VolumeContainerManager(mRoots, events);
            EXPECT_TRUE(services_->addObject(containers_, false));
        }
        // The service is kept in a member, so the reference returned stays good after a call such
        // as service(true).resizeVolume(...).
        service_ = std::make_unique<Corvane::CorvaneService>(*services_);
        return *service_;
    }

    // The engine service with the filesystem services, the test engine, the
    // root manager and a volume manager.
    Corvane::CorvaneService& fullService(const std::filesystem::path& image)
    {
        // Comes first because the test engine reads this path whenever it formats or labels.
        FatOnImage::image() = image.string();
        filesystems_ = std::make_unique<FilesystemTest::FilesystemServices>();
        Corvane::CorvaneService& result = service(true);
        rootsRegistered_ = services_->addObject(&mRoots, false);
        EXPECT_TRUE(rootsRegistered_);
        // Needs the container manager that service(true) has just made, so the two steps cannot be
        // swapped.
        volumes_ = new Disk::VolumeManager(events, *containers_, nullptr);
        EXPECT_TRUE(services_->addObject(volumes_, false));
        return result;
    }

    // A drive of the image, known to the disk manager, and the graph of its
    // device.
    Disk::DiskDriveRef driveOf(const std::filesystem::path& image)
    {
        // The counter gives every drive a number of its own, which lets one test load several
        // images side by side.
        const Disk::DiskDriveRef drive = GraphTest::imageDrive(image, 512, mNextDriveId++);
        live.addFixedDrive(drive);
        // The device comes from the disk manager in the static handle, not from services_. That is
        // why driveOf can run before fullService, as the tests do, so that the managers are built
        // over a loaded graph.
        load(Corvane::CorvaneMgr::getStaticHandle().get<Disk::BlockDeviceDiskManager>()->getBlockDeviceDisk(drive));
        return drive;
    }

    // Declared first, so it is constructed before filesystems_ and destroyed after it.
    FatOnImageBuilder builder_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    std::unique_ptr<FilesystemTest::FilesystemServices> filesystems_;
    std::unique_ptr<Corvane::CorvaneService> service_;
    // Both raw managers belong to the fixture, whose destructor deletes them after taking them out
    // of services_.
    Disk::VolumeContainerManager* containers_ = nullptr;
    Disk::VolumeManager* volumes_ = nullptr;
    bool rootsRegistered_ = false;
};

TEST_F(VolumeOperations, MoveAndResizeCodes)
{
    const auto image = twoPartitionImage();
    reload(image); // drive 0
    Corvane::CorvaneService& volumes = service(true);
    CountingMove move;
    // Calls are wrapped in functions so that each runs inside the loop, where a failure can name
    // its case.
    struct Case {
        const char* what;
        std::function<Corvane::CorvaneReturnRef()> run;
        std::uint32_t code;
    };
    // Valid starts are 2048 and 65536, and disk 5 was never loaded. Start 4096 lies inside the
    // first volume but is not its start, and 16000 is not its size of 16384; both count as no such
    // volume. The last case would land at 2048 - 4096 = -2048.
    const std::vector<Case> cases = {
        {"move without a callback", [&] { return volumes.moveVolume(0, 2048, 16384, 2048, nullptr); }, 1},
        {"move on a disk without a container", [&] { return volumes.moveVolume(5, 2048, 16384, 2048, &move); }, 2},
        {"resize on a disk without a container", [&] { return volumes.resizeVolume(5, 2048, 16384, 32768); }, 2},
        {"resize of a start without a volume", [&] { return volumes.resizeVolume(0, 4096, 16384, 32768); }, 3},
        {"resize of a wrong size", [&] { return volumes.resizeVolume(0, 2048, 16000, 32768); }, 3},
        {"move before the disk's first block", [&] { return volumes.moveVolume(0, 2048, 16384, -4096, &move); }, 3},
    };
    for (const Case& c : cases) {
        const Corvane::CorvaneReturnRef result = c.run();
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result->code, c.code) << c.what;
    }
    // The two moves given a callback fail before it is asked, and the table on disk still has the
    // first partition at its old place and size.
    EXPECT_EQ(move.moves, 0);
    EXPECT_NE(GraphTest::run("sfdisk -d '" + image.string() + "'").find("start=        2048, size=       16384"),
              std::string::npos);
}

TEST_F(VolumeOperations, ResizeWritesTheNewSize)
{
    const auto image = twoPartitionImage();
    reload(image);
    // Grown to 32768 sectors the volume ends at 2048 + 32768 = 34816, still short of the second
    // partition at 65536.
    const Corvane::CorvaneReturnRef result = service(true).resizeVolume(0, 2048, 16384, 32768);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->code, 0u);
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    EXPECT_NE(dump.find("start=        2048, size=       32768"), std::string::npos) << dump;
    // The neighbour's entry must come through the rewrite of the table unchanged.
    EXPECT_NE(dump.find("start=       65536, size=       16384"), std::string::npos) << dump;
    EXPECT_EQ(std::system(("sfdisk --verify '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
}

// Drive letters from the machine's volumes: C: and D: taken, E: first free.
TEST(VolumeOperationsLetters, FirstFreeAndInUse)
{
    struct Case {
        std::string letters;
        char firstFree;
    };
    // The search starts at C, so a machine without volumes gives C although A and B are free as
    // well. With C to Z taken the answer is '-', not a letter.
    const std::vector<Case> cases = {
        {"", 'C'},
        {"ACD", 'E'},
        {"CDEFGHIJKLMNOPQRSTUVWXY", 'Z'},
        {"CDEFGHIJKLMNOPQRSTUVWXYZ", '-'},
    };
    for (const Case& c : cases) {
        Machine machine;
        std::uint8_t n = 1;
        for (char letter : c.letters) {
            Tovra::Platform::Volume volume;
            volume.letter = letter;
            // Every volume gets a different identifier, so that volumes differ in more than their
            // letter.
            volume.guid.Data1 = n++;
            ASSERT_TRUE(machine.addVolume(volume));
        }
        // Replaces the machine of the round before, since the static functions below take no
        // machine and read the installed one.
        Machine::install(machine);
        EXPECT_EQ(Corvane::CorvaneService::firstFreeDriveLetter(), c.firstFree) << c.letters;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            EXPECT_EQ(Corvane::CorvaneService::isDriveLetterInUse(letter),
                      c.letters.find(letter) != std::string::npos)
                << c.letters << " " << letter;
        }
    }
    // The answer for "no letter free" can be passed back in and does not count as a letter in use.
    EXPECT_FALSE(Corvane::CorvaneService::isDriveLetterInUse('-'));
    // The installed machine is process-wide and would otherwise be seen by later tests.
    Machine::reset();
}

} // namespace

namespace {

// Rebuilds the text of an sfdisk dump, which pads numbers on the left to twelve places: 2048 comes
// after eight blanks. With numbers of up to twelve digits the fixed part takes 39 characters,
// leaving 56 of the buffer for the rest; longer text would be cut off.
std::string partitionLine(std::uint64_t start, std::uint64_t size, const std::string& rest)
{
    char line[96];
    std::snprintf(line, sizeof line, "start=%12llu, size=%12llu, %s", static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(size), rest.c_str());
    return line;
}

// fsck.fat -n over the sectors of the image.
int checkFat(const std::filesystem::path& image, std::uint64_t start, std::uint64_t count)
{
    // fsck.fat expects the filesystem at the start of its file, so the volume's sectors are copied
    // to a file beside the image. The commands are joined by &&, so a failed copy also gives a
    // code other than 0.
    const std::string part = image.string() + ".part";
    int code = 0;
    GraphTest::run("dd if='" + image.string() + "' of='" + part + "' bs=512 skip=" + std::to_string(start) +
                       " count=" + std::to_string(count) + " status=none && fsck.fat -n '" + part + "'",
                   &code);
    std::filesystem::remove(part);
    return code;
}

// Returns the whole output of mlabel, sentence and all, so callers search it for the label rather
// than compare.
std::string fatLabel(const std::filesystem::path& image, std::uint64_t start)
{
    return GraphTest::run("MTOOLS_SKIP_CHECK=1 mlabel -s -i '" + image.string() + "@@" + std::to_string(start * 512) +
                          "' ::");
}

// Volume starts of an MBR container count from the sector after the MBR.
constexpr std::uint64_t kMbrDataArea = 512;

TEST_F(VolumeOperations, ANewVolumeIsFormattedLabelledAndHidden)
{
    const auto image = folder.image("new.img", 64ull << 20);
    GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=83\n");
    const Disk::DiskDriveRef drive = driveOf(image);
    Corvane::CorvaneService& volumes = fullService(image);

    // The position counts from the data area: 33554432 - 512 here, plus the one sector of the MBR,
    // is 32 MiB, or sector 65536. The size of 8 MiB is 16384 sectors.
    const auto volume = volumes.createFormattedVolume(drive, Fs::fsfXfs, u"TOVRA", {}, (32ull << 20) - kMbrDataArea,
                                                      8ull << 20);
    ASSERT_NE(volume, nullptr);
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    // The partition that was there before keeps its place, size and type.
    EXPECT_NE(dump.find(partitionLine(2048, 16384, "type=83")), std::string::npos) << dump;
    // The format's FAT16, hidden, and active.
    EXPECT_NE(dump.find(partitionLine(65536, 16384, "type=16, bootable")), std::string::npos) << dump;
    EXPECT_EQ(std::system(("sfdisk --verify '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(checkFat(image, 65536, 16384), 0);
    EXPECT_NE(fatLabel(image, 65536).find("TOVRA"), std::string::npos);

    // Without a place the volume takes the free space after the first.
    const auto whole = volumes.createFormattedVolume(drive, Fs::fsfXfs, u"", {}, Corvane::CorvaneService::kNoPosition,
                                                     Corvane::CorvaneService::kNoPosition);
    ASSERT_NE(whole, nullptr);
    const std::uint64_t start = whole->getBlockDevice()->getAbsoluteLba(0);
    const std::uint64_t count = whole->getBlockDevice()->getBlockCount();
    // The old partition ends at 2048 + 16384 = 18432 and the new one covers 65536 to 81920. The
    // volume may lie in the gap between them or behind the second, but must not overlap either.
    EXPECT_GE(start, 18432u);
    EXPECT_TRUE(start + count <= 65536 || start >= 81920) << start << "+" << count;
    EXPECT_EQ(checkFat(image, start, count), 0);
    EXPECT_EQ(std::system(("sfdisk --verify '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(VolumeOperations, ANewFatVolumeIsFormattedAndLabelledByTheEngine)
{
    // These kinds are not the one the test engine offers, so the formats come from the engines
    // that filesystems_ brings in.
    const struct {
        Fs::FilesystemFormatType kind;
        const char* type;
    } cases[] = {{Fs::fsfFat12, "FAT12"}, {Fs::fsfFat16, "FAT16"}, {Fs::fsfFat32, "FAT32"}};
    std::vector<std::filesystem::path> images;
    std::vector<Disk::DiskDriveRef> drives;
    // All three drives are loaded before the service is built, since fullService is called once
    // for the whole test.
    for (const auto& c : cases) {
        images.push_back(folder.image(std::string(c.type) + ".img", 64ull << 20));
        GraphTest::sfdisk(images.back(), "label: dos\nstart=2048, size=16384, type=83\n");
        drives.push_back(driveOf(images.back()));
    }
    Corvane::CorvaneService& volumes = fullService(images.front());
    constexpr std::uint64_t kNone = Corvane::CorvaneService::kNoPosition;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& image = images[i];
        // Neither start nor size is given, so the service picks the place, and the checks below
        // ask the volume where it went.
        const auto volume = volumes.createFormattedVolume(drives[i], c.kind, u"data", {}, kNone, kNone);
        ASSERT_NE(volume, nullptr) << c.type;
        const std::uint64_t start = volume->getBlockDevice()->getAbsoluteLba(0);
        const std::string at = "'" + image.string() + "@@" + std::to_string(start * 512) + "'";
        const std::string info = TestSupport::commandOutput("MTOOLS_SKIP_CHECK=1 minfo -i " + at + " :: 2>&1");
        // With stderr joined in, the shell's complaint about a missing minfo lands in the text.
        // The skip ends the whole test, not just this round.
        if (info.find("not found") != std::string::npos)
            GTEST_SKIP() << "mtools is not available";
        EXPECT_NE(info.find(std::string("disk type=\"") + c.type), std::string::npos) << info;
        // The label is in the boot sector and in the root's label record.
        EXPECT_NE(info.find("label=\"DATA       \""), std::string::npos) << info;
        // minfo showed the label of the boot sector, in capitals and padded to eleven characters.
        // mlabel reads the record in the root directory, so both copies are checked.
        EXPECT_NE(fatLabel(image, start).find("DATA"), std::string::npos) << c.type;
        EXPECT_EQ(checkFat(image, start, volume->getBlockDevice()->getBlockCount()), 0) << c.type;
    }
}

TEST_F(VolumeOperations, ANewNtfsVolumeIsFormattedAndLabelledByTheEngine)
{
    if (TestSupport::commandOutput("command -v ntfsinfo ntfsfix").empty())
        GTEST_SKIP() << "the NTFS tools are not here";
    const auto image = folder.image("ntfs.img", 64ull << 20);
    GraphTest::sfdisk(image, "label: dos\nstart=2048, size=32768, type=83\n");
    const Disk::DiskDriveRef drive = driveOf(image);
    Corvane::CorvaneService& volumes = fullService(image);
    constexpr std::uint64_t kNone = Corvane::CorvaneService::kNoPosition;
    const auto volume = volumes.createFormattedVolume(drive, Fs::fsfNtfsWindowsXP, u"data", {}, kNone, kNone);
    ASSERT_NE(volume, nullptr);
    const std::uint64_t start = volume->getBlockDevice()->getAbsoluteLba(0);
    const std::uint64_t count = volume->getBlockDevice()->getBlockCount();
    // An empty file as the target of dd. The NTFS tools want the volume at the start of a file, so
    // its sectors are cut out of the image first.
    const std::string part = folder.image("part.img", 0).string();
    GraphTest::run("dd if='" + image.string() + "' of='" + part + "' bs=512 skip=" + std::to_string(start) +
                   " count=" + std::to_string(count) + " conv=sparse 2>/dev/null");
    const std::string info = TestSupport::commandOutput("ntfsinfo -m '" + part + "' 2>&1");
    EXPECT_NE(info.find("Volume Name: data"), std::string::npos) << info;
    // 3.1 is the NTFS version that Windows XP writes, matching the kind asked for.
    EXPECT_NE(info.find("Volume Version: 3.1"), std::string::npos) << info;
    // With -n ntfsfix reports and writes nothing, so the exit code judges the volume as it was
    // formatted.
    EXPECT_EQ(std::system(("ntfsfix -n '" + part + "' >/dev/null 2>&1").c_str()), 0)
        << TestSupport::commandOutput("ntfsfix -n '" + part + "' 2>&1");
    // Its partition type says NTFS.
    EXPECT_NE(VolumeTest::sfdiskDump(image).find("type=7"), std::string::npos) << VolumeTest::sfdiskDump(image);
}

TEST_F(VolumeOperations, ANewVolumeThatCannotBeFinishedLeavesTheDiskAsItWas)
{
    const auto image = folder.image("new.img", 64ull << 20);
    GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=83\n");
    const auto blank = folder.image("blank.img", 16ull << 20);
    const Disk::DiskDriveRef drive = driveOf(image);
    // The second drive has no partition table at all, which one of the cases needs.
    const Disk::DiskDriveRef blankDrive = driveOf(blank);
    Corvane::CorvaneService& volumes = fullService(image);
    // Taken after the service is built and before the first attempt, so every case is compared
    // with the same starting table.
    const std::string before = VolumeTest::sfdiskDump(image);
    constexpr std::uint64_t kNone = Corvane::CorvaneService::kNoPosition;
    struct Case {
        const char* what;
        Disk::DiskDriveRef disk;
        std::int32_t kind;
        std::u16string label;
        std::uint64_t start;
        std::uint64_t size;
    };
    // Start and size go together: both or neither. The last case gets furthest, as the sixteen
    // letters exceed the eleven a FAT label can hold, and the partition made for it has to be
    // taken back.
    const std::vector<Case> cases = {
        {"a start without a size", drive, Fs::fsfXfs, u"", 32ull << 20, kNone},
        {"a size without a start", drive, Fs::fsfXfs, u"", kNone, 8ull << 20},
        {"no partition table", blankDrive, Fs::fsfXfs, u"", kNone, kNone},
        {"a kind no engine here formats", drive, Fs::fsfReiser, u"", kNone, kNone},
        {"a label the engine refuses", drive, Fs::fsfXfs, u"ABCDEFGHIJKLMNOP", kNone, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(volumes.createFormattedVolume(c.disk, c.kind, c.label, {}, c.start, c.size), nullptr) << c.what;
        EXPECT_EQ(VolumeTest::sfdiskDump(image), before) << c.what;
    }
    // The container in memory must agree with the disk: still the one volume, with nothing left
    // over from the failed attempts.
    EXPECT_EQ(containers_->getVolumesCount(0), 1u);
}

TEST_F(VolumeOperations, ABiosDiskIsLaidAfreshKeepingItsId)
{
    const auto image = folder.image("old.img", 32ull << 20);
    GraphTest::sfdisk(image, "label: dos\nlabel-id: 0x12345678\nstart=2048, size=16384, type=83\n");
    const Disk::DiskDriveRef drive = driveOf(image);
    Corvane::CorvaneService& volumes = fullService(image);
    const std::string before = GraphTest::run("sha256sum < '" + image.string() + "'");
    // The pattern i * 7 + 1 runs 1, 8, 15 and repeats after 256 bytes, so boot code written at a
    // slightly wrong offset would not compare equal.
    std::vector<std::uint8_t> code(Corvane::CorvaneService::kBiosBootCodeSize);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 7 + 1);

    // A format other than the BIOS one is refused, and the hash over the whole image proves that
    // not one byte was written before the refusal.
    EXPECT_FALSE(volumes.initialiseBiosDisk(drive, static_cast<std::int32_t>(Disk::PartitionNodeFormat::GptDisk),
                                            code.data(), true));
    EXPECT_EQ(GraphTest::run("sha256sum < '" + image.string() + "'"), before);

    ASSERT_TRUE(volumes.initialiseBiosDisk(drive, static_cast<std::int32_t>(Disk::PartitionNodeFormat::BiosDisk),
                                           code.data(), true));
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    EXPECT_NE(dump.find("label: dos"), std::string::npos) << dump;
    EXPECT_NE(dump.find("label-id: 0x12345678"), std::string::npos) << dump;
    // No entry is left: the partition made above is gone, while the disk id has stayed.
    EXPECT_EQ(dump.find("start="), std::string::npos) << dump;
    // The boot code up to the disk id, which is kept.
    EXPECT_EQ(GraphTest::readBytes(image, 0, 440), std::vector<std::uint8_t>(code.begin(), code.begin() + 440));
}

TEST_F(VolumeOperations, OnlyAnOwnEngineMountIsReleased)
{
    const auto image = folder.image("fat.img", 32ull << 20);
    GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=6\n");
    // Written directly, not through the service: 8192 blocks of 1024 bytes fill the 16384 sectors
    // of the partition. The recogniser accepts it because mkfs.fat leaves its name in the boot
    // sector.
    ASSERT_EQ(std::system(("mkfs.fat -F 16 -s 2 --offset=2048 '" + image.string() + "' 8192 >/dev/null 2>&1").c_str()),
              0);
    driveOf(image);
    Corvane::CorvaneService& volumes = fullService(image);
    ASSERT_EQ(volumes_->getVolumeCount(), 1u);
    const Disk::PartitionNodePtr volume = volumes_->getVolume(std::size_t{0});
    const std::u16string id = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    ASSERT_FALSE(id.empty());
    Fs::FilesystemMounter& mounter = Fs::getFilesystemMounter();
    Fs::FilesystemStatus status;
    // There has to be a mount before a release can be tested; the mounter keeps it, so the
    // returned filesystem need not be held.
    ASSERT_NE(mounter.getFilesystem(status, volume, Fs::mountReadOnly, false), nullptr) << status.code();

    // The two objects differ just in the third argument, and that alone decides whether the
    // release is allowed.
    const auto native = std::make_shared<Fs::UnifiedLfoFilesystem>(Fs::FilesystemDescriptor(), nullptr, true, false);
    const auto own = std::make_shared<Fs::UnifiedLfoFilesystem>(Fs::FilesystemDescriptor(), nullptr, false, false);
    EXPECT_FALSE(volumes.releaseVolumeMount(native, id));
    EXPECT_FALSE(volumes.releaseVolumeMount(own, u"9:9"));
    // Checked after both refusals, the wrong kind of filesystem and the unknown volume id: neither
    // may have undone the mount.
    EXPECT_TRUE(mounter.isFilesystemMounted(volume));
    EXPECT_TRUE(volumes.releaseVolumeMount(own, id));
    EXPECT_FALSE(mounter.isFilesystemMounted(volume));
    EXPECT_FALSE(volumes.releaseVolumeMount(own, id)) << "nothing mounted any more";
}

TEST_F(VolumeOperations, AMoveWritesTheNewStart)
{
    const auto image = twoPartitionImage();
    reload(image);
    CountingMove move;
    // The fourth argument is a distance, not a target: 2048 + 8192 = 10240. The new range ends at
    // 26624, clear of the second partition, but overlaps the old one, which ended at 18432.
    const Corvane::CorvaneReturnRef result = service(true).moveVolume(0, 2048, 16384, 8192, &move);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->code, 0u);
    // The callback is asked once for the one volume that moves, and its answer of true lets the
    // move go ahead.
    EXPECT_EQ(move.moves, 1);
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    EXPECT_NE(dump.find(partitionLine(10240, 16384, "type=c")), std::string::npos) << dump;
    EXPECT_NE(dump.find(partitionLine(65536, 16384, "type=83")), std::string::npos) << dump;
    EXPECT_EQ(std::system(("sfdisk --verify '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
}

// Windows volumes of the machine, each over an image of its own, behind
// unified devices; a letter sticks only where the volume has a folder.
TEST(VolumeOperationsLetters, AssignedToWindowsVolumesThatHaveNone)
{
    DiskTest::LiveSettings live;
    // The unified devices and the service below work from the static handle, so the disk manager
    // is registered there.
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(new DiskTest::ListDiskManager(), false));
    FilesystemTest::TempFolder folder;
    Machine machine;
    // Returns the path of the volume's image, which later serves to tell which volume holds a
    // letter. A letter of 0 stands for none.
    const auto addVolume = [&](char letter, std::uint32_t guid) {
        const std::string device = folder.file("v" + std::to_string(guid) + ".img");
        FilesystemTest::makeImage(device, 1, "true");
        std::filesystem::create_directories(folder.file("d" + std::to_string(guid)));
        Tovra::Platform::Volume volume;
        volume.letter = letter;
        volume.device = device;
        volume.directory = folder.file("d" + std::to_string(guid));
        volume.guid.Data1 = guid;
        EXPECT_TRUE(machine.addVolume(volume));
        return device;
    };
    std::vector<std::string> devices;
    // Volumes 1, 2 and 4 start without a letter and volume 3 has D. Their paths land at index guid
    // - 1, while the volume at C is left out of the list and merely keeps that letter taken.
    for (std::uint32_t guid = 1; guid <= 4; ++guid)
        devices.push_back(addVolume(guid == 3 ? 'D' : 0, guid));
    addVolume('C', 9);
    Machine::install(machine);

    std::vector<Corvane::CorvaneService::VolumeRef> volumes;
    for (std::uint32_t guid = 1; guid <= 4; ++guid) {
        char path[64];
        // The number goes in as the first eight hex digits, matching guid.Data1: 1 gives 00000001.
        // The path has 48 characters, so it fits the buffer with its terminator.
        std::snprintf(path, sizeof path, "\\\\?\\Volume{%08x-0000-0000-0000-000000000000}", guid);
        std::shared_ptr<Disk::BlockDeviceNtVolume> windows(
            Disk::BlockDeviceNtVolume::make(std::u16string(path, path + std::strlen(path))));
        ASSERT_NE(windows, nullptr) << guid;
        volumes.push_back(std::make_shared<FilesystemTest::TestVolume>(std::make_shared<Disk::BlockDeviceUnified>(
            Corvane::CorvaneMgr::getStaticHandle(), windows,
            std::make_shared<FilesystemTest::ImageDevice>(devices[guid - 1]))));
    }
    // A volume without a Windows side.
    volumes.push_back(std::make_shared<FilesystemTest::TestVolume>(
        std::make_shared<FilesystemTest::ImageDevice>(devices[0])));

    Corvane::CorvaneService service(Corvane::CorvaneMgr::getStaticHandle());
    // Left alone, G, kept at D (padded "*"), the first free letter E, none.
    service.assignDriveLetters(volumes, "-g");
    // Looks in the installed machine on every call, so it sees the letters as the service has left
    // them.
    const auto deviceAt = [](char letter) {
        const Tovra::Platform::Volume* volume = Machine::current()->volumeForLetter(letter);
        return volume == nullptr ? std::string("none") : volume->device;
    };
    EXPECT_EQ(deviceAt('G'), devices[1]);
    EXPECT_EQ(deviceAt('D'), devices[2]);
    // C and D are taken, which makes E the first free letter for the fourth volume.
    EXPECT_EQ(deviceAt('E'), devices[3]);
    // The fifth volume has no Windows side, so it gets nothing and F remains free.
    EXPECT_EQ(deviceAt('F'), "none");
    EXPECT_EQ(Corvane::CorvaneService::firstFreeDriveLetter(), 'F');

    // A letter in use or no letter at all changes nothing.
    service.assignDriveLetters({volumes[0]}, "D");
    service.assignDriveLetters({volumes[0]}, "1");
    EXPECT_EQ(deviceAt('D'), devices[2]);
    EXPECT_EQ(deviceAt('1'), "none");
    EXPECT_EQ(Corvane::CorvaneService::firstFreeDriveLetter(), 'F');
    service.assignDriveLetters({volumes[0]}, "");
    // The two refusals did not spoil the volume for later: it now receives F, still the first free
    // letter.
    EXPECT_EQ(deviceAt('F'), devices[0]);
    Machine::reset();
}

} // namespace
