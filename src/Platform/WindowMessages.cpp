/*
 * Keeps window classes, windows, timers and one message queue for the whole process in a single
 * table behind a mutex. A class is registered first, windows are created from it, and a message
 * loop then peeks and dispatches. Peeking moves device events and display input into the queue and
 * answers from the queue, then from due timers, then from pending paints. Dispatching calls the
 * window's procedure with the mutex released.
 */
#include "Platform/WindowMessages.h"

#include "Platform/DeviceNotification.h"
#include "Platform/DisplayWindows.h"
#include "Platform/Error.h"
#include "Platform/Time.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The procedure is copied from the class at creation. className holds the folded name, so it
// compares directly with the keys of the class map.
struct Window {
    std::string className;
    WNDPROC procedure;
};

// id is what the caller passed and returned is what SetTimer answered; they differ only for id 0,
// which is answered with 1. lastTick is the tick count when the timer was set or its last message
// was removed.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT_PTR returned;
    DWORD period;
    DWORD lastTick;
};

// lock guards all the other fields. It is not recursive, so code that runs while holding it must
// not call back into a function that takes it.
struct WindowTable {
    std::mutex lock;
    std::map<std::string, WNDPROC> classes;
    std::map<HWND, Window> windows;
    std::vector<Timer> timers;
    std::deque<MSG> queue;
    // Rises by 4 with each window created and is never wound back, so the handle of a destroyed
    // window is not given out again.
    std::uintptr_t nextWindow = 0x30000;
    ATOM nextAtom = 0xC000;
};

WindowTable& table()
{
    static WindowTable* instance = new WindowTable; // outlives every static user
    return *instance;
}

// Makes class names case-insensitive: "Main" and "MAIN" share one key. The lambda takes unsigned
// char because tolower is undefined for negative char values.
std::string foldedName(LPCSTR name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

// A null window matches messages of all windows, and first = last = 0 means no range filter;
// otherwise both ends of the range are included.
bool matches(const MSG& message, HWND window, UINT first, UINT last)
{
    if (window != nullptr && message.hwnd != window) {
        return false;
    }
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, DWORD now)
{
    MSG result{};
    result.hwnd = window;
    result.message = message;
    result.wParam = wParam;
    result.time = now;
    return result;
}

} // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpszClassName[0] == '\0'
        || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    // emplace leaves an existing entry alone, so a second registration fails without replacing the
    // first procedure.
    if (!all.classes.emplace(foldedName(windowClass->lpszClassName), windowClass->lpfnWndProc).second) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    return all.nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    if (className == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    const std::string name = foldedName(className);
    auto it = all.classes.find(name);
    if (it == all.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class stays registered while a window of it exists; its windows must be destroyed first.
    for (const auto& [handle, window] : all.windows) {
        if (window.className == name) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    all.classes.erase(it);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    if (className == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    const std::string name = foldedName(className);
    auto it = all.classes.find(name);
    if (it == all.classes.end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // The handle number is used up only after the display window has been made, so a failure
    // leaves the table unchanged. Both caption bits must be set in style; 0x00800000 alone creates
    // a window without a display counterpart.
    HWND handle = reinterpret_cast<HWND>(all.nextWindow);
    // A window with a caption is shown on the display.
    if ((style & 0x00C00000u) == 0x00C00000u && !Tovra::Platform::DisplayWindows::create(handle, className, windowName)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    all.nextWindow += 4;
    all.windows.emplace(handle, Window{name, it->second});
    return handle;
}

BOOL IsWindow(HWND window)
{
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    return all.windows.count(window) != 0 ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window)
{
    WindowTable& all = table();
    {
        std::lock_guard<std::mutex> guard(all.lock);
        if (all.windows.erase(window) == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Timers and queued messages go in the same locked step as the window, so none can be
        // delivered for it afterwards.
        std::erase_if(all.timers, [&](const Timer& timer) { return timer.window == window; });
        std::erase_if(all.queue, [&](const MSG& message) { return message.hwnd == window; });
    }
    // Runs after the lock is released. Events that PeekMessageA fetched for this window in the
    // meantime are dropped there, as it checks again that the window exists.
    Tovra::Platform::DisplayWindows::destroy(window);
    Tovra::Platform::releaseDeviceNotifications(window);
    return TRUE;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback)
{
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    if (all.windows.count(window) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Zero is the failure result, so a timer with id 0 is answered with 1.
    const UINT_PTR returned = id != 0 ? id : 1;
    const DWORD now = GetTickCount();
    // Setting an existing id of the same window again restarts that timer with the new period
    // instead of adding a second one.
    for (Timer& timer : all.timers) {
        if (timer.window == window && timer.id == id) {
            timer.period = period;
            timer.lastTick = now;
            return returned;
        }
    }
    all.timers.push_back(Timer{window, id, returned, period, now});
    return returned;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    WindowTable& all = table();
    std::lock_guard<std::mutex> guard(all.lock);
    // Accepts the id passed to SetTimer as well as the one it returned: a timer set with id 0 is
    // found by 0 and by 1.
    auto it = std::find_if(all.timers.begin(), all.timers.end(), [&](const Timer& timer) {
        return timer.window == window && (timer.id == id || timer.returned == id);
    });
    if (it == all.timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    all.timers.erase(it);
    return TRUE;
}

// Takes no action on any message; a procedure that wants its window gone on a close message must
// call DestroyWindow itself.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return 0;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags)
{
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowTable& all = table();
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(all.lock);
        // Copies the handles so that the device events below can be fetched for each window
        // without holding the lock.
        for (const auto& [handle, entry] : all.windows) {
            windows.push_back(handle);
        }
    }
    // Device events are read outside the table's lock.
    std::vector<std::pair<HWND, WPARAM>> events;
    for (HWND handle : windows) {
        for (WPARAM event : Tovra::Platform::takeDeviceChangeEvents(handle)) {
            events.emplace_back(handle, event);
        }
    }
    const std::vector<MSG> input = Tovra::Platform::DisplayWindows::takeMessages();
    std::lock_guard<std::mutex> guard(all.lock);
    const DWORD now = GetTickCount();
    for (const auto& [handle, event] : events) {
        // The lock was released since the handles were copied, so a window may have been
        // destroyed; its events are dropped here. The display input below gets the same check.
        if (all.windows.count(handle) != 0) {
            all.queue.push_back(makeMessage(handle, WM_DEVICECHANGE, event, now));
        }
    }
    for (MSG message : input) {
        if (all.windows.count(message.hwnd) != 0) {
            message.time = now;
            all.queue.push_back(message);
        }
    }
    // Searches from the oldest message on. Messages that the filter rejects stay queued in their
    // order for a later call.
    for (auto it = all.queue.begin(); it != all.queue.end(); ++it) {
        if (matches(*it, window, first, last)) {
            *message = *it;
            // Without PM_REMOVE the message stays and the next call finds it again. The copy is
            // made before erase invalidates the iterator, and messageTaken hears only of messages
            // really removed. It runs under the lock.
            if ((removeFlags & PM_REMOVE) != 0) {
                all.queue.erase(it);
                Tovra::Platform::DisplayWindows::messageTaken(*message);
            }
            return TRUE;
        }
    }
    // Timer messages are never queued but made on demand, so missed periods merge: with a period
    // of 100 and 350 ms gone, one message comes and the next is due 100 ms after its removal.
    for (Timer& timer : all.timers) {
        const MSG tick = makeMessage(timer.window, WM_TIMER, timer.id, now);
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32.
        if (now - timer.lastTick >= timer.period && matches(tick, window, first, last)) {
            *message = tick;
            if ((removeFlags & PM_REMOVE) != 0) {
                timer.lastTick = now;
            }
            return TRUE;
        }
    }
    // As on Windows, a paint comes when nothing else is pending; it stays
    // until the area is validated.
    MSG paint{};
    // The paint message does not go through matches(): its range is tested here, and the window
    // filter is left to paintPending.
    if ((first == 0 && last == 0) || (first <= 0x000Fu && 0x000Fu <= last)) {
        if (Tovra::Platform::DisplayWindows::paintPending(window, paint)) {
            paint.time = now;
            *message = paint;
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (message == nullptr) {
        return 0;
    }
    // The procedure is looked up under the lock but called after its release, because it may
    // itself call SetTimer or DestroyWindow, which take the same lock. A message for a window that
    // no longer exists gives 0.
    WNDPROC procedure = nullptr;
    {
        WindowTable& all = table();
        std::lock_guard<std::mutex> guard(all.lock);
        auto it = all.windows.find(message->hwnd);
        if (it != all.windows.end()) {
            procedure = it->second.procedure;
        }
    }
    return procedure != nullptr ? procedure(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}
