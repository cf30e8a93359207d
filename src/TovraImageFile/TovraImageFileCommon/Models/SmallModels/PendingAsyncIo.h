// The pending asynchronous disk request of a copy, finished before its
// buffer is used again.
#pragma once

#include <memory>

namespace Tovra::Disk {
class DiskAsyncIo;
}

namespace Tovra {

// Completes a pending request within 30,000 ms and drops it; nothing when
// none is pending.
void finishAsyncIo(std::shared_ptr<Disk::DiskAsyncIo>& pending);

} // namespace Tovra
