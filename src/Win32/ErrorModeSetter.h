// Changes bits of the process error mode for its lifetime. Process-wide:
// nested setters must end in the reverse order of their construction.
#pragma once

#include <cstdint>

namespace Tovra::Win32 {

class ErrorModeSetter {
public:
    // Sets value | (mode in force & ~mask). Callers pass 0x8001 for both
    // (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX).
    ErrorModeSetter(std::uint32_t mask, std::uint32_t value);
    // Restores the mode in force before.
    ~ErrorModeSetter();
    ErrorModeSetter(const ErrorModeSetter&) = delete;
    ErrorModeSetter& operator=(const ErrorModeSetter&) = delete;

private:
    std::uint32_t mPreviousMode;
};

} // namespace Tovra::Win32
