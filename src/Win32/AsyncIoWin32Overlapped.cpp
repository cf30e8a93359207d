#include "Win32/AsyncIoWin32Overlapped.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/Library.h"
#include "Utilities/AsyncIo/IdleTimeManager.h"
#include "Utilities/KeepAlive/Stopwatch.h"

namespace Tovra::Win32 {

namespace {

constexpr const char* kClassName = "AsyncIoWin32Overlapped";

Utilities::IdleTimeManager* idleTimeManager()
{
    // Optional here: without the service a wait blocks in the system at once.
    return dynamic_cast<Utilities::IdleTimeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("IdleTimeManager"));
}

[[noreturn]] void throwLastError(const Core::SourceLocation& where)
{
    throw Core::XRuntimeGeneric(where, std::make_shared<ErrorWin32>(GetLastError()));
}

template <class T>
SimplePool<T>*& poolSlot()
{
    static SimplePool<T>* pool = nullptr;
    return pool;
}

template <class T>
SimplePool<T>& pool()
{
    SimplePool<T>*& slot = poolSlot<T>();
    if (slot == nullptr) {
        slot = new SimplePool<T>;
        if (Core::AtExitManager* exitManager = Core::getAtExitManager()) {
            exitManager->registerFunction([] {
                SimplePool<T>*& current = poolSlot<T>();
                delete current;
                current = nullptr;
            });
        }
    }
    return *slot;
}

} // namespace

AsyncIoWin32Overlapped::AsyncIoWin32Overlapped()
{
    Core::TraceScope scope(kClassName, "ctor");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        throwLastError(TOVRA_HERE);
    mEvent.reset(event);
}

AsyncIoWin32Overlapped::~AsyncIoWin32Overlapped()
{
    Core::TraceScope scope(kClassName, "dtor");
    if (isInFlight()) {
        DWORD count = 0;
        GetOverlappedResult(mFile, &mOverlapped, &count, TRUE);
    }
    closeHandle(mEvent);
}

void AsyncIoWin32Overlapped::prepare(HANDLE file, std::uint64_t position)
{
    mOverlapped.Offset = static_cast<DWORD>(position);
    mOverlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
    mOverlapped.hEvent = mEvent.get();
    mFile = file;
}

bool AsyncIoWin32Overlapped::isInFlight()
{
    if (mFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD count = 0;
    return !GetOverlappedResult(mFile, &mOverlapped, &count, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE;
}

bool AsyncIoWin32Overlapped::isComplete()
{
    Core::TraceScope scope(kClassName, "isComplete");
    DWORD count = 0;
    if (GetOverlappedResult(mFile, &mOverlapped, &count, FALSE))
        return true;
    // Any other failure is the request's result.
    return GetLastError() != ERROR_IO_INCOMPLETE;
}

void AsyncIoWin32Overlapped::wait(std::uint32_t milliseconds)
{
    Core::TraceScope scope(kClassName, "wait");
    Utilities::Stopwatch stopwatch;
    Utilities::IdleTimeManager* idle = idleTimeManager();
    while (!stopwatch.hasElapsed(milliseconds)) {
        const DWORD answer = WaitForSingleObject(mEvent.get(), 0);
        if (answer == WAIT_OBJECT_0)
            return;
        if (answer != WAIT_TIMEOUT)
            throwLastError(TOVRA_HERE);
        if (idle == nullptr || idle->idle())
            break;
    }
    const std::uint32_t elapsed = stopwatch.elapsed();
    if (elapsed >= milliseconds)
        return;
    const DWORD answer = WaitForSingleObject(mEvent.get(), milliseconds - elapsed);
    if (answer != WAIT_OBJECT_0 && answer != WAIT_TIMEOUT)
        throwLastError(TOVRA_HERE);
}

std::shared_ptr<Core::GenericError> AsyncIoWin32Overlapped::result(std::uint64_t* count, BOOL wait)
{
    DWORD transferred = 0;
    const BOOL ok = GetOverlappedResult(mFile, &mOverlapped, &transferred, wait);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (count != nullptr)
        *count = transferred;
    if (!ok)
        return std::make_shared<ErrorWin32>(code);
    return nullptr;
}

std::shared_ptr<Core::GenericError> AsyncIoWin32Overlapped::waitForResult(std::uint64_t* count)
{
    Core::TraceScope scope(kClassName, "waitForResult");
    Utilities::IdleTimeManager* idle = idleTimeManager();
    if (idle != nullptr) {
        while (!isComplete() && !idle->idle()) {
        }
    }
    return result(count, TRUE);
}

std::shared_ptr<Core::GenericError> AsyncIoWin32Overlapped::getResult(std::uint64_t* count)
{
    Core::TraceScope scope(kClassName, "getResult");
    return result(count, TRUE);
}

void AsyncIoWin32Overlapped::abort()
{
    Core::TraceScope scope(kClassName, "abort");
    using CancelIoFunction = BOOL (*)(HANDLE);
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        if (auto cancel = reinterpret_cast<CancelIoFunction>(GetProcAddress(kernel, "CancelIo")))
            cancel(mFile);
    }
    // The request keeps its block and the caller's buffer until it has
    // finished: wait for that before the caller may let the object go.
    if (isInFlight()) {
        DWORD count = 0;
        GetOverlappedResult(mFile, &mOverlapped, &count, TRUE);
    }
}

SimplePool<AsyncIoWin32Overlapped>& overlappedPool()
{
    return pool<AsyncIoWin32Overlapped>();
}

SimplePool<Utilities::AsyncIoComplete>& completionPool()
{
    return pool<Utilities::AsyncIoComplete>();
}

} // namespace Tovra::Win32
