#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"
#include "Filesystem/Lfo/FilesystemResize.h"
#include "Filesystem/Lfo/LfoDirectoryEntry.h"
#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Lfo/LfoFilesystemDefrag.h"
#include "Filesystem/Lfo/LfoStream.h"

namespace Tovra::Filesystem {

FilesystemResize::~FilesystemResize() = default;
LfoFilesystem::~LfoFilesystem() = default;
DirectoryEntryDescriptor::~DirectoryEntryDescriptor() = default;
LfoDirectoryEntry::~LfoDirectoryEntry() = default;
LfoDirectoryIterator::~LfoDirectoryIterator() = default;
LfoStream::~LfoStream() = default;
LfoFilesystemDefrag::~LfoFilesystemDefrag() = default;

} // namespace Tovra::Filesystem
