// The read-only guard of a mounted FAT volume: one byte, set when the mount
// is read-only, consulted by every changing operation before any work.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

class FatReadOnlyEnforcer {
public:
    explicit FatReadOnlyEnforcer(bool readOnly = false) : readOnly_(readOnly ? 1 : 0) {}

    std::uint8_t* flag() { return &readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly ? 1 : 0; }

    // Status 20 "Filesystem is not writeable" when the byte is set. A null
    // pointer is never read-only.
    static void check(const std::uint8_t* readOnly);

private:
    std::uint8_t readOnly_;
};

} // namespace Tovra::Filesystem
