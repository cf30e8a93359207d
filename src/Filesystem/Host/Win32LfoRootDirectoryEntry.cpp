#include "Filesystem/Host/Win32LfoRootDirectoryEntry.h"

namespace Tovra::Filesystem {

Win32LfoRootDirectoryEntry::Win32LfoRootDirectoryEntry(std::u16string rootPath, std::uint32_t attributes,
                                                       Win32FilesystemKind kind)
    : Win32LfoDirectoryEntry(kind), mRootPath(std::move(rootPath)), mAttributes(attributes)
{
}

Win32LfoRootDirectoryEntry::~Win32LfoRootDirectoryEntry() = default;

} // namespace Tovra::Filesystem
