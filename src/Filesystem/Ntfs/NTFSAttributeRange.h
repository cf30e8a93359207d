// One attribute record inside a FILE record, worked on in place in the
// record's buffer: the common header of resident and non-resident ranges.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSMFTRecord;

// Attribute record header offsets (little-endian).
namespace NTFSAttributeHeader {
constexpr std::size_t kType = 0x00;
constexpr std::size_t kRecordLength = 0x04;
constexpr std::size_t kNonResident = 0x08;
constexpr std::size_t kNameLength = 0x09;
constexpr std::size_t kNameOffset = 0x0A;
constexpr std::size_t kFlags = 0x0C;
constexpr std::size_t kInstance = 0x0E;
constexpr std::size_t kValueLength = 0x10;
constexpr std::size_t kValueOffset = 0x14;
constexpr std::size_t kIndexed = 0x16;
constexpr std::size_t kResidentSize = 0x18;
constexpr std::size_t kStartingVcn = 0x10;
constexpr std::size_t kLastVcn = 0x18;
constexpr std::size_t kMappingPairsOffset = 0x20;
constexpr std::size_t kCompressionUnit = 0x22;
constexpr std::size_t kAllocatedSize = 0x28;
constexpr std::size_t kDataSize = 0x30;
constexpr std::size_t kInitialisedSize = 0x38;
constexpr std::size_t kCompressedSize = 0x40;
constexpr std::size_t kNonResidentSize = 0x40;
constexpr std::size_t kCompressedNonResidentSize = 0x48;
constexpr std::uint16_t kFlagCompressionMask = 0x00FF;
constexpr std::uint16_t kFlagEncrypted = 0x4000;
constexpr std::uint16_t kFlagSparse = 0x8000;
} // namespace NTFSAttributeHeader

class NTFSAttributeRange : public NTFSDiagnosticComponentTemplate {
public:
    // Over a header that exists in the record.
    NTFSAttributeRange(NTFSMFTRecord* record, std::uint8_t* header);
    // Writes a new header into bytes the record has reserved for it.
    NTFSAttributeRange(NTFSMFTRecord* record, std::uint8_t* header, std::uint32_t type, const std::u16string& name,
                       bool nonResident, std::uint16_t flags, std::uint16_t instance, std::uint32_t recordLength,
                       std::int64_t startVcn = 0);
    ~NTFSAttributeRange() override;

    std::ostream& diagnosticDisplay(std::ostream& out) override;
    // False for a type code of 0 or not a multiple of 16; a name outside
    // the attribute record is bad data.
    virtual bool detect();
    virtual bool isFirstRange() const = 0;
    virtual std::int64_t getStartVcn() const = 0;
    virtual std::int64_t getLastVcn() const = 0;
    virtual bool setLengthInBytes(std::uint64_t length) = 0;
    virtual std::uint64_t getLength() const = 0;
    virtual std::uint8_t* getValue() const = 0;
    virtual std::uint32_t getValueLength() const = 0;
    virtual std::uint16_t getValueOffset() const = 0;

    std::uint32_t getType() const;
    void setType(std::uint32_t type);
    std::uint32_t getRecordLength() const;
    void setRecordLength(std::uint32_t length);
    bool isResident() const;
    void setNonResident(bool nonResident);
    std::uint8_t getNameLength() const;
    std::uint16_t getNameOffset() const;
    std::u16string getName() const;
    void setName(const std::u16string& name, std::int64_t startVcn);
    std::uint16_t getFlags() const;
    void setFlags(std::uint16_t flags);
    bool isCompressed() const { return (getFlags() & NTFSAttributeHeader::kFlagCompressionMask) != 0; }
    bool isEncrypted() const { return (getFlags() & NTFSAttributeHeader::kFlagEncrypted) != 0; }
    bool isSparse() const { return (getFlags() & NTFSAttributeHeader::kFlagSparse) != 0; }
    bool isCompressedOrSparse() const { return (getFlags() & 0x80FF) != 0; }
    std::uint16_t getInstance() const;
    void setInstance(std::uint16_t instance);
    std::uint8_t getCompressionUnit() const;
    std::uint64_t getCompressionUnitSize() const;
    std::int64_t getNextVcn() const { return getLastVcn() + 1; }
    NTFSMFTRecord* getMFTRecord() const { return record_; }
    NTFSFilesystem* getFilesystem() const;
    std::uint8_t* getHeader() const { return header_; }
    std::uint32_t getOffsetInRecord() const;
    std::uint32_t attach(NTFSMFTRecord* record, std::uint8_t* header);

    // -1, 0 or 1: type, then name (rule 2), then for repeatable types the
    // value under the type's rule, then the starting VCN.
    int compare(const NTFSAttributeRange& other) const;
    bool operator<(const NTFSAttributeRange& other) const { return compare(other) < 0; }
    bool operator==(const NTFSAttributeRange& other) const { return compare(other) == 0; }

    bool removeFromRecord();
    bool resizeRecord(std::uint32_t length);
    std::u16string getTypeName() const;

protected:
    void markDirty() const;
    void writeRangeLine(std::ostream& out);

private:
    NTFSMFTRecord* record_;
    std::uint8_t* header_;
    std::uint32_t type_ = 0;
};

} // namespace Tovra::Filesystem
