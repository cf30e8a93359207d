// El Torito boot: the boot record every disc carries, the catalogue of a
// tree with a boot image, and the ISOLINUX boot-information table.
#pragma once

#include "OpticalMedia/IsoBuilder/IsoLayout.h"
#include "OpticalMedia/IsoTree/IsoItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

// The boot system identifier of an El Torito boot record.
constexpr char kBootSystemId[] = {'E', 'L', ' ', 'T', 'O', 'R', 'I', 'T', 'O', ' ', 'S', 'P',
                                  'E', 'C', 'I', 'F', 'I', 'C', 'A', 'T', 'I', 'O', 'N'};

// Sector of the primary volume descriptor.
constexpr std::uint32_t kIsoPrimaryDescriptorSector = 16;

void writeBootRecord(std::uint8_t* sector, std::uint32_t catalogSector);
// The catalogue of the tree's boot image, which has its sector already.
void writeBootCatalog(std::uint8_t* sector, IsoImageTree& tree);

// "ISOLINUX.BIN" in any case.
bool isIsolinuxName(const std::string& name);

// Length and checksum (32-bit sum of the words from offset 64) of a whole
// boot image file.
struct BootInfoTable {
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
};
// Reads the item's content through; false when it cannot be read.
bool bootInfoOf(const std::shared_ptr<IsoItem>& item, BootInfoTable& info);

// Patches the boot-information table into the chunk that starts the file
// named name, written at sector: the values of the whole file when given,
// else those of the chunk. Nothing unless the name is ISOLINUX.BIN.
void patchBootInfoTable(IsoLayout& layout, const std::string& name, std::uint32_t sector, std::uint8_t* chunk,
                        std::size_t length, const BootInfoTable* whole = nullptr);

}
