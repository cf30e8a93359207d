// Owners of Windows resources that give them back on every exit path.
#pragma once

#include "Platform/Types.h"

namespace Tovra::Win32 {

// A Windows handle, closed when its owner lets go of it.
// INVALID_HANDLE_VALUE means that it holds nothing.
class Handle {
public:
    explicit Handle(HANDLE value = INVALID_HANDLE_VALUE) noexcept;
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Closes the held handle, then holds the new one.
    void reset(HANDLE value = INVALID_HANDLE_VALUE) noexcept;
    HANDLE get() const noexcept { return mValue; }
    bool isValid() const noexcept { return mValue != INVALID_HANDLE_VALUE; }

private:
    friend void closeHandle(Handle& handle) noexcept;
    HANDLE mValue;
};

// CloseHandle unless it holds nothing (its result is ignored); then holds
// nothing. A second call does nothing.
void closeHandle(Handle& handle) noexcept;

} // namespace Tovra::Win32
