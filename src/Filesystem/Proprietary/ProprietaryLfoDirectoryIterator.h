// A listing of a directory on a volume mounted by the own engines.
#pragma once

#include "Filesystem/Lfo/LfoDirectoryIterator.h"
#include "Filesystem/Neutral/DirectoryEntry.h"

#include <string>

namespace Tovra::Filesystem {

class ProprietaryLfoDirectoryIterator : public LfoDirectoryIterator {
public:
    ProprietaryLfoDirectoryIterator(DirectoryIteratorRef iterator, std::u16string directoryName, bool readOnly);
    ~ProprietaryLfoDirectoryIterator() override;

    bool positionAtNext() override;
    std::shared_ptr<LfoDirectoryEntry> get() override;
    bool atEnd() override;
    void deleteAt() override;
    void renameAt(const std::u16string& newName) override;

private:
    DirectoryIteratorRef mIterator;
    std::u16string mDirectoryName;
    bool mReadOnly;
    bool mEnded = false;
};

} // namespace Tovra::Filesystem
