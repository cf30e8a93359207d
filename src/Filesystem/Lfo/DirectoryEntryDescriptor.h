// What describes one file or directory: names, size, times, identity and
// attributes.
#pragma once

#include "Utilities/Properties/DateTime.h"

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class DirectoryEntryDescriptor {
public:
    virtual ~DirectoryEntryDescriptor();
    virtual std::u16string getName() = 0;
    virtual bool hasAlternateName() = 0;
    virtual std::u16string getAlternateName() = 0;
    virtual std::u16string getAuxiliaryName() { return {}; }
    // Bytes of the unnamed data stream.
    virtual std::int64_t getSize() = 0;
    virtual Utilities::DateTime getModifiedDateTime() = 0;
    virtual Utilities::DateTime getLastAccessedDateTime() = 0;
    virtual Utilities::DateTime getCreationDateTime() = 0;
    // The same for every hard link of one file.
    virtual std::uint64_t getId() { return 0; }
    virtual std::uint32_t getNumberOfHardLinks() { return 1; }
    virtual bool isHidden() = 0;
    virtual bool isSystem() = 0;
    virtual bool isReadable() = 0;
    virtual bool isWritable() = 0;
    virtual bool isExecutable() { return false; }
    virtual bool isArchive() = 0;
    virtual bool isFile() = 0;
    virtual bool isDirectory() = 0;
    virtual bool isSymbolicLink() { return false; }
    virtual bool isPipe() { return false; }
    virtual bool isCharDevice() { return false; }
    virtual bool isBlockDevice() { return false; }
    virtual bool isSocket() { return false; }
};

} // namespace Tovra::Filesystem
