// The read-ahead of a block device's caches (its own and its drive's) off
// while it lives, for a walk whose cached reads are scattered: what the
// caches would read ahead goes unused, and it evicts what is used.
#pragma once

namespace Tovra::Disk {

class BlockDevice;
class StandardCache;

class CacheReadAheadOff {
public:
    // Null: nothing changes.
    explicit CacheReadAheadOff(BlockDevice* device);
    // Back on in the caches the device has then.
    ~CacheReadAheadOff();
    CacheReadAheadOff(const CacheReadAheadOff&) = delete;
    CacheReadAheadOff& operator=(const CacheReadAheadOff&) = delete;

private:
    void set(bool on) noexcept;

    BlockDevice* device_;
};

} // namespace Tovra::Disk
