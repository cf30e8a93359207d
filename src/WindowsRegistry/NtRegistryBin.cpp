#include "WindowsRegistry/NtRegistryBin.h"

#include "Core/Trace.h"

namespace Tovra::WindowsRegistry {

NtRegistryBin::NtRegistryBin(std::shared_ptr<std::uint8_t[]> bytes, bool dirty)
    : bytes_(std::move(bytes)), size_(Core::loadLittleEndian32(bytes_.get() + Nt::BinHeader::size)), dirty_(dirty)
{
    Core::TraceScope trace("NtRegistryBin", "ctor");
}

NtRegistryBin::~NtRegistryBin()
{
    Core::TraceScope trace("NtRegistryBin", "dtor");
}

} // namespace Tovra::WindowsRegistry
