// A compressed attribute: compression units of 2^n clusters, each stored
// raw (all clusters present), as zeros (none) or LZNT1-compressed in its
// first clusters. Units pass through the volume's compression buffer for
// their size, which keeps the last unit used while no other attribute took it.
#pragma once

#include "Filesystem/Ntfs/NTFSAttribute.h"

#include <memory>

namespace Tovra::Filesystem {

class NTFSCompressionBuffer;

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

    // The unit at the VCN into the buffer's data area: length bytes (out:
    // those that hold data), zeros after them and past the initialised
    // size; stored gets its real clusters, or -1 when they do not come first.
    bool loadAndUncompress(std::int64_t vcn, std::uint32_t& length, std::int64_t& stored, bool cached);
    // Length bytes of the data area stored as the unit at the VCN, whose
    // real clusters were stored (-1: unknown).
    bool compressAndSave(std::int64_t vcn, std::uint32_t length, std::int64_t stored, bool cached);
    // Takes the volume's buffer for the unit size; a unit it held for this
    // attribute is kept only while no other attribute took it since.
    void acquireCompressionBuffer(const NTFSAttributeRange& firstRange);

    std::uint32_t getCompressionBufferSize() const { return compressionBufferSize_; }
    std::int64_t getCachedUnitOffset() const { return cachedUnitOffset_; }

private:
    // Loads the unit at the byte offset unless the buffer holds it already.
    bool bringUnit(std::uint64_t unitStart, bool cached);
    void forgetCachedUnit();

    std::uint32_t compressionBufferSize_ = 0;
    std::uint32_t compressionUnitShift_ = 0;
    std::uint32_t clustersPerCompressionBuffer_ = 0;
    std::int64_t cachedUnitOffset_ = -1;
    std::int64_t cachedUnitClusters_ = -1;
    std::shared_ptr<NTFSCompressionBuffer> compressionBuffer_;
    std::uint8_t* rawArea_ = nullptr;
    std::uint8_t* dataArea_ = nullptr;
};

} // namespace Tovra::Filesystem
