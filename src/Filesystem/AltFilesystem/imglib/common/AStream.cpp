#include "Filesystem/AltFilesystem/imglib/common/AStream.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/common/astream";
}

std::uint32_t AMemoryStream::read(void* data, std::uint32_t count)
{
    const std::size_t n = std::min<std::size_t>(count, remaining());
    if (n != 0) {
        std::memcpy(data, mBytes.data() + mPosition, n);
    }
    mPosition += n;
    return static_cast<std::uint32_t>(n);
}

std::uint32_t AMemoryStream::write(const void* data, std::uint32_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + count);
    return count;
}

void readExactly(AReadStream& stream, void* data, std::uint32_t count)
{
    if (stream.read(data, count) != count) {
        throw AError(kErrorDeserialize, kSource, __LINE__);
    }
}
