// The tape driver and the "@MT" device over an adapter that answers the
// tape commands from a medium in memory.
#include "tovra/src/core/Tape/TapeDriver.h"
#include "tovra/src/core/Tape/TapeMessageIds.h"
#include "tovra/src/core/TargetDevice/TapeDeviceCommand.h"

#include "Disk/Scsi/AspiAdapterSynchronous.h"
#include "Disk/Scsi/AspiServer.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/Switches/Groups/EngineState.h"
#include "tovra/src/core/Switches/Groups/ImageIoState.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

namespace Tovra {
namespace {

using Testing::errorCodeOf;

// A sequential-access unit: fixed blocks from the beginning of a medium.
class TapeAdapterDouble : public Disk::AspiAdapterSynchronous {
public:
    struct Sense {
        int opcode;
        std::uint8_t key, asc, ascq;
        bool fieldPointer = false;    // the error is in byte 0 of the parameter data
    };

    std::vector<std::uint8_t> medium;
    std::uint8_t selectedDataLength = 0xFF;
    std::size_t position = 0;
    std::uint32_t maxBlock = 65536;
    std::uint32_t minBlock = 1;
    std::uint32_t reportedBlock = 0;    // block descriptor of MODE SENSE; 0 variable
    std::uint32_t selectedBlock = 0;
    std::vector<std::vector<std::uint8_t>> cdbs;
    std::vector<std::uint32_t> writeLengths;
    std::deque<Sense> senses;
    std::vector<std::uint8_t> types{1};
    bool inquiryFails = false;

    std::size_t count(std::uint8_t opcode) const
    {
        std::size_t n = 0;
        for (const auto& c : cdbs)
            n += c[0] == opcode;
        return n;
    }

    std::string getManagerId() override { return "double"; }
    std::string getAdapterIdentifier() override { return "double"; }
    std::size_t getTargetCount() override { return types.size(); }
    std::size_t getHostAdapterScsiId() override { return 7; }
    bool supportsResidualCount() override { return true; }
    std::uint32_t getMaxTransferLength() override { return 65536; }
    ErrorPtr getDeviceType(std::uint32_t target, std::uint32_t, std::uint8_t& type) override
    {
        type = types.at(target);
        return {};
    }
    ErrorPtr getDiskInformation(std::uint32_t, std::uint32_t, Disk::AspiDiskInformation&) override { return {}; }

protected:
    ErrorPtr doResetDevice(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }
    ErrorPtr doExecuteScsiCommandSync(std::uint32_t, std::uint32_t, std::uint32_t length, const std::uint8_t* cdb,
                                      std::uint32_t) override
    {
        return run(cdb, length, nullptr, nullptr, 0);
    }
    ErrorPtr doExecuteScsiCommandSyncRead(std::uint32_t, std::uint32_t, std::uint32_t cdbLength,
                                          const std::uint8_t* cdb, std::uint32_t, std::uint32_t length, void* buffer,
                                          std::uint32_t* transferred) override
    {
        if (transferred != nullptr)
            *transferred = length;
        return run(cdb, cdbLength, static_cast<std::uint8_t*>(buffer), nullptr, length);
    }
    ErrorPtr doExecuteScsiCommandSyncWrite(std::uint32_t, std::uint32_t, std::uint32_t cdbLength,
                                           const std::uint8_t* cdb, std::uint32_t, std::uint32_t length,
                                           const void* buffer, std::uint32_t* transferred) override
    {
        if (transferred != nullptr)
            *transferred = length;
        return run(cdb, cdbLength, nullptr, static_cast<const std::uint8_t*>(buffer), length);
    }

private:
    ErrorPtr check(const std::uint8_t* cdb, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                   bool fieldPointer = false)
    {
        std::uint8_t sense[18] = {0x70, 0, key};
        sense[15] = fieldPointer ? 0x80 : 0;
        sense[7] = 10;
        sense[12] = asc;
        sense[13] = ascq;
        return std::make_shared<Disk::ErrorScsi>(0, 2, sense, sizeof sense, cdb, 6);
    }

    ErrorPtr run(const std::uint8_t* cdb, std::uint32_t, std::uint8_t* in, const std::uint8_t* out,
                 std::uint32_t length)
    {
        cdbs.emplace_back(cdb, cdb + 6);
        if (!senses.empty() && (senses.front().opcode < 0 || senses.front().opcode == cdb[0])) {
            const Sense s = senses.front();
            senses.pop_front();
            return check(cdb, s.key, s.asc, s.ascq, s.fieldPointer);
        }
        switch (cdb[0]) {
        case 0x12: {
            if (inquiryFails)
                return check(cdb, 5, 0x24, 0);
            std::memset(in, 0, length);
            std::memcpy(in + 8, "ACME    ", 8);
            std::memcpy(in + 16, "Tape9           ", 16);
            return {};
        }
        case 0x05:
            in[1] = static_cast<std::uint8_t>(maxBlock >> 16);
            in[2] = static_cast<std::uint8_t>(maxBlock >> 8);
            in[3] = static_cast<std::uint8_t>(maxBlock);
            in[4] = static_cast<std::uint8_t>(minBlock >> 8);
            in[5] = static_cast<std::uint8_t>(minBlock);
            return {};
        case 0x1A:
            std::memset(in, 0, length);
            in[0] = 11;
            in[3] = 8;
            in[9] = static_cast<std::uint8_t>(reportedBlock >> 16);
            in[10] = static_cast<std::uint8_t>(reportedBlock >> 8);
            in[11] = static_cast<std::uint8_t>(reportedBlock);
            return {};
        case 0x15:
            selectedDataLength = out[0];
            selectedBlock = (std::uint32_t{out[9]} << 16) | (std::uint32_t{out[10]} << 8) | out[11];
            return {};
        case 0x01:
            position = 0;
            return {};
        case 0x0A: {
            const std::uint32_t bytes = cdb[4] * selectedBlock;
            if (bytes != length)
                return check(cdb, 5, 0x24, 0);
            writeLengths.push_back(length);
            medium.resize(position);
            medium.insert(medium.end(), out, out + length);
            position += length;
            return {};
        }
        case 0x08: {
            const std::uint32_t bytes = cdb[4] * selectedBlock;
            if (bytes != length || position + bytes > medium.size())
                return check(cdb, 8, 0, 5);    // blank check: end of data
            std::memcpy(in, medium.data() + position, bytes);
            position += bytes;
            return {};
        }
        default:
            return {};
        }
    }
};

class ListedServer : public Disk::AspiServer {
public:
    explicit ListedServer(std::vector<Disk::AspiAdapterRef> adapters) : adapters_(std::move(adapters)) {}
    std::size_t getAdapterCount() override { return adapters_.size(); }
    Disk::AspiAdapterRef getAdapter(std::size_t index) override { return adapters_.at(index); }

private:
    std::vector<Disk::AspiAdapterRef> adapters_;
};

class TapeTest : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        clearTapeDriver();
        imageIoOptions() = ImageIoOptions{};
        engineRunFlags().tapeBufferMode = 255;
        engineRunFlags().tapeEject = 0;
        engineRunFlags().sureMode = false;
        tapeInteraction() = defaultTapeInteraction();
        tapeInteraction().delay = [](std::uint32_t) {};
        tape = std::make_shared<TapeAdapterDouble>();
    }
    void TearDown() override
    {
        clearTapeDriver();
        imageIoOptions() = ImageIoOptions{};
        engineRunFlags() = {};
        tapeInteraction() = defaultTapeInteraction();
        EngineErrorFixture::TearDown();
    }
    void list(std::vector<Disk::AspiAdapterRef> adapters)
    {
        ListedServer server(std::move(adapters));
        CreateTapeDeviceList(server);
    }
    std::unique_ptr<deviceCommand> device(const char* name = "@MT0")
    {
        return std::unique_ptr<deviceCommand>(deviceCommand::makeDevice(1, name, nullptr, nullptr));
    }

    std::shared_ptr<TapeAdapterDouble> tape;
};

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
    return data;
}

TEST_F(TapeTest, ListsSequentialUnitsWithTheirInquiryOrTheUnknownText)
{
    auto second = std::make_shared<TapeAdapterDouble>();
    second->types = {0, 5, 1};
    second->inquiryFails = true;
    tape->types = {1};
    list({tape, second});
    ASSERT_EQ(getTapeDeviceCount(), 2);
    EXPECT_EQ(getTapeDescription(0), "ACME Tape9");
    EXPECT_EQ(getTapeDescription(1), "Host=1 Target=2 Unknown");

    tapeDeviceCommand enumerator;
    DriveInfo info;
    enumerator.StartDriveEnumeration(false);
    ASSERT_TRUE(enumerator.GetNextDrive(info));
    EXPECT_STREQ(info.path, "@MT0");
    EXPECT_STREQ(info.desc, "@MT0 ACME Tape9");
    EXPECT_EQ(info.type, 5);
    EXPECT_EQ(info.keyCount, 1u);
    ASSERT_TRUE(enumerator.GetNextDrive(info));
    EXPECT_STREQ(info.keys[0], "@MT1");
    EXPECT_FALSE(enumerator.GetNextDrive(info));
    EXPECT_TRUE(enumerator.GetDriveInfo("@MT1", info));
    EXPECT_FALSE(enumerator.GetDriveInfo("@mt0", info));
    EXPECT_FALSE(enumerator.GetDriveInfo("@MT2", info));
}

TEST_F(TapeTest, CaptureThenRestoreRoundTripsThroughTheTape)
{
    list({tape});
    auto writer = device();
    ASSERT_EQ(writer->getDeviceType(), kDeviceTape);
    ASSERT_TRUE(deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false));
    // The test block is written once, at the create open, and overwritten.
    ASSERT_EQ(tape->writeLengths.size(), 1u);
    EXPECT_EQ(tape->writeLengths[0], 65536u);
    const std::vector<std::uint8_t> image = pattern(200000);
    for (std::size_t at = 0; at < image.size(); at += 33000) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(33000, image.size() - at));
        ASSERT_EQ(writer->Write(image.data() + at, n), static_cast<std::int32_t>(n));
    }
    EXPECT_EQ(writer->Lseek(0, 0), -1);
    ASSERT_TRUE(writer->Close());
    // Four 64 KiB buffers, the last padded with zeros.
    ASSERT_EQ(tape->medium.size(), 4u * 65536);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), tape->medium.begin()));
    EXPECT_TRUE(std::all_of(tape->medium.begin() + 200000, tape->medium.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(tape->position, 0u);    // rewound on close

    auto reader = device("@mt0");
    ASSERT_TRUE(deviceCommand::Open(reader.get(), "@mt0", kOpenRead, false));
    std::vector<std::uint8_t> back(image.size());
    for (std::size_t at = 0; at < back.size(); at += 33000) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(33000, back.size() - at));
        ASSERT_EQ(reader->Read(back.data() + at, n), static_cast<std::int32_t>(n));
    }
    EXPECT_EQ(back, image);
    EXPECT_TRUE(reader->Close());
}

TEST_F(TapeTest, OpeningToCheckTheDestinationWritesNothing)
{
    list({tape});
    auto checker = device();
    ASSERT_TRUE(deviceCommand::Open(checker.get(), "@MT0", kOpenRead, false));
    ASSERT_TRUE(checker->Close());
    EXPECT_EQ(tape->count(0x0A), 0u);
    EXPECT_TRUE(tape->medium.empty());
}

TEST_F(TapeTest, BlockLengthFromTheSwitchOrTheDrive)
{
    struct Case {
        bool given;
        std::uint32_t requested, reported, blockLength;
        std::uint8_t blocks;
    } cases[] = {
        {false, 65536, 0, 65536, 1},
        {true, 32768, 0, 32768, 2},
        {false, 65536, 1024, 1024, 64},
    };
    for (const Case& c : cases) {
        clearTapeDriver();
        tape = std::make_shared<TapeAdapterDouble>();
        tape->reportedBlock = c.reported;
        imageIoOptions().tapeBlockGiven = c.given;
        imageIoOptions().tapeBlockBytes = c.requested;
        list({tape});
        ASSERT_TRUE(OpenTape(0));
        EXPECT_EQ(tapeDriverState().blockLength, c.blockLength);
        EXPECT_EQ(tapeDriverState().blocksPerBuffer, c.blocks);
        EXPECT_EQ(tape->selectedBlock, c.blockLength);
        const std::vector<std::uint8_t> data = pattern(70000);
        ASSERT_TRUE(WriteTape(0, data.data(), 70000));
        // One full buffer is on its way, 4,464 bytes wait in the other.
        ASSERT_EQ(tape->count(0x0A), 1u);
        EXPECT_EQ(tape->cdbs.back()[4], c.blocks);
        EXPECT_EQ(tapeDriverState().bytesUsed, 4464u);
        ASSERT_TRUE(FlushBuffer(0));
        EXPECT_EQ(tape->medium.size(), 131072u);
    }
}

TEST_F(TapeTest, RefusedBlockLimitsAndModeDataLength)
{
    tape->senses = {{0x05, 5, 0x20, 0}};
    list({tape});
    ASSERT_TRUE(OpenTape(0));
    EXPECT_EQ(tapeDriverState().blockLength, 65536u);

    // A drive that rejects byte 0 of the mode list: the second select sends it as sensed.
    clearTapeDriver();
    tape = std::make_shared<TapeAdapterDouble>();
    list({tape});
    tape->senses = {{0x15, 5, 0x26, 0, true}};
    ASSERT_TRUE(OpenTape(0));
    EXPECT_EQ(tape->count(0x15), 2u);
    EXPECT_EQ(tape->selectedDataLength, 11);
    EXPECT_TRUE(tapeDriverState().keepModeDataLength);
}

TEST_F(TapeTest, DeviceNamesAndMissingDrives)
{
    EXPECT_EQ(errorCodeOf([&] { device()->DoOpen("@MT0", kOpenRead, false); }),
              static_cast<int>(ERROR_NO_TAPE_DRIVES_FOUND));
    list({tape});
    EXPECT_FALSE(device()->DoOpen("@MT1", kOpenRead, false));
    EXPECT_FALSE(device()->DoOpen("@MT-1", kOpenRead, false));
    EXPECT_TRUE(tape->cdbs.size() == 1);    // only the listing's INQUIRY
}

TEST_F(TapeTest, SenseConditions)
{
    list({tape});
    ASSERT_TRUE(OpenTape(0));
    // A write-protected tape fails the test write and is rewound.
    tape->senses = {{0x0A, 7, 0x27, 0}};
    const std::size_t rewinds = tape->count(0x01);
    EXPECT_FALSE(WriteTapeTest(0));
    EXPECT_EQ(tape->count(0x01), rewinds + 1);

    tape->senses = {{0x00, 3, 0x3B, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_READ_WRITE_PAST_END_OF_MEDIUM));
    tape->senses = {{0x00, 4, 0, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_HARDWARE_DETECTED_INTERNAL_ERR));
    tape->senses = {{0x00, 1, 0, 0}};
    EXPECT_TRUE(TapeReady(0));
    EXPECT_EQ(tapeDriverState().recoveredErrors, 1);
    EXPECT_FALSE(tapeDriverState().lastError);

    // The first unhandled condition fails silently; the second asks, and No
    // (the batch answer) raises.
    tapeInteraction().requesterMsg = [](std::uint32_t, int preset, std::uint32_t, std::uint32_t) { return preset; };
    tape->senses = {{0x00, 9, 0, 0}};
    EXPECT_FALSE(TapeReady(0));
    tape->senses = {{0x00, 9, 0x44, 0}};
    EXPECT_EQ(errorCodeOf([] { TapeReady(0); }), static_cast<int>(ERROR_TAPE_CMD_FAILED));
    engineRunFlags().sureMode = true;
    tape->senses = {{0x00, 9, 0, 0}};
    EXPECT_FALSE(TapeReady(0));

    std::ostringstream report;
    TapeDetails(report);
    EXPECT_EQ(report.str().rfind("Tape Error Details\n\n", 0), 0u);
    std::ostringstream again;
    TapeDetails(again);
    EXPECT_TRUE(again.str().empty());
}

TEST_F(TapeTest, CreateOpenOnAProtectedTapeIsRefused)
{
    list({tape});
    auto writer = device();
    tape->senses = {{0x0A, 7, 0x27, 0}};
    EXPECT_EQ(errorCodeOf([&] { deviceCommand::Open(writer.get(), "@MT0", kOpenCreate, false); }),
              static_cast<int>(ERROR_COULD_NOT_WRITE_TO_TAPE));
    EXPECT_TRUE(tape->medium.empty());
}

TEST_F(TapeTest, CommandNames)
{
    EXPECT_EQ(tapeCommandName(0x0A), "WRITE_6");
    EXPECT_EQ(tapeCommandName(0x1B), "LOAD_UNLOAD");
    EXPECT_EQ(errorCodeOf([] { tapeCommandName(0x2A); }), static_cast<int>(ERROR_UNKNOWN_COMMAND_XXX));
    EXPECT_EQ(getTapeTimeout(0x01), 180000u);
    EXPECT_EQ(getTapeTimeout(0x17), 10000u);
}

} // namespace
} // namespace Tovra
