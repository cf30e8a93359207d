#include "Utilities/SystemInfo/OsVersionString.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Tovra::Platform::Machine;
using Tovra::Platform::WindowsProfile;

WindowsProfile profile(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* servicePack, WORD spMajor,
                       BYTE product, WORD suite)
{
    WindowsProfile p;
    p.platformId = platform;
    p.majorVersion = major;
    p.minorVersion = minor;
    p.buildNumber = build;
    p.servicePack = servicePack;
    p.servicePackMajor = spMajor;
    p.productType = product;
    p.suiteMask = suite;
    return p;
}

TEST(OsVersionStringTest, NamesTheVersionAndEdition)
{
    struct Case {
        const char* what;
        WindowsProfile windows;
        const char* text;
    } cases[] = {
        {"XP Professional", profile(2, 5, 1, 2600, "Service Pack 3", 3, 1, 0x0100),
         "Microsoft Windows XP Professional Service Pack 3 (Build 2600)"},
        {"XP Home", profile(2, 5, 1, 2600, "Service Pack 2", 2, 1, 0x0300),
         "Microsoft Windows XP Home Edition Service Pack 2 (Build 2600)"},
        {"2000", profile(2, 5, 0, 2195, "Service Pack 4", 4, 1, 0),
         "Microsoft Windows 2000 Professional Service Pack 4 (Build 2195)"},
        {"2000 Advanced Server", profile(2, 5, 0, 2195, "", 0, 3, 0x0002),
         "Microsoft Windows 2000 Enterprise Server  (Build 2195)"},
        {"Server 2003 Enterprise", profile(2, 5, 2, 3790, "Service Pack 1", 1, 3, 0x0002),
         "Microsoft Windows .NET Enterprise Server Service Pack 1 (Build 3790)"},
        {"Server 2003 Datacenter", profile(2, 5, 2, 3790, "Service Pack 2", 2, 3, 0x0082),
         "Microsoft Windows .NET DataCenter Server Service Pack 2 (Build 3790)"},
        {"Server 2003 Web", profile(2, 5, 2, 3790, "", 0, 3, 0x0400), "Microsoft Windows .NET Web Server  (Build 3790)"},
        {"blade with another bit", profile(2, 5, 2, 3790, "", 0, 3, 0x0410), "Microsoft Windows .NET Server  (Build 3790)"},
        {"XP x64", profile(2, 5, 2, 3790, "Service Pack 2", 2, 1, 0x0100), "Professional Service Pack 2 (Build 3790)"},
        {"NT 4.0 SP6 Enterprise", profile(2, 4, 0, 1381, "Service Pack 6", 6, 3, 0x0002),
         "Microsoft Windows NT Advanced Server version 4.0 Service Pack 6 (Build 1381)"},
        {"7", profile(2, 6, 1, 7601, "Service Pack 1", 1, 1, 0x0100), "Professional Service Pack 1 (Build 7601)"},
        {"Server 2008 R2 domain controller", profile(2, 6, 1, 7601, "Service Pack 1", 1, 2, 0x0110),
         "Service Pack 1 (Build 7601)"},
        {"build above 65535", profile(2, 10, 0, 70000, "", 0, 1, 0x0100), "Professional  (Build 4464)"},
        {"95 OSR2", profile(1, 4, 0, 950, " B", 0, 0, 0), "Microsoft Windows 95 OSR2 "},
        {"95", profile(1, 4, 0, 950, "", 0, 0, 0), "Microsoft Windows 95 "},
        {"98 SE", profile(1, 4, 10, 2222, " A ", 0, 0, 0), "Microsoft Windows 98 SE "},
        {"98", profile(1, 4, 10, 1998, " ", 0, 0, 0), "Microsoft Windows 98 "},
        {"Millennium", profile(1, 4, 90, 3000, " ", 0, 0, 0), "Microsoft Windows Millennium Edition "},
        {"unnamed 9x", profile(1, 4, 3, 1, "", 0, 0, 0), ""},
        {"Win32s", profile(0, 3, 10, 1, "", 0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.setWindows(c.windows);
        Machine::install(machine);
        EXPECT_EQ(Tovra::Utilities::getOsVersionString(), c.text) << c.what;
    }
    Machine::reset();
}

// NT 4.0 before Service Pack 6 has only the plain record: the edition comes
// from the product type in the registry.
TEST(OsVersionStringTest, WithThePlainRecordTheEditionComesFromTheRegistry)
{
    struct Case {
        BYTE product;
        const char* text;
    } cases[] = {
        {1, "Microsoft Windows NT Professional version 4.0 Service Pack 3 (Build 1381)"},
        {2, "Microsoft Windows NT Server version 4.0 Service Pack 3 (Build 1381)"},
        {3, "Microsoft Windows NT Advanced Server version 4.0 Service Pack 3 (Build 1381)"},
    };
    for (const Case& c : cases) {
        Machine machine;
        machine.setWindows(profile(2, 4, 0, 1381, "Service Pack 3", 3, c.product, 0x0002));
        Machine::install(machine);
        EXPECT_EQ(Tovra::Utilities::getOsVersionString(), c.text) << int(c.product);
    }
    Machine::reset();
}

TEST(OsVersionStringTest, AVersionThatCannotBeReadIsUnknown)
{
    const char* old = std::getenv("TOVRA_MACHINE");
    const std::string saved = old ? old : "";
    ::setenv("TOVRA_MACHINE", "/nonexistent/tovra-machine.txt", 1);
    Machine::reset();
    EXPECT_EQ(Tovra::Utilities::getOsVersionString(), "Unknown OS");
    if (old)
        ::setenv("TOVRA_MACHINE", saved.c_str(), 1);
    else
        ::unsetenv("TOVRA_MACHINE");
    Machine::reset();
}

} // namespace
