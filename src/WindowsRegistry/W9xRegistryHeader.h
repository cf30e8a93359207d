// The 32-byte CREG header of a 9x registry file, kept in memory.
#pragma once

#include "WindowsRegistry/W9xRegistryFile.h"

#include <array>
#include <cstdint>

namespace Tovra::WindowsRegistry {

class W9xRegistryHeader {
public:
    explicit W9xRegistryHeader(W9xRegistryFileRef file);

    std::uint16_t getDataBlockCount() const;
    std::uint32_t getDataBlockOffset() const;
    void setDataBlockCount(std::uint16_t count);
    void setDataBlockOffset(std::uint32_t offset);
    bool isDirty() const { return dirty_; }
    // Writes the header at offset 0 when changed.
    void flush();

private:
    W9xRegistryFileRef file_;
    std::array<std::uint8_t, 32> bytes_{};
    bool dirty_ = false;
};

} // namespace Tovra::WindowsRegistry
