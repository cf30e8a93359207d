// The volume's $AttrDef: one definition per attribute type and the rules
// the engine asks of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSFilesystem;

class NTFSAttributeDefinition {
public:
    static constexpr std::size_t kEntrySize = 160;

    // Copies one 160-byte $AttrDef entry.
    explicit NTFSAttributeDefinition(const std::uint8_t* entry);
    virtual ~NTFSAttributeDefinition();

    std::u16string getName() const;
    std::uint32_t getType() const;
    std::uint32_t getDisplayRule() const;
    std::uint32_t getCollationRule() const;
    std::uint32_t getFlags() const;
    std::int64_t getMinimumSize() const;
    std::int64_t getMaximumSize() const;
    bool isAttributeIndexable() const { return (getFlags() & 0x02) != 0; }
    bool areAttributeDuplicatesAllowed() const { return (getFlags() & 0x04) != 0; }
    bool canAttributeNotBeNull() const { return (getFlags() & 0x08) != 0; }
    bool mustAttributeBeIndexed() const { return (getFlags() & 0x10) != 0; }
    bool mustAttributeBeNamed() const { return (getFlags() & 0x20) != 0; }
    bool mustAttributeBeResident() const { return (getFlags() & 0x40) != 0; }
    bool mustLogNonResidentAttributeChanges() const { return (getFlags() & 0x80) != 0; }

private:
    std::uint8_t entry_[kEntrySize];
};

class NTFSAttributeDefinitionArray {
public:
    explicit NTFSAttributeDefinitionArray(NTFSFilesystem* filesystem);
    virtual ~NTFSAttributeDefinitionArray();

    // $AttrDef of the volume, read through the stream server.
    bool detect();
    bool detectDefault();
    // Writes the built-in table of the volume's version as a new volume's
    // $AttrDef on its planned clusters.
    bool initialise();
    // From the bytes of an $AttrDef stream; false for a length that is not
    // a multiple of 160.
    bool load(const std::uint8_t* bytes, std::size_t length);

    std::shared_ptr<NTFSAttributeDefinition> findByType(std::uint32_t type) const;
    std::shared_ptr<NTFSAttributeDefinition> findByName(const std::u16string& name) const;
    std::shared_ptr<NTFSAttributeDefinition> findByIndex(std::uint32_t index) const;
    std::size_t getCount() const { return definitions_.size(); }
    std::uint64_t getByteLength() const { return byteLength_; }

    bool areAttributeDuplicatesAllowed(std::uint32_t type) const;
    bool canAttributeNotBeNull(std::uint32_t type) const;
    bool isAttributeIndexable(std::uint32_t type) const;
    bool mustAttributeBeIndexed(std::uint32_t type) const;
    bool mustAttributeBeNamed(std::uint32_t type) const;
    bool mustAttributeBeResident(std::uint32_t type) const;
    bool mustLogNonResidentAttributeChanges(std::uint32_t type) const;
    std::uint32_t getCollationRule(std::uint32_t type) const;

    // The built-in image: 3.x from version 0x0300 on, else the older one.
    static std::vector<std::uint8_t> getDefaultTable(std::uint32_t version);
    static std::uint32_t getDefaultTableSize(std::uint32_t version);

private:
    std::uint32_t flagsOf(std::uint32_t type) const;

    std::vector<std::shared_ptr<NTFSAttributeDefinition>> definitions_;
    std::uint64_t byteLength_ = 0;
    NTFSFilesystem* filesystem_;
};

} // namespace Tovra::Filesystem
