#include "Win32/BootPath/OsBootPath.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Tovra::Utilities::getOsBootPath;
using Tovra::Utilities::getSystemRootPath;

namespace {

void useMachine(bool windowsPE)
{
    Tovra::Platform::Machine machine;
    Tovra::Platform::WindowsProfile windows;
    windows.windowsPE = windowsPE;
    machine.setWindows(windows);
    Tovra::Platform::Machine::install(machine);
}

TEST(OsBootPathTest, WindowsPEBootsFromTheSystemDrive)
{
    useMachine(true);
    ::setenv("SYSTEMDRIVE", "X:", 1);
    EXPECT_EQ(getOsBootPath(), u"X:\\");
    ::setenv("SYSTEMDRIVE", "Y:\\", 1);
    EXPECT_EQ(getOsBootPath(), u"Y:\\");
    ::unsetenv("SYSTEMDRIVE");
    Tovra::Platform::Machine::reset();
}

TEST(OsBootPathTest, WithoutTheSetupKeysOnlyTheRootIsLeft)
{
    // The registry here holds neither the system partition nor the Windows
    // directory: no drive matches and the answer is "\" alone.
    useMachine(false);
    EXPECT_EQ(getOsBootPath(), u"\\");
    Tovra::Platform::Machine::reset();
}

TEST(OsBootPathTest, SystemRootEndsInABackslash)
{
    ::setenv("SystemRoot", "C:\\Windows", 1);
    EXPECT_EQ(getSystemRootPath(), u"C:\\Windows\\");
    ::setenv("SystemRoot", "C:\\Windows\\", 1);
    EXPECT_EQ(getSystemRootPath(), u"C:\\Windows\\");
    ::setenv("SystemRoot", "", 1);
    EXPECT_EQ(getSystemRootPath(), u"\\");
    ::unsetenv("SystemRoot");
    EXPECT_EQ(getSystemRootPath(), u"\\");
}

} // namespace
