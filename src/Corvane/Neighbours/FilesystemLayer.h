// Full-level services of the file-access layer (stand-ins: their own
// components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/LfoFilesystemManager.h"

namespace Tovra::Filesystem {

class ComplexStreamProtocolChainBuilder : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "ComplexStreamProtocolChainBuilder"; }
};

class LfoFilesystemManagerImp : public LfoFilesystemManager {
public:
    const char* getName() const override { return "LfoFilesystemManager"; }
};

} // namespace Tovra::Filesystem
