#include "WindowsRegistry/NtRegistryFile.h"

#include "Core/ByteOrder.h"
#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Utilities/Properties/DateTime.h"
#include "WindowsRegistry/NtRegistryFormat.h"

#include <cstring>

namespace Tovra::WindowsRegistry {

namespace {
constexpr const char* kClass = "NtRegistryFile";
}

std::uint32_t NtRegistryFile::checksumOf(const std::uint8_t* block)
{
    std::uint32_t sum = 0;
    for (std::uint32_t offset = 0; offset < Nt::BaseBlock::checksum; offset += 4)
        sum ^= Core::loadLittleEndian32(block + offset);
    return sum;
}

namespace {

const char* blockRefusal(const std::uint8_t* block, std::int64_t length, bool readOnly)
{
    using namespace Nt::BaseBlock;
    if (std::memcmp(block + typeSignature, "regf", 4) != 0)
        return "it does not begin with \"regf\"";
    if (Core::loadLittleEndian32(block + checksum) != NtRegistryFile::checksumOf(block))
        return "its base block's checksum is wrong";
    if (4096 + static_cast<std::int64_t>(Core::loadLittleEndian32(block + dataLength)) > length)
        return "its data runs past the end of the file";
    if (Core::loadLittleEndian32(block + primarySequence) != Core::loadLittleEndian32(block + secondarySequence))
        return "its sequence numbers differ (an interrupted write)";
    if (!readOnly &&
        (Core::loadLittleEndian32(block + majorVersion) != 1 || Core::loadLittleEndian32(block + fileType) != 0 ||
         Core::loadLittleEndian32(block + fileFormat) != 1 ||
         Core::loadLittleEndian32(block + clusteringFactor) != 1 ||
         Core::loadLittleEndian32(block + rootCellOffset) != 32))
        return "its base block describes a hive this program does not write";
    return nullptr;
}

// The base block of the stream; false when the file is shorter.
bool readBaseBlock(const Filesystem::LfoStreamRef& stream, std::uint8_t* block)
{
    if (stream->getLength() < 512)
        return false;
    stream->setPos(0);
    return stream->read(block, 512) == 512;
}

} // namespace

const char* NtRegistryFile::refusal(const Filesystem::LfoStreamRef& stream, bool readOnly)
{
    std::uint8_t block[512] = {};
    if (!readBaseBlock(stream, block))
        return "it is shorter than a base block";
    return blockRefusal(block, stream->getLength(), readOnly);
}

std::shared_ptr<NtRegistryFile> NtRegistryFile::make(const Filesystem::LfoStreamRef& stream,
                                                     const std::u16string& fileName, bool readOnly)
{
    Core::TraceScope trace(kClass, "make");
    std::uint8_t block[512] = {};
    if (!readBaseBlock(stream, block) || blockRefusal(block, stream->getLength(), readOnly) != nullptr)
        return {};
    return std::shared_ptr<NtRegistryFile>(new NtRegistryFile(stream, fileName, block, readOnly));
}

NtRegistryFile::NtRegistryFile(Filesystem::LfoStreamRef stream, std::u16string fileName, const std::uint8_t* block,
                               bool readOnly)
    : stream_(std::move(stream)), fileName_(std::move(fileName)), readOnly_(readOnly)
{
    Core::TraceScope trace(kClass, "ctor");
    std::memcpy(block_.data(), block, block_.size());
    committedDataLength_ = getDataLength();
}

NtRegistryFile::~NtRegistryFile()
{
    Core::TraceScope trace(kClass, "dtor");
}

std::uint32_t NtRegistryFile::field(std::uint32_t offset) const
{
    return Core::loadLittleEndian32(block_.data() + offset);
}

void NtRegistryFile::setField(std::uint32_t offset, std::uint32_t value)
{
    Core::storeLittleEndian32(block_.data() + offset, value);
}

std::uint32_t NtRegistryFile::getDataLength() const
{
    return field(Nt::BaseBlock::dataLength);
}

std::uint32_t NtRegistryFile::getRootCellOffset() const
{
    return field(Nt::BaseBlock::rootCellOffset);
}

std::uint32_t NtRegistryFile::getMinorVersion() const
{
    return field(Nt::BaseBlock::minorVersion);
}

std::uint32_t NtRegistryFile::getPrimarySequence() const
{
    return field(Nt::BaseBlock::primarySequence);
}

std::uint32_t NtRegistryFile::getSecondarySequence() const
{
    return field(Nt::BaseBlock::secondarySequence);
}

void NtRegistryFile::readAt(std::uint64_t position, std::uint64_t length, void* buffer)
{
    Core::TraceScope trace(kClass, "readAt");
    stream_->setPos(static_cast<std::int64_t>(position));
    if (stream_->read(buffer, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length))
        throw ExtLib::XFileIoError(TOVRA_HERE, fileName_, std::make_shared<Core::ErrorString>("Unexpected eof"));
}

void NtRegistryFile::writeAt(std::uint64_t position, std::uint64_t length, const void* buffer)
{
    Core::TraceScope trace(kClass, "writeAt");
    stream_->setPos(static_cast<std::int64_t>(position));
    if (stream_->write(buffer, static_cast<std::int64_t>(length)) != static_cast<std::int64_t>(length))
        throw ExtLib::XFileIoError(TOVRA_HERE, fileName_, std::make_shared<Core::ErrorString>("Out of space"));
}

void NtRegistryFile::extendDataLength(std::uint64_t newDataLength)
{
    Core::TraceScope trace(kClass, "extendDataLength");
    setField(Nt::BaseBlock::dataLength, static_cast<std::uint32_t>(newDataLength));
}

void NtRegistryFile::writeBlock(std::uint32_t dataLength)
{
    std::array<std::uint8_t, 512> copy = block_;
    Core::storeLittleEndian32(copy.data() + Nt::BaseBlock::dataLength, dataLength);
    Core::storeLittleEndian32(copy.data() + Nt::BaseBlock::checksum, checksumOf(copy.data()));
    writeAt(0, copy.size(), copy.data());
}

void NtRegistryFile::beginUpdate()
{
    Core::TraceScope trace(kClass, "beginUpdate");
    setField(Nt::BaseBlock::primarySequence, getPrimarySequence() + 1);
    writeBlock(getDataLength());
    const std::int64_t end = 4096 + static_cast<std::int64_t>(getDataLength());
    if (stream_->getLength() < end) {
        stream_->setPos(end);
        stream_->setLength();
    }
}

void NtRegistryFile::endUpdate()
{
    Core::TraceScope trace(kClass, "endUpdate");
    setField(Nt::BaseBlock::secondarySequence, getPrimarySequence());
    const std::uint64_t now = Utilities::DateTimeWin32::getCurrentTimeUtc().getValue();
    Core::storeLittleEndian64(block_.data() + Nt::BaseBlock::lastWritten, now);
    setField(Nt::BaseBlock::checksum, checksumOf(block_.data()));
    writeBlock(getDataLength());
    committedDataLength_ = getDataLength();
}

} // namespace Tovra::WindowsRegistry
