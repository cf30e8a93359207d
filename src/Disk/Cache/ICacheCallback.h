// The face of a device through which its block cache reads and writes it.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Disk {

class ICacheCallback {
public:
    virtual ~ICacheCallback();

    // Straight to the device, past its cache. False reports a failure that
    // was not thrown; thrown failures are XDiskError.
    virtual bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) = 0;
    virtual bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached,
                             bool writeThrough, bool verifyAfterWrite) = 0;
    // Starts a write that may finish later; the data stay valid until it has.
    virtual std::shared_ptr<Utilities::AsyncIo> asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                                 const void* data, bool uncached) = 0;
    virtual bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) = 0;
    // Starts a read past the cache that the cache reads ahead with: done
    // (and the buffer free) once waitForResult returns. None where the
    // device reads only while the caller waits; a default of no read-ahead.
    virtual std::shared_ptr<Utilities::AsyncIo> readAheadDevice(std::uint64_t start, std::uint64_t count,
                                                                void* buffer);
    // The same for a write the cache writes behind with: the data stay
    // valid until waitForResult returns; a failed one the cache writes again
    // with writeDevice.
    virtual std::shared_ptr<Utilities::AsyncIo> writeBehindDevice(std::uint64_t start, std::uint64_t count,
                                                                  const void* data);
};

} // namespace Tovra::Disk
