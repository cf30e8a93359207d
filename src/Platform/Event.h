// Events and the wait functions.
#pragma once

#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

// A named event is shared by every creator of the name (the later ones get
// ERROR_ALREADY_EXISTS with the existing event); null or empty: unnamed.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Events only; another handle fails with ERROR_INVALID_HANDLE (WAIT_FAILED).
// A signalled auto-reset event is reset by the wait that takes it.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// count 1 to MAXIMUM_WAIT_OBJECTS, else ERROR_INVALID_PARAMETER. With waitAll
// every event must be signalled at once; the result is WAIT_OBJECT_0 plus the
// index of the (first) signalled one.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace Tovra::Platform {

// One lock for everything that can be waited for; whoever changes a
// waitable state does it under the lock and calls notifyWaitersLocked.
std::mutex& waitMutex();
// For waits of their own (a child's end); notified by those who change it.
std::condition_variable& waitCondition();

struct Waiter;
using WaiterWakes = std::vector<std::shared_ptr<Waiter>>;

// Waits, the wait lock held on entry, until ready() holds or the deadline
// passes; false on the deadline. ready is tested here and by whoever
// changes a waitable state, always under the lock, until it first holds
// (so what it takes, an auto-reset event, is taken once). Returns with the
// lock let go: a waiter released needs it no more.
bool waitReadyLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                     const std::chrono::steady_clock::time_point* deadline = nullptr);
// Under the wait lock, after a waitable state changed: the waiters whose
// condition holds now are released, and woken at once or, given later, by
// wakeWaiters once the caller has let the lock go.
void notifyWaitersLocked(WaiterWakes* later = nullptr);
void wakeWaiters(WaiterWakes& wakes);

// A futex word: sleeps while it is 0 (until a wake or the time left, null:
// none; it may return early), and wakes one thread sleeping on it.
void sleepWhileZero(std::atomic<std::uint32_t>& word, const timespec* left = nullptr);
void wakeWord(std::atomic<std::uint32_t>& word);

// Sets the event behind the handle; the wait lock must be held. False for a
// handle that is no event. Without notify, the caller calls
// notifyWaitersLocked.
bool setEventLocked(HANDLE event, bool notify = true);
bool resetEventLocked(HANDLE event);

}
