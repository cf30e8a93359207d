// The ISO 9660 volume with a Joliet view that a tree becomes: the layout step
// gives every structure, directory and plain file its sector and derives the
// 8.3 view; the write step renders sectors 0 to metadataSectors - 1.
#pragma once

#include "OpticalMedia/IsoTree/IsoItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

struct IsoLayout {
    std::uint32_t bootCatalogSector = 0;
    std::uint32_t isoPathTableSize = 0;
    std::uint32_t isoLPathTableSector = 0;
    std::uint32_t isoMPathTableSector = 0;
    std::uint32_t jolietPathTableSize = 0;
    std::uint32_t jolietLPathTableSector = 0;
    std::uint32_t jolietMPathTableSector = 0;
    std::uint16_t metadataSectors = 0;
    std::unique_ptr<std::uint8_t[]> metadataBuffer;
};

// Sectors held for the metadata of an incremental write.
constexpr std::uint16_t kIsoIncrementalMetadataSectors = 304;

std::uint16_t getMetadataSectors(IsoLayout& layout);
// The first sector after the last plain file; 0 when the metadata does not
// fit: beyond sector 65,535, or beyond the sectors fixed before.
std::uint32_t computeIsoLayout(IsoLayout& layout, IsoImageTree& tree);
// Renders the metadata; false when it does not fit or memory is short.
bool buildIsoMetadata(IsoLayout& layout, IsoImageTree& tree);
std::uint8_t* getMetadataBuffer(IsoLayout& layout);
bool isLayoutUsable(const IsoLayout& layout);

// The 8.3 name of a child after the previous child's (empty for the first).
std::string isoShortName(const std::string& longName, bool isFile, const std::string& previous);

}
