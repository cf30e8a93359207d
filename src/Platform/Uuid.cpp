#include "Platform/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

Tovra::Platform::UuidCreateFunction gDouble = nullptr;

bool randomBytes(unsigned char* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

RPC_STATUS UuidCreate(GUID* uuid)
{
    if (gDouble != nullptr)
        return gDouble(uuid);
    unsigned char bytes[16];
    if (!randomBytes(bytes, sizeof bytes))
        return RPC_S_UUID_NO_ADDRESS;
    // Version 4 in the top nibble of Data3, the RFC 4122 variant in Data4[0].
    GUID value;
    std::memcpy(&value.Data1, bytes, 4);
    std::memcpy(&value.Data2, bytes + 4, 2);
    std::memcpy(&value.Data3, bytes + 6, 2);
    std::memcpy(value.Data4, bytes + 8, 8);
    value.Data3 = static_cast<WORD>((value.Data3 & 0x0FFFu) | 0x4000u);
    value.Data4[0] = static_cast<BYTE>((value.Data4[0] & 0x3Fu) | 0x80u);
    *uuid = value;
    return RPC_S_OK;
}

namespace Tovra::Platform {

UuidCreateFunction setUuidCreateDouble(UuidCreateFunction function) noexcept
{
    UuidCreateFunction previous = gDouble;
    gDouble = function;
    return previous;
}

}
