// A compressed attribute: compression units of 2^n clusters, each stored
// raw (all clusters present), as zeros (none) or LZNT1-compressed in its
// first clusters.
#pragma once

#include "Filesystem/Ntfs/NTFSAttribute.h"

namespace Tovra::Filesystem {

class NTFSCompressedAttribute : public NTFSUncompressedAttribute {
public:
    NTFSCompressedAttribute(NTFSAttributeRangeCollection* file, std::uint32_t type, const std::u16string& name,
                            const std::uint8_t* value, std::uint32_t valueLength);
    ~NTFSCompressedAttribute() override;

    std::uint64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count, bool cached) override;
    // Every unit the write touches is read, changed, compressed again and
    // stored: as zeros without clusters, compressed in fewer clusters, or
    // raw in all of them when compression saves none.
    std::uint64_t writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint64_t count, bool cached) override;
    // A shortened last unit is stored again with zeros past the new end.
    bool setLength(std::uint64_t length) override;

    // One unit's bytes from the clusters stored for it: all of them raw,
    // none as zeros, fewer as LZNT1 of exactly those clusters' bytes.
    static bool expandUnit(const std::uint8_t* stored, std::uint32_t storedClusters, std::uint32_t unitClusters,
                           std::uint32_t clusterSize, std::uint8_t* unit);

private:
    // The clusters of the unit at the VCN that hold data.
    std::uint32_t storedClusters(std::int64_t unitVcn, std::uint32_t unitClusters);
    // The unit's bytes, zeros past the initialised size; its stored clusters.
    std::uint32_t loadUnit(std::uint64_t unitStart, std::uint8_t* unit, bool cached);
    // Stores length bytes of the unit (the rest zeros).
    void saveUnit(std::uint64_t unitStart, std::uint8_t* unit, std::uint64_t length, std::uint32_t stored,
                  bool cached);
    std::uint32_t unitClusters();
};

} // namespace Tovra::Filesystem
