// A fixed pool of equal slots; the slot released last is handed out next.
#pragma once

#include <cstdint>
#include <vector>

class SlotAllocator {
public:
    SlotAllocator(std::uint32_t slotSize, std::uint32_t slotCount);
    SlotAllocator(const SlotAllocator&) = delete;
    SlotAllocator& operator=(const SlotAllocator&) = delete;

    // A free slot's address, or null when every slot is in use.
    void* allocate();
    void free(void* address);

    std::uint32_t peakUsed() const { return mPeakUsed; }
    std::uint32_t allocationCount() const { return mAllocationCount; }
    std::uint32_t usedCount() const { return mUsedCount; }
    std::uint32_t slotSize() const { return mSlotSize; }
    std::uint32_t slotCount() const { return mSlotCount; }

private:
    static constexpr std::uint32_t kNoHint = 0xFFFFFFFF;

    std::uint32_t mSlotSize;
    std::uint32_t mSlotCount;
    std::vector<std::uint8_t> mInUse;
    std::vector<std::uint8_t> mStorage;
    std::uint32_t mPeakUsed = 0;
    std::uint32_t mUsedCount = 0;
    std::uint32_t mAllocationCount = 0;
    std::uint32_t mHint = kNoHint;
};
