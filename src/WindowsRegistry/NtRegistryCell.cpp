#include "WindowsRegistry/NtRegistryCell.h"

#include "WindowsRegistry/XRegistryError.h"

namespace Tovra::WindowsRegistry {

NtRegistryCell::NtRegistryCell(std::uint32_t id, NtRegistryBinRef bin, std::uint64_t offsetInBin)
    : id_(id), bin_(std::move(bin)), offsetInBin_(offsetInBin)
{
    TOVRA_REGISTRY_CHECK(bin_, "pBin");
    TOVRA_REGISTRY_CHECK((offsetInBin & 0x00000007) == 0, "(pOffsetInBin & 0x00000007) == 0");
    TOVRA_REGISTRY_CHECK(offsetInBin >= Nt::BIN_HEADER_SIZE, "pOffsetInBin >= sizeof(Nt::BinHeader)");
    TOVRA_REGISTRY_CHECK(offsetInBin + 4 <= bin_->getSize(), "offsetInBin + 4 <= bin->getSize()");
    const std::int32_t field = static_cast<std::int32_t>(Core::loadLittleEndian32(bin_->getBytes() + offsetInBin));
    allocated_ = field < 0;
    const std::int64_t size = field < 0 ? -static_cast<std::int64_t>(field) : field;
    TOVRA_REGISTRY_CHECK((size & 0x00000007) == 0, "(size & 0x00000007) == 0");
    TOVRA_REGISTRY_CHECK(size > 0, "size > 0");
    TOVRA_REGISTRY_CHECK(offsetInBin + static_cast<std::uint64_t>(size) <= bin_->getSize(),
                         "offsetInBin + size <= bin->getSize()");
    size_ = static_cast<std::int32_t>(size);
}

NtRegistryCell::~NtRegistryCell() = default;

} // namespace Tovra::WindowsRegistry
