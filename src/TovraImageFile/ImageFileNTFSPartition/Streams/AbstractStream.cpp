#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"

namespace Tovra {

AbstractStream::~AbstractStream() = default;

std::int64_t AbstractStream::read(void* buffer, std::int64_t n)
{
    return fread(buffer, n);
}

void AbstractStream::fclose() {}

void AbstractStream::ftruncate(std::int64_t) {}

} // namespace Tovra
