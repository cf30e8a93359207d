// One run of a non-resident attribute: a span of VCNs and the clusters
// that hold it (a real extent) or none (a sparse, virtual one).
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include <cstdint>
#include <memory>

namespace Tovra::Utilities {
class RunLengthEncoding;
}

namespace Tovra::Filesystem {

class NTFSExtent : public NTFSDiagnosticComponentTemplate {
public:
    explicit NTFSExtent(NTFSFilesystem* filesystem);
    NTFSExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length, std::int64_t lcn);
    ~NTFSExtent() override;

    std::ostream& diagnosticDisplay(std::ostream& out) override;
    virtual void initialiseRunLengthEncoding(std::int64_t previousLcn, Utilities::RunLengthEncoding& codec) const = 0;
    virtual std::int64_t readClustersAt(std::int64_t vcn, std::uint8_t* buffer, std::int64_t count, bool cached) = 0;
    virtual std::uint32_t readBytesAt(std::int64_t vcn, std::uint32_t offset, std::uint8_t* buffer,
                                      std::uint32_t count, bool cached) = 0;
    virtual std::int64_t writeClustersAt(std::int64_t vcn, const std::uint8_t* buffer, std::int64_t count,
                                         bool cached) = 0;
    virtual std::uint32_t writeBytesAt(std::int64_t vcn, std::uint32_t offset, const std::uint8_t* buffer,
                                       std::uint32_t count, bool cached) = 0;
    virtual std::int64_t getLogicalLength() const = 0;
    virtual bool isVirtual() const = 0;
    virtual bool isLogical() const = 0;
    virtual void setValidLength(std::uint64_t bytes) = 0;
    virtual std::uint64_t getValidLength() const = 0;

    NTFSFilesystem* getFilesystem() const { return filesystem_; }
    std::int64_t getStartVcn() const { return startVcn_; }
    std::int64_t getLength() const { return length_; }
    std::int64_t getLcn() const { return lcn_; }
    std::int64_t getEndVcn() const { return length_ == 0 ? startVcn_ : startVcn_ + length_ - 1; }
    std::int64_t getNextVcn() const { return getEndVcn() + 1; }
    std::int64_t getNextLcn() const { return lcn_ + getLogicalLength(); }
    void setStartVcn(std::int64_t vcn) { startVcn_ = vcn; }
    void setLcn(std::int64_t lcn) { lcn_ = lcn; }
    // The whole extent becomes valid.
    void setLength(std::int64_t length);
    bool initialiseFromRunLengthEncoding(std::int64_t vcn, std::int64_t lastLogicalLcn, std::int64_t lastNextLcn,
                                         const Utilities::RunLengthEncoding& codec);
    // Bytes of the runs up to and including the terminator; the area's
    // length when no terminator comes; 0 when a run does not decode.
    static std::uint32_t getMappingPairsEncodedLength(const std::uint8_t* bytes, std::uint32_t areaLength);

private:
    NTFSFilesystem* filesystem_;
    std::int64_t startVcn_ = 0;
    std::int64_t length_ = 0;
    std::int64_t lcn_ = 0;
};

class NTFSRealExtent : public NTFSExtent {
public:
    explicit NTFSRealExtent(NTFSFilesystem* filesystem);
    NTFSRealExtent(NTFSFilesystem* filesystem, std::int64_t startVcn, std::int64_t length, std::int64_t lcn);
    ~NTFSRealExtent() override;

    void initialiseRunLengthEncoding(std::int64_t previousLcn, Utilities::RunLengthEncoding& codec) const override;
    std::int64_t readClustersAt(std::int64_t vcn, std::uint8_t* buffer, std::int64_t count, bool cached) override;
    std::uint32_t readBytesAt(std::int64_t vcn, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t count,
                              bool cached) override;
    std::int64_t writeClustersAt(std::int64_t vcn, const std::uint8_t* buffer, std::int64_t count,
                                 bool cached) override;
    std::uint32_t writeBytesAt(std::int64_t vcn, std::uint32_t offset, const std::uint8_t* buffer,
                               std::uint32_t count, bool cached) override;
    std::int64_t getLogicalLength() const override { return getLength(); }
    bool isVirtual() const override { return false; }
    bool isLogical() const override { return true; }
    void setValidLength(std::uint64_t bytes) override { validLength_ = bytes; }
    std::uint64_t getValidLength() const override { return validLength_; }

private:
    std::shared_ptr<NTFSWorkBuffer> workBuffer_;
    std::uint64_t validLength_ = 0;
};

} // namespace Tovra::Filesystem
