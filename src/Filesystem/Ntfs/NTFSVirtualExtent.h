// A sparse run: VCNs without clusters, read as zeros.
#pragma once

#include "Filesystem/Ntfs/NTFSExtent.h"

namespace Tovra::Filesystem {

class NTFSVirtualExtent : public NTFSExtent {
public:
    explicit NTFSVirtualExtent(NTFSFilesystem* filesystem);
    NTFSVirtualExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length, std::int64_t lcn);
    ~NTFSVirtualExtent() override;

    void initialiseRunLengthEncoding(std::int64_t previousLcn, Utilities::RunLengthEncoding& codec) const override;
    std::int64_t readClustersAt(std::int64_t vcn, std::uint8_t* buffer, std::int64_t count, bool cached) override;
    std::uint32_t readBytesAt(std::int64_t vcn, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t count,
                              bool cached) override;
    // Writing into a sparse run is a caller's fault: an assertion.
    std::int64_t writeClustersAt(std::int64_t vcn, const std::uint8_t* buffer, std::int64_t count,
                                 bool cached) override;
    std::uint32_t writeBytesAt(std::int64_t vcn, std::uint32_t offset, const std::uint8_t* buffer,
                               std::uint32_t count, bool cached) override;
    std::int64_t getLogicalLength() const override { return 0; }
    bool isVirtual() const override { return true; }
    bool isLogical() const override { return false; }
    void setValidLength(std::uint64_t) override {}
    std::uint64_t getValidLength() const override { return static_cast<std::uint64_t>(getLength()); }
};

} // namespace Tovra::Filesystem
