#include "Disk/Cache/CacheController.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/Device.h"
#include "Disk/Cache/StandardCache.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "CacheController";
}

std::uint64_t CacheMemory::take(std::uint64_t bytes) noexcept
{
    const std::uint64_t taken = std::min(bytes, getAvailable());
    used_ += taken;
    return taken;
}

void CacheMemory::give(std::uint64_t bytes) noexcept
{
    used_ -= std::min(bytes, used_);
}

void CacheMemory::add(StandardCache* cache)
{
    caches_.push_back(cache);
}

void CacheMemory::remove(StandardCache* cache) noexcept
{
    caches_.erase(std::remove(caches_.begin(), caches_.end(), cache), caches_.end());
}

void CacheMemory::flushAll()
{
    for (StandardCache* cache : caches_) {
        cache->flushAll();
    }
}

CacheController::CacheController(Corvane::CorvaneMgr& manager) : CacheController(manager, kDefaultMemory) {}

CacheController::CacheController(Corvane::CorvaneMgr&, std::uint64_t memoryBytes)
    : memory_(std::make_shared<CacheMemory>(memoryBytes))
{
    Core::TraceScope scope(kClassName, "constructor");
}

CacheController::~CacheController()
{
    Core::TraceScope scope(kClassName, "destructor");
}

const char* CacheController::getName() const
{
    return kClassName;
}

bool CacheController::setCache(Device* device, std::int32_t percent, std::int64_t blockCount)
{
    Core::TraceScope scope(kClassName, "setCache");
    if (device == nullptr || percent <= 0) {
        return false;
    }
    if (StandardCache* cache = device->getCache()) {
        if (cache->getPercent() == percent) {
            return true;
        }
        removeCache(device);
    }
    const std::uint64_t bytesPerBlock = device->getBytesPerBlock();
    if (bytesPerBlock == 0) {
        return false;
    }
    std::uint64_t bytes = memory_->getTotal() / 100 * static_cast<std::uint64_t>(percent) +
                          memory_->getTotal() % 100 * static_cast<std::uint64_t>(percent) / 100;
    bytes -= bytes % 1024;
    bytes = std::min(bytes, memory_->getAvailable());
    // A cache holds at least one cache block.
    if (bytes < StandardCache::kBlocksPerCacheBlock * bytesPerBlock) {
        return false;
    }
    const std::uint64_t deviceBlocks = device->getBlockCount();
    const std::uint64_t cachedBlocks =
        blockCount < 0 ? deviceBlocks : std::min(deviceBlocks, static_cast<std::uint64_t>(blockCount));
    memory_->take(bytes);
    device->cache_ = std::make_unique<StandardCache>(*device, bytesPerBlock, cachedBlocks, bytes, percent, memory_);
    return true;
}

void CacheController::removeCache(Device* device)
{
    Core::TraceScope scope(kClassName, "removeCache");
    if (device == nullptr || !device->cache_) {
        return;
    }
    // A failed write-back keeps the cache, so nothing is lost.
    device->cache_->flushAll();
    device->cache_.reset();
}

void CacheController::flushAll()
{
    Core::TraceScope scope(kClassName, "flushAll");
    memory_->flushAll();
}

CacheController::Reservation::Reservation(std::shared_ptr<CacheMemory> memory, std::uint64_t bytes) noexcept
    : memory_(std::move(memory)), bytes_(bytes)
{
}

CacheController::Reservation::~Reservation()
{
    memory_->give(bytes_);
}

std::shared_ptr<CacheController::Reservation> CacheController::reserve(std::uint32_t count)
{
    Core::TraceScope scope(kClassName, "reserve");
    const std::uint64_t bytes = std::uint64_t(count) * kReservationUnit;
    if (bytes == 0 || bytes > memory_->getAvailable())
        return {};
    memory_->take(bytes);
    return std::make_shared<Reservation>(memory_, bytes);
}

std::uint64_t CacheController::getBlocksPerCacheBlock() const noexcept
{
    return StandardCache::kBlocksPerCacheBlock;
}

std::uint64_t CacheController::getMemory() const noexcept
{
    return memory_->getTotal();
}

std::uint64_t CacheController::getAvailableMemory() const noexcept
{
    return memory_->getAvailable();
}

CacheController* getCacheController()
{
    return Corvane::CorvaneMgr::getStaticHandle().get<CacheController>();
}

CacheController* findCacheController()
{
    return dynamic_cast<CacheController*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName(kClassName));
}

} // namespace Tovra::Disk
