#include "Platform/StructuredException.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_installed{false};

// Lowest address of the installing thread's stack; faults just below it are
// stack overflows.
std::atomic<std::uintptr_t> g_stackLow{0};
constexpr std::uintptr_t kGuardBelow = 256 * 1024;
constexpr std::uintptr_t kGuardAbove = 64 * 1024;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void fillContext(CONTEXT& context, void* signalContext)
{
    context.SignalContext = signalContext;
    context.InstructionPointer = 0;
    context.StackPointer = 0;
    context.FramePointer = 0;
    auto* uc = static_cast<ucontext_t*>(signalContext);
    if (uc == nullptr)
        return;
#if defined(__x86_64__)
    context.InstructionPointer = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RIP]);
    context.StackPointer = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RSP]);
    context.FramePointer = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    context.InstructionPointer = uc->uc_mcontext.pc;
    context.StackPointer = uc->uc_mcontext.sp;
    context.FramePointer = uc->uc_mcontext.regs[29];
#endif
}

ULONG_PTR accessKind(void* signalContext)
{
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    if (auto* uc = static_cast<ucontext_t*>(signalContext))
        return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
#endif
    return 0;
}

void takeDefaultAction(int signalNumber, const siginfo_t* info)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    // A fault repeats when the instruction runs again; a signal that was
    // sent has to be sent again.
    if (info == nullptr || info->si_code <= 0)
        raise(signalNumber);
}

void onFaultSignal(int signalNumber, siginfo_t* info, void* signalContext)
{
    const int savedErrno = errno;
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (filter == nullptr) {
        takeDefaultAction(signalNumber, info);
        errno = savedErrno;
        return;
    }

    EXCEPTION_RECORD record {};
    CONTEXT context {};
    fillContext(context, signalContext);
    void* address = info != nullptr ? info->si_addr : nullptr;
    record.ExceptionCode = Tovra::Platform::exceptionCodeFromSignal(
        signalNumber, info != nullptr ? info->si_code : 0, address);
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(context.InstructionPointer));
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR
        || record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = accessKind(signalContext);
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(address);
    }
    EXCEPTION_POINTERS pointers{&record, &context};

    const LONG answer = filter(&pointers);
    if (answer == EXCEPTION_CONTINUE_EXECUTION) {
        errno = savedErrno;
        return;
    }
    if (answer == EXCEPTION_EXECUTE_HANDLER)
        _exit(static_cast<int>(record.ExceptionCode));
    takeDefaultAction(signalNumber, info);
    errno = savedErrno;
}

void rememberStack()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0)
        g_stackLow.store(reinterpret_cast<std::uintptr_t>(low));
    pthread_attr_destroy(&attributes);
}

void installSignalHandlers()
{
    rememberStack();

    // Big enough for the filter's report writing; made once and kept for
    // the process.
    static void* alternateStack = nullptr;
    const std::size_t stackSize = 256 * 1024;
    if (alternateStack == nullptr) {
        stack_t alternate {};
        alternate.ss_sp = std::malloc(stackSize);
        alternate.ss_size = stackSize;
        if (alternate.ss_sp != nullptr && sigaltstack(&alternate, nullptr) != 0)
            std::free(alternate.ss_sp);
        else
            alternateStack = alternate.ss_sp;
    }

    struct sigaction action {};
    action.sa_sigaction = onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFaultSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    if (!g_installed.exchange(true))
        installSignalHandlers();
    return previous;
}

BOOL IsDebuggerPresent()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return FALSE;
    char line[256];
    BOOL traced = FALSE;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::strtol(line + 10, nullptr, 10) != 0 ? TRUE : FALSE;
            break;
        }
    }
    std::fclose(status);
    return traced;
}

namespace Tovra::Platform {

DWORD exceptionCodeFromSignal(int signalNumber, int signalCode, const void* faultAddress)
{
    switch (signalNumber) {
    case SIGSEGV: {
        const std::uintptr_t low = g_stackLow.load();
        const auto address = reinterpret_cast<std::uintptr_t>(faultAddress);
        if (low != 0 && address < low + kGuardAbove && address + kGuardBelow >= low)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                   : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    default:
        return 0;
    }
}

} // namespace Tovra::Platform
