// A stored description of a file behind the directory-entry descriptor.
#pragma once

#include "Filesystem/Lfo/DirectoryEntryDescriptor.h"

namespace Tovra {

class DirectoryEntryProperties : public Filesystem::DirectoryEntryDescriptor {
public:
    struct Flags {
        bool hidden = false;
        bool system = false;
        bool readable = true;
        bool writable = true;
        bool executable = false;
        bool archive = false;
        bool directory = false;
        bool operator==(const Flags&) const = default;
    };

    DirectoryEntryProperties(std::u16string name, std::int64_t size, Utilities::DateTime modified,
                             Utilities::DateTime lastAccess, Utilities::DateTime creation, const Flags& flags);
    DirectoryEntryProperties(const DirectoryEntryProperties& other) = default;

    std::u16string getName() override { return mName; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return mName; }
    std::int64_t getSize() override { return mSize; }
    Utilities::DateTime getModifiedDateTime() override { return mModified; }
    Utilities::DateTime getLastAccessedDateTime() override { return mLastAccess; }
    Utilities::DateTime getCreationDateTime() override { return mCreation; }
    std::uint64_t getId() override { return 0; }
    std::uint32_t getNumberOfHardLinks() override { return 1; }
    bool isHidden() override { return mFlags.hidden; }
    bool isSystem() override { return mFlags.system; }
    bool isReadable() override { return mFlags.readable; }
    bool isWritable() override { return mFlags.writable; }
    bool isExecutable() override { return mFlags.executable; }
    bool isArchive() override { return mFlags.archive; }
    bool isFile() override { return !mFlags.directory; }
    bool isDirectory() override { return mFlags.directory; }

    const std::u16string& name() const noexcept { return mName; }
    const Flags& flags() const noexcept { return mFlags; }

private:
    std::u16string mName;
    std::int64_t mSize;
    Utilities::DateTime mModified;
    Utilities::DateTime mLastAccess;
    Utilities::DateTime mCreation;
    Flags mFlags;
};

} // namespace Tovra
