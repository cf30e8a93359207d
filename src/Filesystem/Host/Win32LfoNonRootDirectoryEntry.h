// A file or directory below a host volume's root, described by the host's
// directory-search record taken when the entry was made.
#pragma once

#include "Filesystem/Host/Win32LfoDirectoryEntry.h"
#include "Platform/FindFile.h"

namespace Tovra::Filesystem {

class Win32LfoNonRootDirectoryEntry : public Win32LfoDirectoryEntry {
public:
    // Empty for a missing entry (errors 2, 3, 18) when not required; any
    // other failure throws XFileOpenError naming the path.
    static std::shared_ptr<Win32LfoNonRootDirectoryEntry> make(const std::u16string& hostPath, bool required,
                                                               Win32FilesystemKind kind);

    Win32LfoNonRootDirectoryEntry(std::u16string hostPath, const WIN32_FIND_DATAW& findData,
                                  Win32FilesystemKind kind);
    ~Win32LfoNonRootDirectoryEntry() override;

    std::u16string getName() override;
    bool hasAlternateName() override;
    std::u16string getAlternateName() override;
    std::int64_t getSize() override;
    Utilities::DateTime getModifiedDateTime() override;
    Utilities::DateTime getLastAccessedDateTime() override;
    Utilities::DateTime getCreationDateTime() override;
    void setModifiedDateTime(Utilities::DateTime time) override;
    void setLastAccessDateTime(Utilities::DateTime time) override;
    void setCreationDateTime(Utilities::DateTime time) override;

    std::u16string getHostPath() override { return mHostPath; }
    std::u16string getChildPathPrefix() override { return mHostPath + u"\\"; }
    std::uint32_t getCachedAttributes() override { return mFindData.dwFileAttributes; }
    void setCachedAttributes(std::uint32_t attributes) override { mFindData.dwFileAttributes = attributes; }

private:
    enum class TimeKind { Creation, LastAccess, LastWrite };
    void setTime(TimeKind which, Utilities::DateTime time);

    std::u16string mHostPath;
    WIN32_FIND_DATAW mFindData;
};

} // namespace Tovra::Filesystem
