// A handle on one cell of a bin: a snapshot of its size field.
#pragma once

#include "WindowsRegistry/NtRegistryBin.h"

#include <cstdint>
#include <memory>

namespace Tovra::WindowsRegistry {

class NtRegistryCell {
public:
    NtRegistryCell() = default;
    // Checks that the cell lies whole inside the bin.
    NtRegistryCell(std::uint32_t id, NtRegistryBinRef bin, std::uint64_t offsetInBin);
    virtual ~NtRegistryCell();

    std::uint32_t getId() const { return id_; }
    const NtRegistryBinRef& getBin() const { return bin_; }
    const NtRegistryBinRef& getBinForWrite()
    {
        bin_->getBytesForWrite();
        return bin_;
    }
    std::uint64_t getOffsetInBin() const { return offsetInBin_; }
    bool isAllocated() const { return allocated_; }
    std::int32_t getSize() const { return size_; }
    std::uint32_t getDataSize() const { return static_cast<std::uint32_t>(size_ - 4); }
    const std::uint8_t* getData() const { return bin_->getBytes() + offsetInBin_ + 4; }
    std::uint8_t* getDataForWrite() { return bin_->getBytesForWrite() + offsetInBin_ + 4; }

    // n data bytes: n + 4 rounded up to a multiple of 8.
    static std::uint32_t cellSizeFor(std::uint64_t n) { return static_cast<std::uint32_t>((n + 11) & ~std::uint64_t(7)); }

private:
    std::uint32_t id_ = 0xFFFFFFFF;
    NtRegistryBinRef bin_;
    std::uint64_t offsetInBin_ = 0;
    bool allocated_ = false;
    std::int32_t size_ = 0;
};

using NtRegistryCellRef = std::shared_ptr<NtRegistryCell>;

} // namespace Tovra::WindowsRegistry
