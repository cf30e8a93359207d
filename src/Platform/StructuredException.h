// Structured exceptions: the records a processor fault is described by and
// the process-wide filter for faults nobody handles. Faults arrive as the
// signals SIGSEGV, SIGBUS, SIGFPE and SIGILL, taken on an alternate stack.
#pragma once

#include "Platform/Types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15

#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_NONCONTINUABLE 0x1u

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    // Access violations: [0] 0 read, 1 write (0 when unknown), [1] the address.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The machine state at the fault: the signal's context (a ucontext_t) and
// the registers a stack walk starts from.
struct CONTEXT {
    void* SignalContext;
    DWORD64 InstructionPointer;
    DWORD64 StackPointer;
    DWORD64 FramePointer;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* pointers);

// Installs filter for faults that reach the top of a thread (null: none) and
// returns the one installed before. The first call installs the signal
// handlers and an alternate signal stack for the calling thread. On a fault
// the filter's answer decides: EXCEPTION_CONTINUE_EXECUTION returns to the
// faulting code, EXCEPTION_EXECUTE_HANDLER ends the process with the
// exception code, EXCEPTION_CONTINUE_SEARCH (and no filter) takes the
// signal's default action.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// True when a tracer (debugger) is attached to the process.
BOOL IsDebuggerPresent();

namespace Tovra::Platform {

// The exception code of a fault signal (signal number and si_code); a stack
// fault (faultAddress inside the guard area below the installing thread's
// stack) is EXCEPTION_STACK_OVERFLOW. 0 for a signal that is no fault.
DWORD exceptionCodeFromSignal(int signalNumber, int signalCode, const void* faultAddress);

} // namespace Tovra::Platform
