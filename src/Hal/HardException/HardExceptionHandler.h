// Processor faults turned into the system's own reports: a minidump, an
// XProcessorExceptionWin32 and the abort server. Faults arrive through the
// process-wide filter for unhandled faults.
#pragma once

#include "Core/Exception.h"
#include "Platform/StructuredException.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Tovra::Hal {

class HardExceptionHandler {
public:
    virtual ~HardExceptionHandler() = default;
    // Deletes the installed handler, if any (registered with the exit manager).
    static void destroy();
};

class HardExceptionHandlerWin32 : public HardExceptionHandler {
public:
    // Installs the filter for unhandled faults, the minidump writer of the
    // abort path, and registers destroy with the exit manager.
    HardExceptionHandlerWin32();
    ~HardExceptionHandlerWin32() override;

    // The filter the system calls for a fault nobody handles.
    static LONG filter(EXCEPTION_POINTERS* pointers);
    // What the runtime's translator does with a structured exception that
    // passes through the program's own handlers: the delay-load failures
    // become XSharedLibraryException, anything else is a fault for the abort
    // server. This platform delivers no structured exceptions to C++ frames,
    // so only the filter is installed; the translation is kept for callers
    // that receive such an exception.
    static void translate(std::uint32_t code, EXCEPTION_POINTERS* pointers);
};

// Creates the handler when none exists.
void installHardExceptionHandler();
// The installed handler, null when none.
HardExceptionHandler* getInstalledHardExceptionHandler();

// Writes one minidump ("DUMPNAME", else "tovra64.dmp"; "DUMPTYPE" NORMAL or
// FULL) through "dbghelp.dll"; never throws. Null pointers: the calling
// thread's own state.
void writeMiniDump(EXCEPTION_POINTERS* pointers, bool fullByDefault = true);

// The name of an exception code, or the system's text for it (empty when
// there is none); valid until the next call.
const char* getExceptionCodeName(std::uint32_t code);

class XProcessorException : public Core::TracedException {
public:
    // Adopts the processor stack (null allowed).
    XProcessorException(const Core::SourceLocation& location, Core::ProcessorTraceStack* stack);
    XProcessorException(const XProcessorException&) = default;
    ~XProcessorException() override;

    // "Processor exception\n" and the traced description.
    std::ostream& describe(std::ostream& out) const override;
};

class XProcessorExceptionWin32 : public XProcessorException {
public:
    XProcessorExceptionWin32(const Core::SourceLocation& location, Core::ProcessorTraceStack* stack,
                             const EXCEPTION_RECORD& record, const CONTEXT& context);
    XProcessorExceptionWin32(const XProcessorExceptionWin32&) = default;
    ~XProcessorExceptionWin32() override;

    // The processor exception's text, then "Exception code: 0x<8 digits> <name>\n".
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    const EXCEPTION_RECORD& getExceptionRecord() const noexcept { return record_; }
    const CONTEXT& getContextRecord() const noexcept { return context_; }

private:
    EXCEPTION_RECORD record_;
    CONTEXT context_;
};

// The record a delay-loaded library's failure carries (its first parameter).
struct DelayLoadInfo {
    DWORD size;
    const void* delayLoadDescriptor;
    void* importAddress;
    const char* libraryName;       // offset 24
    DWORD importedByName;          // offset 32
    const void* nameOrOrdinal;     // offset 40: the name, or the ordinal in its low bits
    void* unloadInfo;
    DWORD lastError;
};

// minidump calls of "dbghelp.dll"
struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    BOOL ClientPointers;
};
enum MINIDUMP_TYPE { MiniDumpNormal = 0, MiniDumpWithFullMemory = 2 };
using PFN_MiniDumpWriteDump = BOOL (*)(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                                       MINIDUMP_EXCEPTION_INFORMATION* exception, void* userStreams, void* callback);
using PFN_ReportFault = DWORD (*)(EXCEPTION_POINTERS* pointers, DWORD options);

} // namespace Tovra::Hal
