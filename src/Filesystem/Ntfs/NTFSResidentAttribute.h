// A resident attribute: its whole value inside the FILE record.
#pragma once

#include "Filesystem/Ntfs/NTFSAttributeRange.h"

namespace Tovra::Filesystem {

class NTFSResidentAttribute : public NTFSAttributeRange {
public:
    NTFSResidentAttribute(NTFSMFTRecord* record, std::uint8_t* header);
    // Writes a new resident header, name and value into the bytes the
    // record has reserved (residentAttributeSize of name and value).
    NTFSResidentAttribute(NTFSMFTRecord* record, std::uint8_t* header, std::uint32_t type,
                          const std::u16string& name, std::uint16_t flags, std::uint16_t instance,
                          const std::uint8_t* value, std::uint32_t valueLength, bool indexed);
    ~NTFSResidentAttribute() override;

    std::ostream& diagnosticDisplay(std::ostream& out) override;
    // The value must lie inside the attribute record, else bad data.
    bool detect() override;
    bool isFirstRange() const override { return true; }
    std::int64_t getStartVcn() const override { return 0; }
    std::int64_t getLastVcn() const override;
    bool setLengthInBytes(std::uint64_t length) override;
    std::uint64_t getLength() const override { return getValueLength(); }
    std::uint8_t* getValue() const override;
    std::uint32_t getValueLength() const override;
    std::uint16_t getValueOffset() const override;

    std::uint32_t readValue(std::uint8_t* buffer, std::uint32_t offset, std::uint32_t count) const;
    std::uint32_t writeValue(const std::uint8_t* buffer, std::uint32_t offset, std::uint32_t count, bool cached);
    std::uint32_t getRequiredRecordLength() const;
};

// The record length of a resident attribute: 24 + name and value, each
// rounded up to 8 bytes.
std::uint32_t residentAttributeSize(std::size_t nameLength, std::uint32_t valueLength);

} // namespace Tovra::Filesystem
