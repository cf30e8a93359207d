// The service that records the full path of the running executable.
#pragma once

#include "Core/CorvaneObject.h"

#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Win32 {

class ModuleInformation : public Corvane::CorvaneObject {
public:
    // An empty path when the system cannot tell it.
    explicit ModuleInformation(Corvane::CorvaneMgr& manager);
    ~ModuleInformation() override;

    const char* getName() const override;

    const std::string& getPath() const noexcept { return mPath; }

private:
    std::string mPath;
    Corvane::CorvaneMgr* mManager;
};

} // namespace Tovra::Win32
