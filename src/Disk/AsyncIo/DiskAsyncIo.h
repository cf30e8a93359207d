// The handle of an asynchronous transfer of a drive.
#pragma once

#include "Utilities/AsyncIo/AsyncIo.h"

#include <cstdint>

namespace Tovra::Disk {

// Also an AsyncIo, so that block requests can carry it.
class DiskAsyncIo : public Utilities::AsyncIo {
public:
    // Callers that wait for a pending transfer give this time-out.
    static constexpr std::uint32_t kPendingTimeoutMs = 30000;

    ~DiskAsyncIo() override;

    bool isComplete() override = 0;
    // Finishes the transfer within the time-out; a transfer that failed is
    // repeated or raised as XDiskError, never dropped.
    virtual void complete(std::uint32_t timeoutMs) = 0;
};

} // namespace Tovra::Disk
