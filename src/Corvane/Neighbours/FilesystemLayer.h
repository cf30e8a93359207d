// Level-4 and full-level services of the filesystem framework and the
// file-access layer (stand-ins: their own components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/FilesystemType.h"
#include "Corvane/Neighbours/LfoFilesystemManager.h"

#include <vector>

namespace Tovra::Filesystem {

// Builds every type of the builder registry once, in registry order.
class FilesystemTypeManager : public Corvane::CorvaneObject {
public:
    FilesystemTypeManager();
    const char* getName() const override { return "FilesystemTypeManager"; }

    const std::vector<FilesystemType>& getTypes() const noexcept { return mTypes; }

private:
    std::vector<FilesystemType> mTypes;
};

class FilesystemEventManager : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "FilesystemEventManager"; }
};

class FilesystemMounter : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "FilesystemMounter"; }
};

class FilesystemManager : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "FilesystemManager"; }
};

class FilesystemFormatter : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "FilesystemFormatter"; }
};

class FilesystemDefragController : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "FilesystemDefragController"; }
};

class ComplexStreamProtocolChainBuilder : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "ComplexStreamProtocolChainBuilder"; }
};

class LfoFilesystemManagerImp : public LfoFilesystemManager {
public:
    const char* getName() const override { return "LfoFilesystemManager"; }
};

} // namespace Tovra::Filesystem
