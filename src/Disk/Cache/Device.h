// A device that can have a block cache in front of it.
#pragma once

#include "Disk/Cache/ICacheCallback.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Disk {

class StandardCache;
class XDiskError;

// Told about a failed transfer; answers whether the transfer goes on.
class DeviceErrorCallback {
public:
    static constexpr std::int32_t kRead = 0;
    static constexpr std::int32_t kWrite = 1;

    virtual ~DeviceErrorCallback();

    // True: a read goes on with the failing blocks zero-filled, a write
    // counts as done. False: the error is raised.
    virtual bool deviceError(std::int32_t kind, const XDiskError& error, std::uint64_t start,
                             std::uint64_t count) = 0;
    // The device's name in the errors it is told about; empty: the device's own.
    virtual std::string deviceName() const;
};

class Device : public ICacheCallback {
public:
    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    // Drops the cache without writing it: a device's own destructor
    // releases it first (releaseCache).
    ~Device() override;

    virtual std::uint64_t getBlockCount() const = 0;
    virtual std::uint64_t getBytesPerBlock() const = 0;
    // Whether the device does asynchronous I/O at all; false by default.
    virtual bool supportsAsyncIo() const;
    // Writes the attached cache's dirty blocks of the range (count -1: to
    // the device's end; nothing for a count below 1).
    virtual void flushCache(std::uint64_t start, std::int64_t count);

    // Null when the device has none; owned by the device.
    StandardCache* getCache() const noexcept { return cache_.get(); }

    // Not owned; null for none.
    void setErrorCallback(DeviceErrorCallback* callback) noexcept { errorCallback_ = callback; }
    DeviceErrorCallback* getErrorCallback() const noexcept { return errorCallback_; }

protected:
    // Writes the cache back and deletes it; a failed write-back is logged.
    void releaseCache() noexcept;

private:
    friend class CacheController;

    std::unique_ptr<StandardCache> cache_;
    DeviceErrorCallback* errorCallback_ = nullptr;
};

} // namespace Tovra::Disk
