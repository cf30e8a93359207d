#include "WindowsRegistry/W9xRegistryHeader.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/XRegistryError.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "W9xRegistryHeader";
}

W9xRegistryHeader::W9xRegistryHeader(W9xRegistryFileRef file) : file_(std::move(file))
{
    Core::TraceScope trace(kClass, "W9xRegistryHeader");
    file_->readAt(0, bytes_.size(), bytes_.data());
    TOVRA_REGISTRY_CHECK(std::memcmp(bytes_.data(), W9x::FILE_TYPE_SIGNATURE, 4) == 0,
                         "header.typeSignature == W9x::FILE_TYPE_SIGNATURE");
}

std::uint16_t W9xRegistryHeader::getDataBlockCount() const
{
    return Core::loadLittleEndian16(bytes_.data() + W9x::FileHeader::dataBlockCount);
}

std::uint32_t W9xRegistryHeader::getDataBlockOffset() const
{
    return Core::loadLittleEndian32(bytes_.data() + W9x::FileHeader::dataBlockOffset);
}

void W9xRegistryHeader::setDataBlockCount(std::uint16_t count)
{
    Core::TraceScope trace(kClass, "setDataBlockCount");
    Core::storeLittleEndian16(bytes_.data() + W9x::FileHeader::dataBlockCount, count);
    dirty_ = true;
}

void W9xRegistryHeader::setDataBlockOffset(std::uint32_t offset)
{
    Core::TraceScope trace(kClass, "setDataBlockOffset");
    Core::storeLittleEndian32(bytes_.data() + W9x::FileHeader::dataBlockOffset, offset);
    dirty_ = true;
}

void W9xRegistryHeader::flush()
{
    Core::TraceScope trace(kClass, "flush");
    if (!dirty_)
        return;
    file_->writeAt(0, bytes_.size(), bytes_.data());
    dirty_ = false;
}

} // namespace Tovra::WindowsRegistry
