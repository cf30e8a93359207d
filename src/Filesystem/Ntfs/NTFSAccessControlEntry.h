// One ACE of the single-SID form (access allowed, denied, audit): the
// 4-byte header, the access mask and the SID at offset 8.
#pragma once

#include "Filesystem/Ntfs/NTFSSid.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra::Filesystem {

namespace NTFSAceLayout {
constexpr std::size_t kType = 0;
constexpr std::size_t kFlags = 1;
constexpr std::size_t kSize = 2;
constexpr std::size_t kMask = 4;
constexpr std::size_t kSid = 8;
constexpr std::size_t kHeaderLength = 4;
constexpr std::uint8_t kObjectInherit = 0x01;
constexpr std::uint8_t kContainerInherit = 0x02;
constexpr std::uint8_t kNoPropagateInherit = 0x04;
constexpr std::uint8_t kInheritOnly = 0x08;
constexpr std::uint8_t kInherited = 0x10;
} // namespace NTFSAceLayout

class NTFSAccessControlEntry {
public:
    // The ACE at source, of which at most available bytes may be read.
    NTFSAccessControlEntry(const std::uint8_t* source, std::size_t available);
    // A new ACE with a copy of the SID.
    NTFSAccessControlEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, const NTFSSid& sid);

    // False, with nothing kept, when the SID is invalid or the ACE reaches
    // past the available bytes.
    bool parse();
    std::uint16_t getLength() const;
    std::uint16_t write(std::uint8_t* buffer, std::size_t size) const;
    bool setSid(const NTFSSid& other) { return sid_->copyFrom(other); }

    std::uint8_t getType() const { return header_[NTFSAceLayout::kType]; }
    std::uint8_t getFlags() const { return header_[NTFSAceLayout::kFlags]; }
    void setFlags(std::uint8_t flags) { header_[NTFSAceLayout::kFlags] = flags; }
    std::uint32_t getAccessMask() const { return accessMask_; }
    void setAccessMask(std::uint32_t mask) { accessMask_ = mask; }
    const std::shared_ptr<NTFSSid>& getSid() const { return sid_; }

private:
    const std::uint8_t* source_;
    std::size_t available_;
    std::uint8_t header_[NTFSAceLayout::kHeaderLength] = {};
    std::uint32_t accessMask_ = 0;
    std::shared_ptr<NTFSSid> sid_ = std::make_shared<NTFSSid>();
};

} // namespace Tovra::Filesystem
