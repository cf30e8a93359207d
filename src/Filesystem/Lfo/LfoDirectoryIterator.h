// A walk over the entries of a directory that match a pattern.
#pragma once

#include <memory>
#include <string>

namespace Tovra::Filesystem {

class LfoDirectoryEntry;

class LfoDirectoryIterator {
public:
    virtual ~LfoDirectoryIterator();
    // False when the walk has ended.
    virtual bool positionAtNext() = 0;
    virtual std::shared_ptr<LfoDirectoryEntry> get() = 0;
    virtual bool atEnd() = 0;
    virtual void deleteAt() = 0;
    virtual void renameAt(const std::u16string& newName) = 0;
};

using LfoDirectoryIteratorRef = std::shared_ptr<LfoDirectoryIterator>;

} // namespace Tovra::Filesystem
