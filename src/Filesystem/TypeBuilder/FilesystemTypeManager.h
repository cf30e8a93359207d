// The engine service that owns every filesystem type, built once from the
// type builders in registry order; that order decides which kind claims a
// volume that several could recognise.
#pragma once

#include "Core/CorvaneObject.h"
#include "Filesystem/Types/FilesystemType.h"

#include <cstddef>
#include <vector>

namespace Tovra::Filesystem {

class FilesystemTypeManager : public Corvane::CorvaneObject {
public:
    FilesystemTypeManager();
    ~FilesystemTypeManager() override;
    // "FilesystemTypeManager"
    const char* getName() const override;

    std::size_t getTypeCount() const noexcept { return mTypes.size(); }
    // The types never change, so the reference stays valid with the service.
    const FilesystemType& getTypeAt(std::size_t index) const { return mTypes[index]; }
    const std::vector<FilesystemType>& getTypes() const noexcept { return mTypes; }

private:
    std::vector<FilesystemType> mTypes;
};

} // namespace Tovra::Filesystem
