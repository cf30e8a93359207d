#include "WindowsRegistry/W9xRegistryFile.h"

#include "Core/ByteOrder.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "WindowsRegistry/W9xRegistryFormat.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "W9xRegistryFile";
}

W9xRegistryFile::W9xRegistryFile(Filesystem::LfoStreamRef stream, std::u16string fileName, bool readOnly)
    : stream_(std::move(stream)), fileName_(std::move(fileName)), readOnly_(readOnly)
{
}

std::shared_ptr<W9xRegistryFile> W9xRegistryFile::make(const Filesystem::LfoStreamRef& stream,
                                                       const std::u16string& fileName, bool readOnly)
{
    Core::TraceScope trace(kClass, "make");
    if (stream->getLength() < static_cast<std::int64_t>(W9x::kHeaderLength))
        return {};
    std::uint8_t header[W9x::kHeaderLength] = {};
    stream->setPos(0);
    stream->read(header, sizeof header);
    if (std::memcmp(header, W9x::FILE_TYPE_SIGNATURE, 4) != 0)
        return {};
    if (!readOnly) {
        if (Core::loadLittleEndian32(header + 0x04) != 0x00010000 || Core::loadLittleEndian32(header + 0x0C) != 0 ||
            Core::loadLittleEndian32(header + 0x14) != 0x00010000 || Core::loadLittleEndian32(header + 0x18) != 0 ||
            Core::loadLittleEndian32(header + 0x1C) != 0)
            return {};
    }
    return std::shared_ptr<W9xRegistryFile>(new W9xRegistryFile(stream, fileName, readOnly));
}

void W9xRegistryFile::readAt(std::uint64_t position, std::uint64_t length, void* buffer)
{
    Core::TraceScope trace(kClass, "readAt");
    stream_->setPos(static_cast<std::int64_t>(position));
    if (stream_->read(buffer, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length))
        throw ExtLib::XFileIoError(TOVRA_HERE, fileName_, std::make_shared<Core::ErrorString>("Unexpected eof"));
}

void W9xRegistryFile::writeAt(std::uint64_t position, std::uint64_t length, const void* buffer)
{
    Core::TraceScope trace(kClass, "writeAt");
    stream_->setPos(static_cast<std::int64_t>(position));
    if (stream_->write(buffer, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length))
        throw ExtLib::XFileIoError(TOVRA_HERE, fileName_, std::make_shared<Core::ErrorString>("Out of space"));
}

void W9xRegistryFile::extendDataLength(std::uint64_t fileLength)
{
    Core::TraceScope trace(kClass, "extendDataLength");
    stream_->setPos(static_cast<std::int64_t>(fileLength));
    stream_->setLength();
}

std::uint64_t W9xRegistryFile::getLength()
{
    const std::int64_t length = stream_->getLength();
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

void W9xRegistryFile::requireWithin(std::uint64_t position, std::uint64_t length)
{
    const std::uint64_t fileLength = getLength();
    if (position > fileLength || length > fileLength - position)
        throw ExtLib::XFileIoError(TOVRA_HERE, fileName_, std::make_shared<Core::ErrorString>("Unexpected eof"));
}

} // namespace Tovra::WindowsRegistry
