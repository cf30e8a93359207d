#include "Filesystem/UndoLog/FilesystemLogStore.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

FilesystemLogStore::~FilesystemLogStore() = default;

std::size_t FilesystemLogMemoryStore::read(std::uint64_t offset, void* buffer, std::size_t length)
{
    if (offset >= mBytes.size()) {
        return 0;
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, mBytes.size() - offset));
    std::memcpy(buffer, mBytes.data() + offset, count);
    return count;
}

std::size_t FilesystemLogMemoryStore::write(std::uint64_t offset, const void* buffer, std::size_t length)
{
    if (offset >= mLimit) {
        return 0;
    }
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, mLimit - offset));
    if (mBytes.size() < offset + count) {
        mBytes.resize(static_cast<std::size_t>(offset + count));
    }
    std::memcpy(mBytes.data() + offset, buffer, count);
    return count;
}

} // namespace Tovra::Filesystem
