// The write protocol of device paths and load options: each field is
// checked against the bytes remaining before it is written; cursor and count
// follow the fields written.
#pragma once

#include "Core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Tovra::Efi {

class EfiWriteCursor {
public:
    EfiWriteCursor(std::uint8_t*& cursor, std::size_t& remaining) : cursor_(cursor), remaining_(remaining) {}
    bool bytes(const void* data, std::size_t n)
    {
        if (n > remaining_)
            return false;
        if (n != 0)
            std::memcpy(cursor_, data, n);
        cursor_ += n;
        remaining_ -= n;
        return true;
    }
    bool u8(std::uint8_t v) { return bytes(&v, 1); }
    bool u16(std::uint16_t v)
    {
        std::uint8_t b[2];
        Core::storeLittleEndian16(b, v);
        return bytes(b, 2);
    }
    bool u32(std::uint32_t v)
    {
        std::uint8_t b[4];
        Core::storeLittleEndian32(b, v);
        return bytes(b, 4);
    }
    bool u64(std::uint64_t v)
    {
        std::uint8_t b[8];
        Core::storeLittleEndian64(b, v);
        return bytes(b, 8);
    }
    bool zeros(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            if (!u8(0))
                return false;
        return true;
    }
    bool ucs2z(const std::u16string& text)
    {
        for (char16_t c : text)
            if (!u16(c))
                return false;
        return u16(0);
    }
    bool header(std::uint8_t type, std::uint8_t subtype, std::uint16_t length)
    {
        return u8(type) && u8(subtype) && u16(length);
    }

private:
    std::uint8_t*& cursor_;
    std::size_t& remaining_;
};

} // namespace Tovra::Efi
