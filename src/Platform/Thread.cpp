#include "Platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::storage));

namespace {
pthread_mutex_t* mutexOf(CRITICAL_SECTION* section)
{
    return reinterpret_cast<pthread_mutex_t*>(section->storage);
}
}

DWORD GetCurrentThreadId()
{
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    new (section->storage) pthread_mutex_t;
    pthread_mutex_init(mutexOf(section), &attr);
    pthread_mutexattr_destroy(&attr);
    section->initialised = 1;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    if (section->initialised) {
        pthread_mutex_destroy(mutexOf(section));
        section->initialised = 0;
    }
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_lock(mutexOf(section));
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return pthread_mutex_trylock(mutexOf(section)) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_unlock(mutexOf(section));
}

void Sleep(DWORD milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (::nanosleep(&request, &remaining) == -1 && errno == EINTR)
        request = remaining;
}
