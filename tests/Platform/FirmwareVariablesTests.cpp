// Firmware variables of the machine's firmware folder, read back by
// efibootmgr through EFIVARFS_PATH; a machine without the folder is a BIOS
// machine.
#include "Platform/FirmwareVariables.h"

#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/Machine.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using Tovra::Platform::Machine;

namespace {

// The calls take the GUID in braces and upper case; the file names below carry it in lower case
// without braces.
const char16_t* const kGlobal = u"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";

// Gives each test a machine whose firmware folder is a new, empty temporary directory. The
// installed machine is global state, so TearDown resets it before the directory is removed.
class FirmwareVariables : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-efivars-XXXXXX";
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its folder.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Machine machine;
        machine.setFirmwareVariables(dir_);
        Machine::install(machine);
    }
    void TearDown() override
    {
        Machine::reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

} // namespace

TEST_F(FirmwareVariables, WritesReadsAndDeletesInEfivarfsLayout)
{
    const std::uint8_t order[] = {1, 0, 0, 0};
    ASSERT_TRUE(SetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, order, sizeof order));
    const std::string path = file("BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    // The file holds four attribute bytes and then the value, 4 + 4 = 8 bytes. The length is
    // passed explicitly because the text contains zero bytes and would otherwise end at the first
    // one.
    EXPECT_EQ(TestSupport::fileContent(path), std::string("\x07\0\0\0\x01\0\0\0", 8));
    // No file with the .new suffix may stay beside the variable once the write is done.
    EXPECT_NE(::access((path + ".new").c_str(), F_OK), 0);

    std::uint8_t buffer[8] = {};
    // The result counts the value alone: the 8-byte file gives 4, without the attributes.
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::memcmp(buffer, order, 4), 0);
    // A nonzero error is planted so that a call which leaves the last error unchanged is noticed.
    SetLastError(5);
    // A buffer of 3 bytes for a 4-byte value gives 0, not the needed size as
    // GetSystemFirmwareTable does.
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, buffer, 3), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"Timeout", kGlobal, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    // An empty variable reads as 0 bytes without an error.
    std::FILE* empty = std::fopen(file("Empty-8be4df61-93ca-11d2-aa0d-00e098032b8c").c_str(), "wb");
    // Attributes only, with no value behind them.
    std::fwrite("\x07\0\0\0", 1, 4, empty);
    std::fclose(empty);
    // Returning 0 also means failure, so the caller can tell an empty variable only by the last
    // error. The call must therefore clear the 5 set here.
    SetLastError(5);
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"Empty", kGlobal, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The name becomes part of a file name, so a slash must be refused or the path would lead out
    // of the folder; a control character is refused too.
    for (const char16_t* name : {u"../x", u"a/b", u"\x7f"}) {
        EXPECT_FALSE(SetFirmwareEnvironmentVariableW(name, kGlobal, order, sizeof order));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Three malformed GUIDs: no braces, a last digit G that is not hexadecimal, and a 0 in the
    // place of the first dash, which keeps the length right.
    for (const char16_t* guid : {u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C", u"{8BE4DF61-93CA-11D2-AA0D-00E098032B8G}",
                                 u"{8BE4DF61093CA-11D2-AA0D-00E098032B8C}"}) {
        // BootOrder still exists at this point, so the GUID is the only reason to fail.
        EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"BootOrder", guid, buffer, sizeof buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }

    // A null value of size 0 deletes the variable and its file. Deleting it a second time reports
    // that it is not found.
    EXPECT_TRUE(SetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, nullptr, 0));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(SetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(FirmwareVariables, EfibootmgrReadsWhatIsWritten)
{
    if (std::system("command -v efibootmgr >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "efibootmgr missing";
    // Boot0003: active, "Test", the end of the device path only.
    const std::uint8_t option[] = {1, 0, 0, 0, 4, 0, 'T', 0, 'e', 0, 's', 0, 't', 0, 0, 0, 0x7f, 0xff, 4, 0};
    // Boot numbers are 16 bits with the low byte first, so 3, 0 is entry 0003.
    const std::uint8_t order[] = {3, 0};
    ASSERT_TRUE(SetFirmwareEnvironmentVariableW(u"Boot0003", kGlobal, option, sizeof option));
    ASSERT_TRUE(SetFirmwareEnvironmentVariableW(u"BootOrder", kGlobal, order, sizeof order));
    // The variable is set for this one command only, and its error output is merged in so that a
    // failed check below prints it.
    std::FILE* pipe = ::popen(("EFIVARFS_PATH='" + dir_ + "/' efibootmgr 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[256];
    // Reads until the pipe ends, since the output may arrive in several chunks.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    ::pclose(pipe);
    EXPECT_NE(out.find("BootOrder: 0003"), std::string::npos) << out;
    // The star marks an active entry, which comes from the first attribute byte of the option.
    EXPECT_NE(out.find("Boot0003* Test"), std::string::npos) << out;
}

TEST(FirmwareVariablesAbsent, AMachineWithoutFirmwareIsABiosMachine)
{
    // A default machine has no firmware folder. Both calls then fail as an unsupported function,
    // not as a missing variable, and the state after reset below behaves the same.
    Machine::install(Machine());
    std::uint8_t buffer[4];
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"Timeout", kGlobal, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(SetFirmwareEnvironmentVariableW(u"Timeout", kGlobal, buffer, sizeof buffer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    Machine::reset();
    EXPECT_EQ(GetFirmwareEnvironmentVariableW(u"Timeout", kGlobal, buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    // Both calls are found in kernel32.dll.
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    // The lookup by name must give the very functions that are linked directly, so callers using
    // either way get the same behaviour.
    EXPECT_EQ(GetProcAddress(kernel32, "GetFirmwareEnvironmentVariableW"),
              reinterpret_cast<FARPROC>(&GetFirmwareEnvironmentVariableW));
    EXPECT_EQ(GetProcAddress(kernel32, "SetFirmwareEnvironmentVariableW"),
              reinterpret_cast<FARPROC>(&SetFirmwareEnvironmentVariableW));
}
