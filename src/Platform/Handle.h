// Kernel object handles: the process-wide handle table and CloseHandle.
#pragma once

#include "Platform/Types.h"

#include <memory>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

// Closes any handle of the table; ERROR_INVALID_HANDLE for one that is not
// open (null too). INVALID_HANDLE_VALUE is the process pseudo handle:
// closing it succeeds and does nothing.
BOOL CloseHandle(HANDLE handle);
// The pseudo handle of the process ((HANDLE)-1); CloseHandle ignores it.
HANDLE GetCurrentProcess();

namespace Tovra::Platform {

// What a handle stands for: a file, an event, a token...
class KernelObject {
public:
    virtual ~KernelObject();
    // CloseHandle calls it before the handle goes (a file ends its
    // transfers in flight).
    virtual void closing() {}
};

// Enters the object in the table and gives its new handle (never null or
// INVALID_HANDLE_VALUE).
HANDLE addHandle(std::shared_ptr<KernelObject> object);
// The object behind an open handle, or null.
std::shared_ptr<KernelObject> findHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> findHandleOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(findHandle(handle));
}

// How many handles are open (tests).
std::size_t openHandleCount();

}
