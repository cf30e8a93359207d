#include "Platform/Event.h"

#include "Platform/Error.h"

#include <chrono>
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
    auto& condition = Tovra::Platform::waitCondition();
    int index = ready(events, all);
    if (index < 0 && milliseconds != 0) {
        if (milliseconds == INFINITE) {
            condition.wait(lock, [&] { return (index = ready(events, all)) >= 0; });
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            condition.wait_until(lock, deadline, [&] { return (index = ready(events, all)) >= 0; });
        }
    }
    return index < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

} // namespace

namespace Tovra::Platform {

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

bool setEventLocked(HANDLE handle, bool notify)
{
    auto event = findHandleOf<Event>(handle);
    if (!event)
        return false;
    event->signalled = true;
    if (notify)
        waitCondition().notify_all();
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
