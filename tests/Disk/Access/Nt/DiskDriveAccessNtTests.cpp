// The NT back-end over disk image files and loop devices.
#include "Disk/Access/Nt/DiskDriveAccessNt.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/PartitionNode/NativePartitionLayoutData.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "DiskTestDoubles.h"
#include "Hal/Timer/TimerWin32.h"
#include "Platform/DiskIo.h"
#include "Platform/DiskTestSupport.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/Machine.h"
#include "Platform/OutsideHolder.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace Disk = Tovra::Disk;
using Disk::DiskDriveAccessNt;
using Tovra::Platform::Machine;

namespace {

// A Windows volume on drive 0 that records its locks and temporary unlocks.
class VolumeDouble : public Disk::BlockDeviceNtVolume, public Disk::IoRequestHandler {
public:
    // Keeps a reference to the log, so the log must outlive every call that reaches this volume,
    // including the unlock made when an access is destroyed with a lock held.
    explicit VolumeDouble(std::vector<std::string>& log, std::string name)
        : BlockDeviceNtVolume(Corvane::CorvaneMgr::getStaticHandle(), nullptr), log_(log), name_(std::move(name)),
          drive_(1000, 512, 255, 63, 0, 0, true, 0, false, "", "")
    {
    }
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return 100; }
    // The request calls back the handler for its own kind, which is how one entry point reaches
    // the three handlers below.
    void handleIoRequest(Disk::IoRequest& request) override { request.accept(*this); }
    bool handleGetExtents(Disk::IoRequestGetExtents& request) override
    {
        // The extent covers the 100 blocks that getBlockCount reports. It points at a member of
        // this object, so it is good only while the volume lives.
        request.extents.push_back({&drive_, 0, 100});
        return true;
    }
    bool handleLock(Disk::IoRequestLock& request) override
    {
        request.locked = grantLock;
        // Asks for force only when a request without it was refused; a forced request that is
        // refused gets a plain no.
        request.forceNeeded = !grantLock && !request.force;
        // Refusals are logged too, so a test sees the order in which volumes were tried and not
        // just those that were locked.
        log_.push_back((request.locked ? "lock " : "refused ") + name_);
        return true;
    }
    bool handleUnlock(Disk::IoRequestUnlock& request) override
    {
        log_.push_back("unlock " + name_);
        request.setResult(true);
        return true;
    }
    bool doUnlockToTempState() override
    {
        log_.push_back("temp " + name_);
        return true;
    }
    bool doLockFromTempState() override
    {
        log_.push_back("back " + name_);
        return true;
    }
    // Only leaves a trace. In the expected sequences it tells a layout change that went through
    // from one that failed.
    void releaseHandle() override { log_.push_back("close " + name_); }

    bool grantLock = true;

private:
    std::vector<std::string>& log_;
    std::string name_;
    Disk::GenericDiskDriveDescriptor drive_;
};

// The system's volumes the test puts in.
class ScriptedVolumes : public Disk::NativeBlockDeviceManager {
public:
    Disk::BlockDeviceRefList getBlockDevices(std::int32_t kind) override
    {
        // Answers for one kind only, so a volume put in by a test is not listed again under
        // another kind.
        return kind == Disk::kFixedVolumes ? devices : Disk::BlockDeviceRefList{};
    }
    Disk::BlockDeviceRefList devices;
};

// Gives each test a scratch directory for its images and a manager holding the objects the
// back-end works with. A usual test makes an image, opens it as physical drive 0, and compares
// what the back-end did with the bytes of the file. Tests about locks also fill volumes_.devices,
// which may happen after the access is open.
class NtAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char pattern[] = "/tmp/tovra-ntaccess-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        manager_.addObject(new Tovra::Hal::TimerWin32(), false);
        manager_.addObject(new Tovra::Utilities::ConfigurationServer(), false);
        manager_.addObject(new Disk::NativeVolumeManager(volumes_), false);
    }
    void TearDown() override
    {
        // Faults and the installed machine are not members of the fixture, so without these two
        // calls they would carry over into the next test.
        Tovra::Platform::clearDiskFaults();
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    // Every byte of sector n is n's low byte, xor the byte's offset / 512.
    std::string patternImage(const std::string& name, std::size_t sectors, std::size_t sectorSize = 512)
    {
        const std::string path = dir_ + "/" + name;
        std::vector<char> bytes(sectors * sectorSize);
        // Byte 3 of sector 10 is 0x0A ^ 0x03 ^ 0x5A = 0x53. Neighbouring sectors therefore differ
        // and a transfer from the wrong place shows, but sectors 256 apart are alike.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i / sectorSize) ^ (i % 512) ^ 0x5A);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Reads the image through a stream of its own, so the expected bytes do not depend on the
    // back-end under test. Bytes past the end of the file come back as 0.
    static std::vector<char> fileBytes(const std::string& path, std::size_t offset, std::size_t count)
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::vector<char> bytes(count);
        in.read(bytes.data(), static_cast<std::streamsize>(count));
        return bytes;
    }

    // Installs a new machine whose drive 0 is the given file, replacing the one before, and opens
    // it. The result may be null for an unusable drive, so callers check it; a missing drive is a
    // test failure here. A sector size of 0 leaves the choice to the machine, and the tests that
    // use it count in 512 bytes.
    std::shared_ptr<DiskDriveAccessNt> open(const std::string& path, DWORD sectorSize = 0)
    {
        Machine machine;
        EXPECT_TRUE(machine.addPhysicalDrive(0, path, sectorSize));
        Machine::install(machine);
        // Starts true so that the check below proves that make clears it, even when it returns
        // null.
        bool notFound = true;
        auto access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
        EXPECT_FALSE(notFound);
        return access;
    }

    // Declared before manager_ and so destroyed after it, because the volume manager in there
    // works on this object and sees later changes to its device list.
    ScriptedVolumes volumes_;
    Corvane::CorvaneMgr manager_{false};
    std::string dir_;
};

// Three outcomes are kept apart: a missing drive gives null with notFound set, an unusable one
// such as an empty image gives null with notFound clear, and a denied one throws.
TEST_F(NtAccessTest, MakeTellsMissingFromUnusableAndDenied)
{
    const std::string path = patternImage("d.img", 64);
    ASSERT_TRUE(open(path));
    // Starts false, so the call has to set it.
    bool notFound = false;
    EXPECT_FALSE(DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive7", 7, 7, false, notFound));
    EXPECT_TRUE(notFound);

    const std::string empty = dir_ + "/empty.img";
    std::ofstream(empty).close();
    EXPECT_FALSE(open(empty));

    // Puts the good image back as drive 0, since the empty one is still installed and the fault is
    // tied to this path.
    open(path);
    Tovra::Platform::injectOpenFault(path, EACCES);
    try {
        DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        const auto* win32 = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.getError().get());
        ASSERT_NE(win32, nullptr);
        // The errno injected on the file arrives as its Win32 counterpart.
        EXPECT_EQ(win32->getErrorCode(), ERROR_ACCESS_DENIED);
    }
}

TEST_F(NtAccessTest, GeometryIdsAndAnswers)
{
    // Both rounds have 2048 sectors, so the image is 1 MiB and then 8 MiB; the sector count must
    // not change with the sector size.
    for (DWORD sectorSize : {512u, 4096u}) {
        auto access = open(patternImage("d.img", 2048, sectorSize), sectorSize);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->getBytesPerSector(), sectorSize);
        EXPECT_EQ(access->getTotalSectors(), 2048);
        EXPECT_EQ(access->getHeads(), 255);
        EXPECT_EQ(access->getSectorsPerTrack(), 63);
        // A plain image file gives an estimate; the ATA test further down gets an exact count from
        // an identify answer.
        EXPECT_FALSE(access->hasExactTotalSectors());
        // A mask, not a size: 511 for 512-byte sectors. A buffer is aligned when its address and
        // the mask have no bit in common.
        EXPECT_EQ(access->getAlignmentMask(), sectorSize - 1);
        EXPECT_TRUE(access->hasId(Disk::DiskDriveAccess::kIdNtDrive));
        EXPECT_EQ(access->getNumericId(Disk::DiskDriveAccess::kIdNtDrive), 0u);
        EXPECT_FALSE(access->hasId(Disk::DiskDriveAccess::kIdBusType));
        EXPECT_FALSE(access->hasId(Disk::DiskDriveAccess::kIdAtaModel));
        EXPECT_EQ(access->getAsciiId(Disk::DiskDriveAccess::kIdBiosDrive), "");
        // A kind the back-end does not know gives 0 and does not throw.
        EXPECT_EQ(access->getNumericId(55), 0u);
        EXPECT_TRUE(access->hasId(Disk::DiskDriveAccess::kIdArcPath));
        EXPECT_EQ(access->getAsciiId(Disk::DiskDriveAccess::kIdArcPath), "multi(0)disk(0)rdisk(0)");
        EXPECT_STREQ(access->getMethodName(), "WinNT");
        EXPECT_EQ(access->getPreferredBlockCount(), 128);
        EXPECT_FALSE(access->isRemovable());
        EXPECT_EQ(access->getStorageBusType(), 0);
    }
}

TEST_F(NtAccessTest, TransfersAreByteExactAlignedAndThroughTheBounceBuffer)
{
    const std::string path = patternImage("d.img", 1024);
    auto access = open(path);
    ASSERT_TRUE(access);
    std::vector<char> storage(64 * 1024 + 4096);
    // Rounds the address up to a multiple of 4096, for example 0x1001 to 0x2000. That uses up at
    // most 4095 of the 4096 spare bytes, so a full 64 KiB is left behind it.
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(storage.data()) + 4095) & ~std::uintptr_t{4095});
    // Offset 0 can go straight to the device; 1 and 3 break the alignment and need the bounce
    // buffer.
    for (std::size_t misalign : {0u, 1u, 3u}) {
        SCOPED_TRACE(misalign);
        char* buffer = aligned + misalign;
        EXPECT_EQ(access->read(10, 8, buffer), 8);
        EXPECT_EQ(std::vector<char>(buffer, buffer + 4096), fileBytes(path, 10 * 512, 4096));
        // Each round writes another letter, W, X and then Z, so bytes left by the round before
        // cannot pass for this round's write.
        std::memset(buffer, 'W' + static_cast<int>(misalign), 1024);
        EXPECT_EQ(access->write(100, 2, buffer), 2);
        EXPECT_EQ(fileBytes(path, 100 * 512, 1024), std::vector<char>(1024, 'W' + static_cast<char>(misalign)));
    }
    // The bounce buffer grows for a bigger transfer and is reused for a smaller one.
    const std::uint64_t before = access->getBounceCapacity();
    // The misaligned transfers so far had at most 8 sectors, so 32 sectors force the buffer to
    // grow to 16384 bytes.
    EXPECT_EQ(access->read(0, 32, aligned + 1), 32);
    EXPECT_EQ(access->getBounceCapacity(), 32u * 512);
    EXPECT_GT(access->getBounceCapacity(), before);
    EXPECT_EQ(access->read(0, 4, aligned + 1), 4);
    EXPECT_EQ(access->getBounceCapacity(), 32u * 512);
    // Counts of 0 and below are handed straight back as the result, with no exception.
    EXPECT_EQ(access->read(5, 0, aligned), 0);
    EXPECT_EQ(access->write(5, -1, aligned), -1);
}

TEST_F(NtAccessTest, OverlappingAsyncReadsEachLandInTheirOwnBuffer)
{
    const std::string path = patternImage("d.img", 1024);
    auto access = open(path);
    ASSERT_TRUE(access);
    // The odd byte in the first two makes room for a misaligned start at data() + 1; the third has
    // 4096 spare bytes for rounding up instead. So two reads are bounced and one is direct.
    std::vector<char> first(4096 + 1), second(8192 + 1), third(4096 + 4096);
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(third.data()) + 4095) & ~std::uintptr_t{4095});
    // Holds the requests back so that all three are pending together. If the two misaligned reads
    // shared one bounce buffer, one would end up with the other's sectors.
    Tovra::Platform::holdOverlappedIo(true);
    auto a = access->asyncRead(8, 8, first.data() + 1);
    auto b = access->asyncRead(64, 16, second.data() + 1);
    auto c = access->asyncRead(200, 8, aligned);
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(a->isComplete());
    Tovra::Platform::holdOverlappedIo(false);
    // Ending the hold does not finish what is already held; this call does, and its count proves
    // that all three were still waiting.
    EXPECT_EQ(Tovra::Platform::completeHeldIo(), 3u);
    std::uint64_t bytes = 0;
    // Waited for in another order than issued, so a result must belong to its own handle. 16
    // sectors of 512 make the 8192 bytes.
    EXPECT_EQ(b->waitForResult(&bytes), nullptr);
    EXPECT_EQ(bytes, 8192u);
    EXPECT_EQ(a->waitForResult(&bytes), nullptr);
    EXPECT_EQ(c->waitForResult(&bytes), nullptr);
    EXPECT_EQ(std::vector<char>(first.begin() + 1, first.end()), fileBytes(path, 8 * 512, 4096));
    EXPECT_EQ(std::vector<char>(second.begin() + 1, second.end()), fileBytes(path, 64 * 512, 8192));
    EXPECT_EQ(std::vector<char>(aligned, aligned + 4096), fileBytes(path, 200 * 512, 4096));

    // A misaligned asynchronous write goes out whole, too.
    std::vector<char> data(2048 + 1, 'A');
    auto w = access->asyncWrite(300, 4, data.data() + 1);
    ASSERT_TRUE(w);
    // The vector must stay alive until this returns, as the handle may still depend on it.
    EXPECT_EQ(w->waitForResult(&bytes), nullptr);
    EXPECT_EQ(fileBytes(path, 300 * 512, 2048), std::vector<char>(2048, 'A'));
    // Nothing to transfer means no handle, so a caller must test for null before waiting.
    EXPECT_FALSE(access->asyncWrite(300, 0, data.data()));
}

TEST_F(NtAccessTest, FailuresCarryThePlatformsErrors)
{
    const std::string path = patternImage("d.img", 1024);
    auto access = open(path);
    ASSERT_TRUE(access);
    Tovra::Platform::DiskFault fault;
    // Covers bytes 0 to 511, which is exactly sector 0; the checks below differ by whether they
    // touch it.
    fault.offset = 0;
    fault.length = 512;
    fault.error = EIO;
    Tovra::Platform::injectDiskFault(path, fault);
    // Returns the error where read throws it, and null once the drive can be read.
    auto error = access->testReadAccess();
    auto* win32 = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.get());
    ASSERT_NE(win32, nullptr);
    EXPECT_EQ(win32->getErrorCode(), ERROR_IO_DEVICE);
    EXPECT_THROW(access->verify(0, 4), Disk::XDiskError);
    // Sectors 1 to 4 stay clear of the fault, while the range 0 to 3 above ran into it.
    EXPECT_EQ(access->verify(1, 4), 4);
    // Aligned to the sector size, so the transfer does not need the bounce buffer.
    alignas(512) char sector[512];
    EXPECT_THROW(access->read(0, 1, sector), Disk::XDiskError);
    Tovra::Platform::clearDiskFaults(path);
    EXPECT_EQ(access->testReadAccess(), nullptr);
    // The image has sectors 0 to 1023, so 1024 is the first one outside.
    EXPECT_THROW(access->write(1024, 1, sector), Disk::XDiskError);   // past the end
}

// A verify on a floppy answers with the full count without reading, so it says nothing about the
// state of the medium.
TEST_F(NtAccessTest, VerifyOnAFloppyTouchesNothing)
{
    const std::string path = patternImage("floppy.img", 2880);
    Machine machine;
    ASSERT_TRUE(machine.addFloppyDrive(0, path));
    Machine::install(machine);
    bool notFound = false;
    auto floppy = DiskDriveAccessNt::make(u"\\\\.\\GLOBALROOT\\Device\\Floppy0", 89, 89, true, notFound);
    ASSERT_TRUE(floppy);
    // Placed to expose a verify that does read: the call below must still answer 10.
    Tovra::Platform::DiskFault fault;
    fault.error = EIO;
    Tovra::Platform::injectDiskFault(path, fault);
    EXPECT_EQ(floppy->verify(0, 10), 10);
    EXPECT_TRUE(floppy->isRemovable());
    // The 89 handed to make comes back as the number for the user interface.
    EXPECT_EQ(floppy->getUserInterfaceId(), 89u);
}

TEST_F(NtAccessTest, AtaCommandsAndIdentifyThroughTheDevice)
{
    // Stands in for an ATA disk: it keeps the last command for inspection and answers an identify,
    // command 0xEC, with a block built here. Other commands succeed without any data.
    struct AtaDisk : Tovra::Platform::DiskDeviceDouble {
        Tovra::Platform::AtaCommand last;
        int busType() override { return 3; }
        bool ataCommand(Tovra::Platform::AtaCommand& c) override
        {
            // Copied before anything is changed, because the status and error are written back
            // into the same registers below.
            last = c;
            if (c.current[6] == 0xEC) {
                std::memset(c.data, 0, 512);
                // Stores word w with its low byte first, at bytes 2w and 2w + 1.
                auto put = [&](int w, std::uint16_t v) {
                    c.data[2 * w] = static_cast<std::uint8_t>(v);
                    c.data[2 * w + 1] = static_cast<std::uint8_t>(v >> 8);
                };
                const char serial[] = "  WD-ABC123         ";   // as read, before the byte swap
                // Identify strings keep the first character of each pair in the high byte, so
                // every pair is swapped here and the back-end has to swap it back. The serial
                // number fills words 10 to 19, bytes 20 to 39.
                for (int i = 0; i < 20; i += 2) {
                    c.data[20 + i] = static_cast<std::uint8_t>(serial[i + 1]);
                    c.data[20 + i + 1] = static_cast<std::uint8_t>(serial[i]);
                }
                const char model[] = "Test Disk                               ";
                // The model fills words 27 to 46, bytes 54 to 93, swapped in the same way.
                for (int i = 0; i < 40; i += 2) {
                    c.data[54 + i] = static_cast<std::uint8_t>(model[i + 1]);
                    c.data[54 + i + 1] = static_cast<std::uint8_t>(model[i]);
                }
                // Words 60 and 61 hold 0x0FFFFFFF, the ceiling of the 28-bit count. A back-end
                // that stopped there would report 268,435,455 sectors.
                put(60, 0xFFFF);
                put(61, 0x0FFF);
                // Bit 10 of word 83 announces 48-bit addressing, which makes the count in words
                // 100 and up the one to use.
                put(83, 1u << 10);
                put(100, 0x6DB0);    // 1,953,525,168
                put(101, 0x7470);
            }
            // On return the command register carries the status; the test finds this value again
            // in registers[6].
            c.current[6] = 0x50;
            c.current[0] = 0;
            return true;
        }
    };
    const std::string path = patternImage("d.img", 2048);
    auto device = std::make_shared<AtaDisk>();
    Tovra::Platform::installDiskDeviceDouble(path, device);
    auto access = open(path);
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->hasExactTotalSectors());
    // The size comes from the identify block, 0x74706DB0, and not from the 2048 sectors of the
    // image.
    EXPECT_EQ(access->getTotalSectors(), 1953525168);
    EXPECT_EQ(access->getAsciiId(Disk::DiskDriveAccess::kIdAtaSerial), "  WD-ABC123         ");
    // The identifier above keeps all 20 characters; the serial number loses the trailing blanks
    // but keeps the two leading ones.
    EXPECT_EQ(access->getSerialNumber(), "  WD-ABC123");
    EXPECT_EQ(access->getModelNumber(), "Test Disk");
    EXPECT_EQ(access->getAsciiId(Disk::DiskDriveAccess::kIdAtaModel).size(), 40u);
    EXPECT_EQ(access->getAtaPassThroughMode(), 1);
    EXPECT_EQ(access->getNumericId(Disk::DiskDriveAccess::kIdBusType), 3u);

    std::uint8_t registers[8] = {};
    std::uint32_t length = 0;
    // 28-bit form: the low 24 bits of the block number go into registers 2 to 4 as 0x56, 0x34 and
    // 0x12, and the top four bits, 0xA, join the device register, 0x40 | 0x0A = 0x4A.
    EXPECT_EQ(access->executeAtaCommand(0x01, 0, 1, 0x0A123456, 0x40, 0x25, registers, nullptr, length, 5), nullptr);
    EXPECT_EQ(device->last.current[2], 0x56);
    EXPECT_EQ(device->last.current[3], 0x34);
    EXPECT_EQ(device->last.current[4], 0x12);
    EXPECT_EQ(device->last.current[5], 0x4A);
    EXPECT_EQ(device->last.flags, ATA_FLAGS_DRDY_REQUIRED);
    EXPECT_EQ(registers[6], 0x50);
    // 48-bit form: the device register keeps its 0x40, and bits 24 to 31 of the block number,
    // 0x0A, move to the previous set. The high bytes of 0x0102 and 0x0304 go there too.
    EXPECT_EQ(access->executeAtaCommand(0x29, 0x0102, 0x0304, 0x0A123456, 0x40, 0x25, registers, nullptr, length, 5),
              nullptr);
    EXPECT_EQ(device->last.current[5], 0x40);
    EXPECT_EQ(device->last.previous[2], 0x0A);
    EXPECT_EQ(device->last.previous[0], 0x01);
    EXPECT_EQ(device->last.previous[1], 0x03);
    EXPECT_EQ(device->last.flags, ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_USE_DMA | ATA_FLAGS_48BIT_COMMAND);
    Tovra::Platform::installDiskDeviceDouble(path, nullptr);
    // With the double gone, a command that was accepted before comes back with an error object;
    // null would mean success.
    const auto refused = access->executeAtaCommand(0x01, 0, 1, 0, 0x40, 0x25, registers, nullptr, length, 5);
    ASSERT_NE(refused, nullptr);
}

TEST_F(NtAccessTest, RegistryTextsOfIdeAndFloppyDrives)
{
    // The machine's enumeration text of a drive on an image file names the file.
    auto named = open(patternImage("d.img", 64));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->getModelNumber(), "d.img");
    EXPECT_FALSE(named->hasSerialNumber());

    // Opened under a drive number the registry has no text for: the texts
    // given here are the only ones.
    bool notFound = true;
    auto access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 5, 5, false, notFound);
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->hasModelNumber());
    // The model loses the Disk prefix and its underscores become blanks. The last part is hex for
    // the characters 10234; swapping them in pairs gives 01, 32 and the single 4, hence 01324.
    EXPECT_TRUE(access->stripModelAndSerialNumberFromPNPString("IDE\\DiskST3500418AS_____CC38\\3130323334", false));
    EXPECT_EQ(access->getModelNumber(), "ST3500418AS     CC38");
    EXPECT_EQ(access->getSerialNumber(), "01324");
    // A fresh access, because the one above already has its texts and could not show that a
    // refused string leaves the model empty.
    auto other = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 6, 6, false, notFound);
    ASSERT_TRUE(other);
    // Prefixes other than IDE are refused when the flag is false, and nothing is stored.
    EXPECT_FALSE(other->stripModelAndSerialNumberFromPNPString("USBSTOR\\DiskX\\31", false));
    EXPECT_FALSE(other->stripModelAndSerialNumberFromPNPString("SCSI\\DiskX\\31", false));
    EXPECT_FALSE(other->hasModelNumber());
    // With the flag set the floppy controller's text is accepted. Only the model is taken from it:
    // 5&1 does not become a serial number.
    EXPECT_TRUE(other->stripModelAndSerialNumberFromPNPString("FDC\\GENERIC_FLOPPY_DRIVE\\5&1", true));
    EXPECT_EQ(other->getModelNumber(), "GENERIC FLOPPY DRIVE");
    EXPECT_FALSE(other->hasSerialNumber());
}

// A lock level is counted: the first request locks the volumes and the last release unlocks them,
// in the same order. If one volume refuses, those already locked are given back, so the drive is
// held whole or not at all.
TEST_F(NtAccessTest, LocksHoldEveryVolumeOfTheDrive)
{
    auto access = open(patternImage("d.img", 2048));
    ASSERT_TRUE(access);
    std::vector<std::string> log;
    auto c = std::make_shared<VolumeDouble>(log, "C");
    auto d = std::make_shared<VolumeDouble>(log, "D");
    volumes_.devices = {c, d};
    EXPECT_EQ(access->getLogicalVolumes().size(), 2u);
    EXPECT_TRUE(access->lock(1, false));
    // The second request at the same level raises the count only, so the log still has one lock
    // per volume.
    EXPECT_TRUE(access->lock(1, false));
    EXPECT_EQ(log, (std::vector<std::string>{"lock C", "lock D"}));
    EXPECT_FALSE(access->unlock(2));    // never locked
    EXPECT_TRUE(access->unlock(1));     // one request is still held: the level stays
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(access->unlock(1));
    EXPECT_EQ(log, (std::vector<std::string>{"lock C", "lock D", "unlock C", "unlock D"}));
    EXPECT_EQ(access->getLockLevel(), 0);

    log.clear();
    // C is asked first and granted, then D refuses, so C has to be unlocked again and the level
    // falls back to 0.
    d->grantLock = false;
    EXPECT_FALSE(access->lock(2, false));
    EXPECT_EQ(log, (std::vector<std::string>{"lock C", "refused D", "unlock C"}));
    EXPECT_EQ(access->getLockLevel(), 0);
}

// The drive's own device is held against other programs first: shared for
// reading (mode 0, no volume), exclusive while a mode 1 or 2 lock is held.
TEST_F(NtAccessTest, TheDriveItselfIsHeldForTheLockModeBeforeItsVolumes)
{
    const std::string path = patternImage("d.img", 2048);
    auto access = open(path);
    ASSERT_TRUE(access);
    std::vector<std::string> log;
    volumes_.devices = {std::make_shared<VolumeDouble>(log, "C")};
    // Plays the other program, taking read and write locks on the same image.
    DiskTest::Outsider other(path);

    ASSERT_TRUE(access->lock(0, false));
    EXPECT_TRUE(log.empty()) << "reading locks no volume";
    EXPECT_TRUE(other.lock(F_RDLCK));
    EXPECT_FALSE(other.lock(F_WRLCK));
    // The other program must let go first; its read lock would make the exclusive lock below fail,
    // as the second half of the test shows.
    other.release();
    ASSERT_TRUE(access->lock(2, false));
    EXPECT_FALSE(other.lock(F_RDLCK));
    // Giving up mode 2 falls back to the shared hold of mode 0 and does not free the drive,
    // because that earlier request is still counted.
    EXPECT_TRUE(access->unlock(2));
    EXPECT_TRUE(other.lock(F_RDLCK)) << "the reading lock stays";
    EXPECT_FALSE(other.lock(F_WRLCK));
    other.release();
    EXPECT_TRUE(access->unlock(0));
    ASSERT_TRUE(other.lock(F_RDLCK));

    // Another program reads: writing is refused before any volume is locked.
    log.clear();
    EXPECT_FALSE(access->lock(1, false));
    // Force does not help against another program that holds the drive.
    EXPECT_FALSE(access->lock(2, true));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(access->getLockLevel(), 0);
    EXPECT_TRUE(access->lock(0, false));
    // The other program already reads and tries to step up to writing, which the shared hold of
    // mode 0 prevents.
    EXPECT_FALSE(other.lock(F_WRLCK)) << "this program reads";
    EXPECT_TRUE(access->unlock(0));
    other.release();
    EXPECT_TRUE(other.lock(F_WRLCK)) << "every lock released";
}

TEST_F(NtAccessTest, AFailedTableWriteGivesTheVolumesAndTheLockLevelBack)
{
    const std::string path = patternImage("d.img", 16384);
    // The table goes into the image before the loop device is attached, since nothing can be
    // written through the device afterwards.
    ASSERT_EQ(DiskTest::run("printf 'label: dos\\nstart=2048, size=4096, type=83\\n' | sfdisk -q '" + path + "'"), 0);
    // A read-only loop device: the table write fails.
    DiskTest::LoopDevice readOnly(path, 512, true);
    // Attaching a loop device depends on the rights and the system the test runs under, so its
    // absence skips the test and does not fail it.
    if (readOnly.device.empty())
        GTEST_SKIP() << "no read-only loop device can be attached here";
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, readOnly.device));
    Machine::install(machine);
    bool notFound = false;
    auto access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
    ASSERT_TRUE(access);
    // Declared after access and so destroyed before it; access therefore has to be released by
    // hand at the end, while the log can still take the entry.
    std::vector<std::string> log;
    auto c = std::make_shared<VolumeDouble>(log, "C");
    volumes_.devices = {c};
    ASSERT_TRUE(access->lock(1, false));
    const Disk::DriveLayout table = access->getDriveLayout();
    ASSERT_FALSE(table.empty());
    EXPECT_FALSE(access->applyDriveLayout(table));
    // The volumes are unlocked, moved to the temporary state, brought back and locked again. The
    // close entry of a successful change is missing, because the write failed before the handles
    // were released.
    EXPECT_EQ(log, (std::vector<std::string>{"lock C", "unlock C", "temp C", "back C", "lock C"}));
    EXPECT_EQ(access->getLockLevel(), 1);
    access.reset();    // lets the volume go while its log still exists
    // The level 1 lock was still held, and destroying the access releases it.
    EXPECT_EQ(log.back(), "unlock C");
}

TEST_F(NtAccessTest, APushedLayoutBecomesTheKernelsPartitions)
{
    // The starts and sizes are in sectors of the row's own size, so the same number means eight
    // times the distance in the second row.
    struct Case {
        unsigned sectorSize;
        const char* table;
    } cases[] = {
        {512, "label: dos\\nstart=2048, size=4096, type=83\\nstart=8192, size=4096, type=7\\n"},
        {4096, "label: gpt\\nstart=256, size=1024\\nstart=1536, size=256\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // 65536 sectors of 512 bytes make 32 MiB, which the 4096-byte row sees as 8192 sectors;
        // its last partition ends at 1792.
        const std::string path = patternImage("loop.img", 16384 * 4);
        DiskTest::LoopDevice loop(path, c.sectorSize);
        if (loop.device.empty())
            GTEST_SKIP() << "no loop device can be attached here";
        // sfdisk writes the table but is kept from telling the kernel. The partitions found in
        // sysfs below must therefore come from applyDriveLayout.
        ASSERT_EQ(DiskTest::run("printf '" + std::string(c.table) + "' | sfdisk -q --no-reread --no-tell-kernel '" +
                                loop.device + "'"),
                  0);
        Machine machine;
        // The drive is the loop device and not the image file, because only a block device has
        // kernel partitions.
        ASSERT_TRUE(machine.addPhysicalDrive(0, loop.device));
        Machine::install(machine);
        bool notFound = false;
        auto access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->getBytesPerSector(), c.sectorSize);
        std::vector<std::string> log;
        auto vol = std::make_shared<VolumeDouble>(log, "C");
        volumes_.devices = {vol};
        // Taken first, so that the change has a lock level to give up and restore; the level is
        // checked afterwards.
        ASSERT_TRUE(access->lock(2, false));
        const Disk::DriveLayout table = access->getDriveLayout();
        EXPECT_TRUE(DiskDriveAccessNt::compareDriveLayouts(table, table));
        EXPECT_TRUE(access->applyDriveLayout(table));
        EXPECT_EQ(access->getLockLevel(), 2);
        // The handle is closed between the temporary state and the way back, which is where this
        // differs from a failed write. The lock is then taken anew, so the caller ends up holding
        // what it held before.
        EXPECT_EQ(log, (std::vector<std::string>{"lock C", "unlock C", "temp C", "close C", "back C", "lock C"}));
        const auto dump = DiskTest::outputLines("sfdisk -d '" + loop.device + "' | grep start=");
        ASSERT_EQ(dump.size(), 2u);
        for (int m = 1; m <= 2; ++m) {
            const std::string dir = "/sys/block/" + loop.name() + "/" + loop.name() + "p" + std::to_string(m);
            const unsigned long long start = std::stoull(DiskTest::firstLine("cat " + dir + "/start"));
            const unsigned long long size = std::stoull(DiskTest::firstLine("cat " + dir + "/size"));
            unsigned long long sfStart = 0, sfSize = 0;
            const std::string& line = dump[m - 1];
            // The blank after each equals sign in the format skips the padding sfdisk puts before
            // its numbers.
            ASSERT_EQ(std::sscanf(line.c_str() + line.find("start="), "start= %llu, size= %llu", &sfStart, &sfSize), 2);
            // sysfs counts in units of 512 bytes whatever the sector size, while sfdisk counts
            // device sectors. For the 4096-byte row start 256 becomes 2048 and size 1024 becomes
            // 8192.
            EXPECT_EQ(start, sfStart * (c.sectorSize / 512));
            EXPECT_EQ(size, sfSize * (c.sectorSize / 512));
        }
        // Releases the lock while the log is alive; at the end of the loop body the log would be
        // destroyed first.
        access.reset();
        Machine::reset();
    }
}

TEST_F(NtAccessTest, TheMbrOfTheGraphIsPushedToTheKernel)
{
    const std::string path = patternImage("mbr.img", 65536);
    DiskTest::LoopDevice loop(path);
    if (loop.device.empty())
        GTEST_SKIP() << "no loop device can be attached here";
    // Again the kernel is not told, so its view can change only through setNativePartitionLayout.
    ASSERT_EQ(DiskTest::run("printf 'label: dos\\nlabel-id: 0x0badcafe\\nstart=2048, size=8192, type=83\\n"
                            "start=10240, size=4096, type=7, bootable\\n' | sfdisk -q --no-reread --no-tell-kernel '" +
                            loop.device + "'"),
              0);
    Machine machine;
    ASSERT_TRUE(machine.addPhysicalDrive(0, loop.device));
    Machine::install(machine);
    bool notFound = false;
    auto access = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
    ASSERT_TRUE(access);
    Disk::BootSector mbr{};
    ASSERT_EQ(access->read(0, 1, mbr.data()), 1);
    // The layout is built from the boot sector's own bytes, read through the back-end, and not
    // from getDriveLayout as in the test before. No volume is listed and no lock is taken
    // beforehand.
    ASSERT_TRUE(access->setNativePartitionLayout(Disk::NativeMbrBiosPartitionLayoutData({mbr}).getPlainLayout()));
    const auto dump = DiskTest::outputLines("sfdisk -d '" + loop.device + "' | grep start=");
    ASSERT_EQ(dump.size(), 2u);
    for (int m = 1; m <= 2; ++m) {
        const std::string dir = "/sys/block/" + loop.name() + "/" + loop.name() + "p" + std::to_string(m);
        unsigned long long sfStart = 0, sfSize = 0;
        const std::string& line = dump[m - 1];
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("start="), "start= %llu, size= %llu", &sfStart, &sfSize), 2);
        // No conversion is needed here: the device uses 512-byte sectors, the unit of sysfs.
        EXPECT_EQ(DiskTest::firstLine("cat " + dir + "/start"), std::to_string(sfStart));
        EXPECT_EQ(DiskTest::firstLine("cat " + dir + "/size"), std::to_string(sfSize));
    }
}

} // namespace

// A GPT layout read back names its used entries only: one set with empty
// slots before them is the same layout, one whose entry moved is not.
TEST(NtLayoutCompare, EmptyGptSlotsArePassedOver)
{
    // Builds a raw layout buffer, a 48-byte head followed by 144 bytes per entry, from a list of
    // start offsets in bytes. A start of 0 makes an empty slot.
    const auto layout = [](std::vector<std::int64_t> starts) {
        Disk::DriveLayout bytes(48 + 144 * starts.size(), 0);
        auto* head = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
        head->PartitionStyle = PARTITION_STYLE_GPT;
        // Counts the slots, empty ones included, so two equal layouts may carry different counts.
        head->PartitionCount = static_cast<DWORD>(starts.size());
        head->Gpt.MaxPartitionCount = 128;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            PARTITION_INFORMATION_EX entry{};
            entry.PartitionStyle = PARTITION_STYLE_GPT;
            // An empty slot keeps its style but has a zero type, start and length.
            if (starts[i] != 0) {
                entry.StartingOffset.QuadPart = starts[i];
                entry.PartitionLength.QuadPart = 1 << 20;
                entry.Gpt.PartitionType.Data1 = 0x0FC63DAF;
                // Derived from the start, so a moved entry differs in its identifier as well as in
                // its offset.
                entry.Gpt.PartitionId.Data1 = static_cast<DWORD>(starts[i]);
            }
            std::memcpy(bytes.data() + 48 + 144 * i, &entry, 144);
        }
        return bytes;
    };
    const Disk::DriveLayout readBack = layout({1 << 20, 3 << 20});
    EXPECT_TRUE(DiskDriveAccessNt::compareDriveLayouts(readBack, layout({0, 1 << 20, 0, 3 << 20})));
    // Repeated the other way round, because the empty slots may be on either side.
    EXPECT_TRUE(DiskDriveAccessNt::compareDriveLayouts(layout({0, 1 << 20, 0, 3 << 20}), readBack));
    EXPECT_FALSE(DiskDriveAccessNt::compareDriveLayouts(readBack, layout({0, 1 << 20, 0, 5 << 20})));
    // Both buffers count two entries, but one of these is empty, so a used entry is missing and
    // the equal counts must not hide it.
    EXPECT_FALSE(DiskDriveAccessNt::compareDriveLayouts(readBack, layout({0, 1 << 20})));
}
