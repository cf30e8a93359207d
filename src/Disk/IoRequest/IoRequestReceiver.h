// What a block request is sent to.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

class IoRequest;

class IoRequestReceiver {
public:
    virtual ~IoRequestReceiver();

    virtual std::uint64_t getBytesPerBlock() const = 0;
    // Answers the request in place; failures are thrown as XDiskError.
    virtual void handleIoRequest(IoRequest& request) = 0;
};

} // namespace Tovra::Disk
