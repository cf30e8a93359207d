// One bin of a hive in memory: its bytes, header first, and a dirty mark.
#pragma once

#include "Core/ByteOrder.h"
#include "WindowsRegistry/NtRegistryFormat.h"

#include <cstdint>
#include <memory>

namespace Tovra::WindowsRegistry {

class NtRegistryBin {
public:
    NtRegistryBin(std::shared_ptr<std::uint8_t[]> bytes, bool dirty);
    ~NtRegistryBin();
    NtRegistryBin(const NtRegistryBin&) = delete;
    NtRegistryBin& operator=(const NtRegistryBin&) = delete;

    std::uint32_t getId() const { return Core::loadLittleEndian32(bytes_.get() + Nt::BinHeader::binId); }
    std::uint32_t getSize() const { return size_; }
    // The whole bin, header included.
    const std::uint8_t* getBytes() const { return bytes_.get(); }
    // Marks the bin dirty.
    std::uint8_t* getBytesForWrite()
    {
        dirty_ = true;
        return bytes_.get();
    }
    bool isDirty() const { return dirty_; }
    void setClean() { dirty_ = false; }

private:
    std::shared_ptr<std::uint8_t[]> bytes_;
    std::uint32_t size_;
    bool dirty_;
};

using NtRegistryBinRef = std::shared_ptr<NtRegistryBin>;

} // namespace Tovra::WindowsRegistry
