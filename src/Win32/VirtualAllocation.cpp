#include "Win32/VirtualAllocation.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Platform/Error.h"
#include "Platform/VirtualMemory.h"

namespace Tovra::Win32 {

namespace {
constexpr const char* kClassName = "VirtualAllocation";
}

VirtualAllocation::VirtualAllocation(std::size_t size)
{
    Core::TraceScope scope(kClassName, "constructor");
    mAddress = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (mAddress == nullptr)
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<ErrorWin32>(GetLastError()));
}

VirtualAllocation::~VirtualAllocation()
{
    Core::TraceScope scope(kClassName, "destructor");
    release();
}

void VirtualAllocation::release() noexcept
{
    if (mAddress != nullptr) {
        VirtualFree(mAddress, 0, MEM_RELEASE);
        mAddress = nullptr;
    }
}

} // namespace Tovra::Win32
