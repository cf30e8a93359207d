#include "Core/Reports/CrashReporter.h"

#include "ReportsTestSupport.h"

#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

using namespace Tovra::Core;
using ReportsTest::crlfLines;
using ReportsTest::CurrentDirectory;
using ReportsTest::readFile;
using ReportsTest::TempDir;

namespace {

constexpr int kCrashExit = 255; // 0xFFFFFFFF as a Linux exit status

void accessViolation()
{
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(16)) = 1;
}

volatile bool g_deeper = true;

int recurse(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (!g_deeper)
        return block[0];
    return recurse(depth + 1) + block[0];
}

void stackOverflow()
{
    recurse(0);
}

void illegalInstruction()
{
    __builtin_trap();
}

void fatalException()
{
    raiseFatalException(0xE0424F4Fu);
}

void crashInstalled(const std::filesystem::path& dir, void (*crash)())
{
    std::filesystem::current_path(dir);
    installCrashHandler("Crash Header", "CrashTest", "12.0");
    crash();
}

struct CrashCase {
    const char* name;
    void (*crash)();
    const char* codeLine;
};

void PrintTo(const CrashCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrashReports : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashReports, AppendOneReportAndEndTheProcess)
{
    const CrashCase& c = GetParam();
    if (std::string(c.name) == "StackOverflow") {
        rlimit limit {};
        if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            GTEST_SKIP() << "no stack limit";
    }
    TempDir dir;
    EXPECT_EXIT(crashInstalled(dir.path(), c.crash), testing::ExitedWithCode(kCrashExit), c.codeLine);

    const std::vector<std::string> lines = crlfLines(readFile(dir.file("KWERROR.TXT")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Crash Header)")))
        << lines[0];
    EXPECT_EQ(lines[1], c.codeLine);
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(lines[2], std::filesystem::canonical(dir.path()).string() + " - " + executable + " 12.0");
    // Frames, each followed by the lines of the variables its debug
    // information shows (the C library's, where its debug information is
    // installed); together at most 20 before the cut, but for the variables
    // of the last frame.
    std::size_t frames = 0;
    std::size_t entries = 0;
    std::size_t first = 3;
    if (lines.size() > first && lines[first].rfind("Local variables: none", 0) == 0)
        ++first;   // a build with line tables only
    // A variable held in a register leaves only "@<register>" in front of
    // the next line.
    const std::regex frameLine(R"((@\d+)*((.+#\d+:.+)|(.+!.+\+0x[0-9A-F]+)|(0x[0-9A-F]+( in .+)?)))");
    const std::regex variableLine(R"((@\d+)*    .+ = .*)");
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (lines[i] == "  ....") {
            EXPECT_GE(entries, 20u);
            EXPECT_EQ(i + 1, lines.size()) << "the cut ends the dump";
            break;
        }
        ++entries;
        if (std::regex_match(lines[i], variableLine))
            continue;
        EXPECT_LT(entries, 21u) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i], frameLine)) << lines[i];
        ++frames;
    }
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, 20u);
    // The dump: an ELF core of the crashed process.
    const std::string dump = readFile(dir.file("KWERROR.DMP"));
    ASSERT_GE(dump.size(), 64u);
    EXPECT_EQ(dump.substr(0, 4), "\x7F" "ELF");
    EXPECT_EQ(static_cast<unsigned char>(dump[16]), 4u) << "ET_CORE";
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashReports,
                         testing::Values(CrashCase{"AccessViolation", accessViolation, "0xC0000005"},
                                         CrashCase{"IllegalInstruction", illegalInstruction, "0xC000001D"},
                                         CrashCase{"StackOverflow", stackOverflow, "0xC00000FD"},
                                         CrashCase{"FatalException", fatalException, "0xE0424F4F"}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(CrashReporter, EachRunAppendsItsReport)
{
    TempDir dir;
    EXPECT_EXIT(crashInstalled(dir.path(), accessViolation), testing::ExitedWithCode(kCrashExit), "");
    EXPECT_EXIT(crashInstalled(dir.path(), fatalException), testing::ExitedWithCode(kCrashExit), "");
    const std::string text = readFile(dir.file("KWERROR.TXT"));
    const std::vector<std::string> lines = crlfLines(text);
    std::vector<std::string> codes;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i - 1].find("Crash Header") != std::string::npos)
            codes.push_back(lines[i]);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"0xC0000005", "0xE0424F4F"}));
}

TEST(CrashReporter, InactiveFilterContinuesTheSearchAndWritesNothing)
{
    TempDir dir;
    CurrentDirectory here(dir.path());
    EXCEPTION_RECORD record {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    CONTEXT context {};
    EXCEPTION_POINTERS pointers{&record, &context};
    EXPECT_EQ(crashFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

LONG previousFilter(EXCEPTION_POINTERS* pointers)
{
    // The exit code tells the parent which filter answered.
    _exit(pointers != nullptr && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? 7 : 8);
}

// With no application name the reporter stays out and the filter that was
// installed before answers; installing twice keeps that filter.
void crashWithPrevious(const std::filesystem::path& dir, int installs)
{
    std::filesystem::current_path(dir);
    SetUnhandledExceptionFilter(previousFilter);
    for (int i = 0; i < installs; ++i) {
        LPTOP_LEVEL_EXCEPTION_FILTER before = installCrashHandler("Header", nullptr, "12.0");
        if (before != (i == 0 ? previousFilter : crashFilter))
            _exit(9);
    }
    accessViolation();
}

TEST(CrashReporter, WithoutApplicationNameThePreviousFilterAnswers)
{
    for (int installs : {1, 2}) {
        TempDir dir;
        EXPECT_EXIT(crashWithPrevious(dir.path(), installs), testing::ExitedWithCode(7), "")
            << installs << " installs";
        EXPECT_FALSE(std::filesystem::exists(dir.file("KWERROR.TXT")));
    }
}

// The fault-reporting service answers "debugger" first: the debugger that
// cannot be started sends the fault to the service again, whose second
// answer lets the report be saved; the clipboard's calls are made in order
// (this system's kernel32 gives no global memory, so nothing is put on it).
int g_reports = 0;

DWORD reportFaultDouble(EXCEPTION_POINTERS* pointers, DWORD options)
{
    std::fprintf(stderr, "ReportFault %u code 0x%X options %u\n", ++g_reports,
                 pointers != nullptr ? pointers->ExceptionRecord->ExceptionCode : 0u, options);
    return g_reports == 1 ? 6 : 0;
}

BOOL openClipboardDouble(void* owner)
{
    std::fprintf(stderr, "OpenClipboard %s\n", owner == nullptr ? "no owner" : "owner");
    return TRUE;
}

BOOL emptyClipboardDouble()
{
    std::fprintf(stderr, "EmptyClipboard\n");
    return TRUE;
}

HANDLE setClipboardDataDouble(UINT, HANDLE)
{
    std::fprintf(stderr, "SetClipboardData\n");
    return nullptr;
}

BOOL closeClipboardDouble()
{
    std::fprintf(stderr, "CloseClipboard\n");
    return TRUE;
}

template <typename F>
FARPROC entry(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

void crashWithServices(const std::filesystem::path& dir)
{
    Tovra::Platform::LibraryExports faultrep;
    faultrep.byName["ReportFault"] = entry(&reportFaultDouble);
    Tovra::Platform::installLibrary("faultrep.dll", faultrep);
    Tovra::Platform::LibraryExports user32;
    user32.byName = {{"OpenClipboard", entry(&openClipboardDouble)},
                     {"EmptyClipboard", entry(&emptyClipboardDouble)},
                     {"SetClipboardData", entry(&setClipboardDataDouble)},
                     {"CloseClipboard", entry(&closeClipboardDouble)}};
    Tovra::Platform::installLibrary("USER32.DLL", user32);
    ::setenv("PATH", dir.c_str(), 1);   // no debugger to start
    crashInstalled(dir, accessViolation);
}

TEST(CrashReporter, TheServiceIsAskedAgainWhenNoDebuggerStartsAndTheClipboardIsOpened)
{
    TempDir dir;
    EXPECT_EXIT(crashWithServices(dir.path()), testing::ExitedWithCode(kCrashExit),
                "ReportFault 1 code 0xC0000005 options 0\nReportFault 2 code 0xC0000005 options 0\n"
                "OpenClipboard no owner\nEmptyClipboard\nCloseClipboard\n$");
    EXPECT_NE(readFile(dir.file("KWERROR.TXT")).find("0xC0000005\r\n"), std::string::npos);
}

// "vsjitdebugger.exe -p <process id>": true only when it ends with 0.
TEST(CrashReporter, TheJustInTimeDebuggerIsStartedWithTheProcessId)
{
    TempDir dir;
    const char* savedPath = std::getenv("PATH");
    const std::string oldPath = savedPath != nullptr ? savedPath : "";
    ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    const std::string debugger = dir.file("vsjitdebugger.exe");
    for (const int exitCode : {0, 3}) {
        ReportsTest::writeFile(debugger, "#!/bin/sh\necho \"$@\" > '" + dir.file("args") + "'\nexit "
                                             + std::to_string(exitCode) + "\n");
        ::chmod(debugger.c_str(), 0755);
        EXPECT_EQ(launchJitDebugger(), exitCode == 0) << exitCode;
        EXPECT_EQ(readFile(dir.file("args")), "-p " + std::to_string(::getpid()) + "\n");
    }
    std::filesystem::remove(debugger);
    EXPECT_FALSE(launchJitDebugger()) << "none to start";
    ::setenv("PATH", oldPath.c_str(), 1);
}

// A dump without a crash: of the calling thread's own state, on a thread of
// its own or not; a null name is "KWERROR.DMP".
TEST(CrashReporter, DumpsAreWrittenWithoutACrash)
{
    TempDir dir;
    CurrentDirectory here(dir.path());
    writeCrashDumpOnFreshThread(L"FRESH.DMP", nullptr);
    writeCrashDump(nullptr, nullptr);
    for (const char* name : {"FRESH.DMP", "KWERROR.DMP"}) {
        const std::string dump = readFile(dir.file(name));
        ASSERT_GE(dump.size(), 64u) << name;
        EXPECT_EQ(dump.substr(0, 4), "\x7F" "ELF") << name;
        EXPECT_EQ(static_cast<unsigned char>(dump[16]), 4u) << name << ": ET_CORE";
    }
    // A folder of that name cannot be created anew: nothing is written.
    std::filesystem::create_directory(dir.file("BUSY.DMP"));
    writeCrashDump(L"BUSY.DMP", nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("BUSY.DMP")));
}

TEST(CrashReporter, IdentityTextsAreReplacedTogether)
{
    static const char header[] = "H";
    static const char application[] = "A";
    static const char version[] = "V";
    const char* savedHeader = getCrashReportHeaderName();
    const char* savedApplication = getCrashReportApplicationName();
    const char* savedVersion = getCrashReportVersionText();
    setCrashReportIdentity(header, application, version);
    EXPECT_EQ(getCrashReportHeaderName(), header);
    EXPECT_EQ(getCrashReportApplicationName(), application);
    EXPECT_EQ(getCrashReportVersionText(), version);
    setCrashReportIdentity(savedHeader, savedApplication, savedVersion);
}

} // namespace
