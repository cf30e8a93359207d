#include "Utilities/Properties/Uuid.h"

#include "Core/Hex.h"

#include <cstdio>
#include <cstring>

namespace Tovra::Utilities {

namespace {

UUID fromBytes(const BYTE* bytes)
{
    UUID uuid;
    static_assert(sizeof(UUID) == 16);
    std::memcpy(&uuid, bytes, 16);
    return uuid;
}

void toBigEndianBytes(const UUID& uuid, BYTE bytes[16])
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(uuid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<BYTE>(uuid.Data2 >> 8);
    bytes[5] = static_cast<BYTE>(uuid.Data2);
    bytes[6] = static_cast<BYTE>(uuid.Data3 >> 8);
    bytes[7] = static_cast<BYTE>(uuid.Data3);
    std::memcpy(bytes + 8, uuid.Data4, 8);
}

UUID fromBigEndianBytes(const BYTE* bytes)
{
    UUID uuid{};
    uuid.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16
                 | static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    uuid.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    uuid.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::memcpy(uuid.Data4, bytes + 8, 8);
    return uuid;
}

void uuidToLittleEndianBytes(const UUID& uuid, BYTE bytes[16])
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(uuid.Data1 >> (8 * i));
    bytes[4] = static_cast<BYTE>(uuid.Data2);
    bytes[5] = static_cast<BYTE>(uuid.Data2 >> 8);
    bytes[6] = static_cast<BYTE>(uuid.Data3);
    bytes[7] = static_cast<BYTE>(uuid.Data3 >> 8);
    std::memcpy(bytes + 8, uuid.Data4, 8);
}

UUID uuidFromLittleEndianBytes(const BYTE bytes[16])
{
    UUID uuid{};
    uuid.Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8
                 | static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    uuid.Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
    uuid.Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
    std::memcpy(uuid.Data4, bytes + 8, 8);
    return uuid;
}

} // namespace

UUID uuidToLittleEndian(const UUID& uuid)
{
    BYTE bytes[16];
    uuidToLittleEndianBytes(uuid, bytes);
    return fromBytes(bytes);
}

UUID uuidFromLittleEndian(const UUID& stored)
{
    BYTE bytes[16];
    std::memcpy(bytes, &stored, 16);
    return uuidFromLittleEndianBytes(bytes);
}

UUID uuidToBigEndian(const UUID& uuid)
{
    BYTE bytes[16];
    toBigEndianBytes(uuid, bytes);
    return fromBytes(bytes);
}

UUID uuidFromBigEndian(const UUID& stored)
{
    BYTE bytes[16];
    std::memcpy(bytes, &stored, 16);
    return fromBigEndianBytes(bytes);
}

std::string uuidToString(const UUID& uuid)
{
    std::string text = Core::uintToHex(uuid.Data1, true);
    text += '-';
    text += Core::ushortToHex(uuid.Data2, true);
    text += '-';
    text += Core::ushortToHex(uuid.Data3, true);
    text += '-';
    text += Core::byteToHex(uuid.Data4[0], true);
    text += Core::byteToHex(uuid.Data4[1], true);
    text += '-';
    text += Core::bytesToHex(uuid.Data4 + 2, 6, true);
    return text;
}

std::string uuidToBracedString(const UUID& uuid)
{
    return "{" + uuidToString(uuid) + "}";
}

UUID uuidFromString(const std::string& text)
{
    // Every field is scanned into an unsigned int of its own, then narrowed.
    unsigned int data1 = 0;
    unsigned int data2 = 0;
    unsigned int data3 = 0;
    unsigned int data4[8] = {};
    std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &data1, &data2, &data3, &data4[0],
                &data4[1], &data4[2], &data4[3], &data4[4], &data4[5], &data4[6], &data4[7]);
    UUID uuid{};
    uuid.Data1 = static_cast<DWORD>(data1);
    uuid.Data2 = static_cast<WORD>(data2);
    uuid.Data3 = static_cast<WORD>(data3);
    for (int i = 0; i < 8; ++i)
        uuid.Data4[i] = static_cast<BYTE>(data4[i]);
    return uuid;
}

bool uuidEqual(const UUID& a, const UUID& b) noexcept
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
           && std::memcmp(a.Data4, b.Data4, 8) == 0;
}

} // namespace Tovra::Utilities
