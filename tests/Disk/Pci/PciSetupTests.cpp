// Setting a PCI function up for use (power state, BAR allocation inside the
// bridge windows, command bits along the bridge path) over fixture trees
// laid out as /sys/bus/pci/devices; the PCI-scan driver's device over such a
// tree and over this machine's own sysfs, compared with lspci.
#include "Disk/Pci/PciServer.h"

#include "DiskFixture.h"
#include "PciFixtureTree.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace Tovra::Disk;
using PciTest::PciTree;
using PciTest::PciTreeServer;
namespace fs = std::filesystem;

// A server over the tree, registered as "PciServer" while it lives; the
// configuration server finds it.
class Served {
public:
    explicit Served(const PciTree& tree) : server_(std::make_unique<PciTreeServer>(tree.root()))
    {
        EXPECT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(server_.get(), false));
    }
    ~Served() { Corvane::CorvaneMgr::getStaticHandle().removeObject(server_.get()); }
    PciTreeServer& operator*() { return *server_; }
    PciTreeServer* operator->() { return server_.get(); }

private:
    std::unique_ptr<PciTreeServer> server_;
};

class PciSetupTest : public DiskTest::DiskFixture {};

// The tree of the set-up cases: bus 0 -> bridge 00:01.0 -> bus 1 -> bridge
// 01:00.0 -> bus 2 with the function 02:00.0 to set up.
void bridgePath(PciTree& tree)
{
    tree.function(0, 0, 0);
    tree.bridge(0, 1, 0, 1, 2);
    tree.ioWindow(0, 1, 0, 0x2000, 0x2FFF);
    tree.memoryWindow(0, 1, 0, 0xE0000000, 0xE0FFFFFF);
    tree.bridge(1, 0, 0, 2, 2);
    tree.ioWindow(1, 0, 0, 0x2000, 0x2FFF);
    tree.memoryWindow(1, 0, 0, 0xE0000000, 0xE07FFFFF);
    tree.function(1, 1, 0);
    tree.bar(1, 1, 0, 0, PciTree::Memory32, 0xE0800000, 1 << 20);
    tree.function(2, 0, 0);
}

TEST_F(PciSetupTest, UnassignedBarsGetRoomInTheBridgeWindowsAndDecodingIsSwitchedOnAlongThePath)
{
    PciTree tree("setup");
    bridgePath(tree);
    tree.bar(2, 0, 0, 0, PciTree::Io, 0, 0x100);
    tree.bar(2, 0, 0, 1, PciTree::Memory32, 0xE0600000, 1 << 20);
    tree.bar(2, 0, 0, 2, PciTree::Memory64, 0, 1 << 20);
    tree.powerManagement(2, 0, 0, 3, false);
    Served server(tree);
    PciConfigurationServer configuration;

    // Index 3 is the upper half of the 64-bit BAR: asked for, never sized.
    ASSERT_TRUE(configuration.setupPciEntryForUse(2, 0, 0, true, 0b1101));
    EXPECT_EQ(tree.get(2, 0, 0, 0x10, 4), 0x2E01u) << "top of the I/O window, size-aligned";
    EXPECT_EQ(tree.get(2, 0, 0, 0x14, 4), 0xE0600000u) << "assigned BARs are kept";
    EXPECT_EQ(tree.get(2, 0, 0, 0x18, 4), 0xE0500004u) << "below the BAR that holds 0xE0600000";
    EXPECT_EQ(tree.get(2, 0, 0, 0x1C, 4), 0u);
    for (const auto& write : server->writes)
        EXPECT_FALSE(write.offset == 0x1C && write.value == 0xFFFFFFFFu) << "index 3 was sized";
    EXPECT_EQ(tree.get(0, 1, 0, 0x04, 2), 7u);
    EXPECT_EQ(tree.get(1, 0, 0, 0x04, 2), 7u);
    EXPECT_EQ(tree.get(2, 0, 0, 0x04, 2), 7u) << "I/O, memory and bus mastering";
    EXPECT_EQ(tree.get(2, 0, 0, 0x44, 2) & 3, 0u) << "brought to D0";
    EXPECT_EQ(tree.get(1, 1, 0, 0x04, 2), 0u) << "a function off the path is left alone";
}

TEST_F(PciSetupTest, AFunctionThatCannotBeSetUpIsRefused)
{
    struct Case {
        const char* name;
        void (*prepare)(PciTree&);
        std::uint8_t mask;
        bool touchesCommand;
    };
    const Case cases[] = {
        {"D3 with device-specific initialisation",
         [](PciTree& t) {
             t.bar(2, 0, 0, 0, PciTree::Io, 0, 0x100);
             t.powerManagement(2, 0, 0, 3, true);
         },
         0b1, false},
        {"a bridge header",
         [](PciTree& t) { t.bridge(2, 0, 0, 3, 3); }, 0, false},
        {"an unassigned prefetchable BAR",
         [](PciTree& t) { t.bar(2, 0, 0, 0, PciTree::Prefetchable32, 0, 1 << 20); }, 0b1, false},
        {"a BAR asked for that the function lacks",
         [](PciTree&) {}, 0b10, false},
        {"no room in the window",
         [](PciTree& t) {
             t.bar(2, 0, 0, 0, PciTree::Io, 0x2000, 0x1000);
             t.bar(2, 0, 0, 1, PciTree::Io, 0, 0x100);
         },
         0b10, false},
    };
    for (const auto& c : cases) {
        PciTree tree("refused");
        bridgePath(tree);
        c.prepare(tree);
        Served server(tree);
        PciConfigurationServer configuration;
        EXPECT_FALSE(configuration.setupPciEntryForUse(2, 0, 0, true, c.mask)) << c.name;
        EXPECT_EQ(tree.get(2, 0, 0, 0x04, 2), 0u) << c.name;
        EXPECT_EQ(tree.get(0, 1, 0, 0x04, 2), 0u) << c.name;
    }
}

std::uint64_t allocateIn(PciTree& tree, void (*prepare)(PciTree&), bool io, std::uint32_t size)
{
    prepare(tree);
    Served server(tree);
    PciConfigurationServer configuration;
    return io ? configuration.allocateDeviceIoPort(1, size) : configuration.allocateDeviceMemory(1, size);
}

TEST_F(PciSetupTest, FreeRangesAreTakenTopDownAroundWhatTheBusDecodes)
{
    // Bus 1 behind the bridge 00:01.0, I/O window [0x1000, 0x2FFF] and
    // memory window [0xC0000000, 0xC0FFFFFF].
    struct Case {
        const char* name;
        void (*prepare)(PciTree&);
        bool io;
        std::uint32_t size;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"the window's top slot collides", [](PciTree& t) { t.bar(1, 0, 0, 0, PciTree::Io, 0x2E00, 0x100); }, true,
         0x100, 0x2D00},
        {"nothing used", [](PciTree&) {}, true, 0x100, 0x2E00},
        {"the window is full", [](PciTree& t) { t.bar(1, 0, 0, 0, PciTree::Io, 0x1000, 0x2000); }, true, 0x100, 0},
        {"larger than the window", [](PciTree&) {}, true, 0x4000, 0},
        {"overlapping ranges are all avoided",
         [](PciTree& t) {
             t.bar(1, 0, 0, 0, PciTree::Io, 0x2F00, 0x10);
             t.bar(1, 0, 0, 1, PciTree::Io, 0x2800, 0x800);
         },
         true, 0x100, 0x2700},
        {"a bridge's I/O window on the bus is in use",
         [](PciTree& t) {
             t.bridge(1, 2, 0, 2, 2);
             t.ioWindow(1, 2, 0, 0x2000, 0x2FFF);
         },
         true, 0x100, 0x1F00},
        {"a 64-bit BAR and both bridge memory windows",
         [](PciTree& t) {
             t.bar(1, 0, 0, 0, PciTree::Memory64, 0xC0E00000, 1 << 20);
             t.bridge(1, 2, 0, 2, 2);
             t.memoryWindow(1, 2, 0, 0xC0C00000, 0xC0CFFFFF);
             t.memoryWindow(1, 2, 0, 0xC0D00000, 0xC0DFFFFF, true);
         },
         false, 1 << 20, 0xC0B00000},
        {"I/O BARs do not take memory", [](PciTree& t) { t.bar(1, 0, 0, 0, PciTree::Io, 0x2E00, 0x100); }, false,
         1 << 20, 0xC0E00000},
    };
    for (const auto& c : cases) {
        PciTree tree("allocate");
        tree.function(0, 0, 0);
        tree.bridge(0, 1, 0, 1, 2);
        tree.ioWindow(0, 1, 0, 0x1000, 0x2FFF);
        tree.memoryWindow(0, 1, 0, 0xC0000000, 0xC0FFFFFF);
        tree.function(1, 0, 0);
        EXPECT_EQ(allocateIn(tree, c.prepare, c.io, c.size), c.expected) << c.name;
    }
}

TEST_F(PciSetupTest, ABarWriteSwitchesDecodingOffWhileItWritesAndChecksWhatStuck)
{
    PciTree tree("write");
    tree.function(0, 3, 0);
    tree.bar(0, 3, 0, 0, PciTree::Memory32, 0, 1 << 20);
    tree.bar(0, 3, 0, 1, PciTree::Io, 0, 0x100);
    tree.set(0, 3, 0, 0x04, 0x0003, 2);
    Served server(tree);
    PciConfigurationServer configuration;

    PciBaseAddress bar;
    ASSERT_TRUE(configuration.readBaseAddress(0, 3, 0, 0x10, true, bar, true));
    EXPECT_EQ(bar.size, 1u << 20);
    bar.address = 0xD0000000;
    server->writes.clear();
    ASSERT_TRUE(configuration.writeBaseAddress(0, 3, 0, 0x10, bar));
    const std::vector<PciTreeServer::Write> expected = {
        {0, 3, 0, 0x04, 0x0001, 2}, {0, 3, 0, 0x10, 0xD0000000u, 4}, {0, 3, 0, 0x04, 0x0003, 2}};
    EXPECT_EQ(server->writes, expected);

    // The register keeps only what its size allows: the write did not stick.
    bar.address = 0xD0080000;
    EXPECT_FALSE(configuration.writeBaseAddress(0, 3, 0, 0x10, bar));
    EXPECT_EQ(tree.get(0, 3, 0, 0x04, 2), 3u) << "the command register is restored";
    bar.address = 0xD0000008;
    server->writes.clear();
    EXPECT_FALSE(configuration.writeBaseAddress(0, 3, 0, 0x10, bar)) << "not a multiple of 16";
    EXPECT_TRUE(server->writes.empty());

    PciBaseAddress port;
    ASSERT_TRUE(configuration.readBaseAddress(0, 3, 0, 0x14, true, port, true));
    port.address = 0x3002;
    EXPECT_FALSE(configuration.writeBaseAddress(0, 3, 0, 0x14, port)) << "not a multiple of 4";
    port.address = 0x3000;
    EXPECT_TRUE(configuration.writeBaseAddress(0, 3, 0, 0x14, port));
    EXPECT_EQ(tree.get(0, 3, 0, 0x14, 4), 0x3001u);

    tree.powerManagement(0, 3, 0, 2, false);
    tree.set(0, 3, 0, 0x44, 0x8102, 2);
    configuration.setPowerManagementState(0, 3, 0, 0x40, 0);
    EXPECT_EQ(tree.get(0, 3, 0, 0x44, 2), 0x8100u) << "only the state bits change";
    EXPECT_EQ(configuration.getPowerManagementState(0, 3, 0, 0x40), 0);
}

TEST_F(PciSetupTest, BridgesAreFoundByTheBusesBelowThem)
{
    PciTree tree("bridges");
    bridgePath(tree);
    tree.bridge(0, 4, 0, 3, 5, true);
    tree.bridge(0, 4, 2, 6, 6);
    Served server(tree);
    PciConfigurationServer configuration;
    const struct {
        int target, searched;
        bool found;
        int device, function, secondary;
    } cases[] = {
        {2, 0, true, 1, 0, 1}, {2, 1, true, 0, 0, 2}, {4, 0, true, 4, 0, 3},
        {6, 0, true, 4, 2, 6}, {7, 0, false, 0, 0, 0}, {2, 2, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t device = 0, function = 0, secondary = 0;
        ASSERT_EQ(configuration.findPciToPciBridgeDevice(c.target, c.searched, device, function, secondary), c.found)
            << c.target << " on " << c.searched;
        if (c.found) {
            EXPECT_EQ(std::make_tuple(int(device), int(function), int(secondary)),
                      std::make_tuple(c.device, c.function, c.secondary))
                << c.target << " on " << c.searched;
        }
    }
    // A window whose upper halves are in use.
    tree.set(0, 1, 0, 0x1C, 0x31, 1);
    tree.set(0, 1, 0, 0x30, 0x0001, 2);
    EXPECT_EQ(configuration.getFullIOAddress(0, 1, 0, 0x1C, 0x30, 0), 0x13000u);
    tree.set(0, 1, 0, 0x24, 0x1231, 2);
    tree.set(0, 1, 0, 0x28, 0x2, 4);
    EXPECT_EQ(configuration.getFullMemoryAddress(0, 1, 0, 0x24, 0x28, 0), 0x212300000ull);
    EXPECT_EQ(configuration.getFullMemoryAddress(0, 1, 0, 0x24, 0, 0xFFFFF), 0x123FFFFFull);
}

// ---- the driver's device ----

class PciDriverTest : public DiskTest::DiskFixture {
protected:
    void TearDown() override
    {
        PciServer::destroy();
        Tovra::Platform::Machine::reset();
        DiskFixture::TearDown();
    }
    void install(const std::string& folder)
    {
        Tovra::Platform::Machine machine;
        if (!folder.empty())
            machine.setPciDevices(folder);
        Tovra::Platform::Machine::install(machine);
        PciServer::destroy();
    }
};

std::vector<std::tuple<int, int, int>> walk(PciEnumerator enumerator)
{
    std::vector<std::tuple<int, int, int>> found;
    std::uint8_t b = 0, d = 0, f = 0;
    while (enumerator.next(b, d, f))
        found.emplace_back(b, d, f);
    return found;
}

TEST_F(PciDriverTest, TheDriverReadsTheFunctionsOfTheFolder)
{
    PciTree tree("driver");
    tree.function(0, 0, 0);
    tree.function(0, 2, 0, 0x80);
    tree.function(0, 2, 3);
    tree.function(0, 5, 1);    // no function 0: the device is absent
    tree.function(3, 1, 0);
    tree.bar(3, 1, 0, 0, PciTree::Memory32, 0xFE000000, 1 << 20);
    fs::create_directories(tree.root() / "0001:07:00.0");    // another domain
    install(tree.root().string());

    PciServer* server = PciServer::make();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(PciServer::make(), server) << "the first answer holds for the run";
    EXPECT_EQ(server->getBusCount(), 4);
    EXPECT_EQ(walk(PciEnumerator(*server)),
              (std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {0, 2, 0}, {0, 2, 3}, {3, 1, 0}}));
    EXPECT_EQ(server->readConfigWord(3, 1, 0, 0x02), 0x1000);
    EXPECT_EQ(server->readConfigDword(3, 1, 0, 0x10), 0xFE000000u);
    EXPECT_EQ(server->readConfigByte(3, 1, 0, 0x0E), 0);
    EXPECT_EQ(server->readConfigDword(3, 1, 0, 0x100), 0xFFFFFFFFu) << "past the configuration file";
    EXPECT_EQ(server->readConfigWord(9, 0, 0, 0x00), 0xFFFF);
}

TEST_F(PciDriverTest, WithoutTheDriverOrWithoutBusesThereIsNoServer)
{
    PciTree empty("empty");
    for (const std::string& folder : {std::string(), empty.root().string()}) {
        install(folder);
        EXPECT_EQ(PciServer::make(), nullptr) << folder;
        PciConfigurationServer configuration;
        EXPECT_FALSE(configuration.hasServer());
        EXPECT_EQ(configuration.allocateDeviceMemory(0, 0x1000), 0u);
        EXPECT_FALSE(configuration.setupPciEntryForUse(0, 0, 0, true, 1));
    }
}

std::string runText(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

TEST_F(PciDriverTest, TheWalkOverThisMachinesSysfsFindsWhatLspciLists)
{
    if (runText("command -v lspci").empty())
        GTEST_SKIP() << "lspci (pciutils) is needed";
    const std::string sysfs = Tovra::Platform::Machine::host().pciDevices();
    if (sysfs.empty())
        GTEST_SKIP() << "this machine has no PCI devices in sysfs";
    install(sysfs);
    PciServer* server = PciServer::make();
    ASSERT_NE(server, nullptr);

    // "bb:dd.f cccc: vvvv:dddd" of domain 0, as lspci -n -D prints them.
    std::set<std::string> walked;
    for (const auto& [b, d, f] : walk(PciEnumerator(*server))) {
        const auto bus = static_cast<std::uint8_t>(b), device = static_cast<std::uint8_t>(d),
                   function = static_cast<std::uint8_t>(f);
        char line[64];
        std::snprintf(line, sizeof line, "%02x:%02x.%x %04x: %04x:%04x", b, d, f,
                      server->readConfigWord(bus, device, function, 0x0A),
                      server->readConfigWord(bus, device, function, 0x00),
                      server->readConfigWord(bus, device, function, 0x02));
        walked.insert(line);
    }
    std::set<std::string> listed;
    std::istringstream lines(runText("lspci -n -D"));
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "0000:") != 0)
            continue;
        line = line.substr(5);
        listed.insert(line.substr(0, line.find(" (")));
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(walked, listed);
}

} // namespace
