#include "Core/Reports/CrashReporter.h"

#include "Core/Reports/ProcessorTraceStackWin32.h"
#include "Platform/ChildProcess.h"
#include "Platform/CoreDump.h"
#include "Platform/Event.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"
#include "Platform/Thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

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

constexpr DWORD kReportFaultDebug = 6;   // the service asks for a debugger
constexpr UINT kClipboardText = 1;
using ReportFaultFunction = DWORD (*)(EXCEPTION_POINTERS* pointers, DWORD options);
using OpenClipboardFunction = BOOL (*)(void* owner);
using ClipboardFunction = BOOL (*)();
using SetClipboardDataFunction = HANDLE (*)(UINT format, HANDLE data);
using GlobalAllocFunction = HANDLE (*)(UINT flags, SIZE_T bytes);
using GlobalLockFunction = void* (*)(HANDLE memory);
using GlobalUnlockFunction = BOOL (*)(HANDLE memory);
constexpr UINT kGlobalMoveable = 0x0002;

// The fault-reporting service's answer; 0 without the service.
DWORD reportFault(EXCEPTION_POINTERS* pointers, bool& serviceFound)
{
    serviceFound = false;
    HMODULE faultrep = LoadLibraryA("faultrep.dll");
    if (faultrep == nullptr)
        return 0;
    serviceFound = true;
    DWORD result = 0;
    if (auto report = reinterpret_cast<ReportFaultFunction>(GetProcAddress(faultrep, "ReportFault")))
        result = report(pointers, 0);
    FreeLibrary(faultrep);
    return result;
}

// 1 when a debugger was started and ended with success, else 0.
int writeCrashReport(EXCEPTION_POINTERS* pointers)
{
    writeCrashDump(L"KWERROR.DMP", pointers);
    const std::string report = buildCrashReport(pointers);
    std::cerr << report << std::endl;
    for (;;) {
        bool serviceFound = false;
        if (reportFault(pointers, serviceFound) != kReportFaultDebug || !serviceFound)
            break;
        if (launchJitDebugger())
            return 1;
    }
    saveCrashReport(report);
    return 0;
}

// The report as plain text on the clipboard, each call made only when its
// function was found.
void copyToClipboard(HMODULE user32, const std::string& report)
{
    auto open = reinterpret_cast<OpenClipboardFunction>(GetProcAddress(user32, "OpenClipboard"));
    auto empty = reinterpret_cast<ClipboardFunction>(GetProcAddress(user32, "EmptyClipboard"));
    auto setData = reinterpret_cast<SetClipboardDataFunction>(GetProcAddress(user32, "SetClipboardData"));
    auto close = reinterpret_cast<ClipboardFunction>(GetProcAddress(user32, "CloseClipboard"));
    if (open == nullptr || !open(nullptr))
        return;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    auto allocate = reinterpret_cast<GlobalAllocFunction>(GetProcAddress(kernel32, "GlobalAlloc"));
    auto lock = reinterpret_cast<GlobalLockFunction>(GetProcAddress(kernel32, "GlobalLock"));
    auto unlock = reinterpret_cast<GlobalUnlockFunction>(GetProcAddress(kernel32, "GlobalUnlock"));
    HANDLE block = allocate != nullptr ? allocate(kGlobalMoveable, report.size() + 1) : nullptr;
    if (block != nullptr && lock != nullptr) {
        if (void* bytes = lock(block)) {
            std::memcpy(bytes, report.c_str(), report.size() + 1);
            if (unlock != nullptr)
                unlock(block);
        }
    }
    if (empty != nullptr)
        empty();
    if (block != nullptr && setData != nullptr)
        setData(kClipboardText, block);
    if (close != nullptr)
        close();
}

void* writeCrashDumpThread(void* argument)
{
    auto* job = static_cast<std::pair<const wchar_t*, EXCEPTION_POINTERS*>*>(argument);
    writeCrashDump(job->first, job->second);
    return nullptr;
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

void writeCrashDump(const wchar_t* fileName, EXCEPTION_POINTERS* pointers)
{
    std::string name;
    for (const wchar_t* p = fileName != nullptr ? fileName : L"KWERROR.DMP"; *p != L'\0'; ++p)
        name.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    // Created anew, without sharing; a failed dump is not reported.
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    Platform::writeCoreDump(file, true, pointers, GetCurrentThreadId());
    ::close(file);
}

void writeCrashDumpOnFreshThread(const wchar_t* fileName, EXCEPTION_POINTERS* pointers)
{
    if (pointers == nullptr) {
        // The calling thread's own state, as a continuable exception of code 1.
        ucontext_t state {};
        ::getcontext(&state);
        EXCEPTION_RECORD record {};
        record.ExceptionCode = 1;
        record.ExceptionAddress = __builtin_return_address(0);
        CONTEXT context {};
        context.SignalContext = &state;
        context.InstructionPointer = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        context.FramePointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        EXCEPTION_POINTERS own{&record, &context};
        writeCrashDumpOnFreshThread(fileName, &own);
        return;
    }
    std::pair<const wchar_t*, EXCEPTION_POINTERS*> job{fileName, pointers};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, writeCrashDumpThread, &job) != 0)
        return;
    pthread_join(thread, nullptr);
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
    HMODULE user32 = LoadLibraryA("USER32.DLL");
    if (user32 == nullptr)
        std::_Exit(kCrashExitCode);
    copyToClipboard(user32, report);
    if (IsDebuggerPresent())
        return;
    std::_Exit(kCrashExitCode);
}

bool launchJitDebugger()
{
    const std::string text = "vsjitdebugger.exe -p " + std::to_string(GetCurrentProcessId());
    std::u16string line(text.begin(), text.end());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return exitCode == 0;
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
