// Decides whether a restore may write asynchronously and keeps asynchronous
// disk writing on while it runs.
#pragma once

#include <memory>
#include <string>

namespace Tovra::Hal {

class AsyncDiskIoEnabler;
class ClonePoint;

class TovraAsyncIoManager {
public:
    TovraAsyncIoManager();
    TovraAsyncIoManager(const TovraAsyncIoManager&) = delete;
    TovraAsyncIoManager& operator=(const TovraAsyncIoManager&) = delete;
    ~TovraAsyncIoManager();

    // On: holds one enabler for the destination point (a second "on" keeps
    // it). Off: releases it.
    void setAsyncIo(ClonePoint* destination, bool on);
    bool isOn() const noexcept { return static_cast<bool>(enabler_); }

    // Whether asynchronous writing is safe for a restore from the target
    // (image file or target name) between the two points. Reads
    // "ConventionalMemory::conserve" from the settings store.
    static bool isAsyncIoSafe(const std::string& target, ClonePoint* source, ClonePoint* destination);

private:
    std::shared_ptr<AsyncDiskIoEnabler> enabler_;
};

} // namespace Tovra::Hal
