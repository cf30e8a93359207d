// A self-relative security descriptor as NTFS stores it: header, owner and
// group SIDs, an optional SACL and DACL. Parsed into SIDs and ACLs whose
// SIDs can be compared and changed, and written back compact (header,
// DACL, SACL, owner, group).
#pragma once

#include "Filesystem/Ntfs/NTFSAccessControlList.h"
#include "Filesystem/Ntfs/NTFSSid.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

namespace NTFSSecurityDescriptorLayout {
constexpr std::size_t kRevision = 0;
constexpr std::size_t kSbz1 = 1;
constexpr std::size_t kControl = 2;
constexpr std::size_t kOffsetOwner = 4;
constexpr std::size_t kOffsetGroup = 8;
constexpr std::size_t kOffsetSacl = 12;
constexpr std::size_t kOffsetDacl = 16;
constexpr std::size_t kHeaderLength = 20;
constexpr std::uint16_t kSelfRelativeDaclPresent = 0x8004;
constexpr std::uint16_t kDaclAutoInherited = 0x0400;
} // namespace NTFSSecurityDescriptorLayout

// The engine's own descriptors for new files and the system files.
enum class NTFSCannedDescriptor {
    readOnlySystemFile,
    readWriteSystemFile,
    rootDirectoryWindows2000,
    rootDirectoryWindowsXP,
    rootDirectoryWindowsVista,
};

class NTFSSecurityDescriptor {
public:
    // The descriptor at source, of length bytes; parse fills the model.
    NTFSSecurityDescriptor(const std::uint8_t* source, std::uint64_t length);

    // False, with the model cleared, when a structure is invalid or reaches
    // past the length.
    bool parse();
    void clear();
    std::uint64_t getLength() const;
    // False, with the buffer untouched, when it is smaller than getLength.
    bool write(std::uint8_t* buffer, std::uint64_t size) const;
    std::vector<std::uint8_t> toBytes() const;
    // Exchanges SIDs of one length in the owner, the group and the DACL.
    bool replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid);
    bool setOwner(const NTFSSid& sid) { return owner_->copyFrom(sid); }
    bool setGroup(const NTFSSid& sid) { return group_->copyFrom(sid); }

    std::uint16_t getControl() const;
    const std::shared_ptr<NTFSSid>& getOwner() const { return owner_; }
    const std::shared_ptr<NTFSSid>& getGroup() const { return group_; }
    std::size_t getDaclEntryCount() const { return dacl_ ? dacl_->getEntryCount() : 0; }
    std::shared_ptr<NTFSAccessControlEntry> getDaclEntry(std::size_t index) const;
    std::size_t getSaclEntryCount() const { return sacl_ ? sacl_->getEntryCount() : 0; }
    std::shared_ptr<NTFSAccessControlEntry> getSaclEntry(std::size_t index) const;
    bool hasDacl() const { return dacl_ != nullptr; }
    bool hasSacl() const { return sacl_ != nullptr; }

    // The descriptor of a new file or directory under a parent with that
    // descriptor: the parent's inheritable DACL entries, marked inherited,
    // with the parent's owner and group. Without a parent descriptor, or
    // when nothing is inherited, the read-write system file descriptor.
    static std::vector<std::uint8_t> inheritFrom(const std::uint8_t* parent, std::uint64_t length, bool directory);

private:
    const std::uint8_t* source_;
    std::uint64_t length_;
    std::uint8_t header_[NTFSSecurityDescriptorLayout::kHeaderLength] = {};
    std::shared_ptr<NTFSSid> owner_ = std::make_shared<NTFSSid>();
    std::shared_ptr<NTFSSid> group_ = std::make_shared<NTFSSid>();
    std::shared_ptr<NTFSAccessControlList> sacl_;
    std::shared_ptr<NTFSAccessControlList> dacl_;
};

const std::vector<std::uint8_t>& getCannedSecurityDescriptor(NTFSCannedDescriptor kind);
// The descriptor for a new file of that MFT record number on a volume
// without a security database: the read-only system file descriptor for
// records 0-2, 4, 6-8 and 10, the read-write one for 3, 9 and 11-15, and
// everyone's full control (108 bytes) for the root (5) and every record
// from 16 on.
const std::vector<std::uint8_t>& getDefaultSecurityDescriptor(std::uint64_t recordNumber);

} // namespace Tovra::Filesystem
