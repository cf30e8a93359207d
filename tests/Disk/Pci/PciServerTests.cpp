// PCI enumeration and register decoding over a scripted configuration space.
#include "Disk/Pci/PciServer.h"

#include "DiskFixture.h"
#include "Core/Assert.h"
#include "Platform/Machine.h"
#include "Filesystem/FilesystemTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>

namespace {

using namespace Tovra::Disk;

// Functions present with their 256-byte configuration spaces; writes land
// in them (a BAR takes its size mask as real ones do).
class ScriptedPciServer : public PciServer {
public:
    using Key = std::tuple<int, int, int>;
    std::uint8_t getBusCount() override { return buses; }
    std::uint8_t readConfigByte(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        auto it = spaces.find({b, d, f});
        ++reads[{b, d, f}];
        return it == spaces.end() ? 0xFF : it->second[o];
    }
    std::uint16_t readConfigWord(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        return static_cast<std::uint16_t>(readConfigByte(b, d, f, o) | readConfigByte(b, d, f, o + 1) << 8);
    }
    std::uint32_t readConfigDword(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        return readConfigWord(b, d, f, o) | static_cast<std::uint32_t>(readConfigWord(b, d, f, o + 2)) << 16;
    }
    void writeConfigDword(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o, std::uint32_t v) override
    {
        auto& space = spaces[{b, d, f}];
        if (v == 0xFFFFFFFFu && masks.count(o) != 0)
            v = masks[o];
        for (int i = 0; i < 4; ++i)
            space[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void writeConfigWord(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o, std::uint16_t v) override
    {
        auto& space = spaces[{b, d, f}];
        space[o] = static_cast<std::uint8_t>(v);
        space[o + 1] = static_cast<std::uint8_t>(v >> 8);
    }

    std::array<std::uint8_t, 256>& add(int b, int d, int f, std::uint8_t header = 0)
    {
        auto& space = spaces[{b, d, f}];
        space.fill(0);
        space[0] = 0x86;
        space[1] = 0x80;
        space[0x0E] = header;
        return space;
    }

    std::uint8_t buses = 2;
    std::map<Key, std::array<std::uint8_t, 256>> spaces;
    std::map<Key, int> reads;
    std::map<std::uint16_t, std::uint32_t> masks;
};

std::vector<ScriptedPciServer::Key> walk(PciEnumerator enumerator)
{
    std::vector<ScriptedPciServer::Key> found;
    std::uint8_t b = 0, d = 0, f = 0;
    while (enumerator.next(b, d, f))
        found.emplace_back(b, d, f);
    return found;
}

TEST(PciEnumeratorTest, SingleAndMultiFunctionDevicesOnEveryBus)
{
    ScriptedPciServer server;
    server.add(0, 3, 0);
    server.add(0, 5, 0, 0x80);
    server.add(0, 5, 2);
    server.add(0, 3, 4);    // never probed: device 3 is single-function
    server.add(1, 0, 0);
    using K = ScriptedPciServer::Key;
    EXPECT_EQ(walk(PciEnumerator(server)), (std::vector<K>{{0, 3, 0}, {0, 5, 0}, {0, 5, 2}, {1, 0, 0}}));
    EXPECT_EQ(server.reads[ScriptedPciServer::Key(0, 3, 4)], 0);
    EXPECT_EQ(walk(PciEnumerator(server, 1)), (std::vector<K>{{1, 0, 0}}));
    EXPECT_EQ(walk(PciEnumerator(server, 0, 5)), (std::vector<K>{{0, 5, 0}, {0, 5, 2}}));
}

TEST(PciBaseAddressTest, MasksGiveKindAndSize)
{
    const struct {
        std::uint32_t value, mask;
        bool valid, io;
        std::uint32_t size;
    } cases[] = {
        {0x0000E001, 0xFFFFFF01, true, true, 256},
        {0xF0000000, 0xFFF00000, true, false, 1u << 20},
        {0xF0000008, 0x00000008, false, false, 0},
        {0x00000001, 0xFFFFFF01, false, true, 256},   // I/O at 0
    };
    for (const auto& c : cases) {
        PciBaseAddress bar;
        EXPECT_EQ(decodeBaseAddress(c.value, c.mask, 0, false, bar), c.valid) << std::hex << c.mask;
        EXPECT_EQ(bar.isIo, c.io);
        EXPECT_EQ(bar.size, c.size) << std::hex << c.mask;
    }
    PciBaseAddress wide;
    ASSERT_TRUE(decodeBaseAddress(0xC000000C, 0xFFF0000C, 0x2, false, wide));
    EXPECT_TRUE(wide.is64Bit);
    EXPECT_TRUE(wide.prefetchable);
    EXPECT_EQ(wide.address, 0x2C0000000ull);
    PciBaseAddress none;
    EXPECT_FALSE(decodeBaseAddress(0, 0xFFFFFF01, 0, false, none));
}

class PciConfigurationTest : public DiskTest::DiskFixture {};

TEST_F(PciConfigurationTest, WithoutAServerEverythingFails)
{
    PciConfigurationServer configuration;
    EXPECT_FALSE(configuration.hasServer());
    PciBaseAddress bar;
    EXPECT_FALSE(configuration.readBaseAddress(0, 0, 0, 0x10, false, bar, true));
    std::uint8_t at = 0;
    EXPECT_FALSE(configuration.findCapabilitiesPointer(0, 0, 0, 1, at));
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    PciServer::destroy();
    EXPECT_EQ(PciServer::make(), nullptr) << "a machine without the scan driver";
    Tovra::Platform::Machine::reset();
}

TEST_F(PciConfigurationTest, BarsAreSizedAndCapabilitiesFoundInABoundedWalk)
{
    auto* server = new ScriptedPciServer();
    ASSERT_TRUE(mgr().addObject(server, false));
    auto& space = server->add(0, 2, 0);
    space[0x10] = 0x01;
    space[0x11] = 0xE0;    // I/O BAR at 0xE000
    server->masks[0x10] = 0xFFFFFF01;
    space[0x06] = 0x10;    // a capability list
    space[0x34] = 0x40;
    space[0x40] = 0x05;
    space[0x41] = 0x50;
    space[0x50] = 0x01;    // power management
    space[0x51] = 0x40;    // loops back to 0x40
    space[0x52] = 0x20;    // device-specific initialisation
    space[0x54] = 0x03;    // D3

    PciConfigurationServer configuration;
    PciBaseAddress bar;
    ASSERT_TRUE(configuration.readBaseAddress(0, 2, 0, 0x10, true, bar, false));
    EXPECT_TRUE(bar.isIo);
    EXPECT_EQ(bar.address, 0xE000u);
    EXPECT_EQ(bar.size, 256u);
    EXPECT_EQ(server->readConfigDword(0, 2, 0, 0x10), 0xE001u) << "the register is put back";

    std::uint8_t at = 0;
    ASSERT_TRUE(configuration.findCapabilitiesPointer(0, 2, 0, 1, at));
    EXPECT_EQ(at, 0x50);
    EXPECT_EQ(configuration.getPowerManagementState(0, 2, 0, at), 3);
    EXPECT_TRUE(configuration.isPowerManagementDeviceSpecificInit(0, 2, 0, at));
    EXPECT_FALSE(configuration.findCapabilitiesPointer(0, 2, 0, 0x10, at)) << "the looping list ends";

    configuration.enableCommandBits(0, 2, 0, 0x5);
    EXPECT_EQ(server->readConfigWord(0, 2, 0, 0x04), 0x5);
}

TEST_F(PciConfigurationTest, TheBaseServerWritesNothing)
{
    class ReadOnly : public PciServer {
    public:
        std::uint8_t getBusCount() override { return 1; }
        std::uint8_t readConfigByte(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) override { return 0xFF; }
        std::uint16_t readConfigWord(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) override { return 0xFFFF; }
        std::uint32_t readConfigDword(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) override
        {
            return 0xFFFFFFFFu;
        }
    } server;
    // Each write is reported as an internal fault and reaches nothing.
    for (int kind = 0; kind < 3; ++kind) {
        FilesystemTest::RecordingAbortServer faults;
        try {
            if (kind == 0)
                server.writeConfigDword(0, 0, 0, 0x10, 1);
            else if (kind == 1)
                server.writeConfigWord(0, 0, 0, 0x04, 1);
            else
                server.writeConfigByte(0, 0, 0, 0x04, 1);
        } catch (const Tovra::Core::XAssert&) {
        }
        EXPECT_EQ(faults.location, "Disk/PciServer") << kind;
        EXPECT_EQ(faults.expression, "false") << kind;
    }
}

} // namespace
