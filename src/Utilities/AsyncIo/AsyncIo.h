// The handle of a transfer that was started without waiting for it.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Utilities {

// Held through shared pointers. A failed transfer never throws: its error is
// the result; a failing wait mechanism throws XRuntime with an ErrorWin32.
class AsyncIo {
public:
    AsyncIo() = default;
    AsyncIo(const AsyncIo&) = delete;
    AsyncIo& operator=(const AsyncIo&) = delete;
    virtual ~AsyncIo();

    // True once the transfer has finished, whether it succeeded or not.
    virtual bool isComplete() = 0;
    // Returns when the transfer has finished or the time (0xFFFFFFFF: no
    // limit) has passed; ask isComplete which.
    virtual void wait(std::uint32_t milliseconds) = 0;
    // Waits without limit, then answers as getResult.
    virtual std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) = 0;
    // Empty on success, else the error; writes the byte count when count is
    // not null.
    virtual std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) = 0;
    // Asks the back-end to cancel the transfer.
    virtual void abort() = 0;
};

} // namespace Tovra::Utilities
