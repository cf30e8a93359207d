#include "Platform/Event.h"

#include "Platform/Error.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

class Event : public Tovra::Platform::KernelObject {
public:
    Event(bool manual, bool state) : manualReset(manual), signalled(state) {}
    const bool manualReset;
    bool signalled;   // under the wait lock
};

std::map<std::string, std::weak_ptr<Event>>& namedEvents()
{
    static auto* names = new std::map<std::string, std::weak_ptr<Event>>;
    return *names;
}

HANDLE createEvent(bool manual, bool state, const std::string& name)
{
    std::shared_ptr<Event> event;
    bool existed = false;
    {
        std::lock_guard lock(Tovra::Platform::waitMutex());
        if (!name.empty()) {
            auto& names = namedEvents();
            auto it = names.find(name);
            if (it != names.end())
                event = it->second.lock();
            existed = event != nullptr;
        }
        if (!event) {
            event = std::make_shared<Event>(manual, state);
            if (!name.empty())
                namedEvents()[name] = event;
        }
    }
    HANDLE handle = Tovra::Platform::addHandle(event);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Under the wait lock: index of the signalled event (or all of them), or -1.
int ready(const std::vector<std::shared_ptr<Event>>& events, bool all)
{
    if (all) {
        for (const auto& e : events)
            if (!e->signalled)
                return -1;
        for (const auto& e : events)
            if (!e->manualReset)
                e->signalled = false;
        return 0;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i]->signalled) {
            if (!events[i]->manualReset)
                events[i]->signalled = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

DWORD waitFor(const HANDLE* handles, DWORD count, bool all, DWORD milliseconds)
{
    std::vector<std::shared_ptr<Event>> events;
    for (DWORD i = 0; i < count; ++i) {
        auto event = Tovra::Platform::findHandleOf<Event>(handles[i]);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        events.push_back(std::move(event));
    }
    std::unique_lock lock(Tovra::Platform::waitMutex());
    int index = ready(events, all);
    if (index < 0 && milliseconds != 0) {
        const std::function<bool()> taken = [&] { return (index = ready(events, all)) >= 0; };
        if (milliseconds == INFINITE) {
            Tovra::Platform::waitReadyLocked(lock, taken);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            Tovra::Platform::waitReadyLocked(lock, taken, &deadline);
        }
    }
    return index < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

} // namespace

namespace Tovra::Platform {

// A wait's place among the waiters; a waker keeps it alive until its wake
// is sent.
struct Waiter {
    const std::function<bool()>* ready = nullptr;
    std::atomic<std::uint32_t> released = 0;
};

namespace {

// Under the wait lock: the threads waiting, first come first.
std::vector<std::shared_ptr<Waiter>>& waiting()
{
    static auto* list = new std::vector<std::shared_ptr<Waiter>>;
    return *list;
}

} // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void sleepWhileZero(std::atomic<std::uint32_t>& word, const timespec* left)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, 0u, left, nullptr, 0);
}

void wakeWord(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

std::mutex& waitMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& waitCondition()
{
    static auto* condition = new std::condition_variable;
    return *condition;
}

bool waitReadyLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                     const std::chrono::steady_clock::time_point* deadline)
{
    if (ready()) {
        lock.unlock();
        return true;
    }
    // One per wait, not per thread: waits come after a thread's own
    // objects are gone too (at exit).
    const auto self = std::make_shared<Waiter>();
    self->ready = &ready;
    waiting().push_back(self);
    lock.unlock();
    for (;;) {
        timespec left{};
        if (deadline != nullptr) {
            const auto rest = *deadline - std::chrono::steady_clock::now();
            const auto ns =
                std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count());
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        if (deadline == nullptr || left.tv_sec > 0 || left.tv_nsec > 0)
            sleepWhileZero(self->released, deadline != nullptr ? &left : nullptr);
        if (self->released.load(std::memory_order_acquire) != 0)
            return true;
        if (deadline == nullptr || std::chrono::steady_clock::now() < *deadline)
            continue;
        lock.lock();
        // Released while the lock was taken.
        if (self->released.load(std::memory_order_acquire) != 0) {
            lock.unlock();
            return true;
        }
        auto& list = waiting();
        list.erase(std::find(list.begin(), list.end(), self));
        lock.unlock();
        return false;
    }
}

void notifyWaitersLocked(WaiterWakes* later)
{
    auto& list = waiting();
    for (std::size_t i = 0; i < list.size();) {
        if (!(*list[i]->ready)()) {
            ++i;
            continue;
        }
        std::shared_ptr<Waiter> waiter = std::move(list[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        waiter->released.store(1, std::memory_order_release);
        if (later != nullptr)
            later->push_back(std::move(waiter));
        else
            wakeWord(waiter->released);
    }
}

void wakeWaiters(WaiterWakes& wakes)
{
    for (const auto& waiter : wakes)
        wakeWord(waiter->released);
    wakes.clear();
}

bool setEventLocked(HANDLE handle, bool notify)
{
    auto event = findHandleOf<Event>(handle);
    if (!event)
        return false;
    event->signalled = true;
    if (notify)
        notifyWaitersLocked();
    return true;
}

bool resetEventLocked(HANDLE handle)
{
    auto event = findHandleOf<Event>(handle);
    if (!event)
        return false;
    event->signalled = false;
    return true;
}

} // namespace Tovra::Platform

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return createEvent(manualReset != FALSE, initialState != FALSE, name ? std::string(name) : std::string());
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    std::string narrow;
    for (; name && *name; ++name) {
        const char16_t unit = *name;
        if (unit < 0x80) {
            narrow.push_back(static_cast<char>(unit));
        } else {   // UTF-8, so distinct names stay distinct
            if (unit < 0x800) {
                narrow.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            } else {
                narrow.push_back(static_cast<char>(0xE0 | (unit >> 12)));
                narrow.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            }
            narrow.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return createEvent(manualReset != FALSE, initialState != FALSE, narrow);
}

BOOL SetEvent(HANDLE event)
{
    std::lock_guard lock(Tovra::Platform::waitMutex());
    if (!Tovra::Platform::setEventLocked(event)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    std::lock_guard lock(Tovra::Platform::waitMutex());
    if (!Tovra::Platform::resetEventLocked(event)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return waitFor(&handle, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return waitFor(handles, count, waitAll != FALSE, milliseconds);
}
