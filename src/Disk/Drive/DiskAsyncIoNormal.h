// An asynchronous transfer of a drive, with what it takes to repeat it.
#pragma once

#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/AsyncIo/SimplePool.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

class DiskDrive;

class DiskAsyncIoNormal : public DiskAsyncIo {
public:
    DiskAsyncIoNormal() = default;
    ~DiskAsyncIoNormal() override;

    // Take the back-end's handle of a started transfer (replacing any held).
    void handleRead(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive, std::uint64_t expectedBytes,
                    std::uint64_t start, std::uint64_t count, void* buffer);
    void handleWrite(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive, std::uint64_t expectedBytes,
                     std::uint64_t start, std::uint64_t count, const void* buffer);
    // The record stands for a transfer that has already finished.
    void representCompletedIo();

    bool isComplete() override;
    // Accepts the transfer when it moved the expected bytes without error;
    // otherwise (failed, short, or unfinished after the time-out and an
    // abort) resets the drive and repeats it synchronously. Without a drive
    // a failed transfer is an XDiskError.
    void complete(std::uint32_t timeoutMs) override;

    // AsyncIo: wait is complete, so a handle that is waited for is also
    // repeated when it failed; the result is then that of the repetition.
    void wait(std::uint32_t milliseconds) override;
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override;
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override;
    void abort() override;

    // The process-wide pool of records.
    static SimplePool<DiskAsyncIoNormal>& pool();

private:
    void hold(std::shared_ptr<Utilities::AsyncIo> asyncIo, DiskDrive* drive, std::uint64_t expectedBytes,
              std::uint64_t start, std::uint64_t count, void* buffer, bool isRead);

    std::shared_ptr<Utilities::AsyncIo> asyncIo_;
    DiskDrive* drive_ = nullptr;
    std::uint64_t expectedBytes_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t count_ = 0;
    void* buffer_ = nullptr;
    bool isRead_ = false;
};

} // namespace Tovra::Disk
