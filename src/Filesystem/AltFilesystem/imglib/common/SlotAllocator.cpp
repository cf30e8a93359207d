#include "Filesystem/AltFilesystem/imglib/common/SlotAllocator.h"

#include <algorithm>

SlotAllocator::SlotAllocator(std::uint32_t slotSize, std::uint32_t slotCount)
    : mSlotSize(slotSize), mSlotCount(slotCount), mInUse(slotCount, 0),
      mStorage(static_cast<std::size_t>(slotSize) * slotCount)
{
}

void* SlotAllocator::allocate()
{
    std::uint32_t index = mHint;
    if (index == kNoHint) {
        const auto it = std::find(mInUse.begin(), mInUse.end(), 0);
        if (it == mInUse.end()) {
            return nullptr;
        }
        index = static_cast<std::uint32_t>(it - mInUse.begin());
    } else {
        mHint = kNoHint;
    }
    mInUse[index] = 1;
    ++mUsedCount;
    ++mAllocationCount;
    mPeakUsed = std::max(mPeakUsed, mUsedCount);
    return mStorage.data() + static_cast<std::size_t>(index) * mSlotSize;
}

void SlotAllocator::free(void* address)
{
    const auto* p = static_cast<const std::uint8_t*>(address);
    if (mSlotSize == 0 || p < mStorage.data() || p >= mStorage.data() + mStorage.size()) {
        return;
    }
    const auto index = static_cast<std::uint32_t>(static_cast<std::size_t>(p - mStorage.data()) / mSlotSize);
    mHint = index;
    if (mInUse[index] == 1) {
        mInUse[index] = 0;
        --mUsedCount;
    }
}
