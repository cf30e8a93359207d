// What the Windows disk identity code needs of the boot-configuration
// updater: the update property sets it is handed. The updater itself is not
// here; these builders only describe the update.
#pragma once

#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t WinBootCfg_OldProps = Utilities::computePropertyId("WinBootCfg_OldProps");
inline constexpr std::uint32_t WinBootCfg_RenameTxf = Utilities::computePropertyId("WinBootCfg_RenameTxf");
inline constexpr std::uint32_t WinBootCfg_Partitions = Utilities::computePropertyId("WinBootCfg_Partitions");
inline constexpr std::uint32_t WinBootCfg_OldByteOffset = Utilities::computePropertyId("WinBootCfg_OldByteOffset");
inline constexpr std::uint32_t WinBootCfg_NewByteOffset = Utilities::computePropertyId("WinBootCfg_NewByteOffset");
inline constexpr std::uint32_t WinBootCfg_OldArcId = Utilities::computePropertyId("WinBootCfg_OldArcId");
inline constexpr std::uint32_t WinBootCfg_NewArcId = Utilities::computePropertyId("WinBootCfg_NewArcId");
inline constexpr std::uint32_t WinBootCfg_Partition = Utilities::computePropertyId("WinBootCfg_Partition");
inline constexpr std::uint32_t WinBootCfg_ImageRestore = Utilities::computePropertyId("WinBootCfg_ImageRestore");

// One partition whose Windows number is known on both disks.
struct WindowsPartitionMap {
    std::int32_t oldArcId = -1;
    std::int32_t newArcId = -1;
    std::uint64_t oldByteOffset = 0;
    std::uint64_t newByteOffset = 0;
    Utilities::PropertySet oldProps;
};

class WindowsBootConfig {
public:
    explicit WindowsBootConfig(int build);

    Utilities::PropertySet buildUpdateDiskConfig(const Utilities::PropertySet& diskProperties, bool renameTxf,
                                                 const std::vector<WindowsPartitionMap>& map) const;
    // The zero-signature form: the rename flag alone.
    Utilities::PropertySet buildUpdateDiskConfig(bool renameTxf) const;
    Utilities::PropertySet buildUpdatePartitionConfig(std::uint32_t partition,
                                                      const Utilities::PropertySet& diskProperties, bool renameTxf,
                                                      bool imageRestore,
                                                      const std::vector<WindowsPartitionMap>& map) const;
    // The map of "WinBootCfg_Partitions", in element order.
    static std::vector<WindowsPartitionMap> getPartitionInfo(const Utilities::PropertySet& set);
};

} // namespace Tovra
