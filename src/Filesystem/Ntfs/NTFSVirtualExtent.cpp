#include "Filesystem/Ntfs/NTFSVirtualExtent.h"

#include "Core/Assert.h"
#include "Utilities/Codecs/LengthEncoding.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {
constexpr const char* kSource = "src/Filesystem/NTFSVirtualExtent";
}

NTFSVirtualExtent::NTFSVirtualExtent(NTFSFilesystem* filesystem) : NTFSExtent(filesystem) {}

NTFSVirtualExtent::NTFSVirtualExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length,
                                     std::int64_t lcn)
    : NTFSExtent(filesystem, startVcn, length, lcn)
{
}

NTFSVirtualExtent::~NTFSVirtualExtent() = default;

void NTFSVirtualExtent::initialiseRunLengthEncoding(std::int64_t, Utilities::RunLengthEncoding& codec) const
{
    codec.setOffset(0);
    codec.setLength(static_cast<std::uint64_t>(getLength()));
    codec.setSparse(true);
}

std::int64_t NTFSVirtualExtent::readClustersAt(std::int64_t, std::uint8_t* buffer, std::int64_t count, bool)
{
    std::memset(buffer, 0, static_cast<std::size_t>(count) * getFilesystem()->getBytesPerCluster());
    return count;
}

std::uint32_t NTFSVirtualExtent::readBytesAt(std::int64_t, std::uint32_t, std::uint8_t* buffer, std::uint32_t count,
                                             bool)
{
    std::memset(buffer, 0, count);
    return count;
}

std::int64_t NTFSVirtualExtent::writeClustersAt(std::int64_t, const std::uint8_t*, std::int64_t, bool)
{
    Core::assertionFailed(kSource, __LINE__, "false");
    return 0;
}

std::uint32_t NTFSVirtualExtent::writeBytesAt(std::int64_t, std::uint32_t, const std::uint8_t*, std::uint32_t, bool)
{
    Core::assertionFailed(kSource, __LINE__, "false");
    return 0;
}

} // namespace Tovra::Filesystem
