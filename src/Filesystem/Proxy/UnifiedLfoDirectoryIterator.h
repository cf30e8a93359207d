// An iterator handed out by the proxy volume; it is never re-established
// on a new back-end and then answers "Directory closed".
#pragma once

#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Filesystem/Path/PathComponents.h"

namespace Tovra::Filesystem {

class UnifiedLfoFilesystem;

class UnifiedLfoDirectoryIterator : public LfoDirectoryIterator {
public:
    UnifiedLfoDirectoryIterator(UnifiedLfoFilesystem* filesystem, LfoDirectoryIteratorRef inner, PathComponents path,
                                std::u16string pattern);
    ~UnifiedLfoDirectoryIterator() override;

    void detach(bool keepState);

    bool positionAtNext() override;
    std::shared_ptr<LfoDirectoryEntry> get() override;
    bool atEnd() override;
    void deleteAt() override;
    void renameAt(const std::u16string& newName) override;

private:
    LfoDirectoryIterator& checkAttached(int line);

    UnifiedLfoFilesystem* mFilesystem;
    LfoDirectoryIteratorRef mInner;
    PathComponents mPath;
    std::u16string mPattern;
};

} // namespace Tovra::Filesystem
