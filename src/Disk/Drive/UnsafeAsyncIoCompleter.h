// What completes every drive's unsafe asynchronous transfers (the disk
// manager), as a drive finds it among the services.
#pragma once

namespace Tovra::Disk {

class UnsafeAsyncIoCompleter {
public:
    virtual ~UnsafeAsyncIoCompleter() = default;
    virtual void completeUnsafeAsyncIos() = 0;
};

} // namespace Tovra::Disk
