// ATA device commands over a pass-through test double: nothing here reaches
// a real drive.
#include "Disk/Ata/AtaDevice.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Ata/ErrorIdeController.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace Disk = Tovra::Disk;

namespace {

// Stands in for the ATA pass-through: it records each command, answers the identify commands from
// a table the test fills, and reports a status chosen per opcode. Tests set identify words before
// they build an AtaDevice, since that is when the device reads them.
class FakeAta : public Disk::AtaPassThrough {
public:
    struct Command {
        std::uint8_t flags;
        std::uint16_t features, sectorCount;
        std::uint64_t lba;
        std::uint8_t device, command;
        std::vector<std::uint8_t> data;
    };

    std::shared_ptr<Tovra::Core::GenericError> executeAtaCommand(std::uint8_t flags, std::uint16_t features,
                                                                 std::uint16_t sectorCount, std::uint64_t lba,
                                                                 std::uint8_t device, std::uint8_t command,
                                                                 std::uint8_t registers[8], void* data,
                                                                 std::uint32_t& dataLength,
                                                                 std::uint32_t) override
    {
        // The bytes are copied at the time of the call, so the record outlives the caller's
        // buffer. For an identify command that is the buffer's content before the answer is
        // written.
        auto* bytes = static_cast<std::uint8_t*>(data);
        commands.push_back({flags, features, sectorCount, lba, device, command,
                            bytes ? std::vector<std::uint8_t>(bytes, bytes + dataLength) : std::vector<std::uint8_t>{}});
        // Both identify commands get the same table, and the caller must supply at least 512
        // bytes.
        if (command == 0xEC || command == 0xA1)
            std::memcpy(data, identify, 512);
        std::memset(registers, 0, 8);
        // Index 6 holds the status and index 0 the error register. 0x50 is a ready device with the
        // error bit clear; an entry in the status map replaces it for every command with that
        // opcode.
        registers[6] = 0x50;
        if (auto it = status.find(command); it != status.end()) {
            registers[6] = it->second;
            registers[0] = 0x04;
        }
        // Null means only that the command was delivered. A device failure shows in the registers
        // alone, so AtaDevice has to examine them.
        return nullptr;
    }
    std::int32_t getAtaPassThroughMode() override { return mode; }

    // Identify words are stored low byte first: word 60 occupies bytes 120 and 121.
    void setWord(int index, std::uint16_t value)
    {
        identify[2 * index] = static_cast<std::uint8_t>(value);
        identify[2 * index + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    std::size_t count(std::uint8_t command) const
    {
        std::size_t n = 0;
        for (const Command& c : commands)
            n += c.command == command;
        return n;
    }

    std::uint8_t identify[512] = {};
    // With 1 the device is asked with IDENTIFY DEVICE, with 2 with IDENTIFY PACKET DEVICE.
    std::int32_t mode = 1;
    std::map<std::uint8_t, std::uint8_t> status;    // status register by command
    std::vector<Command> commands;
};

// Builds a disk with TRIM support and a 28-bit sector count, low word first: 1000000 is 0xF4240,
// so word 60 gets 0x4240 and word 61 gets 0x000F.
std::shared_ptr<FakeAta> disk(std::uint32_t sectors = 1000000)
{
    auto ata = std::make_shared<FakeAta>();
    ata->setWord(60, static_cast<std::uint16_t>(sectors));
    ata->setWord(61, static_cast<std::uint16_t>(sectors >> 16));
    ata->setWord(169, 1);
    return ata;
}

// Reads one 8-byte little-endian TRIM entry, starting from its highest byte. Index 1 covers bytes
// 8 to 15; the payload must reach that far.
std::uint64_t entry(const std::vector<std::uint8_t>& payload, std::size_t index)
{
    std::uint64_t value = 0;
    for (int b = 7; b >= 0; --b)
        value = (value << 8) | payload[8 * index + b];
    return value;
}

TEST(AtaDevice, IdentifyAndTheSectorCount)
{
    // The 48-bit count is used only if bit 10 of word 83 announces it and it is not below the
    // 28-bit one. In the last row 1000 is smaller, so 0x0FFFFFFF, or 268435455, stands.
    struct Case {
        std::uint32_t lba28;
        bool lba48Bit;
        std::uint64_t lba48;
        std::int64_t expected;
    } cases[] = {
        {0x0FFFFFFF, true, 1953525168ull, 1953525168},
        {0x0FFFFFFF, false, 1953525168ull, 268435455},
        {0x0FFFFFFF, true, 1000, 268435455},
    };
    for (const Case& c : cases) {
        auto ata = disk(c.lba28);
        ata->setWord(83, c.lba48Bit ? 1u << 10 : 0);
        // Words 100 to 103 hold the 48-bit count in 16-bit pieces, lowest first.
        for (int i = 0; i < 4; ++i)
            ata->setWord(100 + i, static_cast<std::uint16_t>(c.lba48 >> (16 * i)));
        auto device = Disk::AtaDevice::make(ata);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->getTotalSectors(), c.expected);
        EXPECT_EQ(ata->commands.at(0).command, 0xEC);
        EXPECT_EQ(ata->commands.at(0).flags, 0x13);
        EXPECT_EQ(ata->commands.at(0).device, 0x40);
    }
    // Without an LBA count: the CHS product, current when word 53 says so.
    auto chs = disk(0);
    // Words 1, 3 and 6 give the default cylinders, heads and sectors per track. Once bit 0 of word
    // 53 is set, words 54 to 56 take their place and the product falls from 100800 to 10080.
    chs->setWord(1, 100);
    chs->setWord(3, 16);
    chs->setWord(6, 63);
    EXPECT_EQ(Disk::AtaDevice::make(chs)->getTotalSectors(), 100 * 16 * 63);
    chs->setWord(53, 1);
    chs->setWord(54, 10);
    chs->setWord(55, 16);
    chs->setWord(56, 63);
    EXPECT_EQ(Disk::AtaDevice::make(chs)->getTotalSectors(), 10 * 16 * 63);
    // An ATAPI device is asked with IDENTIFY PACKET DEVICE; no sectors, no device.
    auto atapi = disk(0);
    atapi->mode = 2;
    // The zero sector count makes the call return null, but only after the identify command has
    // gone out, which the next check relies on.
    EXPECT_FALSE(Disk::AtaDevice::make(atapi));
    EXPECT_EQ(atapi->commands.at(0).command, 0xA1);
    // The texts read in reading order.
    auto named = disk();
    // ATA texts have the two bytes of each word swapped. "EDTS" is stored, and the device must
    // give it back as "DEST".
    std::memcpy(named->identify + 54, "EDTS", 4);
    Disk::AtaDevice device(named);
    EXPECT_EQ(device.getIdentifyData()->at(54), 'D');
    EXPECT_EQ(device.getIdentifyData()->at(55), 'E');
}

TEST(AtaDevice, TrimBatchesAndEntries)
{
    struct Case {
        std::uint16_t word105;
        // Word 105 counts 512-byte blocks of 64 entries: 8 gives 512 and 143 gives 9152. A value
        // of 0, meaning no stated limit, and anything too large, such as 200, end at 144 * 64 =
        // 9216.
        std::size_t ranges;
    } limits[] = {{8, 512}, {0, 9216}, {200, 9216}, {143, 143 * 64}};
    for (const auto& c : limits) {
        auto ata = disk();
        ata->setWord(105, c.word105);
        EXPECT_EQ(Disk::AtaDevice(ata).getMaxTrimRanges(), c.ranges) << c.word105;
    }

    auto ata = disk();
    Disk::AtaDevice device(ata);
    EXPECT_TRUE(device.isTrimSupported());
    // An entry has the first sector in its low 48 bits and a 16-bit count above it, so a range is
    // cut after 65535 sectors. Three full entries cover 196605 of the 200000 sectors, leaving 3395
    // from sector 197605.
    device.trim(1000, 200000);
    ASSERT_EQ(ata->count(0x06), 1u);
    const FakeAta::Command& dsm = ata->commands.back();
    EXPECT_EQ(dsm.flags, 0x2C);
    EXPECT_EQ(dsm.features, 1);
    EXPECT_EQ(dsm.sectorCount, 1);
    // Four entries need just 32 bytes, but data goes out in whole 512-byte blocks. The unused
    // entries must be zero, as a count of 0 trims nothing.
    EXPECT_EQ(dsm.data.size(), 512u);
    const std::uint64_t expected[] = {1000 | (65535ull << 48), 66535 | (65535ull << 48), 132070 | (65535ull << 48),
                                      197605 | (3395ull << 48), 0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(entry(dsm.data, i), expected[i]) << i;

    // One range more than a block can hold. The gaps between them keep the ranges from being
    // joined.
    Disk::SectorRangeList many;
    for (int i = 0; i < 65; ++i)
        many.add(10 * i, 1);
    device.trimRanges(many);
    EXPECT_EQ(ata->commands.back().sectorCount, 2);
    EXPECT_EQ(ata->commands.back().data.size(), 1024u);

    // One block of 64 entries per command: 100 ranges in two commands.
    auto small = disk();
    small->setWord(105, 1);
    Disk::AtaDevice limited(small);
    Disk::SectorRangeList hundred;
    for (int i = 0; i < 100; ++i)
        hundred.add(10 * i, 2);
    limited.trimRanges(hundred);
    // The first command carries 64 ranges and the second the remaining 36.
    EXPECT_EQ(small->count(0x06), 2u);
}

TEST(AtaDevice, FailedCommandsAndTheirPayloads)
{
    auto ata = disk();
    Disk::AtaDevice device(ata);
    struct Case {
        std::uint8_t status;
        // Bit 0 of the status decides the error type. 0x51 and 0x71 have it and produce a
        // controller error carrying the error register. 0x70 has the fault bit without it, so the
        // register is not used and an application error is thrown.
        bool controller;
    } cases[] = {{0x51, true}, {0x71, true}, {0x70, false}};
    for (const Case& c : cases) {
        ata->status[0x06] = c.status;
        try {
            device.trim(0, 8);
            ADD_FAILURE() << "no exception";
        } catch (const Disk::XDiskError& error) {
            if (c.controller) {
                const auto* ide = dynamic_cast<const Disk::ErrorIdeController*>(error.getError().get());
                ASSERT_NE(ide, nullptr);
                EXPECT_EQ(ide->getErrorRegister(), 0x04);
            } else {
                const auto* app = dynamic_cast<const Disk::ErrorIdeApplication*>(error.getError().get());
                ASSERT_NE(app, nullptr);
                EXPECT_EQ(app->getCode(), 12);
            }
        }
    }
    auto withoutTrim = disk();
    withoutTrim->setWord(169, 0);
    EXPECT_FALSE(Disk::AtaDevice(withoutTrim).isTrimSupported());
}

// Each case removes sectors 100 to 199; a range is a first sector and a count. {0, 1000} splits in
// two, {100, 50} disappears, {150, 100} loses its front and {50, 100} its tail. The fourth case
// shows that the cut does not stop at the first range it meets.
TEST(SectorRangeList, RemoveCutsEveryRange)
{
    struct Case {
        std::vector<Disk::SectorRangeList::Range> before, after;
    } cases[] = {
        {{{0, 1000}}, {{0, 100}, {200, 800}}},
        {{{100, 50}}, {}},
        {{{150, 100}}, {{200, 50}}},
        {{{0, 150}, {180, 100}, {300, 5}}, {{0, 100}, {200, 80}, {300, 5}}},
        {{{50, 100}}, {{50, 50}}},
    };
    for (const Case& c : cases) {
        Disk::SectorRangeList list;
        for (const auto& r : c.before)
            list.add(r.first, r.count);
        list.remove(100, 100);
        EXPECT_EQ(std::vector<Disk::SectorRangeList::Range>(list.ranges().begin(), list.ranges().end()), c.after);
    }
}

// Registers a configuration server with the manager, because secureErase takes its password from
// the settings.
class SecureEraseTest : public ::testing::Test {
protected:
    SecureEraseTest() { manager_.addObject(settings_, false); }

    Corvane::CorvaneMgr manager_{false};
    Tovra::Utilities::ConfigurationServer* settings_ = new Tovra::Utilities::ConfigurationServer;
};

TEST_F(SecureEraseTest, NeedsAPasswordAndNeverLeavesItSet)
{
    auto ata = disk();
    // Bit 1 of word 82 announces the security feature set.
    ata->setWord(82, 2);
    Disk::AtaDevice device(ata);
    EXPECT_TRUE(device.isSecureEraseSupported());
    // Removes the identify command recorded during construction. The list staying empty then
    // proves that a missing password is noticed before anything is sent to the drive.
    ata->commands.clear();
    EXPECT_THROW(device.secureErase(), Disk::XDiskError);
    EXPECT_TRUE(ata->commands.empty());

    settings_->setString(Disk::AtaDevice::kPasswordSetting, "s3cr3t");
    device.secureErase();
    // The order is fixed by ATA: set the password, prepare, then erase. The drive accepts the
    // erase only directly after the prepare command.
    ASSERT_EQ(ata->commands.size(), 3u);
    EXPECT_EQ(ata->commands[0].command, 0xF1);
    EXPECT_EQ(ata->commands[0].flags, 0x14);
    EXPECT_EQ(std::string(ata->commands[0].data.begin() + 2, ata->commands[0].data.begin() + 8), "s3cr3t");
    // Bit 0 of the first word selects the user password when clear; the password itself starts at
    // byte 2.
    EXPECT_EQ(ata->commands[0].data[0], 0);
    EXPECT_EQ(ata->commands[1].command, 0xF3);
    EXPECT_EQ(ata->commands[2].command, 0xF4);
    // The erase must carry the same password that was just set, or the drive would reject it.
    EXPECT_EQ(ata->commands[2].data, ata->commands[0].data);

    ata->commands.clear();
    // Only the erase fails here, when the password is already set. A fourth command has to disable
    // it with the same payload, otherwise the drive would lock at its next power cycle.
    ata->status[0xF4] = 0x51;
    EXPECT_THROW(device.secureErase(), Disk::XDiskError);
    ASSERT_EQ(ata->commands.size(), 4u);
    EXPECT_EQ(ata->commands[3].command, 0xF6);
    EXPECT_EQ(ata->commands[3].data, ata->commands[0].data);

    auto locked = disk();
    locked->setWord(82, 2);
    // Bit 1 of word 128 says that a password is already set. Erase then counts as unsupported,
    // although word 82 still announces the feature.
    locked->setWord(128, 2);
    EXPECT_FALSE(Disk::AtaDevice(locked).isSecureEraseSupported());
}

} // namespace
