// An ACL: the 8-byte header and its ACEs in order.
#pragma once

#include "Filesystem/Ntfs/NTFSAccessControlEntry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

namespace NTFSAclLayout {
constexpr std::size_t kRevision = 0;
constexpr std::size_t kSbz1 = 1;
constexpr std::size_t kSize = 2;
constexpr std::size_t kCount = 4;
constexpr std::size_t kSbz2 = 6;
constexpr std::size_t kHeaderLength = 8;
constexpr std::uint8_t kRevisionValue = 2;
} // namespace NTFSAclLayout

class NTFSAccessControlList {
public:
    // The ACL at source, of which at most available bytes may be read.
    NTFSAccessControlList(const std::uint8_t* source, std::size_t available);
    // An empty new list.
    NTFSAccessControlList();

    // Revision 2, Sbz1 and Sbz2 0, the ACEs valid and within AclSize.
    bool validate() const;
    bool parse();
    void clear();
    std::size_t getEntryCount() const { return entries_.size(); }
    std::shared_ptr<NTFSAccessControlEntry> getEntry(std::size_t index) const;
    void addEntry(std::shared_ptr<NTFSAccessControlEntry> entry) { entries_.push_back(std::move(entry)); }
    std::uint16_t getLength() const;
    std::uint16_t write(std::uint8_t* buffer, std::size_t size) const;

private:
    const std::uint8_t* source_;
    std::size_t available_;
    std::uint8_t header_[NTFSAclLayout::kHeaderLength] = {};
    std::vector<std::shared_ptr<NTFSAccessControlEntry>> entries_;
};

} // namespace Tovra::Filesystem
