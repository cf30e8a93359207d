#include "Win32/ModuleInformation.h"

#include "Core/Trace.h"
#include "Platform/Process.h"

#include <vector>

namespace Tovra::Win32 {

namespace {
constexpr const char* kClassName = "ModuleInformation";
}

ModuleInformation::ModuleInformation(Corvane::CorvaneMgr& manager) : mManager(&manager)
{
    Core::TraceScope scope(kClassName, "constructor");
    // A path that fills the buffer may have been cut: try again with twice
    // the room.
    for (DWORD size = 260;; size *= 2) {
        std::vector<char> buffer(size);
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), size);
        if (length < size) {
            mPath.assign(buffer.data(), length);
            break;
        }
    }
}

ModuleInformation::~ModuleInformation()
{
    Core::TraceScope scope(kClassName, "destructor");
}

const char* ModuleInformation::getName() const
{
    return kClassName;
}

} // namespace Tovra::Win32
