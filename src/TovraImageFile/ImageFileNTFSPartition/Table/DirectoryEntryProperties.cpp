#include "TovraImageFile/ImageFileNTFSPartition/Table/DirectoryEntryProperties.h"

namespace Tovra {

DirectoryEntryProperties::DirectoryEntryProperties(std::u16string name, std::int64_t size,
                                                   Utilities::DateTime modified, Utilities::DateTime lastAccess,
                                                   Utilities::DateTime creation, const Flags& flags)
    : mName(std::move(name)), mSize(size), mModified(modified), mLastAccess(lastAccess), mCreation(creation),
      mFlags(flags)
{
}

} // namespace Tovra
