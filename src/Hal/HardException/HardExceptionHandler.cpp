#include "Hal/HardException/HardExceptionHandler.h"

#include "Core/AbortServer.h"
#include "Core/Minidump.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Hal/Version/Version.h"
#include "Platform/File.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"
#include "Platform/Thread.h"
#include "Platform/VolumeNames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

namespace Tovra::Hal {

namespace {

HardExceptionHandlerWin32* g_installed = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
bool g_faultInProgress = false;
char g_codeText[512];

constexpr std::uint32_t kDelayLoadFacility = 0x6D;

bool isDelayLoadCode(std::uint32_t code, std::uint32_t low)
{
    return (code & 0x20000000u) == 0 && ((code >> 16) & 0x0FFFu) == kDelayLoadFacility && (code & 0xFFFFu) == low;
}

std::string hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

bool equalsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20))
            return false;
    return *a == *b;
}


// Hands the fault to the abort server; returns only if the server does.
void abortWithFault(EXCEPTION_POINTERS* pointers)
{
    auto* exception = new XProcessorExceptionWin32(TOVRA_HERE, Core::captureProcessorTraceStack(),
                                                   *pointers->ExceptionRecord, *pointers->ContextRecord);
    Core::getAbortServer().abortFault(*exception);
    delete exception;
}

void reportFault(EXCEPTION_POINTERS* pointers)
{
    HMODULE faultrep = LoadLibraryA("faultrep.dll");
    if (faultrep == nullptr)
        return;
    if (auto report = reinterpret_cast<PFN_ReportFault>(GetProcAddress(faultrep, "ReportFault")))
        report(pointers, 0);
    FreeLibrary(faultrep);
}

void minidumpForAbortPath(EXCEPTION_POINTERS* pointers, bool fullMemory)
{
    writeMiniDump(pointers, fullMemory);
}

} // namespace

void HardExceptionHandler::destroy()
{
    delete g_installed;
    g_installed = nullptr;
}

HardExceptionHandlerWin32::HardExceptionHandlerWin32()
{
    Core::TraceScope scope("HardExceptionHandlerWin32", "constructor");
    const LPTOP_LEVEL_EXCEPTION_FILTER replaced = SetUnhandledExceptionFilter(&HardExceptionHandlerWin32::filter);
    if (replaced != &HardExceptionHandlerWin32::filter)
        g_previousFilter = replaced;
    Core::setProcessMinidumpWriter(&minidumpForAbortPath);
    if (Core::AtExitManager* exitManager = Core::getAtExitManager())
        exitManager->registerFunction(&HardExceptionHandler::destroy);
}

HardExceptionHandlerWin32::~HardExceptionHandlerWin32()
{
    // The filter stays in place; only the abort path's writer is taken back.
    if (g_installed == this)
        Core::setProcessMinidumpWriter(nullptr);
}

LONG HardExceptionHandlerWin32::filter(EXCEPTION_POINTERS* pointers)
{
    if (g_faultInProgress)
        return EXCEPTION_CONTINUE_SEARCH;
    g_faultInProgress = true;

    if (!isWindowsPE()) {
        if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
            // The faulting thread has no stack left to report on.
            std::thread reporter(reportFault, pointers);
            reporter.join();
        } else
            reportFault(pointers);
    }
    writeMiniDump(pointers, true);
    abortWithFault(pointers);
    if (g_previousFilter != nullptr)
        return g_previousFilter(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

void HardExceptionHandlerWin32::translate(std::uint32_t code, EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
    if (record && record->NumberParameters >= 1 && (isDelayLoadCode(code, 126) || isDelayLoadCode(code, 127))) {
        const auto* info = reinterpret_cast<const DelayLoadInfo*>(record->ExceptionInformation[0]);
        const std::string library = info && info->libraryName ? info->libraryName : "";
        if (isDelayLoadCode(code, 126))
            throw Core::XSharedLibraryException(TOVRA_HERE, library, "");
        std::string function;
        if (info && info->importedByName)
            function = info->nameOrOrdinal ? static_cast<const char*>(info->nameOrOrdinal) : "";
        else if (info)
            function = std::to_string(reinterpret_cast<std::uintptr_t>(info->nameOrOrdinal) & 0xFFFFu);
        throw Core::XSharedLibraryException(TOVRA_HERE, library, function);
    }
    writeMiniDump(pointers, false);
    if (pointers && pointers->ExceptionRecord && pointers->ContextRecord)
        abortWithFault(pointers);
}

void installHardExceptionHandler()
{
    if (g_installed == nullptr)
        g_installed = new HardExceptionHandlerWin32;
}

HardExceptionHandler* getInstalledHardExceptionHandler()
{
    return g_installed;
}

void writeMiniDump(EXCEPTION_POINTERS* pointers, bool fullByDefault)
{
    if (pointers == nullptr) {
        // A software exception (code 1) of the calling thread, dumped normal.
        EXCEPTION_RECORD record{};
        record.ExceptionCode = 1;
        CONTEXT context{};
        context.InstructionPointer = reinterpret_cast<DWORD64>(__builtin_return_address(0));
        context.FramePointer = reinterpret_cast<DWORD64>(__builtin_frame_address(0));
        EXCEPTION_POINTERS own{&record, &context};
        writeMiniDump(&own, false);
        return;
    }
    const char* dumpName = std::getenv("DUMPNAME");
    const std::string name = dumpName ? dumpName : "tovra64.dmp";

    MINIDUMP_TYPE type = fullByDefault ? MiniDumpWithFullMemory : MiniDumpNormal;
    const std::string root = (name.size() >= 2 && name[1] == ':') ? std::string(1, name[0]) + ":\\" : std::string();
    if (GetDriveTypeA(root.empty() ? nullptr : root.c_str()) == DRIVE_RAMDISK)
        type = MiniDumpNormal;
    if (const char* dumpType = std::getenv("DUMPTYPE")) {
        if (equalsNoCase(dumpType, "NORMAL"))
            type = MiniDumpNormal;
        else if (equalsNoCase(dumpType, "FULL"))
            type = MiniDumpWithFullMemory;
    }

    // The writer first: without it no empty dump file is left behind.
    HMODULE dbghelp = LoadLibraryA("dbghelp.dll");
    if (dbghelp == nullptr)
        return;
    auto write = reinterpret_cast<PFN_MiniDumpWriteDump>(GetProcAddress(dbghelp, "MiniDumpWriteDump"));
    if (write != nullptr) {
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), pointers, FALSE};
            write(GetCurrentProcess(), GetCurrentProcessId(), file, type, &exception, nullptr, nullptr);
            CloseHandle(file);
        }
    }
    FreeLibrary(dbghelp);
}

const char* getExceptionCodeName(std::uint32_t code)
{
    switch (code) {
    case 0x80000001u: return "GUARD_PAGE";
    case 0x80000002u: return "DATATYPE_MISALIGNMENT";
    case 0x80000003u: return "BREAKPOINT";
    case 0x80000004u: return "SINGLE_STEP";
    case 0xC0000005u: return "ACCESS_VIOLATION";
    case 0xC0000006u: return "IN_PAGE_ERROR";
    case 0xC0000008u: return "INVALID_HANDLE";
    case 0xC000001Du: return "ILLEGAL_INSTRUCTION";
    case 0xC0000025u: return "NONCONTINUABLE_EXCEPTION";
    case 0xC0000026u: return "INVALID_DISPOSITION";
    case 0xC000008Cu: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008Du: return "FLT_DENORMAL_OPERAND";
    case 0xC000008Eu: return "FLT_DIVIDE_BY_ZERO";
    case 0xC000008Fu: return "FLT_INEXACT_RESULT";
    case 0xC0000090u: return "FLT_INVALID_OPERATION";
    case 0xC0000091u: return "FLT_OVERFLOW";
    case 0xC0000092u: return "FLT_STACK_CHECK";
    case 0xC0000093u: return "FLT_UNDERFLOW";
    case 0xC0000094u: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000095u: return "INT_OVERFLOW";
    case 0xC0000096u: return "PRIV_INSTRUCTION";
    case 0xC00000FDu: return "STACK_OVERFLOW";
    default: break;
    }
    std::memset(g_codeText, 0, sizeof g_codeText);
    FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandleA("NTDLL.DLL"), code, 0,
                   g_codeText, sizeof g_codeText, nullptr);
    return g_codeText;
}

XProcessorException::XProcessorException(const Core::SourceLocation& location, Core::ProcessorTraceStack* stack)
    : Core::TracedException(location, stack)
{
}

XProcessorException::~XProcessorException() = default;

std::ostream& XProcessorException::describe(std::ostream& out) const
{
    out << "Processor exception\n";
    return Core::TracedException::describe(out);
}

XProcessorExceptionWin32::XProcessorExceptionWin32(const Core::SourceLocation& location,
                                                   Core::ProcessorTraceStack* stack, const EXCEPTION_RECORD& record,
                                                   const CONTEXT& context)
    : XProcessorException(location, stack), record_(record), context_(context)
{
}

XProcessorExceptionWin32::~XProcessorExceptionWin32() = default;

std::ostream& XProcessorExceptionWin32::describe(std::ostream& out) const
{
    XProcessorException::describe(out);
    out << "Exception code: " << hex8(record_.ExceptionCode) << " " << getExceptionCodeName(record_.ExceptionCode)
        << "\n";
    return out;
}

Core::GeneralException* XProcessorExceptionWin32::clone() const
{
    return new XProcessorExceptionWin32(*this);
}

} // namespace Tovra::Hal
