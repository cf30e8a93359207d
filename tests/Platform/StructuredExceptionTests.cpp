/*
 * Checks how POSIX fault signals become Win32 exception codes and how an unhandled-exception
 * filter is called and obeyed. The code mapping is tested by direct calls from a table. The filter
 * tests really fault, so each runs in a child process through EXPECT_EXIT: writeFault puts its
 * expectations in globals, installs checkingFilter and writes to a bad address. The way the child
 * ends then tells the parent which check stopped it or which answer was obeyed.
 */
#include "Platform/StructuredException.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>

namespace {

TEST(ExceptionCodeFromSignal, MapsFaultSignalsToExceptionCodes)
{
    const int local = 0;
    // SIGINT and SIGTERM are requests rather than faults, so their rows expect 0, meaning no
    // exception code.
    const struct {
        int signalNumber;
        int signalCode;
        const void* address;
        DWORD expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, reinterpret_cast<const void*>(16), EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_ACCERR, &local, EXCEPTION_ACCESS_VIOLATION},
        {SIGBUS, BUS_ADRERR, nullptr, EXCEPTION_IN_PAGE_ERROR},
        {SIGILL, ILL_ILLOPC, nullptr, EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_PRVOPC, nullptr, EXCEPTION_PRIV_INSTRUCTION},
        {SIGFPE, FPE_INTDIV, nullptr, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_INTOVF, nullptr, EXCEPTION_INT_OVERFLOW},
        {SIGFPE, FPE_FLTDIV, nullptr, EXCEPTION_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_FLTOVF, nullptr, EXCEPTION_FLT_OVERFLOW},
        {SIGFPE, FPE_FLTUND, nullptr, EXCEPTION_FLT_UNDERFLOW},
        {SIGFPE, FPE_FLTRES, nullptr, EXCEPTION_FLT_INEXACT_RESULT},
        {SIGFPE, FPE_FLTINV, nullptr, EXCEPTION_FLT_INVALID_OPERATION},
        {SIGINT, 0, nullptr, 0},
        {SIGTERM, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tovra::Platform::exceptionCodeFromSignal(c.signalNumber, c.signalCode, c.address), c.expected)
            << "signal " << c.signalNumber << " code " << c.signalCode;
    }
}

// A filter gets nothing but the exception pointers, so its expectations travel in globals. They
// are set in the child, and the parent keeps these initial values.
DWORD g_expectedCode = 0;
ULONG_PTR g_expectedAddress = 0;
LONG g_answer = EXCEPTION_CONTINUE_SEARCH;

// Exit 40 + kind when the record is as expected, 1 otherwise.
LONG checkingFilter(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    if (record == nullptr || pointers->ContextRecord == nullptr || record->ExceptionCode != g_expectedCode)
        _exit(1);
    // An expected address of 0 turns the address checks off. Otherwise the record must carry two
    // parameters, the second being the faulting address, 32 for writeFault.
    if (g_expectedAddress != 0
        && (record->NumberParameters != 2 || record->ExceptionInformation[1] != g_expectedAddress))
        _exit(2);
#if defined(__x86_64__)
    // A write.
    if (g_expectedAddress != 0 && record->ExceptionInformation[0] != 1)
        _exit(2);
#endif
    if (pointers->ContextRecord->InstructionPointer == 0 || pointers->ContextRecord->StackPointer == 0)
        _exit(3);
    // Continuing execution would run the faulting store again, so that answer ends the child with
    // 40 instead, reached when every check above has passed.
    if (g_answer != EXCEPTION_CONTINUE_SEARCH && g_answer != EXCEPTION_EXECUTE_HANDLER)
        _exit(40);
    return g_answer;
}

void writeFault(LONG answer)
{
    g_expectedCode = EXCEPTION_ACCESS_VIOLATION;
    g_expectedAddress = 32;
    g_answer = answer;
    // The setter returns the filter it replaces: null on the first call in this child,
    // checkingFilter on the second.
    if (SetUnhandledExceptionFilter(checkingFilter) != nullptr)
        _exit(4);
    if (SetUnhandledExceptionFilter(checkingFilter) != checkingFilter)
        _exit(5);
    *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(32)) = 1;
}

TEST(SetUnhandledExceptionFilter, FilterSeesTheFaultRecord)
{
    EXPECT_EXIT(writeFault(EXCEPTION_CONTINUE_EXECUTION), testing::ExitedWithCode(40), "");
}

// EXCEPTION_ACCESS_VIOLATION is 0xC0000005 and an exit status keeps 8 bits, which leaves 0x05.
TEST(SetUnhandledExceptionFilter, FilterAnswerDecidesTheEnd)
{
    // Execute-handler ends the process with the code (its low byte here).
    EXPECT_EXIT(writeFault(EXCEPTION_EXECUTE_HANDLER), testing::ExitedWithCode(0x05), "");
    // Continue-search takes the signal's default action.
    EXPECT_EXIT(writeFault(EXCEPTION_CONTINUE_SEARCH), testing::KilledBySignal(SIGSEGV), "");
}

void faultWithoutFilter()
{
    SetUnhandledExceptionFilter(checkingFilter);
    SetUnhandledExceptionFilter(nullptr);
    ::raise(SIGILL);
}

TEST(SetUnhandledExceptionFilter, NoFilterMeansTheDefaultAction)
{
    EXPECT_EXIT(faultWithoutFilter(), testing::KilledBySignal(SIGILL), "");
}

TEST(IsDebuggerPresent, NoTracerUnderTheTests)
{
    // Running this test binary under a debugger makes this expectation fail.
    EXPECT_EQ(IsDebuggerPresent(), FALSE);
}

} // namespace
