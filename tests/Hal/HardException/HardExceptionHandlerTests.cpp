#include "Hal/HardException/HardExceptionHandler.h"

#include "Core/AbortServer.h"
#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tovra::Hal::XProcessorExceptionWin32;

// Reports the fault it is handed on the standard error stream and ends the
// process with code 3.
class ReportingAbortServer : public Tovra::Core::AbortServer {
public:
    void abortFault(const Tovra::Core::GeneralException& e) override
    {
        std::ostringstream text;
        e.describe(text);
        const auto* fault = dynamic_cast<const XProcessorExceptionWin32*>(&e);
        std::fprintf(stderr, "abort server: %s\n", fault ? "processor fault" : "other");
        std::fprintf(stderr, "%s", text.str().c_str());
        std::fflush(stderr);
        _exit(3);
    }
    std::ostream& getOutputStream() override { return std::cerr; }
};

// Where the children's faults leave their dumps ("tovra64.dmp" without
// DUMPNAME): one folder per test process, named to its children (a
// threadsafe death test runs the program again) through the environment.
std::string faultFolder()
{
    constexpr const char* kVariable = "TOVRA_TEST_FAULT_FOLDER";
    if (const char* named = std::getenv(kVariable))
        return named;
    const std::string path = ::testing::TempDir() + "tovra-fault-" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    setenv(kVariable, path.c_str(), 1);
    return path;
}

void inFaultFolder()
{
    unsetenv("DUMPNAME");
    unsetenv("DUMPTYPE");
    if (chdir(faultFolder().c_str()) != 0)
        _exit(9);
}

// An ELF core file: the header's type is ET_CORE.
bool isCoreFile(const std::string& path)
{
    unsigned char header[18] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    const std::size_t n = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    return n == sizeof header && std::memcmp(header, "\x7F" "ELF", 4) == 0 && header[16] == 4;
}

void faultInChild(int signalNumber)
{
    inFaultFolder();
    static ReportingAbortServer server;
    Tovra::Core::setAbortServer(&server);
    Tovra::Hal::installHardExceptionHandler();
    std::raise(signalNumber);
}

TEST(HardExceptionDeathTest, ARealFaultReachesTheAbortServer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    faultFolder();
    EXPECT_EXIT(faultInChild(SIGSEGV), ::testing::ExitedWithCode(3),
                "abort server: processor fault\nProcessor exception\n(.|\n)*Exception code: 0xc0000005 "
                "ACCESS_VIOLATION\n");
    EXPECT_EXIT(faultInChild(SIGFPE), ::testing::ExitedWithCode(3), "abort server: processor fault");
    EXPECT_EXIT(
        {
            inFaultFolder();
            static ReportingAbortServer server;
            Tovra::Core::setAbortServer(&server);
            Tovra::Hal::installHardExceptionHandler();
            // A page nothing may touch: a real access violation.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        },
        ::testing::ExitedWithCode(3), "Exception code: 0xc0000005 ACCESS_VIOLATION");
    // The filter wrote its dump in the current folder before the report.
    const std::string dump = faultFolder() + "/tovra64.dmp";
    EXPECT_TRUE(isCoreFile(dump));
    std::remove(dump.c_str());
    rmdir(faultFolder().c_str());
    unsetenv("TOVRA_TEST_FAULT_FOLDER");
}

TEST(HardExceptionTest, CodeNamesFromTheTableOrTheSystemText)
{
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0xC0000005u, "ACCESS_VIOLATION"},
        {0x80000001u, "GUARD_PAGE"},
        {0xC00000FDu, "STACK_OVERFLOW"},
        {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {0xC0000135u, "{Unable To Locate Component}\r\nA library the program needs was not found.\r\n"},
        {0xE0001234u, ""},   // no text anywhere
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Tovra::Hal::getExceptionCodeName(c.code), c.name) << std::hex << c.code;
}

TEST(HardExceptionTest, DelayLoadFailuresBecomeSharedLibraryExceptions)
{
    Tovra::Hal::DelayLoadInfo info{};
    info.libraryName = "vssapi.dll";
    EXCEPTION_RECORD record{};
    record.NumberParameters = 1;
    record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&info);
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};

    auto describe = [&](std::uint32_t code) -> std::string {
        record.ExceptionCode = code;
        try {
            Tovra::Hal::HardExceptionHandlerWin32::translate(code, &pointers);
        } catch (const Tovra::Core::XSharedLibraryException& e) {
            return e.getLibraryName() + "|" + e.getProcessName();
        }
        return "<none>";
    };
    EXPECT_EQ(describe(0xC06D007Eu), "vssapi.dll|");
    info.importedByName = 1;
    info.nameOrOrdinal = "CreateVssBackupComponents";
    EXPECT_EQ(describe(0xC06D007Fu), "vssapi.dll|CreateVssBackupComponents");
    info.importedByName = 0;
    info.nameOrOrdinal = reinterpret_cast<const void*>(std::uintptr_t{5});
    EXPECT_EQ(describe(0xC06D007Fu), "vssapi.dll|5");
    EXPECT_EQ(offsetof(Tovra::Hal::DelayLoadInfo, libraryName), 24u);
    EXPECT_EQ(offsetof(Tovra::Hal::DelayLoadInfo, importedByName), 32u);
    EXPECT_EQ(offsetof(Tovra::Hal::DelayLoadInfo, nameOrOrdinal), 40u);
}

void translateCustomerCode()
{
    inFaultFolder();
    static ReportingAbortServer server;
    Tovra::Core::setAbortServer(&server);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xE06D007Eu;   // bit 29 set
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    Tovra::Hal::HardExceptionHandlerWin32::translate(record.ExceptionCode, &pointers);
}

TEST(HardExceptionDeathTest, ACustomerCodeIsAProcessorFault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    faultFolder();
    EXPECT_EXIT(translateCustomerCode(), ::testing::ExitedWithCode(3), "abort server: processor fault");
    std::remove((faultFolder() + "/tovra64.dmp").c_str());
    rmdir(faultFolder().c_str());
    unsetenv("TOVRA_TEST_FAULT_FOLDER");
}

// A minidump writer standing in for "dbghelp.dll": records the type asked for.
int g_dumpType = -1;
int g_dumps = 0;

BOOL recordingWriter(HANDLE, DWORD, HANDLE file, Tovra::Hal::MINIDUMP_TYPE type,
                     Tovra::Hal::MINIDUMP_EXCEPTION_INFORMATION* exception, void*, void*)
{
    g_dumpType = type;
    ++g_dumps;
    return file != nullptr && exception != nullptr && exception->ExceptionPointers != nullptr;
}

class MiniDumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One name per process: tests running at once never share a dump.
        dumpName_ = ::testing::TempDir() + "tovra-test-" + std::to_string(getpid()) + ".dmp";
        setenv("DUMPNAME", dumpName_.c_str(), 1);
        unsetenv("DUMPTYPE");
        g_dumps = 0;
        g_dumpType = -1;
    }
    void TearDown() override
    {
        Tovra::Platform::removeLibrary("dbghelp.dll");
        unsetenv("DUMPNAME");
        unsetenv("DUMPTYPE");
        std::remove(dumpName_.c_str());
    }
    std::string dumpName_;
};

TEST_F(MiniDumpTest, TheSystemsDebugHelpLibraryWritesACoreFile)
{
    Tovra::Hal::writeMiniDump(nullptr, true);
    EXPECT_TRUE(isCoreFile(dumpName_));
}

TEST_F(MiniDumpTest, DumpTypeFollowsTheDefaultAndTheEnvironment)
{
    Tovra::Platform::LibraryExports exports;
    exports.byName["MiniDumpWriteDump"] = reinterpret_cast<FARPROC>(&recordingWriter);
    Tovra::Platform::installLibrary("dbghelp.dll", exports);

    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000005u;
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    struct Case {
        const char* dumpType;   // null: unset
        bool fullByDefault;
        int expected;
    };
    const Case cases[] = {
        {nullptr, true, 2}, {nullptr, false, 0}, {"full", false, 2}, {"Normal", true, 0}, {"tiny", true, 2},
    };
    for (const Case& c : cases) {
        if (c.dumpType)
            setenv("DUMPTYPE", c.dumpType, 1);
        else
            unsetenv("DUMPTYPE");
        g_dumpType = -1;
        Tovra::Hal::writeMiniDump(&pointers, c.fullByDefault);
        EXPECT_EQ(g_dumpType, c.expected) << (c.dumpType ? c.dumpType : "unset");
    }
    EXPECT_EQ(access(dumpName_.c_str(), F_OK), 0);

    // Without pointers the thread's own state is dumped, normal by default.
    g_dumpType = -1;
    unsetenv("DUMPTYPE");
    Tovra::Hal::writeMiniDump(nullptr, true);
    EXPECT_EQ(g_dumpType, 0);
}

} // namespace
