#include "Core/Reports/CrashReporter.h"

#include "Core/Reports/ProcessorTraceStackWin32.h"
#include "Platform/Thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace Tovra::Core {

namespace {

const char* g_headerName = nullptr;
const char* g_applicationName = nullptr;
const char* g_versionText = nullptr;

// The previous filter starts as the not-installed mark (all bits set).
const std::uintptr_t kNotInstalled = ~std::uintptr_t{0};
std::atomic<std::uintptr_t> g_previous{kNotInstalled};
std::atomic<bool> g_handling{false};

constexpr const char* kReportFile = "KWERROR.TXT";
constexpr int kCrashExitCode = static_cast<int>(0xFFFFFFFFu);

void appendHex(std::string& out, std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    out += text;
}

// 1 when a debugger was started and ended with success, else 0. Without a
// fault-reporting service the report is saved and the process ends.
int writeCrashReport(EXCEPTION_POINTERS* pointers)
{
    writeCrashDump(L"KWERROR.DMP", pointers);
    const std::string report = buildCrashReport(pointers);
    std::cerr << report << std::endl;
    saveCrashReport(report);
}

void* writeCrashReportThread(void* pointers)
{
    const int result = writeCrashReport(static_cast<EXCEPTION_POINTERS*>(pointers));
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

// A stack overflow leaves no room on the faulting stack: the report is
// written on a new thread while the faulting one waits.
int takeCrash(EXCEPTION_POINTERS* pointers)
{
    const bool overflow = pointers != nullptr && pointers->ExceptionRecord != nullptr
                          && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
    if (!overflow)
        return writeCrashReport(pointers);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, writeCrashReportThread, pointers) != 0)
        return 0;
    void* result = nullptr;
    pthread_join(thread, &result);
    return static_cast<int>(reinterpret_cast<std::intptr_t>(result));
}

} // namespace

void setCrashReportIdentity(const char* headerName, const char* applicationName, const char* versionText)
{
    g_headerName = headerName;
    g_applicationName = applicationName;
    g_versionText = versionText;
}

const char* getCrashReportHeaderName()
{
    return g_headerName;
}

const char* getCrashReportApplicationName()
{
    return g_applicationName;
}

const char* getCrashReportVersionText()
{
    return g_versionText;
}

LPTOP_LEVEL_EXCEPTION_FILTER installCrashHandler(const char* headerName, const char* applicationName,
                                                 const char* versionText)
{
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(crashFilter);
    if (before != crashFilter)
        g_previous.store(reinterpret_cast<std::uintptr_t>(before));
    setCrashReportIdentity(headerName, applicationName, versionText);
    return before;
}

LONG crashFilter(EXCEPTION_POINTERS* pointers)
{
    const std::uintptr_t previous = g_previous.load();
    if (previous == kNotInstalled)
        return EXCEPTION_CONTINUE_SEARCH;
    if (g_applicationName != nullptr && !g_handling.exchange(true)) {
        if (takeCrash(pointers) == 1) {
            while (!IsDebuggerPresent())
                Sleep(100);
        }
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (previous != 0)
        return reinterpret_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(previous)(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string buildCrashReport(const EXCEPTION_POINTERS* pointers)
{
    std::string report;
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    report += date;
    report += ' ';
    if (g_headerName != nullptr)
        report += g_headerName;
    report += "\r\n";

    const DWORD code = pointers != nullptr && pointers->ExceptionRecord != nullptr
                           ? pointers->ExceptionRecord->ExceptionCode
                           : 0;
    appendHex(report, code);
    report += "\r\n";
    CONTEXT context {};
    if (pointers != nullptr && pointers->ContextRecord != nullptr)
        context = *pointers->ContextRecord;
    else
        context.InstructionPointer = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    buildStackDump(context, report);
    return report;
}

void writeCrashDump(const wchar_t*, EXCEPTION_POINTERS*)
{
}

void saveCrashReport(const std::string& report)
{
    const int file = ::open(kReportFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file >= 0) {
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = ::write(file, report.data() + written, report.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::close(file);
    }
    // No clipboard to copy the report to; the process ends here.
    std::_Exit(kCrashExitCode);
}

bool launchJitDebugger()
{
    return false;
}

void raiseFatalException(std::uint32_t code)
{
    EXCEPTION_RECORD record {};
    record.ExceptionCode = code;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = __builtin_return_address(0);
    CONTEXT context {};
    EXCEPTION_POINTERS pointers{&record, &context};
    crashFilter(&pointers);
    // Nobody took the exception, and it cannot be continued.
    std::_Exit(static_cast<int>(code));
}

void breakWithCrashReport(const std::string* report)
{
    if (report != nullptr)
        saveCrashReport(*report);
    ::raise(SIGTRAP);
}

} // namespace Tovra::Core
