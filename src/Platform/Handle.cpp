#include "Platform/Handle.h"

#include "Platform/Error.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Tovra::Platform::KernelObject>> objects;
    std::uintptr_t next = 0x100;
};

Table& table()
{
    static Table* instance = new Table;
    return *instance;
}

} // namespace

namespace Tovra::Platform {

KernelObject::~KernelObject() = default;

HANDLE addHandle(std::shared_ptr<KernelObject> object)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> findHandle(HANDLE handle)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::size_t openHandleCount()
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.objects.size();
}

} // namespace Tovra::Platform

BOOL CloseHandle(HANDLE handle)
{
    if (handle == GetCurrentProcess())
        return TRUE;
    std::shared_ptr<Tovra::Platform::KernelObject> object;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object goes outside the lock (a file closes its descriptor).
    object->closing();
    object.reset();
    return TRUE;
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}
