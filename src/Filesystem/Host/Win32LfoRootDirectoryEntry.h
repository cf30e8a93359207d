// The root directory of a host volume (C:\ or \\server\share\).
#pragma once

#include "Filesystem/Host/Win32LfoDirectoryEntry.h"

namespace Tovra::Filesystem {

class Win32LfoRootDirectoryEntry : public Win32LfoDirectoryEntry {
public:
    Win32LfoRootDirectoryEntry(std::u16string rootPath, std::uint32_t attributes, Win32FilesystemKind kind);
    ~Win32LfoRootDirectoryEntry() override;

    std::u16string getName() override { return {}; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return 0; }
    Utilities::DateTime getModifiedDateTime() override { return Utilities::DateTime(0); }
    Utilities::DateTime getLastAccessedDateTime() override { return Utilities::DateTime(0); }
    Utilities::DateTime getCreationDateTime() override { return Utilities::DateTime(0); }
    void setModifiedDateTime(Utilities::DateTime) override {}
    void setLastAccessDateTime(Utilities::DateTime) override {}
    void setCreationDateTime(Utilities::DateTime) override {}

    std::u16string getHostPath() override { return mRootPath; }
    std::u16string getChildPathPrefix() override { return mRootPath; }
    std::uint32_t getCachedAttributes() override { return mAttributes; }
    void setCachedAttributes(std::uint32_t attributes) override { mAttributes = attributes; }

private:
    std::u16string mRootPath;
    std::uint32_t mAttributes;
};

} // namespace Tovra::Filesystem
