// SCSI pass-through adapter and SCSI drive access over a SCSI disk double
// installed through the platform stand-in.
#include "Disk/Access/Scsi/DiskDriveAccessAspi.h"

#include "Disk/ErrorClassifier/DiskErrorClassifier.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Scsi/AspiAdapterNtPassThrough.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Hal/Timer/TimerWin32.h"
#include "Platform/Machine.h"
#include "ScsiTestDoubles.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Disk = Tovra::Disk;
using DiskTest::ScsiDiskDouble;
using Tovra::Platform::Machine;

namespace {

// Fixture for tests that talk to a scripted disk instead of hardware. SetUp registers a temporary
// image as physical drive 0 and binds the double to that image path, so opening the drive by its
// device name reaches device_. A test queues failures or changes fields on the double, calls the
// adapter or drive, then reads back the CDBs the double recorded.
class ScsiAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and dir_
        // may be copied from it only after the call.
        char pattern[] = "/tmp/tovra-scsi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        image_ = dir_ + "/d.img";
        // The file holds 64 KiB, which is 128 sectors of 512 bytes, while the double is built with
        // 2048. The capacities expected below therefore come from the double, not from the file
        // size.
        std::ofstream(image_, std::ios::binary) << std::string(64 * 1024, '\0');
        Machine machine;
        ASSERT_TRUE(machine.addPhysicalDrive(0, image_));
        Machine::install(machine);
        manager_.addObject(settings_, false);
        useTimer(new Tovra::Hal::TimerWin32());
        device_ = std::make_shared<ScsiDiskDouble>(2048);
        // The key must be the same path that was given to addPhysicalDrive, otherwise the drive
        // name would not lead to the double.
        Tovra::Platform::installDiskDeviceDouble(image_, device_);
    }
    void TearDown() override
    {
        // The double is unregistered while image_ still names it, and the directory is deleted
        // last, once nothing is installed that refers to it.
        Tovra::Platform::installDiskDeviceDouble(image_, nullptr);
        Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    // Replaces the timer registered under the name "Timer". The old one leaves the manager before
    // it is deleted, so the manager does not hold a dangling pointer.
    void useTimer(Tovra::Hal::Timer* timer)
    {
        if (auto* old = manager_.getObjectByName("Timer")) {
            manager_.removeObject(old);
            delete old;
        }
        manager_.addObject(timer, false);
    }

    // ASSERT macros need a function returning void, so a failure here is only recorded and the
    // null pointer still reaches the caller, which has to check it before use.
    std::shared_ptr<Disk::AspiAdapterNtPassThrough> adapter()
    {
        auto made = Disk::AspiAdapterNtPassThrough::make("\\\\.\\PhysicalDrive0");
        EXPECT_TRUE(made);
        return made;
    }

    // Builds a new adapter and drive on every call, so changes made to device_ or the settings
    // since the last call take effect. The result is null when the back-end declines the unit,
    // which several tests expect.
    std::shared_ptr<Disk::DiskDriveAccessAspi> access()
    {
        return Disk::DiskDriveAccessAspi::make(adapter(), 0, 0, false);
    }

    Corvane::CorvaneMgr manager_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer;
    std::string dir_, image_;
    std::shared_ptr<ScsiDiskDouble> device_;
};

// Gives null both for no error and for an error of another type. A non-null result thus proves
// that the call failed and that it failed with a T.
template <class T>
std::shared_ptr<const T> payload(const std::shared_ptr<Tovra::Core::GenericError>& error)
{
    return std::dynamic_pointer_cast<const T>(error);
}

TEST_F(ScsiAccessTest, PassThroughAdapterAnswers)
{
    auto a = adapter();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getManagerId(), "SPTI");
    EXPECT_EQ(a->getAdapterIdentifier(), "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(a->getTargetCount(), 1u);
    EXPECT_EQ(a->getHostAdapterScsiId(), 1u);
    EXPECT_EQ(a->getMaxTransferLength(), 65536u);
    EXPECT_TRUE(a->isSynchronous());
    EXPECT_EQ(a->getAlignmentMask(), 511u);
    device_->deviceType = 5;
    // Starts at a value the double does not report, so the 5 checked below can only have come from
    // the call.
    std::uint8_t type = 0xFF;
    EXPECT_EQ(a->getDeviceType(0, 0, type), nullptr);
    EXPECT_EQ(type, 5);
    // The adapter has one target, number 0, so target 1 is the first that does not exist.
    const auto absent = payload<Disk::ErrorAspi>(a->getDeviceType(1, 0, type));
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(absent->getStatus(), 0x82);
    Disk::AspiDiskInformation information;
    const auto noBios = payload<Disk::ErrorAspi>(a->getDiskInformation(0, 0, information));
    ASSERT_NE(noBios, nullptr);
    EXPECT_EQ(noBios->getStatus(), 0x80);
    // Six zero bytes are TEST UNIT READY, a command without data. Sent to unit 1 here it is
    // refused; the time-out cases below reuse it on unit 0.
    const std::uint8_t tur[6] = {};
    ASSERT_NE(payload<Disk::ErrorAspi>(a->executeScsiCommandSync(0, 1, 6, tur, 100)), nullptr);

    // Time-outs in whole seconds: at least 1, no-data commands at least 2.
    struct Case {
        std::uint32_t ms;
        bool data;
        // Partial seconds round up: 1001 ms becomes 2 s and 2500 ms becomes 3 s, while 15000 ms
        // stays 15 s. The two 0 ms rows show the separate minimums.
        DWORD seconds;
    } cases[] = {{0, true, 1}, {0, false, 2}, {1001, true, 2}, {2500, false, 3}, {15000, true, 15}};
    // Aligned to satisfy the adapter's mask of 511, which keeps these reads apart from the
    // misaligned case tested next.
    alignas(512) std::uint8_t block[512];
    const std::uint8_t read1[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (const Case& c : cases) {
        if (c.data)
            EXPECT_EQ(a->executeScsiCommandSyncRead(0, 0, 10, read1, c.ms, 512, block), nullptr);
        else
            EXPECT_EQ(a->executeScsiCommandSync(0, 0, 6, tur, c.ms), nullptr);
        EXPECT_EQ(device_->timeouts.back(), c.seconds) << c.ms;
    }
}

TEST_F(ScsiAccessTest, MisalignedBuffersGoThroughTheStagingBufferAndNeverPastIt)
{
    auto a = adapter();
    std::vector<std::uint8_t> storage(2 * 65536 + 1024);
    // One byte past the start of a heap block is an odd address, so it fails the 511 mask.
    std::uint8_t* odd = storage.data() + 1;
    // READ(10) holds its block address in bytes 2 to 5 and its length in bytes 7 and 8, high byte
    // first: 8 blocks from block 10, or 4096 bytes.
    const std::uint8_t read8[10] = {0x28, 0, 0, 0, 0, 10, 0, 0, 8, 0};
    std::uint32_t transferred = 0;
    ASSERT_EQ(a->executeScsiCommandSyncRead(0, 0, 10, read8, 1000, 4096, odd, &transferred), nullptr);
    EXPECT_EQ(transferred, 4096u);
    EXPECT_TRUE(std::equal(odd, odd + 4096, device_->sectors.begin() + 10 * 512));
    // The data fills storage[1] to storage[4096]. The bytes on both sides must stay zero, which
    // shows that the copy was neither shifted nor too long.
    EXPECT_EQ(storage[0], 0);
    EXPECT_EQ(storage[4097], 0);

    // Longer than the staging buffer: refused, nothing copied.
    const std::uint8_t read256[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0};
    // 0x0100 blocks are 256 * 512 = 131072 bytes, twice the adapter's maximum transfer length.
    const auto refused = payload<Disk::ErrorAspi>(a->executeScsiCommandSyncRead(0, 0, 10, read256, 1000, 131072, odd, &transferred));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getStatus(), 0xE6);
    const std::uint8_t write256[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0};
    EXPECT_NE(a->executeScsiCommandSyncWrite(0, 0, 10, write256, 1000, 131072, odd), nullptr);

    // A failed command leaves the count alone.
    transferred = 77;
    // An entry gives the opcode to fail, then sense key, additional sense code and qualifier. It
    // is used up by one matching command, so a repeat of that command succeeds.
    device_->failures.push_back({0x28, 3, 0x11, 0});
    const auto medium = payload<Disk::ErrorScsi>(a->executeScsiCommandSyncRead(0, 0, 10, read8, 1000, 4096, odd,
                                                                                &transferred));
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(medium->getTargetStatus(), 0x02);
    EXPECT_EQ(medium->getSenseKey(), 3u);
    EXPECT_EQ(medium->getCdbLength(), 10u);
    EXPECT_EQ(transferred, 77u);
}

TEST_F(ScsiAccessTest, AsynchronousCommandsOfASynchronousAdapterAreCompleteAtOnce)
{
    auto a = adapter();
    alignas(512) std::uint8_t buffer[1024];
    const std::uint8_t read2[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    // A command that has already finished still comes back as a wrapper. Errors are not returned
    // here but by getResult, as the second read shows.
    auto first = a->executeScsiCommandAsyncRead(0, 0, 10, read2, 1000, 1024, buffer);
    EXPECT_TRUE(first->isComplete());
    std::uint64_t bytes = 0;
    EXPECT_EQ(first->getResult(&bytes), nullptr);
    EXPECT_EQ(bytes, 1024u);
    device_->failures.push_back({0x28, 3, 0x11, 0});
    auto second = a->executeScsiCommandAsyncRead(0, 0, 10, read2, 1000, 1024, buffer);
    // The first wrapper is still held, so its result must not be overwritten by a second command.
    EXPECT_NE(first, second);
    bytes = 99;
    EXPECT_NE(second->getResult(&bytes), nullptr);
    // Unlike the synchronous call, which leaves the count untouched on failure, getResult sets it
    // to 0.
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(a->getWrapperCount(), 2u);
    first.reset();
    second.reset();
    auto third = a->executeScsiCommandAsyncRead(0, 0, 10, read2, 1000, 1024, buffer);
    // Both wrappers were released before the third command, so one is reused and the count stays
    // at 2 instead of growing to 3.
    EXPECT_EQ(a->getWrapperCount(), 2u);
}

TEST_F(ScsiAccessTest, CapacityAndCommandSizes)
{
    auto ten = access();
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->getTotalSectors(), 2048);
    EXPECT_EQ(ten->getBytesPerSector(), 512);
    EXPECT_EQ(ten->getCdbSize(), 10);
    // 128 blocks of 512 bytes are exactly the adapter's 65536-byte transfer limit.
    EXPECT_EQ(ten->getMaximumBlockCount(), 128);
    EXPECT_EQ(ten->getPreferredBlockCount(), 128);
    EXPECT_STREQ(ten->getMethodName(), "ASPI");
    EXPECT_TRUE(ten->isBypass());
    EXPECT_FALSE(ten->supportsAsyncIo());
    // The 16-byte capacity command is not sent as long as the 10-byte one gives a usable answer.
    EXPECT_EQ(device_->count(0x9E), 0u);

    // An all-ones last block means that the capacity does not fit in 32 bits. The drive then asks
    // with the 16-byte command, where the double still answers 2048 sectors, and keeps to 16-byte
    // CDBs for transfers.
    device_->lastBlockOverride = 0xFFFFFFFFu;
    auto sixteen = access();
    ASSERT_TRUE(sixteen);
    EXPECT_EQ(sixteen->getCdbSize(), 16);
    EXPECT_EQ(sixteen->getTotalSectors(), 2048);
    alignas(512) std::uint8_t sector[512];
    EXPECT_EQ(sixteen->read(7, 1, sector), 1);
    EXPECT_EQ(device_->cdbs.back()[0], 0x88);
    EXPECT_TRUE(std::equal(sector, sector + 512, device_->sectors.begin() + 7 * 512));

    // One below the marker is an ordinary last block. The sector count is that block plus one,
    // 0xFFFFFFFF, and 10-byte commands still reach it.
    device_->lastBlockOverride = 0xFFFFFFFEu;
    auto big = access();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->getCdbSize(), 10);
    EXPECT_EQ(big->getTotalSectors(), 0xFFFFFFFFll);
}

TEST_F(ScsiAccessTest, ReadinessLoop)
{
    // Becoming ready three times, then ready.
    for (int i = 0; i < 3; ++i)
        device_->failures.push_back({0x00, 2, 0x04, 0x01});
    ASSERT_TRUE(access());
    EXPECT_EQ(device_->count(0x00), 4u);
    // Needs an initializing command: START STOP UNIT before the next test.
    device_->cdbs.clear();
    // Only the qualifier differs from the case above: 0x01 is waited out, 0x02 has to be answered
    // with a start command.
    device_->failures.push_back({0x00, 2, 0x04, 0x02});
    ASSERT_TRUE(access());
    ASSERT_GE(device_->cdbs.size(), 4u);    // INQUIRY of the device type first
    EXPECT_EQ(device_->cdbs[1][0], 0x00);
    EXPECT_EQ(device_->cdbs[2][0], 0x1B);
    // Bit 0 of byte 4 is the START bit; without it the command would stop the unit.
    EXPECT_EQ(device_->cdbs[2][4], 0x01);
    EXPECT_EQ(device_->cdbs[3][0], 0x00);
    // A power-on reset: tested again at once.
    device_->failures.push_back({0x00, 6, 0x29, 0x00});
    EXPECT_TRUE(access());
    // Anything else: no back-end.
    device_->failures.push_back({0x00, 2, 0x3A, 0x00});
    // Sense code 0x3A reports that no medium is present, which waiting does not cure. The refusal
    // is a null pointer, not an exception.
    EXPECT_FALSE(access());
    // A unit that stays "becoming ready" is given up after 15 s.
    useTimer(new DiskTest::SteppingTimer(1000));
    device_->cdbs.clear();
    // Far more failures than the 20 tests allowed below, so the loop must end by the time limit
    // and not because the queue ran dry.
    for (int i = 0; i < 100; ++i)
        device_->failures.push_back({0x00, 2, 0x04, 0x01});
    EXPECT_FALSE(access());
    EXPECT_LE(device_->count(0x00), 20u);
    EXPECT_GE(device_->count(0x00), 10u);
}

TEST_F(ScsiAccessTest, TransfersRetryOnlyWhatTheUnitCanRecoverFrom)
{
    auto drive = access();
    ASSERT_TRUE(drive);
    alignas(512) std::uint8_t buffer[4096];
    // Drops the commands sent while opening the drive, so the counts below cover the transfer
    // alone.
    device_->cdbs.clear();
    device_->failures.push_back({0x28, 6, 0x29, 0x00});
    EXPECT_EQ(drive->read(100, 8, buffer), 8);
    // The reset fails the first read, one TEST UNIT READY follows, and the read is repeated: two
    // reads and one test.
    EXPECT_EQ(device_->count(0x28), 2u);
    EXPECT_EQ(device_->count(0x00), 1u);
    EXPECT_TRUE(std::equal(buffer, buffer + 4096, device_->sectors.begin() + 100 * 512));

    device_->cdbs.clear();
    device_->failures.push_back({0x28, 3, 0x11, 0x00});
    try {
        drive->read(100, 8, buffer);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        // A medium error is not retried, so a single read was sent.
        EXPECT_EQ(device_->count(0x28), 1u);
        Disk::DiskErrorClassifier classifier;
        EXPECT_EQ(classifier.classify(error.getError()), Disk::mediumError);
    }

    device_->cdbs.clear();
    for (int i = 0; i < 3; ++i)
        device_->failures.push_back({0x2A, 6, 0x28, static_cast<std::uint8_t>(i)});
    try {
        drive->write(5, 1, buffer);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        EXPECT_EQ(device_->count(0x2A), 3u);
        const auto scsi = payload<Disk::ErrorScsi>(error.getError());
        ASSERT_NE(scsi, nullptr);
        EXPECT_EQ(scsi->getAdditionalSenseCodeQualifier(), 2u);
    }

    device_->cdbs.clear();
    // A count of zero or less is handed back unchanged and no command reaches the unit.
    EXPECT_EQ(drive->read(0, 0, buffer), 0);
    EXPECT_EQ(drive->write(0, 0, buffer), 0);
    EXPECT_EQ(drive->verify(0, -1), -1);
    EXPECT_TRUE(device_->cdbs.empty());
    EXPECT_EQ(drive->verify(10, 4), 4);
    EXPECT_EQ(device_->cdbs.back()[0], 0x2F);

    device_->failures.push_back({0x28, 3, 0x11, 0x00});
    // testReadAccess returns its error where read throws it. The queued failure is then used up,
    // so the next call succeeds.
    EXPECT_NE(payload<Disk::ErrorScsi>(drive->testReadAccess()), nullptr);
    EXPECT_EQ(drive->testReadAccess(), nullptr);
}

TEST_F(ScsiAccessTest, AFailedAsynchronousWriteIsReported)
{
    auto drive = access();
    ASSERT_TRUE(drive);
    alignas(512) std::uint8_t buffer[1024] = {};
    device_->failures.push_back({0x2A, 3, 0x0C, 0x00});
    // The write fails, yet the call still returns an object. The error is kept until
    // completeUnsafeAsyncIos, which throws it once; the next call starts clean.
    auto io = drive->asyncWrite(10, 2, buffer);
    ASSERT_TRUE(io);
    EXPECT_THROW(drive->completeUnsafeAsyncIos(), Disk::XDiskError);
    EXPECT_NO_THROW(drive->completeUnsafeAsyncIos());
    drive->asyncWrite(10, 2, buffer);
    EXPECT_NO_THROW(drive->completeUnsafeAsyncIos());
}

TEST_F(ScsiAccessTest, Identity)
{
    device_->removable = true;
    auto drive = access();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->getModelNumber(), "ACME Disk Model 1.0");
    EXPECT_EQ(drive->getSerialNumber(), "SN-42");
    // getAsciiId keeps the padding of the device's field, while getSerialNumber trims it.
    EXPECT_EQ(drive->getAsciiId(14), "  SN-42 ");
    EXPECT_EQ(drive->getAsciiId(11), "ACME    ");
    EXPECT_TRUE(drive->hasId(12));
    EXPECT_FALSE(drive->hasId(101));
    EXPECT_FALSE(drive->hasExternalId());
    EXPECT_TRUE(drive->isRemovable());
    EXPECT_TRUE(drive->hasExactTotalSectors());
    EXPECT_EQ(drive->getSecondaryPriority(), -5);
    EXPECT_FALSE(drive->isFavoured());
    // The setting is read when isFavoured is called, so it also changes the answer of a drive that
    // is already open.
    settings_->setBool("DiskDriveAccessAspi::favour", true);
    EXPECT_TRUE(drive->isFavoured());

    // A blank product is left out together with its separator, so vendor and revision are joined
    // by one space.
    device_->product = std::string(16, ' ');
    device_->ignoresEvpd = true;
    drive = access();
    EXPECT_EQ(drive->getModelNumber(), "ACME 1.0");
    EXPECT_FALSE(drive->hasSerialNumber());
    EXPECT_FALSE(drive->hasId(12));

    device_->ignoresEvpd = false;
    device_->serialPageLength = 255;
    drive = access();
    // 251 is 255 less the four-byte header of a vital product data page.
    EXPECT_EQ(drive->getAsciiId(14).size(), 251u);

    settings_->setBool("DiskDriveAccessAspi::disable", true);
    EXPECT_FALSE(access());
}

TEST_F(ScsiAccessTest, TheDriveCacheRequestLeavesTheUnitsWriteCacheAlone)
{
    // The CD/DVD drive manager asks for the cache; the back-end does not act on it.
    auto drive = Disk::DiskDriveAccessAspi::make(adapter(), 0, 0, true);
    ASSERT_TRUE(drive);
    // These are the 6-byte and 10-byte forms of MODE SELECT and MODE SENSE, the commands that
    // would read or change the cache settings. The message casts to int because a uint8_t would
    // print as a character.
    for (const std::uint8_t modeCommand : std::initializer_list<std::uint8_t>{0x15, 0x55, 0x1A, 0x5A})
        EXPECT_EQ(device_->count(modeCommand), 0u) << "command " << int(modeCommand);
}

} // namespace
