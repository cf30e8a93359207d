// Fixed-width integers in a given byte order at any address of a byte
// buffer; no alignment needed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tovra::Core {

constexpr std::uint16_t byteSwap16(std::uint16_t value) noexcept
{
    return __builtin_bswap16(value);
}

constexpr std::uint32_t byteSwap32(std::uint32_t value) noexcept
{
    return __builtin_bswap32(value);
}

constexpr std::uint64_t byteSwap64(std::uint64_t value) noexcept
{
    return __builtin_bswap64(value);
}

namespace ByteOrderDetail {

template <typename T>
constexpr T byteSwap(T value) noexcept
{
    if constexpr (sizeof(T) == 2)
        return byteSwap16(value);
    else if constexpr (sizeof(T) == 4)
        return byteSwap32(value);
    else
        return byteSwap64(value);
}

template <typename T, std::endian Order>
constexpr T load(const std::uint8_t* p) noexcept
{
    if (std::is_constant_evaluated()) {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t at = Order == std::endian::little ? i : sizeof(T) - 1 - i;
            value = static_cast<T>(value | static_cast<T>(static_cast<T>(p[at]) << (8 * i)));
        }
        return value;
    }
    T value;
    std::memcpy(&value, p, sizeof value);
    return Order == std::endian::native ? value : byteSwap(value);
}

template <typename T, std::endian Order>
constexpr void store(std::uint8_t* p, T value) noexcept
{
    if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t at = Order == std::endian::little ? i : sizeof(T) - 1 - i;
            p[at] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return;
    }
    if (Order != std::endian::native)
        value = byteSwap(value);
    std::memcpy(p, &value, sizeof value);
}

} // namespace ByteOrderDetail

// A 16-bit field as stored on disk (little-endian), taken whole, in host
// order: the two bytes swap only on a big-endian host.
constexpr std::uint16_t FromLittleEndian16(std::uint16_t stored) noexcept
{
    return std::endian::native == std::endian::little ? stored : byteSwap16(stored);
}

constexpr std::uint16_t loadLittleEndian16(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint16_t, std::endian::little>(p);
}

constexpr std::uint32_t loadLittleEndian32(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint32_t, std::endian::little>(p);
}

constexpr std::uint64_t loadLittleEndian64(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint64_t, std::endian::little>(p);
}

constexpr std::uint16_t loadBigEndian16(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint16_t, std::endian::big>(p);
}

constexpr std::uint32_t loadBigEndian32(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint32_t, std::endian::big>(p);
}

constexpr std::uint64_t loadBigEndian64(const std::uint8_t* p) noexcept
{
    return ByteOrderDetail::load<std::uint64_t, std::endian::big>(p);
}

constexpr void storeLittleEndian16(std::uint8_t* p, std::uint16_t value) noexcept
{
    ByteOrderDetail::store<std::uint16_t, std::endian::little>(p, value);
}

constexpr void storeLittleEndian32(std::uint8_t* p, std::uint32_t value) noexcept
{
    ByteOrderDetail::store<std::uint32_t, std::endian::little>(p, value);
}

constexpr void storeLittleEndian64(std::uint8_t* p, std::uint64_t value) noexcept
{
    ByteOrderDetail::store<std::uint64_t, std::endian::little>(p, value);
}

constexpr void storeBigEndian16(std::uint8_t* p, std::uint16_t value) noexcept
{
    ByteOrderDetail::store<std::uint16_t, std::endian::big>(p, value);
}

constexpr void storeBigEndian32(std::uint8_t* p, std::uint32_t value) noexcept
{
    ByteOrderDetail::store<std::uint32_t, std::endian::big>(p, value);
}

constexpr void storeBigEndian64(std::uint8_t* p, std::uint64_t value) noexcept
{
    ByteOrderDetail::store<std::uint64_t, std::endian::big>(p, value);
}

} // namespace Tovra::Core
