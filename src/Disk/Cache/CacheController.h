// The engine service that gives devices block caches from its memory.
#pragma once

#include "Core/CorvaneObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

class Device;
class StandardCache;

// The memory the caches of one controller draw from, and the caches that
// hold some of it.
class CacheMemory {
public:
    explicit CacheMemory(std::uint64_t total) : total_(total) {}

    std::uint64_t getTotal() const noexcept { return total_; }
    std::uint64_t getAvailable() const noexcept { return total_ - used_; }
    // Up to bytes of what is left; answers what was taken.
    std::uint64_t take(std::uint64_t bytes) noexcept;
    void give(std::uint64_t bytes) noexcept;
    void add(StandardCache* cache);
    void remove(StandardCache* cache) noexcept;
    void flushAll();

private:
    std::uint64_t total_;
    std::uint64_t used_ = 0;
    std::vector<StandardCache*> caches_;
};

class CacheController : public Corvane::CorvaneObject {
public:
    // Memory of a controller built from the manager handle: a drive's 2
    // percent (3.2 MiB) holds two read-ahead batches of over 1 MiB in flight,
    // and however many drives there are, their caches share this much.
    static constexpr std::uint64_t kDefaultMemory = 160ull * 1024 * 1024;

    explicit CacheController(Corvane::CorvaneMgr& manager);
    CacheController(Corvane::CorvaneMgr& manager, std::uint64_t memoryBytes);
    ~CacheController() override;

    // "CacheController"
    const char* getName() const override;

    // Puts a cache of percent of the controller's memory (whole KiB, at most
    // what is left) in front of the device over its first blockCount blocks
    // (-1: all). A cache of the same percentage is kept, another replaced.
    // True when the device has such a cache afterwards; nothing for a null
    // device or 0 percent.
    bool setCache(Device* device, std::int32_t percent, std::int64_t blockCount);
    // Writes the device's cache back, deletes it and takes its memory back.
    void removeCache(Device* device);
    // Writes every cache of the controller back.
    void flushAll();

    // Memory of the controller set aside for a device's buffers, which the
    // caches cannot draw while it lives.
    class Reservation {
    public:
        Reservation(std::shared_ptr<CacheMemory> memory, std::uint64_t bytes) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation();

        std::uint64_t getSize() const noexcept { return bytes_; }

    private:
        std::shared_ptr<CacheMemory> memory_;
        std::uint64_t bytes_;
    };

    // The unit of a reservation: one cache block of 512-byte blocks.
    static constexpr std::uint64_t kReservationUnit = 64 * 512;

    // count units of what is left; none for 0 or when that much is not left.
    std::shared_ptr<Reservation> reserve(std::uint32_t count);

    std::uint64_t getBlocksPerCacheBlock() const noexcept;
    std::uint64_t getMemory() const noexcept;
    std::uint64_t getAvailableMemory() const noexcept;

private:
    std::shared_ptr<CacheMemory> memory_;
};

// The registered controller (lookup by class).
CacheController* getCacheController();
// The registered controller, or null when none is.
CacheController* findCacheController();

} // namespace Tovra::Disk
