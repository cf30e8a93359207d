#include "Hal/Version/Version.h"

#include "Platform/Heap.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using Tovra::Platform::Machine;
using Tovra::Platform::WindowsProfile;
namespace Hal = Tovra::Hal;

namespace {

WindowsProfile profile(DWORD platform, DWORD major, DWORD minor, DWORD build, WORD sp, BYTE product,
                       WORD suite = 0x0100)
{
    WindowsProfile p;
    p.platformId = platform;
    p.majorVersion = major;
    p.minorVersion = minor;
    p.buildNumber = build;
    p.servicePackMajor = sp;
    p.productType = product;
    p.suiteMask = suite;
    return p;
}

void install(const WindowsProfile& p)
{
    Machine machine;
    machine.setWindows(p);
    Machine::install(machine);
}

class VersionTest : public ::testing::Test {
protected:
    void TearDown() override { Machine::reset(); }
};

// Columns: NT, NT4, 2000, XP, XPSP2, server, 2003, 2003SP1, Vista, VistaSP1,
// Longhorn, 7, 7Server.
struct VersionCase {
    const char* label;
    WindowsProfile windows;
    bool expected[13];
};

TEST_F(VersionTest, TestsAgreeWithTheReportedVersion)
{
    const VersionCase cases[] = {
        {"Windows 98", profile(1, 4, 10, 2222, 0, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"NT 4.0", profile(2, 4, 0, 1381, 6, 1), {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"2000", profile(2, 5, 0, 2195, 4, 1), {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"XP SP1", profile(2, 5, 1, 2600, 1, 1), {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"XP SP2", profile(2, 5, 1, 2600, 2, 1), {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"XP x64", profile(2, 5, 2, 3790, 0, 1), {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"Server 2003", profile(2, 5, 2, 3790, 0, 3), {1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"Server 2003 SP1", profile(2, 5, 2, 3790, 1, 3), {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"Vista", profile(2, 6, 0, 6000, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"Vista SP1", profile(2, 6, 0, 6001, 1, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
        {"Server 2008", profile(2, 6, 0, 6001, 1, 3, 0x0012), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        // Later versions pass every "at least" test, whatever their service pack.
        {"7", profile(2, 6, 1, 7600, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0}},
        {"Server 2008 R2", profile(2, 6, 1, 7600, 0, 3, 0x0010), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"8", profile(2, 6, 2, 9200, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0}},
        {"10", profile(2, 10, 0, 19045, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0}},
        {"Server 2016", profile(2, 10, 0, 14393, 0, 3, 0x0110), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"11", profile(2, 10, 0, 22631, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0}},
        // A 6.1 preview build below 7000 is not Windows 7.
        {"7 beta", profile(2, 6, 1, 6801, 0, 1), {1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
    };
    bool (*const tests[13])() = {
        Hal::isWindowsNTLike,       Hal::isAtLeastWindowsNT4,      Hal::isAtLeastWindows2000,
        Hal::isAtLeastWindowsXP,    Hal::isAtLeastWindowsXPSP2,    Hal::isWindowsServer,
        Hal::isAtLeastWindows2003,  Hal::isAtLeastWindows2003SP1,  Hal::isAtLeastWindowsVista,
        Hal::isAtLeastWindowsVistaSP1, Hal::isAtLeastWindowsLonghorn, Hal::isAtLeastWindows7,
        Hal::isAtLeastWindows7Server,
    };
    for (const VersionCase& c : cases) {
        install(c.windows);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(tests[i](), c.expected[i]) << c.label << ", test " << i;
    }
    EXPECT_TRUE(Hal::isWindows64Bit());
}

TEST_F(VersionTest, WindowsPreinstallationEnvironment)
{
    struct Case {
        const char* label;
        WindowsProfile windows;
        bool miniNtKey;
        bool expected;
    } cases[] = {
        {"key present", profile(2, 5, 1, 2600, 2, 1, 0x0100), true, true},
        {"no key, suite 0", profile(2, 5, 1, 2600, 2, 1, 0), false, true},
        {"no key, a suite", profile(2, 10, 0, 19045, 0, 1, 0x0100), false, false},
        {"before XP", profile(2, 5, 0, 2195, 4, 1, 0), true, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.windows.windowsPE = c.miniNtKey;
        install(c.windows);
        EXPECT_EQ(Hal::isWindowsPE(), c.expected);
    }
}

TEST_F(VersionTest, UnreadableVersionAnswersFalse)
{
    char dir[] = "/tmp/tovra-version-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/bad.machine";
    std::ofstream(path) << "this is not a machine description\n";
    const char* old = std::getenv("TOVRA_MACHINE");
    const std::string saved = old ? old : "";
    ::setenv("TOVRA_MACHINE", path.c_str(), 1);
    Machine::reset();
    EXPECT_FALSE(Hal::isWindowsNTLike());
    EXPECT_FALSE(Hal::isAtLeastWindows7());
    EXPECT_FALSE(Hal::isWindowsServer());
    EXPECT_FALSE(Hal::isWindowsPE());
    if (old)
        ::setenv("TOVRA_MACHINE", saved.c_str(), 1);
    else
        ::unsetenv("TOVRA_MACHINE");
    Machine::reset();
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST(PhysicalMemoryTest, FromTheMemoryStatus)
{
    char dir[] = "/tmp/tovra-meminfo-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/meminfo";
    std::ofstream(path) << "MemTotal:        8000000 kB\nMemFree:          100000 kB\n"
                           "MemAvailable:    2000000 kB\nSwapTotal:             0 kB\nSwapFree:              0 kB\n";
    // Read through kernel32.dll's extended call.
    EXPECT_EQ(Hal::getExtendedMemoryFunction(), &GlobalMemoryStatusEx);
    Tovra::Platform::setMeminfoPath(path);
    EXPECT_EQ(Hal::getTotalPhysicalMemoryInBytes(), 8000000ull * 1024);
    EXPECT_EQ(Hal::getFreePhysicalMemoryInBytes(), 2000000ull * 1024);
    Tovra::Platform::setMeminfoPath("");
    EXPECT_GT(Hal::getTotalPhysicalMemoryInBytes(), 0u);
    EXPECT_LE(Hal::getFreePhysicalMemoryInBytes(), Hal::getTotalPhysicalMemoryInBytes());
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST(ByteSwapTest, ReversesTheBytes)
{
    EXPECT_EQ(Hal::byteSwap16(0x1234), 0x3412);
    EXPECT_EQ(Hal::byteSwap32(0x01020304u), 0x04030201u);
    EXPECT_EQ(Hal::byteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(Hal::byteSwap64(Hal::byteSwap64(0xF0E1D2C3B4A59687ull)), 0xF0E1D2C3B4A59687ull);
    EXPECT_EQ(Hal::byteSwap32(0xFF000000u), 0x000000FFu);
}

} // namespace
