// A translator the file-access manager shows every path to before it
// resolves the path's volume.
#pragma once

#include <string>

namespace Tovra::Filesystem {

class PathTranslator {
public:
    virtual ~PathTranslator() = default;
    // May change the path or bring the volumes' identifiers up to date.
    virtual void translatePath(std::u16string& path) = 0;
};

} // namespace Tovra::Filesystem
