// A host directory search over the entries of one directory that match a
// pattern; "." and ".." are skipped.
#pragma once

#include "Filesystem/Host/Win32HostFiles.h"
#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Platform/FindFile.h"

#include <memory>
#include <string>

namespace Tovra::Filesystem {

class Win32LfoDirectoryIterator : public LfoDirectoryIterator {
public:
    // At its end at once when nothing matches or the directory is missing;
    // any other failure throws XFileOpenError naming the search path.
    static std::shared_ptr<Win32LfoDirectoryIterator> make(const std::u16string& directoryPrefix,
                                                           const std::u16string& pattern, Win32FilesystemKind kind);

    ~Win32LfoDirectoryIterator() override;

    bool positionAtNext() override;
    std::shared_ptr<LfoDirectoryEntry> get() override;
    bool atEnd() override { return mAtEnd; }
    void deleteAt() override;
    void renameAt(const std::u16string& newName) override;

private:
    Win32LfoDirectoryIterator(std::u16string prefix, HANDLE search, const WIN32_FIND_DATAW& findData,
                              std::u16string searchPath, bool atEnd, Win32FilesystemKind kind);
    bool internalPositionAtNext();
    bool skipCurrentAndParentEntries();
    std::u16string currentName() const;

    std::u16string mPrefix;
    HANDLE mSearch;
    WIN32_FIND_DATAW mFindData;
    std::u16string mSearchPath;
    bool mAtEnd;
    Win32FilesystemKind mKind;
};

} // namespace Tovra::Filesystem
