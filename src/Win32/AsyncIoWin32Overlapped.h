// The AsyncIo of one overlapped Windows request. Objects come from a
// process-wide pool and serve many requests in turn.
#pragma once

#include "Platform/File.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/AsyncIo/AsyncIoComplete.h"
#include "Win32/Handle.h"
#include "Win32/SimplePool.h"

namespace Tovra::Win32 {

class AsyncIoWin32Overlapped : public Utilities::AsyncIo {
public:
    // Creates the manual-reset event; throws XRuntimeGeneric with an
    // ErrorWin32 when that fails.
    AsyncIoWin32Overlapped();
    // Waits for a request still in flight before the event goes.
    ~AsyncIoWin32Overlapped() override;

    // Ready for the next request on file at position (0 for device controls).
    void prepare(HANDLE file, std::uint64_t position);
    OVERLAPPED* getOverlapped() noexcept { return &mOverlapped; }

    bool isComplete() override;
    // Gives idle turns while consumers have work, then waits on the event
    // for the rest of the time.
    void wait(std::uint32_t milliseconds) override;
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override;
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override;
    // Cancels the thread's requests on the handle and returns once this
    // request has finished, so that its block and buffer are free again.
    void abort() override;

    // Whether a request was issued on the object and has not finished.
    bool isInFlight();

private:
    std::shared_ptr<Core::GenericError> result(std::uint64_t* count, BOOL wait);

    OVERLAPPED mOverlapped{};
    Handle mEvent;
    HANDLE mFile = INVALID_HANDLE_VALUE;
};

// An entry whose request is still in flight is not handed out again, even
// when its holder has let go too early.
inline bool poolEntryIsIdle(AsyncIoWin32Overlapped& entry)
{
    return !entry.isInFlight();
}

// The process-wide pools, made on first use and destroyed at program end
// through the exit manager.
SimplePool<AsyncIoWin32Overlapped>& overlappedPool();
SimplePool<Utilities::AsyncIoComplete>& completionPool();

} // namespace Tovra::Win32
